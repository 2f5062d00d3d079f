// Numbered engine errors: the fixed table of codes and messages, and the report through the
// reporter a program installs: TAVO's error window (the window library installs it with the
// window, tavo/screen/error_window.h), or a program's own (the command-line tool). Codes 900, 920
// and 950 (memory exhausted, allocation failed, memory blocks damaged) end the program after
// the report.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Reports the code, its message and the context lines (CP866) through the installed reporter
// and returns what it returns (the error window: the key, as key_read gives it). Does not
// return for 900, 920 and 950. Without a reporter there is no error window: it writes
// "Номеp Ошибки: 980, Нет Окна Ошибок" to the console and ends the program with status 1.
int engine_error(int code, std::initializer_list<std::string_view> context = {});

// A reporter shows the report and returns the answer. The ends of 900, 920 and 950 stay
// whatever it does: the program ends with status 1 after the report.
using EngineErrorReporter = int (*)(int code, std::string_view message,
                                    std::initializer_list<std::string_view> context);
// Installs `reporter` (nullptr: none) and returns the one before.
EngineErrorReporter engine_set_error_reporter(EngineErrorReporter reporter);
EngineErrorReporter engine_error_reporter();

// The report's first line, "Номер Ошибки:" and the code in 7 places (CP866).
std::string engine_error_heading(int code);
// The end when there is nowhere to report: the 980 text on the console, status 1.
[[noreturn]] void engine_report_nowhere();

// The table's message for a code (CP866), or an empty view for a code not in the table.
std::string_view engine_error_message(int code);
// The message of the code reported last (empty before the first report): screens show it as
// the result of a step that failed.
std::string_view engine_last_error();

// Codes the engine and the window library report themselves.
enum EngineErrorCode : int {
    kErrWindowRef = 700,
    kErrMemoryExhausted = 900,
    kErrAllocation = 920,
    kErrMemoryDamaged = 950,
    kErrNoErrorWindow = 980,
};

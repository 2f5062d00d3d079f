// Numbered engine errors: the fixed table of codes and messages, and the report in the error
// window of the window library. Codes 900, 920 and 950 (memory exhausted, allocation failed,
// memory blocks damaged) end the program after the report.
#pragma once

#include <initializer_list>
#include <string_view>

// Shows the code, its message and the context lines (CP866) in the error window, waits for a
// key and returns it (as key_read gives it). Does not return for 900, 920 and 950. Without an
// error window it writes "Номеp Ошибки: 980, Нет Окна Ошибок" to the console and ends the
// program with status 1.
int engine_error(int code, std::initializer_list<std::string_view> context = {});

// A program without screens (the command-line tool) reports errors its own way: when a reporter
// is installed, engine_error calls it instead of using the error window and returns what it
// returns. The ends of 900, 920 and 950 stay: the program ends with status 1 after the report.
using EngineErrorReporter = int (*)(int code, std::string_view message,
                                    std::initializer_list<std::string_view> context);
EngineErrorReporter engine_set_error_reporter(EngineErrorReporter reporter);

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

// The engine's error table and the report through the installed reporter.
#include "tavo/engine/error.h"

#include <cstdio>
#include <string>

#include "platform/cp866.h"
#include "platform/machine.h"

namespace {

// Turns an error code into its message and passes both, with the caller's context lines, to one
// reporter function held for the whole program. engine_error notes the code, calls the reporter
// and returns its answer; engine_last_error looks the noted code up again later. With no reporter
// installed, the first report ends the program, so one has to be installed before any error the
// program should survive.
struct ErrorEntry {
    int code;
    std::string_view message;
};

// Searched in order; the order is the table's own (515 after 530, 840 before 820 and 800).
constexpr ErrorEntry kErrorTable[] = {
    {100, "Создание Файла"_cp},
    {120, "Откытие Файла"_cp},
    {140, "Чтение из Файла"_cp},
    {160, "Запись в Файл"_cp},
    {180, "Закрытие Файла"_cp},
    {200, "Это не DBF Файл :"_cp},
    {240, "Нет открытых Баз Данных"_cp},
    {260, "Запись слишком длинна"_cp},
    {280, "Изменение размера Базы Данных"_cp},
    {300, "Построение Файла индексов"_cp},
    {310, "Закрытие Файла индексов"_cp},
    {320, "Это не Файл индексов"_cp},
    {330, "Ошибочнай ключ Файла индексов"_cp},
    {335, "Нет записи в Файле индексов"_cp},
    {340, "Ключ не уникальный"_cp},
    {350, "Ключ преобразован к типу Logical"_cp},
    {360, "Длина ключа или тип изменен"_cp},
    {370, "Длина ключа превышает 100 знаков"_cp},
    {380, "Команда Seek при отсутствии индексного файла"_cp},
    {400, "Блокировка Файла"_cp},
    {450, "Разблокировка Файла"_cp},
    {500, "База данных не определена когда вычисляется выражение"_cp},
    {510, "Выполнение нулевого выражения"_cp},
    {520, "Ожидалось \",\" или \")\" при вычислении выражения"_cp},
    {530, "Выражение не достроено"_cp},
    {515, "Недопустимая дата"_cp},
    {540, "Переполнение при вычислении выражения"_cp},
    {550, "Параметр или оператор имеет неверный ТИП"_cp},
    {560, "Ошибка с правой скобкой в выражении"_cp},
    {570, "Неопознана функция в выражении"_cp},
    {575, "Неопознанный оператор в выражении"_cp},
    {580, "Неопознанная величина в выражении"_cp},
    {590, "Незавершенная строка в выражении"_cp},
    {600, "Редактирование MEMO файла редактором"_cp},
    {620, "Имя Memo файла несостоятельно"_cp},
    {640, "Мемо файл превышает 32767 байт"_cp},
    {700, "Illegal Window Reference Number"_cp},
    {840, "Связывающая база данных"_cp},
    {820, "Нет управляющей базы данных"_cp},
    {800, "Неправильная связанная база данных"_cp},
    {900, "Исчерпана память"_cp},
    {920, "Ошибка выделения памяти"_cp},
    {950, "Разрушение блоков памяти"_cp},
};
// Adding or removing an entry stops the build until this count is changed too; the table's test
// expects the same number.
static_assert(std::size(kErrorTable) == 43);

bool ends_program(int code) {
    return code == kErrMemoryExhausted || code == kErrAllocation || code == kErrMemoryDamaged;
}

// Without an error window there is nowhere on the screen for the report: it goes to the
// console, which stays readable after the program has ended.
constexpr std::string_view kNoWindowText = "\nНомеp Ошибки: 980, Нет Окна Ошибок"_cp;  // a Latin p
// Counts CP866 bytes, one per character: the line break and 34 more. In UTF-8 each Cyrillic letter
// would take two.
static_assert(kNoWindowText.size() == 35);

EngineErrorReporter g_reporter = nullptr;
// 0 matches no table entry, which keeps engine_last_error empty until the first report.
int g_last_code = 0;

}  // namespace

std::string_view engine_error_message(int code) {
    for (const ErrorEntry& e : kErrorTable)
        if (e.code == code) return e.message;
    return {};
}

// The returned reporter lets a caller install its own for a while and put the old one back, as the
// test does.
EngineErrorReporter engine_set_error_reporter(EngineErrorReporter reporter) {
    EngineErrorReporter old = g_reporter;
    g_reporter = reporter;
    return old;
}

EngineErrorReporter engine_error_reporter() { return g_reporter; }

std::string_view engine_last_error() { return engine_error_message(g_last_code); }

std::string engine_error_heading(int code) {
    // Code 340 becomes four blanks and 340. A longer number is not cut: the widest int takes 11
    // characters and a NUL, which fit.
    char number[16];
    std::snprintf(number, sizeof number, "%7d", code);
    return std::string(std::string_view("Номер Ошибки:"_cp)) + number;
}

void engine_report_nowhere() {
    pc::console_write(kNoWindowText);
    pc::machine_exit(1);
}

int engine_error(int code, std::initializer_list<std::string_view> context) {
    // Set before the reporter runs, so engine_last_error already gives this message inside it.
    g_last_code = code;
    if (!g_reporter) engine_report_nowhere();
    int key = g_reporter(code, engine_error_message(code), context);
    // For these codes the reporter's answer is dropped and the caller never gets control back.
    if (ends_program(code)) pc::machine_exit(1);
    return key;
}

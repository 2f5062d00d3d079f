// Engine errors: the table, the report through the installed reporter, and the end of the
// program (980 without a reporter, that is without an error window).
#include "tavo/engine/error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/cp866.h"
#include "platform/machine.h"

namespace {

TEST(ErrorTable, HoldsFortyThreeCodesWithTheirTexts) {
    int count = 0;
    for (int code = 0; code < 1000; ++code) count += !engine_error_message(code).empty();
    EXPECT_EQ(count, 43);
    // the table's own spellings, which users know, stay as they are
    EXPECT_EQ(engine_error_message(120), "Откытие Файла"_cp);
    EXPECT_EQ(engine_error_message(260), "Запись слишком длинна"_cp);
    EXPECT_EQ(engine_error_message(330), "Ошибочнай ключ Файла индексов"_cp);
    EXPECT_EQ(engine_error_message(570), "Неопознана функция в выражении"_cp);
    EXPECT_EQ(engine_error_message(515), "Недопустимая дата"_cp);
    EXPECT_EQ(engine_error_message(520), "Ожидалось \",\" или \")\" при вычислении выражения"_cp);
    EXPECT_EQ(engine_error_message(700), "Illegal Window Reference Number"_cp);
    EXPECT_EQ(engine_error_message(840), "Связывающая база данных"_cp);
    EXPECT_EQ(engine_error_message(950), "Разрушение блоков памяти"_cp);
    EXPECT_TRUE(engine_error_message(980).empty());
}

// The 980 text goes to the console (standard output). A death test sees only standard error,
// so the child sends its standard output there and closes standard error itself: a report
// written to standard error instead would go nowhere and fail the match.
TEST(ErrorDeathTest, WithoutAnErrorWindowTheConsoleGetsCode980) {
    EXPECT_EXIT(
        {
            pc::machine_start_headless("keys Enter\n");
            std::fflush(stdout);
            dup2(STDERR_FILENO, STDOUT_FILENO);
            close(STDERR_FILENO);
            engine_error(340, {"X.NDX"});
        },
        ::testing::ExitedWithCode(1), "^\nНомеp Ошибки: 980, Нет Окна Ошибок$");
}

}  // namespace

namespace {

std::string g_reported;
int report_to_string(int code, std::string_view message, std::initializer_list<std::string_view> context) {
    g_reported = std::to_string(code) + ":" + std::string(message);
    for (std::string_view c : context) g_reported += "|" + std::string(c);
    return 13;
}

TEST(ErrorReporter, AnInstalledReporterTakesTheReport) {
    pc::machine_start_headless("");
    EngineErrorReporter old = engine_set_error_reporter(&report_to_string);
    EXPECT_EQ(engine_error(340, {"X.NDX", "Ключ:"_cp}), 13);  // no key read
    EXPECT_EQ(g_reported, "340:" + std::string("Ключ не уникальный"_cp) + "|X.NDX|" + std::string("Ключ:"_cp));
    engine_set_error_reporter(old);
}

}  // namespace

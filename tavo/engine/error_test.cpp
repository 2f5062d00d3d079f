// Engine errors: the table, the report's layout in the error window, the key it returns, and
// the ends of the program (900/920/950, and 980 without an error window).
#include "tavo/engine/error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/cp866.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tavo/screen/snapshots_for_tests.h"
#include "tavo/screen/window.h"

namespace {

// The error window's inner area starts at screen row 4, column 8.
constexpr int kTop = 4, kLeft = 8, kWidth = 65;

std::string inner_row(const snapshots::Screen& s, int row) {
    std::string text = snapshots::chars(s, kTop + row, kLeft, kWidth);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ErrorTest : public ::testing::Test {
protected:
    void start(const char* script) {
        win_shutdown();
        pc::machine_start_headless(script);
        snapshots::start();
        ASSERT_EQ(win_init(5, 20, 20), 0);
    }
    void TearDown() override { win_shutdown(); }
    // The screen while the report waited for its key.
    const snapshots::Screen& shown() {
        EXPECT_FALSE(snapshots::taken.empty());
        return snapshots::taken.back();
    }
};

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

TEST_F(ErrorTest, LayoutOfAKnownCodeWithContext) {
    start("wait 100\nkeys F1\n");
    int before = win_define(5, 0, 6, 79);  // under the error window
    win_activate(before);
    win_write_string(0, 10, "working screen");
    int key = engine_error(340, {"CLIENTS.NDX", "Ключ:"_cp, "ИВАНОВ"_cp});
    EXPECT_EQ(key, 0x3B00);
    const snapshots::Screen& s = shown();
    EXPECT_EQ(inner_row(s, 0), "");
    EXPECT_EQ(inner_row(s, 1), "  Номер Ошибки:    340"_cp);
    EXPECT_EQ(inner_row(s, 2), "");
    EXPECT_EQ(inner_row(s, 3), "  Ключ не уникальный"_cp);
    EXPECT_EQ(inner_row(s, 4), "  CLIENTS.NDX");
    EXPECT_EQ(inner_row(s, 5), "  Ключ:"_cp);
    EXPECT_EQ(inner_row(s, 6), "  ИВАНОВ"_cp);
    EXPECT_EQ(inner_row(s, 7), "");
    EXPECT_EQ(inner_row(s, 8), "  Нажмите клавишу ..."_cp);
    EXPECT_EQ(snapshots::chars(s, 3, 7, 2), "┌─"_cp);
    EXPECT_EQ(snapshots::attr(s, 3, 7), 0x7F);
    EXPECT_EQ(snapshots::attr(s, kTop + 1, kLeft + 2), 0x70);
    // after the key: the cursor hidden, the screen beneath back, the previous window current
    EXPECT_TRUE(pc::video_cursor_hidden());
    EXPECT_EQ(pc::screen_row_text(5).substr(10, 14), "working screen");
    EXPECT_EQ(win_current(), before);
}

TEST_F(ErrorTest, CursorWaitsJustAfterThePrompt) {
    start("wait 100\nkeys Enter\n");
    int row = -1, col = -1;
    static int* rp;
    static int* cp;
    rp = &row;
    cp = &col;
    pc::clock_set_tick_handler([] {
        if (!pc::video_cursor_hidden()) *rp = pc::video_cursor_row(), *cp = pc::video_cursor_col();
    });
    EXPECT_EQ(engine_error(100, {"A.DBF"}), 13);
    EXPECT_EQ(row, kTop + 6);
    EXPECT_EQ(col, kLeft + 2 + 19);
}

TEST_F(ErrorTest, UnknownCodeShowsContextFromRowThree) {
    start("wait 100\nkeys Esc\n");
    EXPECT_EQ(engine_error(980, {"first", "second"}), 27);
    const snapshots::Screen& s = shown();
    EXPECT_EQ(inner_row(s, 1), "  Номер Ошибки:    980"_cp);
    EXPECT_EQ(inner_row(s, 2), "");
    EXPECT_EQ(inner_row(s, 3), "  first");
    EXPECT_EQ(inner_row(s, 4), "  second");
    EXPECT_EQ(inner_row(s, 5), "");
    EXPECT_EQ(inner_row(s, 6), "  Нажмите клавишу ..."_cp);
}

TEST(ErrorDeathTest, MemoryCodesEndTheProgramAfterTheKey) {
    for (int code : {900, 920, 950}) {
        EXPECT_EXIT(
            {
                pc::machine_start_headless("wait 100\nkeys Enter\n");
                snapshots::echo_to_stderr();
                win_init(5, 0, 0);
                engine_error(code);
            },
            ::testing::ExitedWithCode(1), "Ошибки: +" + std::to_string(code) + ".*Нажмите клавишу")
            << code;
    }
}

// The 980 text goes to the console (standard output). A death test sees only standard error,
// so the child sends its standard output there and closes standard error itself: a report
// written to standard error instead would go nowhere and fail the match.
TEST(ErrorDeathTest, WithoutAnErrorWindowTheConsoleGetsCode980) {
    EXPECT_EXIT(
        {
            win_shutdown();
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

TEST(ErrorReporter, AnInstalledReporterTakesTheReportInsteadOfTheWindow) {
    win_shutdown();
    pc::machine_start_headless("");
    EngineErrorReporter old = engine_set_error_reporter(&report_to_string);
    EXPECT_EQ(engine_error(340, {"X.NDX", "Ключ:"_cp}), 13);  // no error window, no key read
    EXPECT_EQ(g_reported, "340:" + std::string("Ключ не уникальный"_cp) + "|X.NDX|" + std::string("Ключ:"_cp));
    engine_set_error_reporter(old);
}

}  // namespace

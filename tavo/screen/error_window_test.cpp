// The error window as the engine's reporter: the report's layout, the key it returns, the
// screen beneath it restored, and the end of the program after 900/920/950.
#include "tavo/screen/error_window.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tavo/engine/error.h"
#include "tavo/screen/snapshots_for_tests.h"
#include "tavo/screen/window.h"

namespace {

// The error window's inner area starts at screen row 4, column 8.
constexpr int kTop = 4, kLeft = 8, kWidth = 65;

// For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is an empty
// string.
std::string inner_row(const snapshots::Screen& s, int row) {
    std::string text = snapshots::chars(s, kTop + row, kLeft, kWidth);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class ErrorTest : public ::testing::Test {
protected:
    // The old windows go before the machine restarts with the key script, and the snapshots start
    // before win_init.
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

TEST_F(ErrorTest, LayoutOfAKnownCodeWithContext) {
    start("wait 100\nkeys F1\n");
    // Its text lands on screen row 5 from column 10, beneath the report's number line (inner row
    // 1, column 2), so finding it again after the key proves the restore.
    int before = win_define(5, 0, 6, 79);  // under the error window
    win_activate(before);
    win_write_string(0, 10, "working screen");
    // The message takes row 3 and the context rows 4-6; row 7 stays empty and the prompt goes to
    // row 8. F1 arrives as 0 and then 0x3B, which key_read joins into 0x3B00.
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
    // The handler lambda captures nothing, so it reaches the test's locals through static
    // pointers.
    static int* rp;
    static int* cp;
    rp = &row;
    cp = &col;
    pc::clock_set_tick_handler([] {
        if (!pc::video_cursor_hidden()) *rp = pc::video_cursor_row(), *cp = pc::video_cursor_col();
    });
    EXPECT_EQ(engine_error(100, {"A.DBF"}), 13);
    // Message on row 3, file name on row 4, row 5 empty, prompt on row 6; the prompt starts in
    // column 2 and is 19 characters long.
    EXPECT_EQ(row, kTop + 6);
    EXPECT_EQ(col, kLeft + 2 + 19);
}

TEST_F(ErrorTest, UnknownCodeShowsContextFromRowThree) {
    start("wait 100\nkeys Esc\n");
    EXPECT_EQ(engine_error(980, {"first", "second"}), 27);
    const snapshots::Screen& s = shown();
    EXPECT_EQ(inner_row(s, 1), "  Номер Ошибки:    980"_cp);
    EXPECT_EQ(inner_row(s, 2), "");
    // No message is shown for this code, so the context moves up to row 3.
    EXPECT_EQ(inner_row(s, 3), "  first");
    EXPECT_EQ(inner_row(s, 4), "  second");
    EXPECT_EQ(inner_row(s, 5), "");
    EXPECT_EQ(inner_row(s, 6), "  Нажмите клавишу ..."_cp);
}

// EXPECT_EXIT runs the block in a child process, which the report may end, and matches the pattern
// against stderr, hence the echo. The number must come before the prompt.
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

}  // namespace

namespace {

int own_report(int, std::string_view, std::initializer_list<std::string_view>) { return 0; }

TEST(ErrorWindowReporter, InstalledWithTheWindowUnlessTheProgramHasItsOwn) {
    win_shutdown();
    pc::machine_start_headless("");
    EXPECT_EQ(engine_error_reporter(), nullptr);
    ASSERT_EQ(win_init(5, 0, 0), 0);
    EXPECT_EQ(engine_error_reporter(), &win_error_report);
    win_shutdown();
    EXPECT_EQ(engine_error_reporter(), nullptr);

    // A reporter set by the program must survive both win_init and win_shutdown.
    engine_set_error_reporter(&own_report);
    ASSERT_EQ(win_init(5, 0, 0), 0);
    EXPECT_EQ(engine_error_reporter(), &own_report);
    win_shutdown();
    EXPECT_EQ(engine_error_reporter(), &own_report);
    // win_shutdown leaves this reporter in place, so it is removed by hand for the tests that
    // follow.
    engine_set_error_reporter(nullptr);
}

}  // namespace

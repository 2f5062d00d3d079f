// The machine's video, keyboard, clock and the headless script contract.
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/frontend.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/testkit.h"
#include "platform/video.h"

namespace {

void fill_screen() {
    for (int r = 0; r < pc::kScreenRows; ++r)
        for (int c = 0; c < pc::kScreenCols; ++c) pc::video_cell(r, c) = pc::Cell{static_cast<uint8_t>('A' + r), 0x1F};
}

TEST(Video, ScrollUpAndDownMoveTheRectangleOnly) {
    pc::machine_start_headless("");
    fill_screen();
    pc::video_scroll_up(2, 5, 10, 9, 19, 0x70);
    EXPECT_EQ(pc::video_cell(5, 10).ch, 'A' + 7);   // row 7 moved to row 5
    EXPECT_EQ(pc::video_cell(7, 19).ch, 'A' + 9);
    EXPECT_EQ(pc::video_cell(8, 10).ch, ' ');       // two new blank rows
    EXPECT_EQ(pc::video_cell(9, 19).attr, 0x70);
    EXPECT_EQ(pc::video_cell(5, 9).ch, 'A' + 5);    // outside untouched
    EXPECT_EQ(pc::video_cell(10, 10).ch, 'A' + 10);
    pc::video_scroll_down(1, 0, 0, 3, 79, 0x07);
    EXPECT_EQ(pc::video_cell(0, 0).ch, ' ');
    EXPECT_EQ(pc::video_cell(1, 0).ch, 'A');
    EXPECT_EQ(pc::video_cell(3, 79).ch, 'A' + 2);
    EXPECT_EQ(pc::video_cell(4, 0).ch, 'A' + 4);
}

TEST(Video, ScrollByZeroOrTheHeightClears) {
    for (auto scroll : {pc::video_scroll_up, pc::video_scroll_down}) {
        for (int lines : {0, 5, 9}) {
            pc::machine_start_headless("");
            fill_screen();
            scroll(lines, 10, 0, 14, 79, 0x4E);
            for (int r = 10; r <= 14; ++r) EXPECT_EQ(pc::video_cell(r, 40).ch, ' ') << lines;
            EXPECT_EQ(pc::video_cell(10, 0).attr, 0x4E);
            EXPECT_EQ(pc::video_cell(14, 0).attr, 0x4E);
            EXPECT_EQ(pc::video_cell(9, 0).ch, 'A' + 9);
            EXPECT_EQ(pc::video_cell(15, 0).ch, 'A' + 15);
        }
    }
}

TEST(Video, ModeSetClearsAndRestoresCursorAndBlink) {
    pc::machine_start_headless("");
    fill_screen();
    pc::video_set_cursor(5, 5);
    pc::video_hide_cursor();
    pc::video_set_blink(false);
    pc::video_set_mode(pc::VideoMode::Mono);
    EXPECT_EQ(pc::video_segment(), 0xB000);
    EXPECT_EQ(pc::video_cell(24, 79).ch, ' ');
    EXPECT_EQ(pc::video_cell(24, 79).attr, 0x07);
    EXPECT_EQ((std::array{pc::video_cursor_row(), pc::video_cursor_col()}), (std::array{0, 0}));
    EXPECT_EQ((std::array{pc::video_cursor_start(), pc::video_cursor_end()}), (std::array{11, 12}));
    EXPECT_TRUE(pc::video_blink());
}

TEST(Video, CursorShapeBit5Hides) {
    pc::machine_start_headless("");
    EXPECT_FALSE(pc::video_cursor_hidden());
    EXPECT_EQ(pc::video_cursor_start(), 6);
    pc::video_set_cursor_shape(0x20, 7);
    EXPECT_TRUE(pc::video_cursor_hidden());
    pc::video_default_cursor();
    pc::video_set_cursor(24, 79);
    EXPECT_FALSE(pc::video_cursor_hidden());
}

TEST(Keyboard, BufferHoldsFifteenKeysAndDosGetchSplitsExtendedKeys) {
    pc::machine_start_headless("");
    for (int i = 0; i < 15; ++i) EXPECT_TRUE(pc::kbd_stuff(static_cast<uint16_t>(0x1E61 + i)));
    EXPECT_FALSE(pc::kbd_stuff(0x1E61));
    uint16_t code = 0;
    EXPECT_TRUE(pc::kbd_peek(&code));
    EXPECT_EQ(code, 0x1E61);
    pc::kbd_drain();
    EXPECT_FALSE(pc::kbd_peek(&code));
    pc::kbd_stuff(pc::key::F(1));
    pc::kbd_stuff(0x10E0);  // р: not an extended key although its code is E0h
    EXPECT_EQ(pc::kbd_dos_getch(), 0);
    EXPECT_EQ(pc::kbd_dos_getch(), 0x3B);
    EXPECT_EQ(pc::kbd_dos_getch(), 0xE0);
}

// Keys that arrive faster than the program reads wait behind the 15-key buffer, in order and
// with the flags they came with; the program still sees a buffer of 15 (stuffing fails while
// it is full), and emptying the buffer empties the queue behind it.
TEST(Keyboard, KeysBeyondTheBufferWaitInOrderWithTheirFlags) {
    pc::machine_start_headless("");
    uint32_t burst = pc::backend::machine_new_burst();
    for (int i = 0; i < 40; ++i) {
        pc::backend::machine_set_shift_flags(i == 30 ? pc::kShiftLeft : 0);
        ASSERT_TRUE(pc::backend::machine_key_arrived(static_cast<uint16_t>(0x1000 + i), burst));
    }
    pc::backend::machine_set_shift_flags(0);
    EXPECT_EQ(pc::backend::machine_keys_queued(), 25u);
    EXPECT_FALSE(pc::kbd_stuff(pc::key::Enter));
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(pc::kbd_read(), 0x1000 + i);
        EXPECT_EQ(pc::kbd_shift_flags(), i == 30 ? pc::kShiftLeft : 0) << i;
    }
    EXPECT_FALSE(pc::kbd_peek(nullptr));

    for (int i = 0; i < 40; ++i) pc::backend::machine_key_arrived(pc::key::Space, burst);
    pc::kbd_drain();
    EXPECT_FALSE(pc::kbd_peek(nullptr));
    EXPECT_EQ(pc::backend::machine_keys_queued(), 0u);
    EXPECT_EQ(pc::headless_bells(), 0);

    // beyond the queue's bound a key is lost, with the bell
    for (size_t i = 0; i < 15 + pc::backend::kKeyQueueMax; ++i) ASSERT_TRUE(pc::backend::machine_key_arrived(pc::key::Space, burst));
    EXPECT_FALSE(pc::backend::machine_key_arrived(pc::key::Space, burst));
    EXPECT_EQ(pc::headless_bells(), 1);
    pc::kbd_drain();
}

// Discarding a burst takes the keys of the burst the last key read came in, those waiting and
// those still to come, with one bell; keys of another burst stay.
TEST(Keyboard, DiscardingABurstKeepsOtherInput) {
    pc::machine_start_headless("");
    uint32_t paste = pc::backend::machine_new_burst(), next = pc::backend::machine_new_burst();
    for (char c : std::string("SELECTION_OF")) pc::backend::machine_key_arrived(pc::key::for_char(c), paste);
    pc::backend::machine_key_arrived(pc::key::Esc, next);
    for (int i = 0; i < 8; ++i) pc::kbd_read();
    pc::kbd_discard_burst();
    EXPECT_EQ(pc::headless_bells(), 1);
    pc::backend::machine_key_arrived(pc::key::for_char('_'), paste);  // the paste goes on
    EXPECT_EQ(pc::kbd_read(), pc::key::Esc);
    EXPECT_FALSE(pc::kbd_peek(nullptr));
    EXPECT_EQ(pc::headless_bells(), 1);

    // a field filled by the last key of a burst: nothing is lost, nothing rings, until the
    // burst turns out to go on
    uint32_t typed = pc::backend::machine_new_burst();
    pc::backend::machine_key_arrived(pc::key::for_char('a'), typed);
    pc::kbd_read();
    pc::kbd_discard_burst();
    EXPECT_EQ(pc::headless_bells(), 1);
    pc::backend::machine_key_arrived(pc::key::for_char('b'), typed);
    pc::backend::machine_key_arrived(pc::key::for_char('c'), typed);
    EXPECT_FALSE(pc::kbd_peek(nullptr));
    EXPECT_EQ(pc::headless_bells(), 2);
}

// A script line is typed one key at a time as the program reads, the longest too; each line is
// one burst, so a discarded burst is the rest of its line.
TEST(Headless, ALongTextLineArrivesWholeAndIsOneBurst) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += static_cast<char>('a' + i % 26);
    pc::machine_start_headless("text " + text + "\nkeys Enter\n");
    std::string got;
    for (int i = 0; i < 2000; ++i) got += static_cast<char>(pc::kbd_read() & 0xFF);
    EXPECT_EQ(got, text);
    EXPECT_EQ(pc::kbd_read(), pc::key::Enter);

    pc::machine_start_headless("text SELECTION_OF_CLIENTS\nkeys Esc\n");
    for (int i = 0; i < 8; ++i) pc::kbd_read();
    pc::kbd_discard_burst();
    EXPECT_EQ(pc::kbd_read(), pc::key::Esc);
    EXPECT_EQ(pc::headless_bells(), 1);
}

TEST(Headless, KeysTextAndModifiers) {
    pc::machine_start_headless("keys F1 A-X\ntext Иван\nhold Alt Ctrl\nkeys Enter\nrelease\nkeys Esc\n");
    EXPECT_EQ(pc::kbd_read(), 0x3B00);
    EXPECT_EQ(pc::kbd_read(), 0x2D00);
    EXPECT_EQ(pc::kbd_read(), 0x3088);  // И on the B key
    EXPECT_EQ(pc::kbd_read(), 0x20A2);  // в on the D key
    EXPECT_EQ(pc::kbd_read() & 0xFF, 0xA0);
    EXPECT_EQ(pc::kbd_read() & 0xFF, 0xAD);
    EXPECT_EQ(pc::kbd_read(), 0x1C0D);
    EXPECT_EQ(pc::kbd_shift_flags(), pc::kShiftAlt | pc::kShiftCtrl);
    EXPECT_EQ(pc::kbd_read(), 0x011B);
    EXPECT_EQ(pc::kbd_shift_flags(), 0);
    EXPECT_THROW(pc::kbd_read(), pc::ScriptExhausted);
}

TEST(Headless, AFlushingProgramDoesNotEatLaterKeys) {
    pc::machine_start_headless("keys Enter Esc\n");
    // a command starts by discarding waiting keys
    while (pc::kbd_peek(nullptr)) pc::kbd_read();
    EXPECT_EQ(pc::kbd_read(), pc::key::Enter);
    // an idle loop polls until a key comes
    int polls = 0;
    while (!pc::kbd_peek(nullptr)) ++polls;
    EXPECT_LE(polls, 2);
    EXPECT_EQ(pc::kbd_read(), pc::key::Esc);
}

TEST(Headless, VirtualClockWaitsAndTicks) {
    static int ticks = 0;
    ticks = 0;
    pc::machine_start_headless("clock 2026-12-20 23:59:58\nwait 3000\nkeys Enter\n");
    EXPECT_EQ(pc::clock_date().year, 2026);
    EXPECT_EQ(pc::clock_time().second, 58);
    pc::clock_set_tick_handler([] { ++ticks; });
    EXPECT_EQ(pc::kbd_read(), pc::key::Enter);
    {
        pc::DosDate d = pc::clock_date();
        EXPECT_EQ(d.year, 2026);
        EXPECT_EQ(d.month, 12);
        EXPECT_EQ(d.day, 21);
        EXPECT_EQ(d.weekday, 1);  // a Monday
        EXPECT_EQ(pc::clock_time().second, 1);
    }
    EXPECT_NEAR(ticks, 54, 1);  // 3 s at 18.2 Hz
    uint64_t before = pc::clock_ms();
    pc::clock_delay_ms(500);
    EXPECT_EQ(pc::clock_ms() - before, 500u);
    EXPECT_NEAR(ticks, 63, 1);
    pc::clock_set_tick_handler(nullptr);
}

TEST(Headless, SettingsBeforeTheFirstKeyHoldFromTheStart) {
    pc::machine_start_headless("# start-up\nhold Alt\nclock 2026-03-04 05:06:07\nkeys Enter\n");
    pc::DosDate d = pc::clock_date();
    EXPECT_EQ((std::array{d.year, d.month, d.day}), (std::array{2026, 3, 4}));
    EXPECT_EQ(pc::clock_time().hour, 5);
    EXPECT_EQ(pc::kbd_shift_flags(), pc::kShiftAlt);
    EXPECT_EQ(pc::kbd_read(), pc::key::Enter);
}

TEST(Headless, MouseLinesMoveThePointerAndCountReleases) {
    pc::machine_start_headless("mouse 3 10 1\nmouse 4 12 0\nkeys Enter\n");
    EXPECT_TRUE(pc::mouse_present());
    EXPECT_EQ(pc::kbd_read(), pc::key::Enter);
    pc::MouseState st = pc::mouse_state();
    EXPECT_EQ(st.x, 96);
    EXPECT_EQ(st.y, 32);
    EXPECT_EQ(st.buttons, 0);
    pc::MouseState last;
    EXPECT_EQ(pc::mouse_releases(0, &last), 1);
    EXPECT_EQ(last.x, 96);
}

TEST(Headless, LinesAfterAWaitSeeWhatItsTicksDrew) {
    pc::machine_start_headless("wait 1000\nexpect 0 0 X\n");
    pc::clock_set_tick_handler([] { pc::video_cell(0, 0).ch = 'X'; });
    EXPECT_THROW(pc::kbd_read(), pc::ScriptExhausted);  // the expect passed, then no keys left
    pc::clock_set_tick_handler(nullptr);
}

TEST(Headless, ExpectPassesAndFails) {
    // the blank before "Ёлка" is part of the text: column 4 holds a blank
    pc::machine_start_headless("expect 3 4  Ёлка ║\nkeys Enter\nexpect 3 5  Ёлка\n");
    std::string_view s = "Ёлка ║"_cp;
    for (size_t i = 0; i < s.size(); ++i) pc::video_cell(3, 5 + static_cast<int>(i)).ch = static_cast<uint8_t>(s[i]);
    EXPECT_EQ(pc::kbd_read(), pc::key::Enter);
    try {
        pc::kbd_read();
        FAIL() << "expect did not fail";
    } catch (const pc::ExpectFailed& e) {
        EXPECT_NE(e.message.find("Ёлка ║"), std::string::npos) << e.message;
    }
}

TEST(Headless, DumpFormat) {
    pc::testkit::ScratchDir dir;
    std::string file = dir.host("screen.txt");
    std::string hidden = dir.host("hidden.txt");
    pc::machine_start_headless("dump " + file + "\nkeys Esc\ndump " + hidden + "\nkeys Esc\n");
    pc::video_cell(0, 0) = pc::Cell{0xC9, 0x1E};
    pc::video_cell(24, 79) = pc::Cell{0x01, 0xF0};
    pc::video_set_cursor(2, 3);
    pc::kbd_read();
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 52u);
    EXPECT_EQ(lines[1], std::string(80, ' '));
    EXPECT_EQ(lines[0].substr(0, 3), "╔");
    EXPECT_EQ(lines[24].substr(lines[24].size() - 3), "☺");
    EXPECT_EQ(lines[25], "--");
    EXPECT_EQ(lines[26].substr(0, 4), "1E07");
    EXPECT_EQ(lines[50].size(), 160u);
    EXPECT_EQ(lines[50].substr(156), "07F0");
    EXPECT_EQ(lines[51], "cursor 2 3");
    pc::video_hide_cursor();
    pc::kbd_read();
    std::ifstream second(hidden);
    std::string all((std::istreambuf_iterator<char>(second)), {});
    EXPECT_EQ(all.substr(all.size() - 15), "\ncursor hidden\n");
}

// A program run by PC_SCRIPT: exit codes 3 (no keys left) and 4 (expect failed), and PC_DUMP.
void run_script_program(const char* script, int end_signal = 0) {
    char path[] = "/tmp/pcscriptXXXXXX";
    int fd = mkstemp(path);
    ssize_t n = write(fd, script, strlen(script));
    (void)n;
    close(fd);
    setenv("PC_SCRIPT", path, 1);
    pc::machine_start();
    unlink(path);  // read whole at the start
    pc::video_cell(0, 0).ch = 'Z';
    if (end_signal) raise(end_signal);
    for (;;) pc::kbd_read();
}

TEST(HeadlessDeathTest, ExitCodes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_script_program("keys Enter\n"), testing::ExitedWithCode(3), "none left");
    EXPECT_EXIT(run_script_program("expect 0 0 Y\n"), testing::ExitedWithCode(4), "expect failed");
    EXPECT_EXIT(run_script_program("keys Nope\n"), testing::ExitedWithCode(2), "unknown key");
}

TEST(HeadlessDeathTest, FinalScreenIsDumpedAtExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // the death-test child runs this test again, so the name must not depend on the process
    std::string dump = "/tmp/pc_machine_test_final_dump.txt";
    setenv("PC_DUMP", dump.c_str(), 1);
    for (int sig : {0, SIGTERM, SIGABRT}) {
        std::remove(dump.c_str());
        if (sig)
            EXPECT_EXIT(run_script_program("keys Enter\n", sig), testing::KilledBySignal(sig), "");
        else
            EXPECT_EXIT(run_script_program("keys Enter\n"), testing::ExitedWithCode(3), "");
        std::ifstream in(dump);
        std::string first;
        std::getline(in, first);
        EXPECT_EQ(first.substr(0, 1), "Z") << "signal " << sig;
    }
    unsetenv("PC_DUMP");
    std::remove(dump.c_str());
}

}  // namespace

// Pop-up boxes, the yes/no question, the extended-error box and the critical-error handler on
// the headless screen.
#include "tavo/shell/box.h"

#include <algorithm>
#include <cstdlib>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "platform/testkit.h"
#include "tavo/engine/lock.h"
#include "tavo/shell/shell_testkit.h"

namespace {

using namespace shelltest;

class BoxTest : public Fixture {};

int defined_windows() {
    int n = 0;
    for (int w = 0; w < 64; ++w) n += win_record(w) != nullptr;
    return n;
}

bool same_screen(const Screen& a, const Screen& b) {
    return std::equal(a.begin(), a.end(), b.begin(),
                      [](const pc::Cell& x, const pc::Cell& y) { return x.ch == y.ch && x.attr == y.attr; });
}

TEST_F(BoxTest, DesktopBackground) {
    start("");
    Screen s = now();
    EXPECT_EQ(chars(s, 0, 7, 12), "F1=подсказка"_cp);
    EXPECT_EQ(chars(s, 24, 65, 9), "│  ZELMOR"_cp);
    EXPECT_TRUE(attrs(s, 0, 0, 80, 0x70));
    EXPECT_TRUE(attrs(s, 24, 0, 80, 0x70));
    for (int r = 1; r < 24; ++r) {
        EXPECT_EQ(chars(s, r, 0, 80), std::string(80, '\xDB')) << r;
        EXPECT_TRUE(attrs(s, r, 0, 80, 0x08)) << r;
    }
}

TEST_F(BoxTest, PaletteFollowsTheSelector) {
    start("");
    shell.palette_selector = 0;
    EXPECT_EQ(palette(0), 0x1E);
    EXPECT_EQ(palette(7), 0x30);
    EXPECT_EQ(palette(14), 0x1B);
    shell.palette_selector = 1;
    EXPECT_EQ(palette(0), 0x0F);
    EXPECT_EQ(palette(7), 0x70);
    EXPECT_EQ(palette(14), 0x07);
}

TEST_F(BoxTest, ElevenBoxesRefusedAndEachShifted) {
    start("");
    Screen before = now();
    for (int i = 0; i < kBoxStack; ++i) ASSERT_EQ(box_open(2, 3, 5, 20, nullptr), 0) << i;
    int windows = defined_windows();
    EXPECT_EQ(box_open(2, 3, 5, 20, nullptr), -1);
    EXPECT_EQ(defined_windows(), windows);  // the refused box defined nothing
    EXPECT_EQ(box_count(), kBoxStack);
    for (int i = 0; i < kBoxStack; ++i) {
        const Window* w = win_record(box_window(i));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->top, 2 + i + 1) << i;   // inner area, inside the frame
        EXPECT_EQ(w->left, 3 + i + 1) << i;
        EXPECT_EQ(w->height, 4) << i;
        EXPECT_EQ(w->width, 19) << i;
    }
    // the top box is the current window and lies over the others
    EXPECT_EQ(win_current(), box_window(kBoxStack - 1));
    Screen s = now();
    EXPECT_EQ(chars(s, 2 + 9, 3 + 9, 1), "╔"_cp);
    EXPECT_EQ(attr(s, 2 + 9, 3 + 9), 0x17);
    for (int i = 0; i < kBoxStack; ++i) EXPECT_EQ(box_close(), 0);
    EXPECT_EQ(box_close(), -1);
    Screen after = now();
    EXPECT_TRUE(same_screen(before, after));
}

TEST_F(BoxTest, TitleCentredOnTheTopFrame) {
    start("");
    ASSERT_EQ(box_open(5, 10, 4, 20, " ОКНО "_cp.data()), 0);
    Screen s = now();
    // outer columns 10..30: the 6-character title starts at (21 - 6) / 2 = 7
    EXPECT_EQ(chars(s, 5, 17, 6), " ОКНО "_cp);
    EXPECT_TRUE(attrs(s, 5, 17, 6, 0x1F));
    EXPECT_EQ(chars(s, 5, 10, 1), "╔"_cp);
    EXPECT_EQ(chars(s, 9, 30, 1), "╝"_cp);
    EXPECT_EQ(attr(s, 7, 15), 0x17);  // cleared inside in palette entry 2
    EXPECT_EQ(win_current(), box_window(0));
}

struct YesNoCase {
    const char* script;
    int answer;
};

TEST_F(BoxTest, YesNoKeys) {
    const YesNoCase cases[] = {
        {"keys Enter\n", 0},
        {"keys Right Enter\n", 1},
        {"keys Right Left Enter\n", 0},
        {"keys Right Right Enter\n", 1},
        {"keys Up Down Tab Enter\n", 0},  // other keys are ignored
        {"keys Esc\n", -1},
        {"keys Right Esc\n", -1},
    };
    for (const auto& c : cases) {
        start(c.script);
        box_open(7, 20, 7, 39, nullptr);
        EXPECT_EQ(ask_yes_no(4, 10, 15), c.answer) << c.script;
    }
}

TEST_F(BoxTest, YesNoButtonsShadowsAndPress) {
    // a key typed before the question is discarded
    start("wait 200\nkeys Right\nwait 200\nkeys Enter\n");
    pc::kbd_stuff(pc::key::Enter);
    box_open(7, 20, 7, 39, nullptr);  // inner area from row 8, column 21
    EXPECT_EQ(ask_yes_no(4, 10, 15), 1);
    // screens: at rest, "Нет" selected, "Нет" pressed, at rest again
    ASSERT_EQ(snapshots::taken.size(), 4u);
    const Screen& rest = snapshots::taken[0];
    int row = 8 + 4, yes = 21 + 10, no = 21 + 25;
    EXPECT_EQ(chars(rest, row, yes, 5), " Да  "_cp);
    EXPECT_TRUE(attrs(rest, row, yes, 5, 0x2F));
    EXPECT_EQ(chars(rest, row, no, 5), " Нет "_cp);
    EXPECT_TRUE(attrs(rest, row, no, 5, 0x20));
    EXPECT_EQ(chars(rest, row, yes + 5, 1), "▄"_cp);
    EXPECT_EQ(attr(rest, row, yes + 5), 0x70);
    EXPECT_EQ(chars(rest, row + 1, yes + 1, 5), "▀▀▀▀▀"_cp);
    EXPECT_TRUE(attrs(rest, row + 1, yes + 1, 5, 0x70));
    // rows row-1 .. row+1 blanked in 70h from inner column 1 over width - 2
    EXPECT_EQ(chars(rest, row - 1, 22, 36), std::string(36, ' '));
    EXPECT_TRUE(attrs(rest, row - 1, 22, 36, 0x70));
    const Screen& right = snapshots::taken[1];
    EXPECT_TRUE(attrs(right, row, yes, 5, 0x20));
    EXPECT_TRUE(attrs(right, row, no, 5, 0x2F));
    const Screen& pressed = snapshots::taken[2];
    EXPECT_EQ(chars(pressed, row, no + 1, 5), " Нет "_cp);
    EXPECT_EQ(chars(pressed, row, no, 1), " ");
    EXPECT_EQ(chars(pressed, row + 1, no + 1, 5), std::string(5, ' '));
    EXPECT_EQ(chars(pressed, row, yes + 5, 1), "▄"_cp);  // the other button stays at rest
}

TEST_F(BoxTest, IdleStepRunsWhileTheQuestionWaits) {
    static int steps;
    steps = 0;
    start("wait 500\nkeys Enter\n");
    shell_set_idle_step([] { ++steps; return false; });
    box_open(7, 20, 7, 39, nullptr);
    EXPECT_EQ(ask_yes_no(4, 10, 15), 0);
    EXPECT_GT(steps, 5);
}

TEST_F(BoxTest, CriticalErrorIsIgnoredAndTheOperationStillFails) {
    unsetenv("PC_LPT3");
    pc::printer_reset_for_tests();
    pc::dos_reset_for_tests();
    start("wait 200\nkeys Enter\n");
    critical_errors = {};
    critical_install();
    int h = pc::dos_open("LPT3", pc::kDosWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(pc::dos_write(h, "x", 1), -pc::kErrNotReady);  // not reported as done
    EXPECT_EQ(critical_errors.count, 1);
    pc::DosExtendedError e = pc::dos_extended_error();
    // the handler kept the whole extended error of the failure
    EXPECT_EQ(critical_errors.last_code, pc::kErrNotReady);
    EXPECT_EQ(critical_errors.last_class, e.cls);
    EXPECT_EQ(critical_errors.last_action, e.action);
    EXPECT_EQ(critical_errors.last_locus, 4);  // a serial device (the printer)
    EXPECT_NE(critical_errors.last_class, 0);
    EXPECT_NE(critical_errors.last_action, 0);
    pc::dos_close(h);

    // the extended-error box shows what the platform mapped
    show_extended_error();
    const Screen& s = last_shot();
    EXPECT_EQ(chars(s, 7, 24, 1), "╔"_cp);
    EXPECT_EQ(attr(s, 7, 24), 0x75);
    EXPECT_EQ(chars(s, 7, 26, 28), " Extended Error Information ");
    EXPECT_TRUE(attrs(s, 7, 26, 28, 0x57));
    char line[4][8];
    int values[4] = {e.code, e.cls, e.action, e.locus};
    const char* labels[4] = {" ERROR CODE ", " ERROR CLASS ", " SUGGESTED ACTION ", " SOURCE of ERROR "};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(line[i], sizeof line[i], "%02Xh", values[i]);
        EXPECT_EQ(chars(s, 9 + i, 30, 3), line[i]) << i;
        EXPECT_EQ(chars(s, 9 + i, 34, std::string(labels[i]).size()), labels[i]) << i;
        EXPECT_EQ(attr(s, 9 + i, 30), 0x74);
    }
    EXPECT_EQ(chars(s, 9, 30, 3), "15h");  // 21: not ready
    EXPECT_EQ(chars(s, 12, 30, 3), "04h");  // a serial device (the printer)
    pc::dos_reset_for_tests();
}

}  // namespace

namespace {

// A lock held by another handle (as another program would hold it) is waited for in a box
// that names what is busy; Esc stops the wait, and the box goes.
TEST_F(BoxTest, ALockWaitShowsItsBoxAndEscStopsIt) {
    start("keys Esc\n");
    pc::testkit::ScratchDir dir;
    std::string file = pc::dos_from_host(dir.host() + "/T.DBF");
    int holder = pc::dos_create(file), waiter = pc::dos_open(file, pc::kDosReadWrite);
    ASSERT_EQ(pc::dos_lock_region(holder, kLockBase + 7, 1, false, 0), 0);
    LockWaiter old = engine_set_lock_waiter(wait_for_lock);
    Screen before = now();
    EXPECT_EQ(lock_take(waiter, kLockBase + 7, 1, false, true, "T.DBF"), kLockStopped);
    engine_set_lock_waiter(old);
    bool shown = false;
    for (const Screen& s : snapshots::taken)
        for (int r = 0; r < 25; ++r) shown |= chars(s, r, 0, 80).find("Занято другим пользователем:"_cp) != std::string::npos;
    EXPECT_TRUE(shown) << screen_text();
    EXPECT_TRUE(same_screen(now(), before)) << "the box is gone";
    EXPECT_EQ(box_count(), 0);
    EXPECT_EQ(lock_take(waiter, kLockBase + 8, 1, false, true, "T.DBF"), kLocked) << "the next byte is free";
    pc::dos_close(waiter);
    pc::dos_close(holder);
}

}  // namespace

// Windows on the headless screen: geometry, the stack with its save/restore rules, output
// with wrapping, clearing, scrolling, the cursor, the message box and direct video access.
#include "tavo/screen/window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/machine.h"
#include "platform/video.h"
#include "tavo/screen/snapshots_for_tests.h"

namespace {

// CP866 bytes of `n` cells of a screen row.
std::string chars(int row, int col, int n) {
    std::string s;
    for (int c = col; c < col + n; ++c) s += static_cast<char>(pc::video_cell(row, c).ch);
    return s;
}
int attr(int row, int col) { return pc::video_cell(row, col).attr; }

// Fills the screen with a recognisable pattern: letter by row, attribute 1Eh.
void paint_background() {
    for (int r = 0; r < pc::kScreenRows; ++r)
        for (int c = 0; c < pc::kScreenCols; ++c) pc::video_cell(r, c) = {static_cast<uint8_t>('a' + r), 0x1E};
}

class WindowTest : public ::testing::Test {
protected:
    void start(const char* script = "") {
        win_shutdown();
        pc::machine_start_headless(script);
    }
    void SetUp() override { start(); }
    void TearDown() override { win_shutdown(); }
};

TEST_F(WindowTest, InitCreatesTheErrorWindowOnce) {
    ASSERT_EQ(win_init(16, 20, 50), 0);
    int e = win_error_window();
    Window* w = win_record(e);
    ASSERT_NE(w, nullptr);
    // outer rows 3-21, columns 7-73 with a single frame
    EXPECT_EQ(w->top, 4);
    EXPECT_EQ(w->left, 8);
    EXPECT_EQ(w->height, 17);
    EXPECT_EQ(w->width, 65);
    EXPECT_EQ(w->frame_attr, 0x7F);
    EXPECT_EQ(w->attr, 0x70);
    EXPECT_NE(w->beneath, nullptr);
    EXPECT_EQ(pool_capacity(win_item_pool()), 50);
    EXPECT_EQ(pool_capacity(win_entry_pool()), 20);
    EXPECT_EQ(win_init(16, 20, 50), 0);
    EXPECT_EQ(win_error_window(), e);
}

struct GeometryCase {
    int top, left, bottom, right;
    bool frame;
    int in_top, in_left, height, width;
};

TEST_F(WindowTest, GeometryOfDefinedWindows) {
    const GeometryCase cases[] = {
        {5, 10, 10, 40, false, 5, 10, 6, 31},
        {5, 10, 10, 40, true, 6, 11, 4, 29},  // the frame takes one cell on every side
        {5, 10, 2, 40, false, 5, 10, 20, 31},  // a bottom above the top becomes row 24
        {5, 10, 10, 3, false, 5, 10, 6, 70},   // a right left of the left becomes column 79
        {0, 0, 24, 79, true, 1, 1, 23, 78},
    };
    for (const GeometryCase& c : cases) {
        int w = win_define(c.top, c.left, c.bottom, c.right);
        if (c.frame) win_border(kFrameSingle.data(), 7);
        Window* r = win_record(w);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->top, c.in_top) << c.top << "," << c.left;
        EXPECT_EQ(r->left, c.in_left);
        EXPECT_EQ(r->height, c.height);
        EXPECT_EQ(r->width, c.width);
        if (c.frame) {  // removing the frame gives the rectangle back to the inner area
            win_border(nullptr, -1);
            EXPECT_EQ(r->top, c.top);
            EXPECT_EQ(r->width, c.width + 2);
        }
    }
}

TEST_F(WindowTest, ActivationDrawsFrameTitleAndRestoresBeneath) {
    paint_background();
    int w = win_define(5, 10, 10, 40);
    win_border(kFrameDouble.data(), 0x1F);
    win_title(0, -1, " Окно "_cp.data(), 0x4E);
    win_attribute(0x30);
    win_alloc_beneath();
    win_activate(w);
    EXPECT_EQ(win_top(), w);
    EXPECT_EQ(win_current(), w);
    EXPECT_EQ(chars(5, 10, 3), "╔══"_cp);
    EXPECT_EQ(chars(5, 40, 1), "╗"_cp);
    EXPECT_EQ(chars(10, 10, 2), "╚═"_cp);
    EXPECT_EQ(chars(10, 40, 1), "╝"_cp);
    EXPECT_EQ(chars(7, 10, 1), "║"_cp);
    EXPECT_EQ(chars(7, 40, 1), "║"_cp);
    EXPECT_EQ(attr(5, 10), 0x1F);
    // title centred on the top line: outer width 31, title 6 -> column 12 of the rectangle
    EXPECT_EQ(chars(5, 22, 6), " Окно "_cp);
    EXPECT_EQ(attr(5, 22), 0x4E);
    EXPECT_EQ(chars(6, 11, 29), std::string(29, ' '));
    EXPECT_EQ(attr(6, 11), 0x30);
    EXPECT_EQ(chars(5, 9, 1), "f");  // outside untouched
    win_write_string(0, 0, "text");
    win_deactivate(w);
    for (int r = 5; r <= 10; ++r) {
        EXPECT_EQ(chars(r, 10, 31), std::string(31, static_cast<char>('a' + r)));
        EXPECT_EQ(attr(r, 25), 0x1E);
    }
}

TEST_F(WindowTest, ANegativeRectangleIsShownOverTheWholeScreen) {
    struct Case {
        int top, left, bottom, right;
        bool frame;
    };
    const Case cases[] = {
        {-2, 5, 10, 40, false},  // negative top
        {3, -1, 10, 40, true},   // negative left
        {30, 10, 10, 40, false}, // a bottom above the top becomes row 24: negative height
        {3, 85, 10, 3, true},    // a right left of the left becomes column 79: negative width
    };
    for (const Case& c : cases) {
        start();
        paint_background();
        int w = win_define(c.top, c.left, c.bottom, c.right);
        if (c.frame) win_border(kFrameSingle.data(), 7);
        win_attribute(0x30);
        win_alloc_beneath();
        win_activate(w);
        Window* r = win_record(w);
        const int inset = c.frame ? 1 : 0;
        EXPECT_EQ(r->top, inset) << c.top << "," << c.left;
        EXPECT_EQ(r->left, inset);
        EXPECT_EQ(r->height, 25 - 2 * inset);
        EXPECT_EQ(r->width, 80 - 2 * inset);
        EXPECT_EQ(chars(0, 0, 1), c.frame ? "┌"_cp : " ");
        EXPECT_EQ(chars(24, 79, 1), c.frame ? "┘"_cp : " ");
        EXPECT_EQ(attr(12, 40), 0x30);
        win_deactivate(w);  // the buffer was taken for the whole screen: all of it comes back
        EXPECT_EQ(chars(0, 0, 1), "a");
        EXPECT_EQ(chars(24, 79, 1), "y");
        EXPECT_EQ(attr(12, 40), 0x1E);
    }
}

TEST_F(WindowTest, ActivatingTheShownTopWindowDoesNothing) {
    int w = win_define(2, 2, 6, 30);
    win_activate(w);
    win_write_string(1, 1, "stays");
    win_activate(w);
    EXPECT_EQ(chars(3, 3, 5), "stays");
}

TEST_F(WindowTest, ActivatingACoveredWindowRedrawsItOverTheOthers) {
    paint_background();
    int a = win_define(2, 2, 8, 30);
    win_border(kFrameSingle.data(), 7);
    win_alloc_beneath();
    win_activate(a);
    win_write_string(0, 0, "A-text");
    int b = win_define(5, 20, 12, 50);
    win_border(kFrameDouble.data(), 7);
    win_alloc_beneath();
    win_activate(b);
    EXPECT_EQ(chars(5, 20, 1), "╔"_cp);
    win_activate(a);  // shown but covered: cleared and framed again, over b
    EXPECT_EQ(win_top(), a);
    EXPECT_EQ(chars(3, 3, 6), "      ");
    EXPECT_EQ(chars(8, 20, 11), "──────────┘"_cp);
    // the beneath buffer was taken afresh: hiding a now shows b's frame where it covered it
    win_deactivate(a);
    EXPECT_EQ(chars(5, 20, 1), "╔"_cp);
    EXPECT_EQ(chars(3, 3, 6), "A-text");
}

TEST_F(WindowTest, DeactivatingAWindowThatIsNotOnTopClearsItsArea) {
    paint_background();
    int a = win_define(2, 2, 8, 30);
    win_attribute(0x20);
    win_alloc_beneath();
    win_activate(a);
    int b = win_define(5, 20, 12, 50);
    win_alloc_beneath();
    win_activate(b);
    win_write_string(0, 0, "B");
    win_deactivate(a);
    EXPECT_EQ(chars(2, 2, 18), std::string(18, ' '));
    EXPECT_EQ(attr(2, 2), 0x20);
    EXPECT_EQ(chars(5, 20, 1), " ");  // b's area inside a's rectangle is cleared too
    EXPECT_EQ(chars(9, 22, 1), " ");  // b elsewhere untouched (its own blank)
    EXPECT_EQ(chars(1, 2, 1), "b");   // outside a untouched
    EXPECT_EQ(win_top(), b);
    EXPECT_EQ(win_current(), b);  // the top window is shown, so it becomes current
    EXPECT_EQ(win_bottom(), a);
}

TEST_F(WindowTest, DeactivatingTheTopWindowWithoutABufferClearsIt) {
    paint_background();
    int a = win_define(2, 2, 8, 30);
    win_alloc_beneath();
    win_activate(a);
    int b = win_define(5, 20, 12, 50);  // no beneath buffer
    win_attribute(0x40);
    win_activate(b);
    win_write_string(0, 0, "B");
    win_deactivate(b);
    EXPECT_EQ(chars(5, 20, 31), std::string(31, ' '));  // cleared, not restored
    EXPECT_EQ(attr(12, 50), 0x40);
    EXPECT_EQ(chars(13, 20, 1), "n");
    EXPECT_EQ(win_top(), a);
    EXPECT_EQ(win_bottom(), b);
    EXPECT_EQ(win_current(), a);  // the new top window is shown
}

TEST_F(WindowTest, WritingWrapsInsideTheInnerArea) {
    int w = win_define(0, 0, 24, 79);
    win_activate(w);
    win_write(3, 75, "0123456789", 10);
    EXPECT_EQ(chars(3, 75, 5), "01234");
    EXPECT_EQ(chars(4, 0, 5), "56789");
    EXPECT_EQ(win_row(), 4);
    EXPECT_EQ(win_col(), 5);
    win_write(24, 78, "XYZ", 3);  // from the last row on to row 0
    EXPECT_EQ(chars(24, 78, 2), "XY");
    EXPECT_EQ(chars(0, 0, 1), "Z");
    win_write(0, 165, "c", 1);  // a column past the edge moves down whole rows
    EXPECT_EQ(chars(2, 5, 1), "c");
    win_write(-3, -3, "n", 1);
    EXPECT_EQ(chars(0, 0, 1), "n");
    win_goto(26, 81);
    EXPECT_EQ(win_row(), 2);
    EXPECT_EQ(win_col(), 1);
    win_write_here("h");
    EXPECT_EQ(chars(2, 1, 1), "h");
}

TEST_F(WindowTest, OutputHelpers) {
    int w = win_define(5, 5, 9, 24);  // inner 20 x 5
    win_attribute(0x17);
    win_activate(w);
    win_write_centred(1, "abcd");
    EXPECT_EQ(chars(6, 13, 4), "abcd");
    win_write_attr(2, 0, "red", 3, 0x4F);
    EXPECT_EQ(attr(7, 5), 0x4F);
    win_write_string(2, 3, "!");
    EXPECT_EQ(attr(7, 8), 0x17);  // the window's attribute is back
    win_write_int(3, 0, -42, 5);
    EXPECT_EQ(chars(8, 5, 5), "  -42");
    win_write_long(3, 5, 123456, 3);
    EXPECT_EQ(chars(8, 10, 3), "***");
    win_repeat(4, 0, '=', 130);  // more than one chunk, wrapping over the 5 rows
    EXPECT_EQ(chars(9, 5, 20), std::string(20, '='));
    EXPECT_EQ(chars(5, 5, 20), std::string(20, '='));
    EXPECT_EQ(win_row(), 0);  // 130 = six rows and a half: rows 4, 0, 1, 2, 3, 4, then 10 on row 0
    EXPECT_EQ(win_col(), 10);
    win_repeat(0, 0, '#', -1);
    EXPECT_NE(chars(5, 5, 1), "#");
}

TEST_F(WindowTest, ClearAndScroll) {
    int w = win_define(2, 2, 6, 11);  // inner 5 rows x 10
    win_attribute(0x21);
    win_activate(w);
    for (int r = 0; r < 5; ++r) win_write_string(r, 0, std::string(10, static_cast<char>('0' + r)));
    win_scroll(2);
    EXPECT_EQ(chars(2, 2, 10), std::string(10, '2'));
    EXPECT_EQ(chars(5, 2, 10), std::string(10, ' '));
    EXPECT_EQ(attr(6, 2), 0x21);
    win_scroll(-1);
    EXPECT_EQ(chars(2, 2, 10), std::string(10, ' '));
    EXPECT_EQ(chars(3, 2, 10), std::string(10, '2'));
    win_scroll(5);  // at least the height: cleared
    EXPECT_EQ(chars(3, 2, 10), std::string(10, ' '));
    win_write_string(0, 0, "top");
    win_write_string(3, 0, "low");
    win_clear(2);
    EXPECT_EQ(chars(2, 2, 3), "top");
    EXPECT_EQ(chars(5, 2, 3), "   ");
    EXPECT_EQ(win_row(), 2);
    EXPECT_EQ(win_col(), 0);
}

TEST_F(WindowTest, ClearWithNegativeRowClearsTheScreenWithoutAnyWindow) {
    paint_background();
    win_clear(-1);
    for (int r = 0; r < pc::kScreenRows; ++r) {
        EXPECT_EQ(chars(r, 0, 80), std::string(80, ' '));
        EXPECT_EQ(attr(r, 79), 7);
    }
    EXPECT_GE(win_error_window(), 0);  // the library was initialised on the way
}

TEST_F(WindowTest, CursorInTheWindowAndHidden) {
    int w = win_define(0, 0, 5, 20);
    win_activate(w);
    win_cursor(1, 2);
    EXPECT_FALSE(pc::video_cursor_hidden());
    EXPECT_EQ(pc::video_cursor_row(), 1);
    EXPECT_EQ(pc::video_cursor_col(), 2);
    win_cursor(-1, -1);  // window at screen row 0: still no visible cursor
    EXPECT_TRUE(pc::video_cursor_hidden());
    cursor_shape(6, 7);
    EXPECT_EQ(pc::video_cursor_start(), 6);
    EXPECT_EQ(pc::video_cursor_end(), 7);
    pc::video_set_mode(pc::VideoMode::Mono);
    cursor_shape(6, 7);  // monochrome cells are 14 lines: x 12 / 7
    EXPECT_EQ(pc::video_cursor_start(), 10);
    EXPECT_EQ(pc::video_cursor_end(), 12);
}

TEST_F(WindowTest, MessageBoxGeometryAndKey) {
    start("wait 200\nkeys Esc\n");
    snapshots::start();
    paint_background();
    int before = win_define(0, 0, 1, 1);
    pc::video_set_cursor(0, 0);
    const std::string l1(20, 'x'), l2(20, 'y');
    int key = win_message("0123456789", {l1, l2});
    EXPECT_EQ(key, 27);
    EXPECT_TRUE(pc::video_cursor_hidden());  // the box hid the cursor
    EXPECT_EQ(win_current(), before);
    ASSERT_FALSE(snapshots::taken.empty());
    const snapshots::Screen& box = snapshots::taken.back();
    // 2 lines of 20 and a title of 10: rows 10-15, columns 27-52, centred
    EXPECT_EQ(snapshots::chars(box, 10, 26, 28), "k╔═══════0123456789═══════╗k"_cp);
    EXPECT_EQ(snapshots::attr(box, 10, 35), 0x0F);
    EXPECT_EQ(snapshots::attr(box, 10, 27), 0x07);
    EXPECT_EQ(snapshots::chars(box, 11, 27, 26), "║                        ║"_cp);
    EXPECT_EQ(snapshots::chars(box, 12, 27, 26), "║  xxxxxxxxxxxxxxxxxxxx  ║"_cp);
    EXPECT_EQ(snapshots::chars(box, 13, 27, 26), "║  yyyyyyyyyyyyyyyyyyyy  ║"_cp);
    EXPECT_EQ(snapshots::chars(box, 15, 27, 26), "╚════════════════════════╝"_cp);
    EXPECT_EQ(snapshots::chars(box, 16, 27, 1), "q");
    // afterwards the screen beneath is back
    for (int r = 10; r <= 15; ++r) EXPECT_EQ(chars(r, 27, 26), std::string(26, static_cast<char>('a' + r)));
    EXPECT_EQ(win_message(nullptr, {"line"}), -1);
}

TEST_F(WindowTest, MessageBoxWithoutLinesShowsTheTitleAsItsLine) {
    start("wait 200\nkeys Enter\n");
    snapshots::start();
    EXPECT_EQ(win_message("Готово"_cp.data()), 13);
    ASSERT_FALSE(snapshots::taken.empty());
    const snapshots::Screen& box = snapshots::taken.back();
    // one line of 6: rows 10-14, columns 34-45, the top line without a title
    EXPECT_EQ(snapshots::chars(box, 10, 34, 12), "╔══════════╗"_cp);
    EXPECT_EQ(snapshots::chars(box, 12, 34, 12), "║  Готово  ║"_cp);
    EXPECT_EQ(snapshots::chars(box, 14, 34, 12), "╚══════════╝"_cp);
}

TEST_F(WindowTest, ScreenAccessCutsAtTheEndOfVideoMemory) {
    paint_background();
    screen_put_text(24, 78, "ABCD", 4, 0x4F);
    EXPECT_EQ(chars(24, 78, 2), "AB");
    EXPECT_EQ(attr(24, 79), 0x4F);
    screen_put_text(25, 0, "Q", 1, 0x4F);  // starts beyond: nothing
    screen_put_text(0, 80, "R", 1, 0x4F);  // column 80 is the start of row 1
    EXPECT_EQ(chars(1, 0, 1), "R");
    uint8_t cells[8] = {};
    screen_read(24, 78, cells, 8);
    EXPECT_EQ(cells[0], 'A');
    EXPECT_EQ(cells[1], 0x4F);
    EXPECT_EQ(cells[4], 0);  // cut: the rest of the buffer untouched
    const uint8_t put[6] = {'x', 0x11, 'y', 0x22, 'z', 0x33};
    screen_put_cells(24, 79, put, 6);
    EXPECT_EQ(chars(24, 79, 1), "x");
    EXPECT_EQ(attr(24, 79), 0x11);
    EXPECT_EQ(chars(0, 0, 1), "a");  // no wrap to the start of video memory
}

TEST_F(WindowTest, CloseFreesTheRecordAndMovesTheRoles) {
    int a = win_define(1, 1, 3, 10);
    int b = win_define(4, 1, 6, 10);  // joins at the bottom
    EXPECT_EQ(win_bottom(), b);
    win_activate(a);
    EXPECT_EQ(win_top(), a);
    win_deactivate(a);
    EXPECT_EQ(win_close(a), 0);
    EXPECT_EQ(win_record(a), nullptr);
    EXPECT_EQ(win_current(), win_top());
    win_select(a);
    win_write_string(0, 0, "nothing");  // a closed window takes no output
    int c = win_define(7, 1, 8, 10);
    EXPECT_EQ(c, a);  // the record is reused
    EXPECT_EQ(win_close(-1), -1);
    EXPECT_EQ(win_activate(-1), -1);
    EXPECT_EQ(win_select(-1), c);
    EXPECT_EQ(win_current(), c);
}

TEST_F(WindowTest, ManyWindowsGrowThePoolAndKeepTheirRecords) {
    win_init(5, 0, 0);
    int first = win_define(1, 2, 3, 4);
    win_attribute(0x5A);
    for (int i = 0; i < 30; ++i) ASSERT_GT(win_define(i % 20, 0, i % 20 + 2, 10), first);
    ASSERT_NE(win_record(first), nullptr);
    EXPECT_EQ(win_record(first)->attr, 0x5A);
    EXPECT_EQ(win_record(first)->left, 2);
}

}  // namespace

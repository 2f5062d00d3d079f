// The text-screen toolkit at the edges of the screen, and its two-step key reading.
#include "tirpal/textkit.h"

#include <gtest/gtest.h>

#include "platform/keys.h"
#include "platform/machine.h"

namespace tirpal::kit {
namespace {

TEST(TextKit, WritesAndRunsStayOnTheScreen) {
    pc::machine_start_headless("");
    fast_write("abcdef", 1, 77, 0x1E);  // cut at column 80, nothing on row 2
    EXPECT_EQ(pc::video_cell(0, 79).ch, 'd');
    EXPECT_EQ(pc::video_cell(1, 0).ch, ' ');
    fast_write("xy", 0, 1, 0x1E);  // off the screen: nothing
    fast_write("xy", 26, 1, 0x1E);

    change_attribute(5, 3, 78, 0x4E);  // runs on into the next row, as video memory does
    EXPECT_EQ(pc::video_cell(2, 79).attr, 0x4E);
    EXPECT_EQ(pc::video_cell(3, 1).attr, 0x4E);
    EXPECT_EQ(pc::video_cell(3, 2).attr, 0x07);
    change_attribute(500, 25, 70, 0x70);  // stops at the end of the screen
    EXPECT_EQ(pc::video_cell(24, 79).attr, 0x70);
}

TEST(TextKit, SavedRectangleComesBack) {
    pc::machine_start_headless("");
    fast_write("keep", 5, 10, 0x2A);
    Image image = save_window(9, 5, 14, 6);
    fast_write("XXXXXXXX", 5, 8, 0x4F);
    restore_window(image);
    EXPECT_EQ(pc::video_cell(4, 9).ch, 'k');
    EXPECT_EQ(pc::video_cell(4, 9).attr, 0x2A);
    EXPECT_EQ(pc::video_cell(4, 7).ch, 'X');  // outside the rectangle
    EXPECT_EQ(pc::video_cell(4, 14).ch, 'X');
}

TEST(TextKit, ExtendedKeysComeAsZeroThenScanCode) {
    pc::machine_start_headless("keys F1 Enter\ntext z\nkeys Left");
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0x3B);
    EXPECT_EQ(read_key(), '\r');
    EXPECT_EQ(read_key(), 'z');
    ASSERT_TRUE(stuff_key(pc::key::Down));
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0x50);  // a stuffed key comes before the script's next one
    EXPECT_EQ(read_key(), 0);
    EXPECT_EQ(read_key(), 0x4B);
}

TEST(TextKit, Centre) {
    EXPECT_EQ(center("ab", 6, '-'), "--ab--");
    EXPECT_EQ(center("abc", 6, '-'), "-abc--");
    EXPECT_EQ(center("abcdefgh", 6, '-'), "abcdef");
    EXPECT_EQ(center("", 3, '.'), "...");
}

TEST(TextKit, CursorHiddenAndRestored) {
    pc::machine_start_headless("");
    pc::video_set_cursor_shape(2, 7);
    hide_cursor();
    EXPECT_TRUE(pc::video_cursor_hidden());
    hide_cursor();  // a second hide keeps the shape remembered by the first
    restore_cursor();
    EXPECT_FALSE(pc::video_cursor_hidden());
    EXPECT_EQ(pc::video_cursor_start(), 2);
    EXPECT_EQ(pc::video_cursor_end(), 7);
}

}  // namespace
}  // namespace tirpal::kit

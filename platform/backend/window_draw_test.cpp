// The window's text picture: glyphs of the PC font in the VGA palette, the ninth column,
// blinking and bright backgrounds, the cursor shape, mode 7 and the mouse pointer.
#include "platform/backend/window_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/backend/terminal_draw.h"
#include "platform/font.h"

namespace pc::backend::window {
namespace {

constexpr uint64_t kBothOn = 0;     // frame 0: cursor and blinking text shown
constexpr uint64_t kCursorOff = 8 * 1000 / 70 + 1;   // frame 8: cursor off, text still on
constexpr uint64_t kTextOff = 16 * 1000 / 70 + 1;    // frame 16: text off, cursor on

uint32_t rgb(int colour) { return 0xFF000000u | term::kPalette[colour]; }

struct Picture {
    Cell cells[kScreenRows * kScreenCols];
    TextScreen screen;
    std::vector<uint32_t> px = std::vector<uint32_t>(kTextWidth * kTextHeight);
    Picture() {
        screen.cells = cells;
        screen.cursor_hidden = true;
    }
    void put(int row, int col, uint8_t ch, uint8_t attr) { cells[row * kScreenCols + col] = Cell{ch, attr}; }
    void draw(uint64_t ms) { draw_text(screen, ms, px.data()); }
    uint32_t at(int row, int col, int x, int y) const {
        return px[(row * kCellHeight + y) * kTextWidth + col * kCellWidth + x];
    }
    // The cell shows `ch`'s glyph in fg on bg, its ninth column as VGA draws it.
    void expect_glyph(int row, int col, uint8_t ch, int fg, int bg) const {
        const uint8_t* g = font_glyph8x16(ch);
        for (int y = 0; y < kCellHeight; ++y) {
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(at(row, col, x, y), font_pixel(g, x, y) ? rgb(fg) : rgb(bg)) << "dot " << x << "," << y;
            bool ninth = ch >= 0xC0 && ch <= 0xDF && font_pixel(g, 7, y);
            ASSERT_EQ(at(row, col, 8, y), ninth ? rgb(fg) : rgb(bg)) << "ninth column, line " << y;
        }
    }
};

TEST(WindowDraw, GlyphsInThePaletteWithTheNinthColumn) {
    Picture p;
    p.put(3, 10, 0x86, 0x1E);  // Ж yellow on blue
    p.put(3, 11, 0xC4, 0x4F);  // ─ white on red: joins the next cell
    p.put(3, 12, 0xB3, 0x70);  // │ black on grey: outside C0h-DFh, no ninth column
    p.put(24, 79, 'A', 0x0A);
    p.draw(kBothOn);
    p.expect_glyph(3, 10, 0x86, 14, 1);
    p.expect_glyph(3, 11, 0xC4, 15, 4);
    p.expect_glyph(3, 12, 0xB3, 0, 7);
    p.expect_glyph(24, 79, 'A', 10, 0);
    p.expect_glyph(0, 0, ' ', 7, 0);
    int through = 0;  // the line runs through the ninth column
    for (int y = 0; y < kCellHeight; ++y) through += p.at(3, 11, 8, y) == rgb(15);
    EXPECT_GT(through, 0);
}

TEST(WindowDraw, BlinkPhaseOrBrightBackground) {
    Picture p;
    p.put(5, 5, 'X', 0x9E);  // bit 7: blinking yellow on blue, or yellow on bright blue
    p.draw(kBothOn);
    p.expect_glyph(5, 5, 'X', 14, 1);
    p.draw(kTextOff);
    p.expect_glyph(5, 5, ' ', 14, 1);
    p.screen.blink = false;  // INT 10h 1003h with BL = 0
    for (uint64_t ms : {kBothOn, kTextOff}) {
        p.draw(ms);
        p.expect_glyph(5, 5, 'X', 14, 9);
    }
}

TEST(WindowDraw, CursorShapeAndPhase) {
    Picture p;
    p.put(2, 7, 'a', 0x2C);  // the cursor takes the cell's foreground (light red)
    p.screen.cursor_hidden = false;
    p.screen.cursor_row = 2;
    p.screen.cursor_col = 7;
    auto cursor_rows = [&] {
        std::string rows;
        for (int y = 0; y < kCellHeight; ++y) {
            bool all = true;
            for (int x = 0; x < 8; ++x) all = all && p.at(2, 7, x, y) == rgb(12);
            rows += all ? '#' : '.';
        }
        return rows;
    };
    p.draw(kBothOn);  // the default shape, lines 6-7 of the old 8-line cell
    EXPECT_EQ(cursor_rows(), "..............##");
    EXPECT_EQ(p.at(2, 7, 8, 15), rgb(2));  // the ninth column stays background
    p.draw(kCursorOff);
    EXPECT_EQ(cursor_rows(), "................");
    p.screen.cursor_start = 0;  // a block
    p.draw(kTextOff);
    EXPECT_EQ(cursor_rows(), ".###############");
    p.screen.cursor_start = 0x20;  // bit 5 hides it
    p.draw(kBothOn);
    EXPECT_EQ(cursor_rows(), "................");
}

TEST(WindowDraw, CursorLinesOfTheOlderShapes) {
    struct Case {
        int start, end;
        bool mono;
        int top, bottom;  // -1: no cursor
    } cases[] = {
        {6, 7, false, 14, 15}, {0, 7, false, 1, 15},  {3, 4, false, 8, 9},   {12, 14, false, 12, 14},
        {11, 12, true, 12, 13}, {0, 13, true, 0, 15}, {7, 2, false, -1, -1}, {0x26, 7, false, -1, -1},
    };
    for (const Case& c : cases) {
        int top = -1, bottom = -1;
        bool shown = cursor_lines(c.start, c.end, c.mono, &top, &bottom);
        EXPECT_EQ(shown, c.top >= 0) << c.start << "-" << c.end;
        if (shown) {
            EXPECT_EQ(top * 100 + bottom, c.top * 100 + c.bottom) << c.start << "-" << c.end;
        }
    }
}

TEST(WindowDraw, MonochromeAttributesAndUnderline) {
    Picture p;
    p.screen.mono = true;
    p.put(0, 0, 'u', 0x01);  // underline
    p.put(0, 1, 'r', 0x70);  // reverse
    p.put(0, 2, 'b', 0x0F);  // bright
    p.put(0, 3, 'n', 0x00);  // invisible
    p.draw(kBothOn);
    for (int x = 0; x < kCellWidth; ++x) EXPECT_EQ(p.at(0, 0, x, 13), rgb(7)) << x;
    EXPECT_EQ(p.at(0, 0, 0, 15), rgb(0));
    p.expect_glyph(0, 1, 'r', 0, 7);
    p.expect_glyph(0, 2, 'b', 15, 0);
    p.expect_glyph(0, 3, ' ', 0, 0);
}

TEST(WindowDraw, TextPointerInvertsTheCell) {
    Picture p;
    p.put(10, 40, 'M', 0x1E);
    p.screen.pointer_row = 10;
    p.screen.pointer_col = 40;
    p.draw(kBothOn);
    p.expect_glyph(10, 40, 'M', 9, 6);  // 1Eh XOR 77h = 69h
}

TEST(WindowDraw, PhasesFollowTheVgaFrameCounter) {
    // cursor: 8 frames on, 8 off; text: 16 and 16 (70 frames a second)
    EXPECT_TRUE(cursor_phase_on(0));
    EXPECT_FALSE(cursor_phase_on(kCursorOff));
    EXPECT_TRUE(cursor_phase_on(kTextOff));
    EXPECT_TRUE(text_phase_on(kCursorOff));
    EXPECT_FALSE(text_phase_on(kTextOff));
    EXPECT_TRUE(text_phase_on(32 * 1000 / 70 + 1));
    int wait = ms_to_next_phase(0);
    EXPECT_EQ(wait, 115);
    EXPECT_NE(cursor_phase_on(static_cast<uint64_t>(wait)), cursor_phase_on(wait - 1));
}

}  // namespace
}  // namespace pc::backend::window

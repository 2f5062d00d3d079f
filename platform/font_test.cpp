// The PC font: the tables made from the console fonts hold the PC glyph of every CP866 code.
#include "platform/font.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using Glyph = const uint8_t* (*)(uint8_t);
struct Size {
    Glyph glyph;
    int height;
};
const Size kSizes[] = {{pc::font_glyph8x8, 8}, {pc::font_glyph8x16, 16}};

std::string rows(const Size& s, uint8_t code) {
    return std::string(reinterpret_cast<const char*>(s.glyph(code)), s.height);
}

int pixels(const Size& s, uint8_t code, int x0, int x1, int y0, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += pc::font_pixel(s.glyph(code), x, y);
    return n;
}

TEST(Font, BlanksAndBlocks) {
    for (const Size& s : kSizes) {
        int h = s.height, half = h / 2;
        for (uint8_t blank : {0x00, 0x20, 0xFF}) EXPECT_EQ(pixels(s, blank, 0, 8, 0, h), 0) << int(blank);
        EXPECT_EQ(pixels(s, 0xDB, 0, 8, 0, h), 8 * h);  // █
        // ▄ ▌ ▐ ▀: exactly their half of the cell
        EXPECT_EQ(pixels(s, 0xDC, 0, 8, half, h), 8 * half);
        EXPECT_EQ(pixels(s, 0xDC, 0, 8, 0, half), 0);
        EXPECT_EQ(pixels(s, 0xDD, 0, 4, 0, h), 4 * h);
        EXPECT_EQ(pixels(s, 0xDD, 4, 8, 0, h), 0);
        EXPECT_EQ(pixels(s, 0xDE, 4, 8, 0, h), 4 * h);
        EXPECT_EQ(pixels(s, 0xDF, 0, 8, 0, half - 1), 8 * (half - 1));  // VGA's 8x16 ▀ has 7 rows
        EXPECT_EQ(pixels(s, 0xDF, 0, 8, half, h), 0);
        // │ runs through every row in the same columns; ─ is one band across the cell
        for (int y = 1; y < h; ++y) EXPECT_EQ(s.glyph(0xB3)[y], s.glyph(0xB3)[0]) << y;
        EXPECT_NE(s.glyph(0xB3)[0], 0);
        EXPECT_EQ(pixels(s, 0xC4, 0, 1, 0, h), pixels(s, 0xC4, 7, 8, 0, h));
        EXPECT_GT(pixels(s, 0xC4, 0, 1, 0, h), 0);
    }
}

TEST(Font, EveryCharacterHasItsOwnGlyph) {
    for (const Size& s : kSizes) {
        // Printable ASCII and the Cyrillic letters that look unlike any Latin one are all
        // distinct, and each PC glyph of the control codes is drawn.
        std::set<std::string> seen;
        for (int c = 0x21; c < 0x7F; ++c) EXPECT_TRUE(seen.insert(rows(s, uint8_t(c))).second) << c;
        for (uint8_t c : {0x81, 0x83, 0x84, 0x86, 0x87, 0x88, 0x89, 0x8B, 0x8F, 0x94, 0x96, 0x97, 0x98,
                          0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0xA1, 0xA2, 0xA3, 0xA4, 0xA6, 0xA7,
                          0xA8, 0xA9, 0xAB, 0xAF, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF})
            EXPECT_TRUE(seen.insert(rows(s, c)).second) << int(c);
        for (int c = 0x01; c < 0x20; ++c) EXPECT_GT(pixels(s, uint8_t(c), 0, 8, 0, s.height), 4) << c;
        EXPECT_GT(pixels(s, 0x7F, 0, 8, 0, s.height), 4);  // ⌂
    }
}

TEST(Font, ArrowsPointTheirWay) {
    // ► (10h) is heavy on the left and sharp on the right, ◄ (11h) the mirror image.
    for (const Size& s : kSizes) {
        int h = s.height;
        EXPECT_GT(pixels(s, 0x10, 0, 4, 0, h), pixels(s, 0x10, 4, 8, 0, h));
        EXPECT_GT(pixels(s, 0x11, 4, 8, 0, h), pixels(s, 0x11, 0, 4, 0, h));
        // ▲ (1Eh) wide at the bottom, ▼ (1Fh) wide at the top
        EXPECT_GT(pixels(s, 0x1E, 0, 8, h / 2, h), pixels(s, 0x1E, 0, 8, 0, h / 2));
        EXPECT_GT(pixels(s, 0x1F, 0, 8, 0, h / 2), pixels(s, 0x1F, 0, 8, h / 2, h));
    }
}

}  // namespace

// The PC font: the tables made from the console fonts hold the PC glyph of every CP866 code.
#include "platform/font.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp866.h"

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

// ---- fontgen on fonts made here: both PSF versions, aliases, sequences, a missing glyph -----

// A font of `count` glyphs, glyph g's rows all (g * 7 + 1) & 0xFF except row 1 = g >> 8, and
// per glyph the characters listed; a sequence (FFFEh / FEh) follows glyph 0's characters.
struct TestFont {
    int height;
    std::vector<std::vector<char32_t>> chars;  // by glyph
};

uint8_t row_of(int g, int r) { return uint8_t(r == 1 ? g >> 8 : (g * 7 + 1) & 0xFF); }

std::string psf1(const TestFont& f) {
    std::string d = {'\x36', '\x04', char(f.chars.size() > 256 ? 3 : 2), char(f.height)};
    size_t count = f.chars.size() > 256 ? 512 : 256;
    for (size_t g = 0; g < count; ++g)
        for (int r = 0; r < f.height; ++r) d += char(row_of(int(g), r));
    auto u16 = [&d](unsigned v) { d += char(v & 0xFF), d += char(v >> 8); };
    for (size_t g = 0; g < count; ++g) {
        if (g < f.chars.size())
            for (char32_t c : f.chars[g]) u16(unsigned(c));
        if (g == 0) u16(0xFFFE), u16('A'), u16(0x301);  // A + combining acute: not a single character
        u16(0xFFFF);
    }
    return d;
}

std::string psf2(const TestFont& f) {
    std::string d = "\x72\xB5\x4A\x86";
    auto u32 = [&d](uint32_t v) { for (int k = 0; k < 4; ++k) d += char(v >> (8 * k)); };
    u32(0), u32(32), u32(1), u32(uint32_t(f.chars.size())), u32(f.height), u32(f.height), u32(8);
    for (size_t g = 0; g < f.chars.size(); ++g)
        for (int r = 0; r < f.height; ++r) d += char(row_of(int(g), r));
    for (size_t g = 0; g < f.chars.size(); ++g) {
        for (char32_t c : f.chars[g]) pc::append_utf8(d, c);
        if (g == 0) d += "\xFE", pc::append_utf8(d, U'A'), pc::append_utf8(d, U'\u0301');
        d += "\xFF";
    }
    return d;
}

// Each CP866 character on its own glyph, in reverse order from glyph 300 down, so no code
// lands on its own number; ► and ◄ under their other names, as console fonts list them.
TestFont cp866_font(int height, char32_t leave_out = 0) {
    TestFont f{height, std::vector<std::vector<char32_t>>(302)};
    f.chars[0] = {U'A'};  // A twice: glyph 0 and its own place; the first glyph listing it wins
    std::set<char32_t> seen;
    for (int c = 255; c >= 0; --c) {
        char32_t u = pc::kCp866ToUnicode[c];
        if (u == U'►') u = U'▶';
        if (u == U'◄') u = U'◀';
        if (u == leave_out || !seen.insert(u).second) continue;
        f.chars[size_t(300 - c)].push_back(u);
    }
    return f;
}

struct FontgenRun {
    int status;
    std::string err, inc;
};

FontgenRun fontgen(const std::string& font8, const std::string& font16) {
    std::string dir = (std::filesystem::temp_directory_path() / "pc_fontgenXXXXXX").string();
    if (!::mkdtemp(dir.data())) return {-1, "mkdtemp", ""};
    std::ofstream(dir + "/f8", std::ios::binary) << font8;
    std::ofstream(dir + "/f16", std::ios::binary) << font16;
    std::string cmd = std::string(FONTGEN) + " " + dir + "/out.inc " + dir + "/f8 " + dir + "/f16 2>" + dir + "/err";
    FontgenRun r;
    r.status = WEXITSTATUS(std::system(cmd.c_str()));
    std::stringstream e, i;
    e << std::ifstream(dir + "/err").rdbuf();
    r.err = e.str();
    std::ifstream inc(dir + "/out.inc");
    if (inc) i << inc.rdbuf(), r.inc = i.str();
    std::filesystem::remove_all(dir);
    return r;
}

// The glyph rows fontgen wrote for each code of the table named `name`.
std::vector<std::vector<int>> table(const std::string& inc, const std::string& name) {
    std::vector<std::vector<int>> rows;
    size_t at = inc.find("= {", inc.find(name)) + 2;  // past the array's own brace
    for (int code = 0; code < 256 && at != std::string::npos; ++code) {
        at = inc.find('{', at + 1);
        size_t end = inc.find('}', at);
        std::vector<int> r;
        for (size_t p = inc.find("0x", at); p < end; p = inc.find("0x", p + 1)) r.push_back(std::stoi(inc.substr(p, 4), nullptr, 16));
        rows.push_back(r);
    }
    return rows;
}

TEST(Fontgen, MapsEveryCodeThroughItsCharacterInBothPsfVersions) {
    for (bool v2 : {false, true}) {
        TestFont f8 = cp866_font(8), f16 = cp866_font(16);
        FontgenRun r = v2 ? fontgen(psf2(f8), psf2(f16)) : fontgen(psf1(f8), psf1(f16));
        ASSERT_EQ(r.status, 0) << r.err;
        auto t8 = table(r.inc, "kGlyphs8x8"), t16 = table(r.inc, "kGlyphs8x16");
        ASSERT_EQ(t8.size(), 256u);
        ASSERT_EQ(t16.size(), 256u);
        for (int c = 0; c < 256; ++c) {
            char32_t u = pc::kCp866ToUnicode[c];
            int g = 300 - c;  // where the character was put: at its highest code (00h is 20h's blank)
            for (int d = 255; d > c; --d)
                if (pc::kCp866ToUnicode[d] == u) {
                    g = 300 - d;
                    break;
                }
            if (u == U'A') g = 0;
            ASSERT_EQ(t8[c].size(), 8u);
            ASSERT_EQ(t16[c].size(), 16u);
            for (int row = 0; row < 16; ++row) {
                if (row < 8) {
                    EXPECT_EQ(t8[c][row], row_of(g, row)) << "v2 " << v2 << " code " << c;
                }
                EXPECT_EQ(t16[c][row], row_of(g, row)) << "v2 " << v2 << " code " << c;
            }
        }
    }
}

TEST(Fontgen, AFontWithoutACharacterStopsTheBuildNamingIt) {
    FontgenRun r = fontgen(psf2(cp866_font(8, U'Ж')), psf1(cp866_font(16)));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("86h"), std::string::npos) << r.err;
    EXPECT_EQ(r.inc, "");  // nothing half-written
    FontgenRun wrong = fontgen(psf1(cp866_font(16)), psf1(cp866_font(16)));  // 16 rows where 8 belong
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("8 rows"), std::string::npos) << wrong.err;
    FontgenRun junk = fontgen("not a font", psf1(cp866_font(16)));
    EXPECT_EQ(junk.status, 1);
    EXPECT_NE(junk.err.find("not a PSF font"), std::string::npos) << junk.err;
}

}  // namespace

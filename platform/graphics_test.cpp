// Graphics mode: detection, and the drawing operations checked at the framebuffer's pixels.
#include "platform/graphics.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/font.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace {

// A headless machine in graphics mode.
class Gfx : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("PC_GRAPHICS");
        pc::machine_start_headless("");
        ASSERT_EQ(pc::gfx_start(), pc::gfx_ok);
    }
    void TearDown() override { pc::gfx_close(); }

    static int px(int x, int y) { return pc::gfx_pixel(x, y); }
    static int count(int colour, int x0 = 0, int y0 = 0, int x1 = 639, int y1 = 479) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += px(x, y) == colour;
        return n;
    }
    static void rect(int l, int t, int r, int b) {
        const pc::GfxPoint pts[] = {{l, t}, {r, t}, {r, b}, {l, b}};
        pc::gfx_fill_polygon(pts);
    }
};

TEST(GfxStart, AMachineWithoutGraphicsReportsFailureAndStaysText) {
    pc::machine_start_headless("");
    EXPECT_EQ(pc::gfx_result(), pc::gfx_not_started);
    pc::video_cell(3, 4) = pc::Cell{'X', 0x1E};
    ::setenv("PC_GRAPHICS", "none", 1);
    EXPECT_EQ(pc::gfx_start(), pc::gfx_no_adapter);
    EXPECT_EQ(pc::gfx_result(), pc::gfx_no_adapter);
    EXPECT_FALSE(pc::gfx_active());
    pc::gfx_set_colour(4);
    pc::gfx_line(0, 0, 639, 479);  // not drawn: there is no graphics mode
    EXPECT_EQ(pc::gfx_pixel(0, 0), 0);
    EXPECT_EQ(pc::video_cell(3, 4).ch, 'X');

    ::unsetenv("PC_GRAPHICS");
    EXPECT_EQ(pc::gfx_start(), pc::gfx_ok);
    EXPECT_TRUE(pc::gfx_active());
    EXPECT_EQ(pc::gfx_max_x(), 639);
    EXPECT_EQ(pc::gfx_max_y(), 479);
    EXPECT_EQ(pc::gfx_max_colour(), 15);
    EXPECT_EQ(pc::gfx_colour(), 15);
    pc::gfx_close();
    EXPECT_FALSE(pc::gfx_active());
    EXPECT_EQ(pc::video_cell(3, 4).ch, 'X');  // the text screen is as it was
    EXPECT_EQ(pc::video_cell(3, 4).attr, 0x1E);
}

TEST_F(Gfx, ATextModeSetLeavesGraphicsMode) {
    pc::video_set_mode(pc::VideoMode::Color);
    EXPECT_FALSE(pc::gfx_active());
    EXPECT_EQ(pc::video_cell(0, 0).ch, ' ');
}

TEST_F(Gfx, StartingClearsTheFramebufferAndEveryChangeIsCounted) {
    pc::gfx_put_pixel(5, 5, 9);
    uint64_t before = pc::gfx_generation();
    pc::gfx_line(0, 0, 3, 0);
    EXPECT_GT(pc::gfx_generation(), before);
    ASSERT_EQ(pc::gfx_start(), pc::gfx_ok);
    EXPECT_EQ(count(0), 640 * 480);
}

TEST_F(Gfx, LinesIncludeBothEndsAndClipToTheScreen) {
    pc::gfx_set_colour(12);
    pc::gfx_line(10, 20, 30, 20);
    EXPECT_EQ(count(12, 0, 20, 639, 20), 21);
    EXPECT_EQ(px(10, 20), 12);
    EXPECT_EQ(px(30, 20), 12);
    pc::gfx_line(5, 100, 5, 90);  // upwards
    EXPECT_EQ(count(12, 5, 0, 5, 479), 11);
    pc::gfx_set_colour(3);
    pc::gfx_line(100, 100, 110, 110);  // 45 degrees: one pixel a row
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(px(100 + i, 100 + i), 3) << i;
    EXPECT_EQ(count(3), 11);
    pc::gfx_line(200, 300, 210, 305);  // shallow: one pixel a column, ends exact
    EXPECT_EQ(count(3, 200, 295, 210, 310), 11);
    EXPECT_EQ(px(210, 305), 3);
    // the same pixels drawn from either end
    std::vector<int> forward, backward;
    for (auto [x0, y0, x1, y1] : {std::array{400, 10, 437, 33}, std::array{437, 33, 400, 10}}) {
        ASSERT_EQ(pc::gfx_start(), pc::gfx_ok);
        pc::gfx_line(x0, y0, x1, y1);
        std::vector<int>& v = x0 == 400 ? forward : backward;
        for (int y = 10; y <= 33; ++y)
            for (int x = 400; x <= 437; ++x) v.push_back(px(x, y));
    }
    EXPECT_EQ(forward, backward);
    pc::gfx_set_colour(14);
    pc::gfx_line(-2000000000, 400, 2000000000, 400);  // far off both sides: the row across
    EXPECT_EQ(count(14, 0, 400, 639, 400), 640);
    pc::gfx_line(-50, -50, -10, -10);  // wholly off
    EXPECT_EQ(count(14), 640);
}

// The fill patterns the chart screen uses, each filled into a rectangle and read back.
TEST_F(Gfx, FilledRectangleTakesThePatternInsideAndTheOutlineAround) {
    struct Case {
        int pattern;
        uint8_t rows[8];
    } cases[] = {
        {pc::gfx_fill_solid, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {pc::gfx_fill_cross_hatch, {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}},
        {pc::gfx_fill_interleave, {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33}},
        {pc::gfx_fill_close_dot, {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(pc::gfx_start(), pc::gfx_ok);
        for (int x = 0; x < 640; ++x) pc::gfx_put_pixel(x, 5, 6);  // something beneath
        pc::gfx_set_colour(1);
        pc::gfx_set_fill(c.pattern, 3);
        rect(3, 2, 50, 30);
        for (int y = 2; y <= 30; ++y)
            for (int x = 3; x <= 50; ++x) {
                bool edge = x == 3 || x == 50 || y == 2 || y == 30;
                int want = edge ? 1 : (c.rows[y % 8] >> (7 - x % 8)) & 1 ? 3 : 0;
                ASSERT_EQ(px(x, y), want) << "pattern " << c.pattern << " at " << x << "," << y;
            }
        EXPECT_EQ(px(2, 5), 6);   // outside untouched
        EXPECT_EQ(px(51, 5), 6);
        EXPECT_EQ(count(0, 0, 31, 639, 479), 640 * 449);
    }
    EXPECT_EQ(pc::gfx_fill_pattern(99), pc::gfx_fill_pattern(pc::gfx_fill_solid));
}

TEST_F(Gfx, PolygonsFillTheirInsideOnly) {
    pc::gfx_set_colour(2);
    pc::gfx_set_fill(pc::gfx_fill_solid, 5);
    // A U shape: the notch between its arms stays empty.
    const pc::GfxPoint u[] = {{100, 100}, {120, 100}, {120, 180}, {180, 180}, {180, 100},
                              {200, 100}, {200, 200}, {100, 200}};
    pc::gfx_fill_polygon(u);
    EXPECT_EQ(px(110, 150), 5);
    EXPECT_EQ(px(190, 150), 5);
    EXPECT_EQ(px(150, 190), 5);
    EXPECT_EQ(count(0, 121, 100, 179, 179), 59 * 80);  // the notch
    EXPECT_EQ(px(120, 140), 2);                        // its walls are outline
    EXPECT_EQ(px(99, 150), 0);
    EXPECT_EQ(px(201, 150), 0);
    // A triangle is symmetric about its axis, row by row.
    ASSERT_EQ(pc::gfx_start(), pc::gfx_ok);
    pc::gfx_set_colour(4);
    pc::gfx_set_fill(pc::gfx_fill_solid, 4);
    const pc::GfxPoint tri[] = {{300, 50}, {340, 130}, {260, 130}};
    pc::gfx_fill_polygon(tri);
    for (int y = 50; y <= 130; ++y) {
        int left = 0, right = 0;
        for (int x = 250; x < 300; ++x) left += px(x, y) == 4;
        for (int x = 301; x <= 350; ++x) right += px(x, y) == 4;
        EXPECT_EQ(left, right) << y;
        EXPECT_EQ(px(300, y), 4) << y;
        EXPECT_NEAR(left, (y - 50) / 2, 1) << y;
    }
    EXPECT_EQ(count(4, 0, 0, 639, 49) + count(4, 0, 131, 639, 479), 0);
    // Off the screen in part: the visible part is filled.
    ASSERT_EQ(pc::gfx_start(), pc::gfx_ok);
    pc::gfx_set_fill(pc::gfx_fill_solid, 9);
    pc::gfx_set_colour(9);
    rect(-100, 470, 2000, 100000);
    EXPECT_EQ(count(9), 640 * 10);
}

TEST_F(Gfx, TextDrawsTheGlyphsSetPixelsOnly) {
    pc::gfx_set_fill(pc::gfx_fill_solid, 2);
    pc::gfx_set_colour(2);
    rect(0, 0, 100, 30);
    pc::gfx_set_colour(14);
    pc::gfx_text(20, 10, "AЖ"_cp);
    const uint8_t codes[] = {'A', 0x86};  // Ж
    for (int k = 0; k < 2; ++k) {
        const uint8_t* glyph = pc::font_glyph8x8(codes[k]);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(px(20 + 8 * k + x, 10 + y), pc::font_pixel(glyph, x, y) ? 14 : 2) << k << " " << x << "," << y;
    }
    EXPECT_EQ(count(14), count(14, 20, 10, 35, 17));
    EXPECT_EQ(pc::gfx_text_width("F1 - ПОДСКАЗКА"_cp), 8 * 14);
    pc::gfx_text(636, 470, "WW");  // cut at the edges, nothing wraps
    pc::gfx_text(-4, 476, "W");
    EXPECT_EQ(count(14, 0, 0, 639, 9) + count(14, 0, 18, 639, 469), 0);
}

TEST_F(Gfx, SavedImagesPutBackExactly) {
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) pc::gfx_put_pixel(x, y, (x * 7 + y * 3) % 16);
    EXPECT_EQ(pc::gfx_image_size(10, 20, 22, 26), 4u + 7 * 7);  // 13 x 7, odd width
    EXPECT_EQ(pc::gfx_image_size(22, 26, 10, 20), 4u + 7 * 7);  // corners either way
    EXPECT_EQ(pc::gfx_image_size(700, 0, 800, 10), 0u);
    std::vector<uint8_t> saved = pc::gfx_save_image(10, 20, 22, 26);
    ASSERT_EQ(saved.size(), 53u);
    std::vector<int> before;
    for (int y = 20; y <= 26; ++y)
        for (int x = 10; x <= 22; ++x) before.push_back(px(x, y));

    pc::gfx_set_fill(pc::gfx_fill_solid, 0);
    pc::gfx_set_colour(0);
    rect(0, 0, 100, 100);
    ASSERT_EQ(pc::gfx_put_image(10, 20, saved), 0);
    std::vector<int> after;
    for (int y = 20; y <= 26; ++y)
        for (int x = 10; x <= 22; ++x) after.push_back(px(x, y));
    EXPECT_EQ(after, before);
    EXPECT_EQ(px(9, 20), 0);  // no more than the image
    EXPECT_EQ(px(23, 26), 0);
    EXPECT_EQ(px(10, 27), 0);

    // Elsewhere and clipped at the top left; xor twice is no change.
    ASSERT_EQ(pc::gfx_put_image(-3, -2, saved), 0);
    EXPECT_EQ(px(0, 0), before[2 * 13 + 3]);
    int at = px(300, 300);
    ASSERT_EQ(pc::gfx_put_image(295, 297, saved, pc::GfxPut::Xor), 0);
    EXPECT_EQ(px(300, 300), at ^ before[3 * 13 + 5]);
    ASSERT_EQ(pc::gfx_put_image(295, 297, saved, pc::GfxPut::Xor), 0);
    EXPECT_EQ(px(300, 300), at);
    ASSERT_EQ(pc::gfx_put_image(295, 297, saved, pc::GfxPut::Not), 0);
    EXPECT_EQ(px(300, 300), 15 - before[3 * 13 + 5]);

    // A buffer that is not a whole image, or too small to save into.
    std::vector<uint8_t> cut(saved.begin(), saved.end() - 1);
    EXPECT_EQ(pc::gfx_put_image(0, 0, cut), -1);
    EXPECT_EQ(pc::gfx_put_image(0, 0, std::span<const uint8_t>(saved.data(), 3)), -1);
    std::vector<uint8_t> small(52);
    EXPECT_EQ(pc::gfx_save_image(10, 20, 22, 26, small), 0u);
    // The whole screen fits one image (more than 64 KiB).
    std::vector<uint8_t> all = pc::gfx_save_image(0, 0, 639, 479);
    EXPECT_EQ(all.size(), 4u + 480 * 320);
}

TEST_F(Gfx, RetraceIsTheNextFrameOfSixtyASecond) {
    uint64_t start = pc::clock_ms();
    pc::gfx_wait_retrace();
    uint64_t first = pc::clock_ms();
    EXPECT_GT(first, start);
    EXPECT_LE(first - start, 17u);
    for (int i = 0; i < 60; ++i) pc::gfx_wait_retrace();
    EXPECT_GE(pc::clock_ms() - first, 999u);  // whole milliseconds of 16 2/3 each
    EXPECT_LE(pc::clock_ms() - first, 1001u);
}

// The framebuffer read back from a PNG file with libpng, as 0xRRGGBB pixels.
std::vector<uint32_t> read_png(const std::string& path, int* w, int* h) {
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr)) return {};
    *w = int(img.width);
    *h = int(img.height);
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) out.push_back(uint32_t(rgb[i]) << 16 | rgb[i + 1] << 8 | rgb[i + 2]);
    return out;
}

TEST(GfxDump, AScriptDumpInGraphicsModeWritesThePngBesideTheText) {
    ::unsetenv("PC_GRAPHICS");
    std::string dir = (std::filesystem::temp_directory_path() / "pc_gfx_dumpXXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::string shot = dir + "/chart.txt", text = dir + "/text.txt";
    pc::machine_start_headless("dump " + shot + "\nkeys Esc\ndump " + text + "\nkeys Esc\n");
    pc::video_cell(0, 0) = pc::Cell{'T', 0x07};
    ASSERT_EQ(pc::gfx_start(), pc::gfx_ok);
    pc::gfx_set_fill(pc::gfx_fill_interleave, 3);
    pc::gfx_set_colour(4);
    const pc::GfxPoint bar[] = {{100, 200}, {140, 200}, {140, 400}, {100, 400}};
    pc::gfx_fill_polygon(bar);
    pc::gfx_set_colour(14);
    pc::gfx_text(300, 20, "F( 1 )"_cp);
    EXPECT_EQ(pc::kbd_read(), 0x011B);  // the script dumps before it types Esc
    pc::gfx_close();
    EXPECT_EQ(pc::kbd_read(), 0x011B);

    int w = 0, h = 0;
    std::vector<uint32_t> px = read_png(shot + ".png", &w, &h);
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    ASSERT_EQ(px.size(), 640u * 480);
    auto at = [&](int x, int y) { return px[size_t(y) * 640 + x]; };
    EXPECT_EQ(at(100, 300), 0xAA0000u);  // outline, colour 4
    EXPECT_EQ(at(140, 200), 0xAA0000u);
    EXPECT_EQ(at(104, 208), 0x00AAAAu);  // interleave row 0 (CCh): x % 8 = 0 set
    EXPECT_EQ(at(106, 208), 0x000000u);  // x % 8 = 2 clear: background
    EXPECT_EQ(at(99, 300), 0x000000u);
    const uint8_t* F = pc::font_glyph8x8('F');
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(at(300 + x, 20 + y), pc::font_pixel(F, x, y) ? 0xFFFF55u : 0u);
    std::ifstream dump(shot);
    std::string first;
    std::getline(dump, first);
    EXPECT_EQ(first.substr(0, 1), "T");  // the text dump is the text screen, as always
    EXPECT_TRUE(std::filesystem::exists(text));
    EXPECT_FALSE(std::filesystem::exists(text + ".png"));  // text mode: no picture
    EXPECT_FALSE(std::filesystem::exists(shot + ".png.part"));
    std::filesystem::remove_all(dir);
}

TEST(GfxDump, AnUnwritablePngReportsWhyAndLeavesNothing) {
    pc::machine_start_headless("");
    ASSERT_EQ(pc::gfx_start(), pc::gfx_ok);
    std::string dir = (std::filesystem::temp_directory_path() / "pc_gfx_pngXXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::string err;
    EXPECT_EQ(pc::gfx_write_png(dir + "/no/such/dir.png", &err), -1);
    EXPECT_NE(err.find("dir.png"), std::string::npos);
    EXPECT_EQ(pc::gfx_write_png(dir + "/ok.png", &err), 0);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    pc::gfx_close();
    std::filesystem::remove_all(dir);
}

// gfxdemo run by a script, as a user would: the dump's picture and the one PC_DUMP leaves at
// the end of a run that stops in graphics mode.
TEST(GfxDump, AScriptedRunLeavesPicturesOfTheChart) {
    std::string dir = (std::filesystem::temp_directory_path() / "pc_gfx_demoXXXXXX").string();
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::ofstream(dir + "/s.pcs") << "keys Enter Right\ndump " << dir << "/chart.txt\nkeys Right\n";
    std::string cmd = "cd " + dir + " && env -u PC_GRAPHICS PC_SCRIPT=s.pcs PC_DUMP=end.txt " BIN_DIR "/gfxdemo";
    int status = std::system(cmd.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 3);  // the script ran out while the chart waited for a key
    int w = 0, h = 0;
    std::vector<uint32_t> chart = read_png(dir + "/chart.txt.png", &w, &h);
    ASSERT_EQ(chart.size(), 640u * 480) << "no picture beside the dump";
    std::vector<uint32_t> end = read_png(dir + "/end.txt.png", &w, &h);
    ASSERT_EQ(end.size(), 640u * 480) << "no picture beside PC_DUMP";
    auto at = [](const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * 640 + x]; };
    EXPECT_EQ(at(chart, 320, 10), 0x0000AAu);  // the top panel, colour 1
    EXPECT_EQ(at(chart, 320, 200), 0x000000u); // the plot's background
    // the cursor diamond (red) under bar 2 in the dump, under bar 3 at the end
    auto red_at = [&](const std::vector<uint32_t>& px) {
        for (int x = 0; x < 640; ++x)
            if (at(px, x, 436) == 0xAA0000u) return x;  // below the bars: only the diamond
        return -1;
    };
    EXPECT_GT(red_at(end), red_at(chart));
    EXPECT_GT(red_at(chart), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace

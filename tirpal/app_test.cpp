// TIRPAL's screen through the headless machine: start-up, markers and colour keys, the area
// and mode menus, panels, schemes, F1-F3 and F10, and what F2 leaves in the file.
#include "tirpal/app.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "tirpal/config.h"
#include "tirpal/layout.h"
#include "tirpal/test_support.h"
#include "tirpal/textkit.h"

namespace tirpal {
namespace {

using test::attr_at;
using test::text_at;

// A configuration of 30 lines whose area lines hold the given pairs (mode on line 14).
std::string config_with(const Colours& c, const std::string& end = "\r\n") {
    std::string out;
    for (int i = 1; i <= 13; ++i) out += "TIRO setting " + std::to_string(i) + end;
    out += std::to_string(c.mode) + " mode" + end;
    for (int a = 0; a < kAreaCount; ++a) {
        char buf[32];
        // Two fields of width 2 keep a pair in the first five characters: 15 on 1 gives "15  1 ;
        // area 1". Tests that compare the whole file after F2 rely on this spacing being kept.
        std::snprintf(buf, sizeof buf, "%2d %2d ; area %d", c.fg[a], c.bg[a], a + 1);
        out += buf + end;
    }
    return out;
}

// Builds the label the same way as show_area_name, so a comparison covers all 50 cells, the frame
// characters around the name included.
std::string area_name_field(int area) {
    return kit::center(" " + std::string(area_item(area)) + " ", 50, "─"_cp[0]);
}

// The foreground marker of value `fg` lit and the others not; likewise the background marker.
void expect_markers(int fg, int bg) {
    // A marker is three cells wide. Foreground 15 takes columns 74-76 of row 3, background 1 takes
    // columns 3-5 of row 8. The first and last cell of a marker are checked, which catches one
    // that is lit or cleared only in part.
    for (int v = 0; v < 16; ++v) {
        int want_fg = v == fg ? 0x4E : 0x1E, want_bg = v == bg ? 0x4E : 0x1E;
        EXPECT_EQ(attr_at(3, 14 + 4 * v), want_fg) << "foreground marker " << v;
        EXPECT_EQ(attr_at(3, 16 + 4 * v), want_fg) << "foreground marker " << v;
        EXPECT_EQ(attr_at(7 + v, 3), want_bg) << "background marker " << v;
        EXPECT_EQ(attr_at(7 + v, 5), want_bg) << "background marker " << v;
    }
}

// Gives a test its own directory with a fresh sample configuration. Within one test, successive
// run_script calls share that file, so an F2 in one run is what the next run reads. A result of -1
// means the keys ran out with the program still waiting, which leaves its screen to be examined; 0
// means it ended through F10.
class TirpalScreen : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        dir_ = std::make_unique<test::ScratchDir>();
        dir_->write("TIRO.CFG", test::sample_config());
    }
    std::string cfg() const { return dir_->path("TIRO.CFG"); }
    std::unique_ptr<test::ScratchDir> dir_;
};

TEST_F(TirpalScreen, StartUp) {
    // With no keys the program stops at its first key read, after prepare_panels has drawn the
    // panels and put the mock-up back, so the checks below also show that no panel stayed on the
    // screen.
    ASSERT_EQ(test::run_script("", cfg()), -1);
    EXPECT_EQ(text_at(1, 1, 38), std::string("* TIRO * Установка цветов интерфейса *"_cp));
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(attr_at(1, c), 0x71) << c;
    EXPECT_EQ(text_at(25, 1, 80),
              std::string(" 1Помощь 2Запись 3Чтение 4Режим  5Станд  6Нортон 7Яркий  8Моно1  9Моно2 10Выход "_cp));
    // A key label takes 8 columns, two for the number and six for the word: column 73 gives 72 % 8
    // = 0 and is a number cell, column 75 gives 2 and is part of the word.
    for (int c = 1; c <= 80; ++c) EXPECT_EQ(attr_at(25, c), (c - 1) % 8 < 2 ? 0x1E : 0x70) << c;
    std::string name = (" " + cfg() + " ").substr(0, 27);  // the area name follows at column 30
    EXPECT_EQ(text_at(2, 3, static_cast<int>(name.size())), name);
    EXPECT_EQ(attr_at(2, 3), 0x1F);
    EXPECT_EQ(text_at(2, 30, 50), area_name_field(1));
    EXPECT_EQ(text_at(3, 3, 7), std::string("Символы"_cp));
    EXPECT_EQ(text_at(3, 54, 3), "10 ");
    EXPECT_EQ(text_at(5, 3, 3), std::string("Фон"_cp));
    EXPECT_EQ(text_at(22, 3, 3), "15 ");
    EXPECT_EQ(text_at(5, 24, 9), std::string(" A:\\PCX\\ "_cp));

    // the standard scheme: area 1 15/1 with areas 2-8 on it; 9 and the panels' areas unpainted
    expect_markers(15, 1);
    // An attribute is foreground + 16 * background, so 15 on 1 is 0x1F. Row 7, column 60 lies in
    // area 1 with none of areas 2-8 over it, and later tests use it to read area 1's colour.
    EXPECT_EQ(attr_at(7, 60), 0x1F);
    EXPECT_EQ(attr_at(11, 10), 0x9F);   // area 2
    // Area 2 is 35 cells from column 10, so column 44 is its last cell and column 45 is area 1
    // again.
    EXPECT_EQ(attr_at(11, 44), 0x9F);
    EXPECT_EQ(attr_at(11, 45), 0x1F);
    EXPECT_EQ(attr_at(5, 24), 0x2F);    // area 3
    EXPECT_EQ(attr_at(17, 49), 0x1E);   // area 4
    EXPECT_EQ(attr_at(23, 72), 0x74);   // area 5
    EXPECT_EQ(attr_at(23, 74), 0x71);   // area 6
    EXPECT_EQ(attr_at(22, 74), 0x1E);   // area 7
    EXPECT_EQ(attr_at(22, 76), 0x1B);   // area 8
    EXPECT_EQ(attr_at(12, 56), 0x1F);   // area 9 lies under area 1's colour
    EXPECT_EQ(attr_at(24, 40), 0x1E);
    // Panel 1 has its top left corner at this cell and begins with a blank, so the frame character
    // here belongs to the mock-up.
    EXPECT_EQ(text_at(11, 48, 1), std::string("║"_cp));  // no panel over the mock-up
    EXPECT_TRUE(pc::video_cursor_hidden());
    EXPECT_FALSE(pc::video_blink());
}

// Left and Up add 15 modulo 16, which is one step down: from 0 they give 15, and Right then gives
// (15 + 1) % 16 = 0. Starting from 0 on 0 puts the wrap on the first key.
TEST_F(TirpalScreen, ColourKeysWrapAround) {
    Colours zero;
    dir_->write("TIRO.CFG", config_with(zero));
    struct Case {
        const char* keys;
        int fg, bg;
    } cases[] = {{"keys Left", 15, 0},       {"keys Left Right", 0, 0}, {"keys Up", 0, 15},
                 {"keys Up Down", 0, 0},     {"keys Right Right", 2, 0}, {"keys Down Down Down Up", 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(test::run_script(c.keys, cfg()), -1);
        expect_markers(c.fg, c.bg);
        EXPECT_EQ(attr_at(7, 60), c.fg + 16 * c.bg);
        EXPECT_EQ(attr_at(11, 10), 0x00);  // area 2 keeps its own colour
    }
}

TEST_F(TirpalScreen, AreaMenuOpensOnTheCurrentArea) {
    // The script ends inside the menu, so the menu is still on the screen for the checks that
    // follow.
    ASSERT_EQ(test::run_script("keys Enter Down", cfg()), -1);
    EXPECT_EQ(text_at(3, 20, 1), std::string("╔"_cp));
    EXPECT_EQ(attr_at(3, 20), 0x71);
    std::string title = " Установка цвета области экрана "_cp.data();
    EXPECT_NE(text_at(3, 20, 44).find(title), std::string::npos);
    EXPECT_EQ(attr_at(3, 32), 0x7F);
    EXPECT_EQ(text_at(4, 22, 16), std::string("1. Основные окна"_cp));
    EXPECT_EQ(attr_at(4, 22), 0x78);
    EXPECT_EQ(attr_at(5, 22), 0x4E);  // the bar on item 2
    // The frame's top is on row 3 and the 16 items fill rows 4-19, which puts the bottom corner on
    // row 20.
    EXPECT_EQ(text_at(20, 20, 1), std::string("╚"_cp));

    // Esc takes the highlighted item, and the menu opens again on it
    ASSERT_EQ(test::run_script("keys Enter Down Down Esc", cfg()), -1);
    EXPECT_EQ(text_at(2, 30, 50), area_name_field(3));
    EXPECT_EQ(text_at(3, 20, 1), " ");  // menu erased
    expect_markers(15, 2);
    // After area 3 is taken, the second Enter makes area_menu stuff two Down keys ahead of the
    // script's own. The bar starts on item 3, and the script's single Down reaches item 4.
    ASSERT_EQ(test::run_script("keys Enter Down Down Esc Enter Down Enter", cfg()), -1);
    EXPECT_EQ(text_at(2, 30, 50), area_name_field(4));
    ASSERT_EQ(test::run_script("keys Enter\ntext b", cfg()), -1);  // pick letter, either case
    EXPECT_EQ(text_at(2, 30, 50), area_name_field(11));
    ASSERT_EQ(test::run_script("keys Enter Up Enter", cfg()), -1);  // the bar wraps
    EXPECT_EQ(text_at(2, 30, 50), area_name_field(16));
    ASSERT_EQ(test::run_script("keys Enter Up Enter Enter Esc", cfg()), -1);  // 15 keys stuffed
    EXPECT_EQ(text_at(2, 30, 50), area_name_field(16));
}

TEST_F(TirpalScreen, InputLineShowsOnlyWhileItIsSet) {
    ASSERT_EQ(test::run_script("keys Enter\ntext 9", cfg()), -1);
    EXPECT_EQ(attr_at(12, 56), 0x4E);  // area 9: 14 on 4
    EXPECT_EQ(attr_at(12, 79), 0x4E);
    // Area 3 repaints only its own cells, so the input line goes back to 0x1F because area_menu
    // paints it in area 1's colour before the menu opens.
    ASSERT_EQ(test::run_script("keys Enter\ntext 9\nkeys Enter\ntext 3", cfg()), -1);
    EXPECT_EQ(attr_at(12, 56), 0x1F);
    EXPECT_EQ(attr_at(12, 79), 0x1F);
}

TEST_F(TirpalScreen, Area14BringsPanel3) {
    ASSERT_EQ(test::run_script("keys Enter\ntext E", cfg()), -1);
    EXPECT_EQ(text_at(2, 30, 50), area_name_field(14));
    EXPECT_EQ(text_at(7, 25, 47), panel(3).lines[0]);
    // Picking area 14 must also colour area 13 under it, because the panel comes from an image
    // with the attributes it was drawn with. area_menu paints 13 first, and repaint then puts 14
    // over it.
    EXPECT_EQ(attr_at(7, 25), 0x4E);  // area 13, 14 on 4
    EXPECT_EQ(attr_at(10, 71), 0x4E);
    EXPECT_EQ(attr_at(8, 26), 0x4E);
    for (int c = 27; c <= 69; ++c) EXPECT_EQ(attr_at(9, c), 0x6F) << c;  // area 14, 15 on 6
    EXPECT_EQ(attr_at(11, 27), 0x07);  // shadow
    EXPECT_EQ(attr_at(11, 73), 0x07);
    EXPECT_EQ(attr_at(8, 72), 0x07);
    // The shadow's row starts two cells right of the panel's left edge and its columns start one
    // row below the top. The two-cell pieces left out at the ends show the mock-up, so show_panel
    // recolours them.
    EXPECT_EQ(attr_at(11, 25), 0x1F);  // shadow corners in area 1's colour
    EXPECT_EQ(attr_at(7, 73), 0x1F);
    expect_markers(15, 6);

    // Left/Up change area 14 only; area 1 back hides the panel again
    ASSERT_EQ(test::run_script("keys Enter\ntext E\nkeys Left Up Enter Home Enter", cfg()), -1);
    EXPECT_EQ(text_at(2, 30, 50), area_name_field(1));
    // Home puts the bar on item 1. Area 1 lies on no panel, so change_panel restores the mock-up
    // and paints area 1 with the areas on it.
    EXPECT_NE(text_at(7, 25, 47), panel(3).lines[0]);
    EXPECT_EQ(attr_at(8, 30), 0x1F);
    EXPECT_EQ(attr_at(11, 60), 0x1F);  // shadow gone
    ASSERT_EQ(test::run_script("keys Enter\ntext E\nkeys Left Up Enter Home Enter F2", cfg()), -1);
    // Left takes the foreground from 15 to 14 and Up the background from 6 to 5. The pair must
    // reach the file although area 1 is current when F2 is pressed, since edits stay in the table
    // when another area is chosen.
    EXPECT_NE(dir_->read("TIRO.CFG").find("14  5 "), std::string::npos);
}

// Where each area lies: runs of (cells, first row, last row, column), 1-based.
struct AreaRun {
    int count, first_row, last_row, col;
};
// Indexed by area number, with an empty slot 0. The runs are written out here and not taken from
// area_runs, so an error in the program's layout shows up as a difference. For example {72, 5, 21,
// 8} is columns 8-79 of rows 5-21. A change of the mock-up or of a panel's place has to be made
// here too.
const std::vector<AreaRun> kAreaRuns[kAreaCount + 1] = {
    {},
    {{72, 5, 21, 8}},
    {{35, 11, 11, 10}},
    {{9, 5, 5, 24}},
    {{13, 6, 6, 9}, {9, 6, 6, 23}, {8, 6, 6, 33}, {3, 6, 6, 42}, {6, 6, 6, 49}, {8, 6, 6, 56}, {5, 6, 6, 65},
     {5, 6, 6, 71}, {3, 6, 6, 77}, {6, 12, 12, 49}, {6, 15, 17, 49}},
    {{2, 23, 23, 8}, {2, 23, 23, 16}, {2, 23, 23, 24}, {2, 23, 23, 32}, {2, 23, 23, 40}, {2, 23, 23, 48},
     {2, 23, 23, 56}, {2, 23, 23, 64}, {2, 23, 23, 72}},
    {{6, 23, 23, 10}, {6, 23, 23, 18}, {6, 23, 23, 26}, {6, 23, 23, 34}, {6, 23, 23, 42}, {6, 23, 23, 50},
     {6, 23, 23, 58}, {6, 23, 23, 66}, {6, 23, 23, 74}},
    {{5, 22, 22, 15}, {6, 22, 22, 28}, {7, 22, 22, 44}, {7, 22, 22, 60}, {2, 22, 22, 74}},
    {{7, 22, 22, 8}, {8, 22, 22, 20}, {10, 22, 22, 34}, {9, 22, 22, 51}, {7, 22, 22, 67}, {4, 22, 22, 76}},
    {{24, 12, 12, 56}},
    {{22, 11, 18, 48}},
    {{16, 15, 15, 51}},
    {{40, 5, 21, 8}},
    {{47, 7, 10, 25}},
    {{43, 8, 9, 27}},
    {{59, 13, 18, 10}},
    {{55, 14, 17, 12}},
};

// A cell is coded as row * 100 + column, unique because columns stop at 80: row 11, column 44 is
// 1144.
std::set<int> cells_of(int area) {
    std::set<int> cells;
    for (const AreaRun& run : kAreaRuns[area])
        for (int row = run.first_row; row <= run.last_row; ++row)
            for (int i = 0; i < run.count; ++i) cells.insert(row * 100 + run.col + i);
    return cells;
}

// Rows 1-25 without the foreground scale, whose marker moves with the colour.
std::set<int> cells_changed_by(const std::string& keys, const std::string& config) {
    // Runs the same keys twice from the same file, the second time with one Right more, and
    // collects the cells whose attribute differs. Right always gives another foreground, so a
    // repainted cell cannot look unchanged. The keys must not include F2, or the second run would
    // start from other colours.
    std::vector<int> before;
    EXPECT_EQ(test::run_script(keys, config), -1);
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) before.push_back(attr_at(row, col));
    EXPECT_EQ(test::run_script(keys + "\nkeys Right", config), -1);
    std::set<int> changed;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            if (row != 3 && attr_at(row, col) != before[(row - 1) * 80 + col - 1]) changed.insert(row * 100 + col);
    return changed;
}

// A colour key repaints exactly the current area's cells, less those of the areas that lie on it.
TEST_F(TirpalScreen, ColourChangesExactlyTheAreasCells) {
    // The pick characters in menu order: area 9 is '9', area 10 is 'A' and area 16 is 'G'.
    const char picks[] = "123456789ABCDEFG";
    for (int area = 1; area <= kAreaCount; ++area) {
        SCOPED_TRACE(area);
        std::set<int> want = cells_of(area);
        std::vector<int> lying_on;
        // Area 9 is not listed because it lies under area 1's colour until it is chosen, so its
        // cells must change along with area 1. Areas 5-8 are on rows 22 and 23, below area 1's
        // run, and erasing them takes nothing away.
        if (area == 1) lying_on = {2, 3, 4, 5, 6, 7, 8};
        // For area 13 this leaves 47 * 4 = 188 cells less the 43 * 2 = 86 of area 14, so 102 must
        // change.
        if (area == 13 || area == 15) lying_on = {area + 1};
        for (int inner : lying_on)
            for (int cell : cells_of(inner)) want.erase(cell);
        EXPECT_EQ(cells_changed_by(std::string("keys Enter\ntext ") + picks[area - 1], cfg()), want);
    }
}

// Areas 1, 13 and 15 carry areas that lie on them: a change of the base keeps those in their
// own colours (the sample holds the standard scheme).
TEST_F(TirpalScreen, DependentAreasStayOnTheirBase) {
    struct Case {
        const char* pick;
        int base_row, base_col, base_attr;  // the base after Right
        int on_row, on_col, on_attr;        // an area lying on it
    } cases[] = {{"1", 7, 60, 0x10, 11, 10, 0x9F},   // area 1 15->0 on 1; area 2 15 on 9
                 {"1", 7, 60, 0x10, 22, 8, 0x1B},    // area 8 11 on 1
                 {"D", 7, 25, 0x4F, 9, 30, 0x6F},    // area 13 14->15 on 4; area 14 15 on 6
                 {"F", 13, 10, 0x70, 15, 30, 0x71}}; // area 15 15->0 on 7; area 16 1 on 7
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        ASSERT_EQ(test::run_script(std::string("keys Enter\ntext ") + c.pick + "\nkeys Right", cfg()), -1);
        EXPECT_EQ(attr_at(c.base_row, c.base_col), c.base_attr);
        // paint_area covers the whole base first and then paints the areas on it again. Without
        // that second step this cell would show the base's new colour.
        EXPECT_EQ(attr_at(c.on_row, c.on_col), c.on_attr);
    }
}

// Each panel comes up at its place with its shadow (panel 2 has none) and the shadow's two end
// cells in area 1's colour; choosing another panel brings the mock-up back under the first.
TEST_F(TirpalScreen, PanelsComeUpWhereTheirAreasLie) {
    ASSERT_EQ(test::run_script("", cfg()), -1);
    // The mock-up's text with no panel shown, row r in plain[r - 1], kept for the comparison at
    // the end. Text is one byte to a cell, so string positions are columns less one.
    std::vector<std::string> plain;
    for (int r = 1; r <= 25; ++r) plain.push_back(text_at(r, 1, 80));

    struct Case {
        const char* pick;
        int left, top, right, bottom;
        std::string_view first_line;
        bool shadow;
        int area_attr;  // the chosen area's colour at (bottom, right)
    } cases[] = {
        {"A", 48, 11, 69, 18, " ╔══ Поиск файлов ══╗ "_cp, true, 0x71},  // area 10: 1 on 7
        {"C", 8, 5, 47, 21, "╔═══════════════ ТЕМЫ ═════════════════╗"_cp, false, 0x70},
        {"D", 25, 7, 71, 10, " ╔═════════════════ Ошибка ══════════════════╗ "_cp, true, 0x4E},
        {"F", 10, 13, 68, 18, " ┌───────── TIRO - функции при работе с файлами ─────────┐ "_cp, true, 0x7F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        ASSERT_EQ(test::run_script(std::string("keys Enter\ntext ") + c.pick, cfg()), -1);
        int width = c.right - c.left + 1;
        EXPECT_EQ(text_at(c.top, c.left, width), std::string(c.first_line));
        EXPECT_EQ(attr_at(c.bottom, c.right), c.area_attr);
        // Comparing with c.shadow tests both ways: the panels with a shadow must have 0x07 in
        // these cells, and panel 2 must not.
        EXPECT_EQ(attr_at(c.bottom + 1, c.left + 2) == 0x07, c.shadow);
        EXPECT_EQ(attr_at(c.bottom + 1, c.right + 1) == 0x07, c.shadow);
        EXPECT_EQ(attr_at(c.top + 1, c.right + 2) == 0x07, c.shadow);
        if (c.shadow) {
            EXPECT_EQ(attr_at(c.bottom + 1, c.left + 1), 0x1F);  // shadow ends in area 1's colour
            EXPECT_EQ(attr_at(c.top, c.right + 2), 0x1F);
        }
    }

    // panel 2, then panel 1: the topics leave, the mock-up and area 1's colour come back
    ASSERT_EQ(test::run_script("keys Enter\ntext C\nkeys Enter\ntext A", cfg()), -1);
    // Panel 2 reaches to column 47 and panel 1 starts at column 48, so only the first 47 columns
    // must be back to the plain mock-up.
    for (int r = 5; r <= 21; ++r) EXPECT_EQ(text_at(r, 1, 47), plain[r - 1].substr(0, 47)) << r;
    // The image under a panel dates from start-up, so change_panel paints area 1 after restoring
    // it. This cell was covered by panel 2 and lies outside panel 1.
    EXPECT_EQ(attr_at(20, 30), 0x1F);
    EXPECT_EQ(text_at(11, 48, 22), std::string(" ╔══ Поиск файлов ══╗ "_cp));
}

// The five built-in schemes of F5-F9: mode, then foregrounds and backgrounds of areas 1-16.
Colours scheme_of(int mode, std::string_view fg, std::string_view bg) {
    Colours c;
    c.mode = mode;
    std::istringstream f{std::string(fg)}, b{std::string(bg)};
    for (int a = 0; a < kAreaCount; ++a) {
        // The numbers are read as int because extracting into a uint8_t would take a single
        // character, '1' from "15", and not the number.
        int v, w;
        f >> v;
        b >> w;
        c.fg[a] = static_cast<uint8_t>(v);
        c.bg[a] = static_cast<uint8_t>(w);
    }
    return c;
}
// Entry key - 5 belongs to function key F5-F9. The tables are written out here and not taken from
// scheme(), so the two are checked against each other and have to be changed together.
const Colours kSchemes[5] = {
    scheme_of(0, "15 15 15 14 4 1 14 11 14 1 14 0 14 15 15 1", "1 9 2 1 7 7 1 1 4 7 9 7 4 6 7 7"),
    scheme_of(1, "11 0 0 14 7 0 14 11 0 0 0 15 14 15 15 0", "1 3 3 1 0 3 1 1 7 7 3 3 4 4 7 7"),
    scheme_of(0, "1 0 15 0 12 0 14 15 0 15 1 15 8 15 15 14", "15 10 9 11 11 11 9 9 7 7 15 7 12 12 1 1"),
    scheme_of(1, "0 15 15 15 15 0 15 0 15 15 15 15 15 15 15 15", "7 0 0 7 0 7 7 7 0 0 7 7 0 7 0 7"),
    scheme_of(0, "0 15 0 7 15 0 15 0 0 15 0 15 15 15 15 15", "15 0 7 15 0 7 7 7 7 0 15 7 0 0 0 0"),
};

TEST_F(TirpalScreen, SchemesSetTheTableAndF2WritesIt) {
    dir_->write("TIRO.CFG", config_with(Colours{}));
    for (int key = 5; key <= 9; ++key) {
        SCOPED_TRACE(key);
        const Colours& want = kSchemes[key - 5];
        std::string keys = "keys F" + std::to_string(key);
        ASSERT_EQ(test::run_script(keys, cfg()), -1);
        // Areas 1, 3 and 8 are sampled on the screen; the file comparison below covers all 16. For
        // F6, area 3 is 0 on 3, which is 0x30.
        EXPECT_EQ(attr_at(7, 60), want.fg[0] + 16 * want.bg[0]);
        EXPECT_EQ(attr_at(5, 24), want.fg[2] + 16 * want.bg[2]);
        EXPECT_EQ(attr_at(22, 8), want.fg[7] + 16 * want.bg[7]);
        EXPECT_EQ(pc::video_blink(), want.mode == 1);
        expect_markers(want.fg[0], want.bg[0]);

        // Puts the zero pairs back before the run that writes, so a nonzero pair found afterwards
        // can only come from the scheme.
        dir_->write("TIRO.CFG", config_with(Colours{}));
        ASSERT_EQ(test::run_script(keys + " F2 F10", cfg()), 0);
        // Comparing the whole file also checks that the first 13 lines, the text after the numbers
        // and the spacing stay as they were.
        EXPECT_EQ(dir_->read("TIRO.CFG"), config_with(want));
    }
}

TEST_F(TirpalScreen, F3ReturnsToWhatWasLastReadOrWritten) {
    // F3 must drop both the single changes and the scheme chosen over them, because until F2 the
    // saved colours are still those read from the file.
    ASSERT_EQ(test::run_script("keys Right Down F7 F3", cfg()), -1);
    expect_markers(15, 1);
    EXPECT_EQ(attr_at(7, 60), 0x1F);
    EXPECT_EQ(attr_at(11, 10), 0x9F);
    EXPECT_FALSE(pc::video_blink());

    // After F2 the saved colours are F8's, so F3 undoes F5 and goes back to them, not to the
    // colours the file had at the start. The mode returns as well: F5 sets 0, and F3 brings back 1
    // and with it the blinking.
    ASSERT_EQ(test::run_script("keys F8 F2 F5 F3", cfg()), -1);
    const Colours& mono = kSchemes[8 - 5];
    EXPECT_EQ(attr_at(7, 60), mono.fg[0] + 16 * mono.bg[0]);
    EXPECT_TRUE(pc::video_blink());
}

TEST_F(TirpalScreen, SchemeRepaintsTheShownPanel) {
    // area 16 on panel 4: a scheme brings the panel's image back and paints 15, then 16
    ASSERT_EQ(test::run_script("keys Enter\ntext G\nkeys F6", cfg()), -1);
    const Colours& bright = kSchemes[6 - 5];
    // The panel's image comes back with its old attributes, so set_colours paints area 15 and then
    // area 16 over it: 15 on 7 is 0x7F for area 15, and 0 on 7 is 0x70 for area 16.
    EXPECT_EQ(attr_at(13, 10), bright.fg[14] + 16 * bright.bg[14]);
    EXPECT_EQ(attr_at(15, 30), bright.fg[15] + 16 * bright.bg[15]);
    EXPECT_EQ(attr_at(19, 13), 0x07);
    // The shadow's end cell follows the scheme's area 1, 11 on 1 or 0x1B, because show_panel
    // colours it after the new table is in place.
    EXPECT_EQ(attr_at(19, 10), bright.fg[0] + 16 * bright.bg[0]);
    EXPECT_EQ(attr_at(7, 60), bright.fg[0] + 16 * bright.bg[0]);
    // The markers show the current area 16, not area 1.
    expect_markers(bright.fg[15], bright.bg[15]);
}

TEST_F(TirpalScreen, F1ShowsTheKeyHelpUntilAKey) {
    ASSERT_EQ(test::run_script("", cfg()), -1);
    std::string before = pc::screen_dump();
    ASSERT_EQ(test::run_script("keys F1", cfg()), -1);
    const Panel& help = panel(5);
    // The help fills rows 5-21 and columns 10-68, with its shadow on row 22 and from column 69.
    for (int i = 0; i < 17; ++i) EXPECT_EQ(text_at(5 + i, 10, 59), help.lines[i]);
    EXPECT_NE(text_at(5, 10, 59).find(" TIRPAL - справка по клавишам "_cp.data()), std::string::npos);
    EXPECT_EQ(attr_at(5, 25), 0x7F);
    EXPECT_EQ(attr_at(5, 12), 0x70);
    EXPECT_EQ(attr_at(10, 40), 0x70);
    EXPECT_EQ(attr_at(22, 12), 0x07);
    EXPECT_EQ(attr_at(6, 69), 0x07);
    EXPECT_EQ(text_at(19, 13, 4), std::string("↑↓←→"_cp));

    ASSERT_EQ(test::run_script("keys F1 Right", cfg()), -1);  // the key only closes the help
    EXPECT_EQ(pc::screen_dump(), before);

    // keys the screen has no use for change nothing
    ASSERT_EQ(test::run_script("text x1Eё\nkeys Esc Tab Space BS F11 S-F2 A-X Home PgDn", cfg()), -1);
    // key_loop drops characters other than Enter, and extended_key returns true for a code it has
    // no branch for, so the loop goes on with nothing drawn.
    EXPECT_EQ(pc::screen_dump(), before);
}

TEST_F(TirpalScreen, ModeMenu) {
    ASSERT_EQ(test::run_script("keys F4", cfg()), -1);
    EXPECT_EQ(text_at(10, 27, 1), std::string("╔"_cp));
    EXPECT_NE(text_at(10, 27, 22).find(" Режим "_cp.data()), std::string::npos);
    // The items are on rows 11 and 12. In mode 0 mode_menu stuffs a Down before opening, which
    // moves the bar to the second.
    EXPECT_EQ(attr_at(12, 30), 0x4E);  // mode 0 opens on " 16 цветов "
    EXPECT_EQ(attr_at(11, 30), 0x78);

    // The mode is 2 - item, so the first item gives 1 and the second 0. Esc takes the item under
    // the bar, which keeps the current mode: in the fourth case the second menu opens on item 1
    // and Esc leaves the digit at '1'.
    struct Case {
        const char* keys;
        bool blink;
        char digit;
    } cases[] = {{"keys F4 Esc", false, '0'}, {"keys F4 Up Enter", true, '1'}, {"keys F4\ntext 8", true, '1'},
                 {"keys F4 Up Enter F4 Esc", true, '1'}, {"keys F4 Up Enter F4 Down Enter", false, '0'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The F2 of the case before has changed the file, so it is written anew.
        dir_->write("TIRO.CFG", test::sample_config());
        ASSERT_EQ(test::run_script(std::string(c.keys) + "\nkeys F2", cfg()), -1);
        EXPECT_EQ(pc::video_blink(), c.blink);
        EXPECT_NE(text_at(10, 27, 1), std::string("╔"_cp));  // menu erased
        EXPECT_EQ(parse_config(dir_->read("TIRO.CFG")).lines[13].text[0], c.digit);
    }
}

TEST_F(TirpalScreen, OtherModeDigitLeavesTheAdapterAndTheFile) {
    std::string bytes = test::sample_config();
    ConfigFile f = parse_config(bytes);
    f.lines[13].text[0] = '5';
    dir_->write("TIRO.CFG", config_bytes(f));
    // The machine is started here and not through run_script, because the blink state has to be
    // set between the start and the run.
    pc::machine_start_headless("keys Right F2");
    pc::video_set_blink(false);
    // The exception leaves run before leave() is reached. leave() would turn blinking on and hide
    // whether the mode digit had touched it.
    EXPECT_THROW(tirpal::run({cfg()}), pc::ScriptExhausted);
    EXPECT_FALSE(pc::video_blink());
    // Right takes area 1 from 15 to 0, and only those two characters may change; the digit 5 must
    // be written back as it was.
    f.lines[14].text.replace(0, 2, " 0");
    EXPECT_EQ(dir_->read("TIRO.CFG"), config_bytes(f));

    pc::machine_start_headless("keys Right F2");
    // The other blink state is tried too, since a single one could match by chance. This run
    // starts from the file the first one wrote.
    pc::video_set_blink(true);
    EXPECT_THROW(tirpal::run({cfg()}), pc::ScriptExhausted);
    EXPECT_TRUE(pc::video_blink());
}

TEST_F(TirpalScreen, F2KeepsEveryOtherByte) {
    std::vector<std::string> lines;
    ConfigFile sample = parse_config(test::sample_config());
    for (const auto& line : sample.lines) lines.push_back(line.text);
    // A line far longer than the screen is wide, further lines after the colours and one bare LF
    // among CR LF ends must all come through the rewrite unchanged.
    lines[4] = std::string(100, 'x') + "END";
    for (int i = 31; i <= 35; ++i) lines.push_back("after the colours " + std::to_string(i));
    std::string bytes;
    for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i == 20 ? "\n" : "\r\n");
    dir_->write("TIRO.CFG", bytes);

    // area 1 foreground 15 -> 0; area 14 background 6 -> 5; mode 0 -> 1
    ASSERT_EQ(test::run_script("keys Right Enter\ntext E\nkeys Up F4 Up Enter F2 F10", cfg()), 0);
    std::vector<std::string> want = lines;
    want[13][0] = '1';
    want[14].replace(0, 5, " 0  1");
    want[27].replace(0, 5, "15  5");
    std::string expected;
    for (std::size_t i = 0; i < want.size(); ++i) expected += want[i] + (i == 20 ? "\n" : "\r\n");
    EXPECT_EQ(dir_->read("TIRO.CFG"), expected);
    // Saving must leave no other file in the directory.
    EXPECT_EQ(dir_->names(), std::vector<std::string>{"TIRO.CFG"});
}

TEST_F(TirpalScreen, FailedWriteSaysSoAndChangesNothing) {
    std::string bytes = test::sample_config();
    // A read-only file can still be read at start-up, but write_config fails on it and returns a
    // negative DOS error code.
    ASSERT_EQ(pc::dos_set_attributes(cfg(), pc::kAttrReadOnly), 0);
    // The script ends while the message waits for a key, so the box is still in the dump.
    ASSERT_EQ(test::run_script("keys F7 F2", cfg()), -1);
    std::string screen = pc::screen_dump();
    EXPECT_NE(screen.find("Не удалось записать файл"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Файл остался прежним"), std::string::npos);

    // after the message F3 still returns to the file's colours: nothing counted as saved
    ASSERT_EQ(test::run_script("keys F7 F2 Esc F3", cfg()), -1);
    EXPECT_EQ(pc::screen_dump().find("Не удалось"), std::string::npos);
    // F7 gives area 1 the pair 1 on 15, or 0xF1, so 0x1F shows that F3 brought back the file's
    // colours. write_file returns on an error before it touches the saved ones.
    EXPECT_EQ(attr_at(7, 60), 0x1F);
    pc::dos_set_attributes(cfg(), 0);
    EXPECT_EQ(dir_->read("TIRO.CFG"), bytes);
}

TEST_F(TirpalScreen, F10RestoresTheScreen) {
    ASSERT_EQ(test::run_script("keys F4 Esc F10", cfg()), 0);
    for (int r = 1; r <= 25; ++r) {
        EXPECT_EQ(text_at(r, 1, 80), std::string(80, ' '));
        for (int c = 1; c <= 80; ++c) ASSERT_EQ(attr_at(r, c), 0x07);
    }
    EXPECT_FALSE(pc::video_cursor_hidden());
    // The sample's mode 0 turned blinking off, and leave() turns it on whatever mode was set.
    EXPECT_TRUE(pc::video_blink());
    EXPECT_EQ(dir_->read("TIRO.CFG"), test::sample_config());  // nothing written without F2
}

TEST_F(TirpalScreen, MissingFileLeavesTheScreenAlone) {
    pc::machine_start_headless("");
    // A marked cell, counted from 0 here, that clear_screen would wipe. run must return 1 before
    // it clears the screen or hides the cursor, with its message going to the console string.
    pc::video_cell(0, 0) = pc::Cell{'X', 0x4F};
    std::string console;
    EXPECT_EQ(tirpal::run({dir_->path("NONE.CFG")}, &console), 1);
    EXPECT_EQ(console, std::string("Файл "_cp) + dir_->path("NONE.CFG") + std::string(" не найден"_cp));
    EXPECT_EQ(pc::video_cell(0, 0).ch, 'X');
    EXPECT_EQ(pc::video_cell(0, 0).attr, 0x4F);
    EXPECT_FALSE(pc::video_cursor_hidden());
}

}  // namespace
}  // namespace tirpal

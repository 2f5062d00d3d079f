// TIRPAL's fixed screen: the colour chart, the mock-up of TIRO's screen, where each of the 16
// colour areas lies on it, the five pop-up panels, and the built-in colour schemes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tirpal/config.h"

namespace tirpal {

constexpr uint8_t kChartAttr = 0x1E;
constexpr uint8_t kMarkerAttr = 0x4E;
constexpr uint8_t kShadowAttr = 0x07;
constexpr int kPanelCount = 5;
constexpr int kHelpPanel = 5;

// A run of cells of one area on one or more rows (1-based).
struct Run {
    int count, first_row, last_row, col;
};
const std::vector<Run>& area_runs(int area);  // area 1..16
// The pop-up panel an area lies on (0 none).
int area_panel(int area);
// The area's item in the area menu (CP866; its first character is the pick key).
std::string_view area_item(int area);

// A pop-up panel: its rectangle (1-based, inclusive) and its lines, the last on `bottom`. The
// quick-input list's rectangle starts a row above its lines, and that row is saved with it.
struct Panel {
    int left, top, right, bottom;
    bool shadow;
    uint8_t attr;
    std::vector<std::string> lines;
    // The rectangle saved with the panel: its shadow's cells with it.
    int save_right() const { return shadow ? right + 2 : right; }
    int save_bottom() const { return shadow ? bottom + 1 : bottom; }
    int first_row() const { return bottom - static_cast<int>(lines.size()) + 1; }
};
const Panel& panel(int number);  // 1..5
// Draws the panel's lines and its shadow on the screen.
void draw_panel(int number);

// Rows 1-25: title, chart with the mock-up, key line; the file name at row 2.
void draw_main_screen(std::string_view config_name);

// Built-in scheme of F5..F9 (key 5..9).
Colours scheme(int key);

}  // namespace tirpal

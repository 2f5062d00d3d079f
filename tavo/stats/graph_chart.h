// The bar chart of a grouped report in graphics mode: the scale, the ring of groups read from
// the report, the frame panels, the bars, the caption, the scroll-bar thumb, the keys and the
// summary panel.
#pragma once

#include <cstdint>
#include <string>

#include "tavo/stats/graph_report.h"

// How values become bar heights: f(x) = x, or sqrt(100 x) in root mode.
struct GraphScale {
    double base = 0;   // the value drawn with zero height
    double scale = 1;  // pixels per unit of f
    int baseline = 0;  // screen y of the zero height
    bool root = false;
};
// The scale for groups from `minimum` to `maximum` in the plot rows top..bottom.
GraphScale graph_scale(double minimum, double maximum, bool root, int top, int bottom);
// The screen rows a bar of `value` spans, limited to top + 3 ... bottom - 3.
void graph_bar_span(const GraphScale& s, double value, int top, int bottom, int* bar_top, int* bar_bottom);

// The caption of a bar: "F( argument ) = value", a date argument as "DD MMMMMMMM CCYY", other
// arguments trimmed, the value with the function's width and decimals, leading blanks removed.
std::string graph_caption(const GraphReport& report, const char* argument, double value);

// The memory the chart's ring may use (free memory less its reserve), and the ring entries of
// that memory for an argument of `width` characters, at most `records`.
long graph_ring_memory(long free_bytes);
int32_t graph_ring_capacity(long free_bytes, int width, int32_t records);

// Counters of the last chart, for the benchmark and the tests: bars drawn (each clear and
// redraw of one bar's column counts once) and keys taken.
struct GraphChartCounters {
    long bars_drawn = 0;
    long keys = 0;
    int value_index_builds = 0;  // of the report shown
};
extern GraphChartCounters graph_chart_counters;
// A smaller ring than memory allows (0: as memory allows), for the tests and the benchmark of
// a report that does not fit its ring.
extern int32_t graph_ring_limit;

// Runs the chart of a grouped report until Esc; graphics mode must be on. 0; -1 for a report
// without groups.
int graph_chart(GraphReport* report);

// The bar chart of the statistics command. The screen: blue panels on the top, bottom and left
// edges, the scroll track with its thumb under the plot, a column on the right, the plot area
// with one bar per group, the caption of the bar under the cursor below the plot, and a red
// diamond on the baseline of that bar. The groups come from the report database through a
// ring of entries sized from free memory; only the groups shown and their neighbours are read.
#include "tavo/stats/graph_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/dosserv.h"

// Draws the report's groups as bars and lets keys scroll, sort and rescale them until Esc.
// graph_chart expects graphics mode to be on; it selects the report database, sizes the ring and
// the bars, paints the screen and hands the keys to key(). A key changes the view state in Chart,
// and the drawing functions then repaint what differs from the screen. Records reach them through
// ensure, which moves the current record of the selected database, so that database must stay
// selected.
GraphChartCounters graph_chart_counters;
int32_t graph_ring_limit = 0;

namespace {

// Panel styles: outline colour, fill pattern, fill colour, and whether the panel keeps the
// picture beneath it (so that it can be moved or taken away).
struct PanelStyle {
    int outline, pattern, fill;
    bool saves;
};
constexpr PanelStyle kStyles[8] = {
    {7, 1, 7, false}, {1, 1, 1, false}, {0, 8, 1, false}, {0, 11, 1, false},
    {0, 9, 3, true},  {1, 8, 1, true},  {9, 8, 1, true},  {1, 1, 4, true},
};

struct Panel {
    int left = 0, top = 0, right = 0, bottom = 0, style = 0;
    std::vector<uint8_t> beneath;
    bool shown = false;
};

void draw_panel(Panel& p) {
    const PanelStyle& s = kStyles[p.style];
    if (s.saves) p.beneath = pc::gfx_save_image(p.left, p.top, p.right, p.bottom);
    pc::gfx_set_colour(s.outline);
    pc::gfx_set_fill(s.pattern, s.fill);
    const pc::GfxPoint corners[] = {{p.left, p.top}, {p.right, p.top}, {p.right, p.bottom}, {p.left, p.bottom}};
    pc::gfx_fill_polygon(corners);
    p.shown = true;
}

void remove_panel(Panel& p) {
    if (p.shown && kStyles[p.style].saves && !p.beneath.empty()) pc::gfx_put_image(p.left, p.top, p.beneath);
    p.shown = false;
}

// Moves a panel by (dx, dy) in step with the display: the picture beneath comes back, the
// panel is drawn at its new place.
void move_panel(Panel& p, int dx, int dy) {
    pc::gfx_wait_retrace();
    // The saved picture goes back at the panel's present left and top, so this comes before the
    // coordinates change. draw_panel then saves what lies under the new place.
    remove_panel(p);
    p.left += dx, p.right += dx, p.top += dy, p.bottom += dy;
    draw_panel(p);
}

Panel panel(int left, int top, int right, int bottom, int style) {
    Panel p;
    p.left = left, p.top = top, p.right = right, p.bottom = bottom, p.style = style;
    return p;
}

// Turns a distance into a height, plain or on the root scale that lifts small values: 1 gives 10,
// 25 gives 50 and 100 stays 100. x must not be negative.
double f(double x, bool root) { return root ? std::sqrt(100.0 * x) : x; }

// One group in the ring: its record, its argument text (in the ring's text block) and value.
struct Entry {
    int32_t recno = 0;
    // Points into Chart::texts, which is sized once before the pointers are set; a later resize
    // would leave them dangling.
    char* argument = nullptr;
    double value = 0;
    uint16_t bar_top = 0, bar_bottom = 0;
};

// What one bar place of the screen shows now, so that a redraw skips the places that stay.
struct Shown {
    int32_t group = -1;  // position of the group, -1 empty
    int top = -1, bottom = -1, colour = -1;
    bool cursor = false;
    bool operator==(const Shown&) const = default;
};

// Group positions count from 0 in the report's current order. The cursor is a place on the screen,
// so its group is first_shown + cursor, and key() keeps it within the visible bars.
struct Chart {
    GraphReport* report = nullptr;
    int maxx = 0, maxy = 0;
    int plot_left = 0, plot_top = 0, plot_right = 0, plot_bottom = 0;
    // The ring: `count` entries from `head`, holding the groups from position `head_pos` on.
    std::vector<Entry> ring;
    std::vector<char> texts;
    int head = 0, count = 0;
    int32_t head_pos = 0;
    int32_t first_shown = 0;
    int cursor = 0;
    int bars = 1, bar_width = 11;
    GraphScale scale;
    bool fixed_caption = false;
    // Row of the mean line; a negative value draws none, which holds until F4 first sets it.
    int mean_line = -1;
    std::vector<Shown> shown;
    std::vector<int> colours;
    Panel thumb;
    std::vector<Panel> frame;
};

int32_t capacity(const Chart& c) { return static_cast<int32_t>(c.ring.size()); }

// Valid only for a position the ring holds. With 5 places, head 3 and head_pos 10, group 13 lies
// in place (3 + 3) % 5 = 1.
Entry& at(Chart& c, int32_t pos) {
    return c.ring[static_cast<std::size_t>((c.head + (pos - c.head_pos)) % capacity(c))];
}

bool holds(const Chart& c, int32_t pos) { return c.count > 0 && pos >= c.head_pos && pos < c.head_pos + c.count; }

// The report's current record into ring place `e`.
void take_record(Chart& c, Entry& e) {
    const int width = c.report->argument.length;
    int32_t db = c.report->db;
    e.recno = dbf_recno();
    // The upper half of the field handle carries the database and the lower half the field: 0 is
    // the argument, 1 the value.
    std::memcpy(e.argument, field_ptr(db << 16), width);
    e.argument[width] = '\0';
    e.value = field_num((db << 16) | 1);
}

// Adds the group after the last one held; the current record must already stand on it. A full ring
// gives up its first group.
void push_back(Chart& c) {
    if (c.count == capacity(c)) {
        c.head = (c.head + 1) % capacity(c);
        ++c.head_pos;
        --c.count;
    }
    Entry& e = c.ring[static_cast<std::size_t>((c.head + c.count) % capacity(c))];
    ++c.count;
    take_record(c, e);
}

void push_front(Chart& c) {
    if (c.count == capacity(c)) --c.count;
    // Adding capacity - 1 steps back one place without going negative: in a ring of 5, place 0
    // becomes 4. In a full ring that is the place of the last group, dropped above.
    c.head = (c.head + capacity(c) - 1) % capacity(c);
    --c.head_pos;
    ++c.count;
    take_record(c, c.ring[static_cast<std::size_t>(c.head)]);
}

// Reads the ring afresh from group position `pos` on.
bool reload(Chart& c, int32_t pos) {
    const int32_t total = c.report->total;
    c.count = 0;
    c.head = 0;
    c.head_pos = pos;
    // Starts from the nearer end to shorten the skip. With 100 groups, group 70 is reached from
    // the last one, position 99, by skipping -29.
    int rc = pos <= total / 2 ? dbf_top() : dbf_bottom();
    if (rc != 0) return false;
    if (pos <= total / 2) {
        if (pos > 0 && dbf_skip(pos) != 0) return false;
    } else if (pos < total - 1 && dbf_skip(pos - (total - 1)) != 0) {
        return false;
    }
    int32_t want = std::min<int32_t>(capacity(c), total - pos);
    for (int32_t i = 0; i < want; ++i) {
        // A failed skip leaves a shorter ring that still counts as success, so draw_bars asks
        // holds for each place.
        if (i > 0 && dbf_skip(1) != 0) break;
        push_back(c);
    }
    return c.count > 0;
}

// Makes the ring hold the groups lo..hi: neighbours are read one by one from the report,
// a far jump reads the ring afresh.
bool ensure(Chart& c, int32_t lo, int32_t hi) {
    if (holds(c, lo) && holds(c, hi)) return true;
    int32_t last = c.head_pos + c.count - 1;
    // Stepping is used while the gap on either side is at most one ring length. The range itself
    // must fit in the ring, or fetching one end would push out the other.
    bool near = c.count > 0 && hi - lo < capacity(c) && hi - last <= capacity(c) && c.head_pos - lo <= capacity(c);
    if (!near) return reload(c, lo);
    while (c.head_pos + c.count - 1 < hi) {
        // The current record may be anywhere, so each step first returns to the ring's last record
        // and skips on from there.
        if (dbf_go(at(c, c.head_pos + c.count - 1).recno) != 0 || dbf_skip(1) != 0) return reload(c, lo);
        push_back(c);
    }
    while (c.head_pos > lo) {
        if (dbf_go(at(c, c.head_pos).recno) != 0 || dbf_skip(-1) != 0) return reload(c, lo);
        push_front(c);
    }
    return holds(c, lo) && holds(c, hi);
}

int visible(const Chart& c) { return static_cast<int>(std::min<int32_t>(c.bars, c.report->total - c.first_shown)); }

// A bar fills bar_width - 3 columns from here, so a width of 11 gives 8 columns and a gap of 3.
int bar_x(const Chart& c, int place) { return c.plot_left + 3 + place * c.bar_width; }

std::string number_text(const GraphReport& r, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", r.function.length, r.function.decimals, v);
    std::string s = buf;
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

std::string argument_text(const GraphReport& r, const char* text) {
    if (r.argument.type == 'D') return date_format(text, "DD MMMMMMMM CCYY");
    std::string s(text);
    // A blank argument is erased whole and ends as an empty string.
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void draw_mean_line(const Chart& c) {
    if (c.mean_line < 0) return;
    pc::gfx_set_colour(1);
    pc::gfx_line(c.plot_left + 1, c.mean_line, c.plot_right - 1, c.mean_line);
}

void draw_diamond(int cx, int cy, int colour) {
    pc::gfx_set_colour(colour);
    pc::gfx_set_fill(pc::gfx_fill_solid, colour);
    const pc::GfxPoint d[] = {{cx, cy - 3}, {cx + 3, cy}, {cx, cy + 3}, {cx - 3, cy}};
    pc::gfx_fill_polygon(d);
}

// Draws the bar places whose picture changes: the old bar is cleared with black vertical
// lines, the new one drawn in pattern 9 of its colour.
void draw_bars(Chart& c) {
    int n = visible(c);
    if (n > 0) ensure(c, c.first_shown, c.first_shown + n - 1);
    bool changed = false;
    for (int place = 0; place < c.bars; ++place) {
        Shown now;
        if (place < n && holds(c, c.first_shown + place)) {
            int32_t pos = c.first_shown + place;
            Entry& e = at(c, pos);
            int top = 0, bottom = 0;
            graph_bar_span(c.scale, e.value, c.plot_top, c.plot_bottom, &top, &bottom);
            e.bar_top = static_cast<uint16_t>(top);
            e.bar_bottom = static_cast<uint16_t>(bottom);
            // The colour follows the group's position and not its place, so a group keeps its
            // colour while it scrolls.
            now = Shown{pos, top, bottom, c.colours[static_cast<std::size_t>(pos % c.colours.size())], place == c.cursor};
        }
        Shown& was = c.shown[static_cast<std::size_t>(place)];
        // Moving the cursor within the view redraws two places: the one that loses the diamond and
        // the one that gains it.
        if (now == was) continue;
        int x = bar_x(c, place), right = x + c.bar_width - 4;
        pc::gfx_set_colour(0);
        // Clearing the whole height takes the diamond along too: it reaches 3 pixels from its
        // centre, and the baseline lies at least 5 rows inside the plot.
        for (int col = x; col <= right; ++col) pc::gfx_line(col, c.plot_top + 1, col, c.plot_bottom - 1);
        if (now.group >= 0) {
            pc::gfx_set_colour(now.colour);
            pc::gfx_set_fill(pc::gfx_fill_interleave, now.colour);
            const pc::GfxPoint bar[] = {{x, now.top}, {right, now.top}, {right, now.bottom}, {x, now.bottom}};
            pc::gfx_fill_polygon(bar);
            if (now.cursor) draw_diamond(x + (c.bar_width - 4) / 2, c.scale.baseline, 4);
        }
        was = now;
        changed = true;
        ++graph_chart_counters.bars_drawn;
    }
    // Clearing a place also cuts the mean line, so it is drawn again across the plot.
    if (changed) draw_mean_line(c);
}

void draw_caption(Chart& c) {
    Panel strip = panel(4, c.maxy - 22, c.maxx, c.maxy - 2, 1);
    draw_panel(strip);
    if (visible(c) <= 0 || !holds(c, c.first_shown + c.cursor)) return;
    const Entry& e = at(c, c.first_shown + c.cursor);
    std::string caption = graph_caption(*c.report, e.argument, e.value);
    // Centring counts 8 pixels a character: with maxx 639, a caption of 20 characters starts at
    // 319 - 80 = 239.
    int x = c.fixed_caption ? 77 : c.maxx / 2 - 4 * static_cast<int>(caption.size());
    pc::gfx_set_colour(4);
    pc::gfx_text(x, c.maxy - 16, caption);
}

// The thumb at x = 10 + (maxx - 30) * position / total.
void place_thumb(Chart& c) {
    // 64 bits are needed because with maxx 639 the product 609 * position leaves the 32-bit range
    // after about 3.5 million groups.
    int64_t total = std::max<int32_t>(c.report->total, 1);
    int64_t position = std::clamp<int64_t>(c.first_shown + c.cursor + 1, 0, total);
    int x = 10 + static_cast<int>((c.maxx - 30) * position / total);
    if (x != c.thumb.left) move_panel(c.thumb, x - c.thumb.left, 0);
}

void draw_all(Chart& c) {
    pc::gfx_set_colour(0);
    pc::gfx_set_fill(pc::gfx_fill_solid, 0);
    const pc::GfxPoint plot[] = {{c.plot_left, c.plot_top},
                                 {c.plot_right, c.plot_top},
                                 {c.plot_right, c.plot_bottom},
                                 {c.plot_left, c.plot_bottom}};
    pc::gfx_fill_polygon(plot);
    // The plot is black again, so each place is recorded as empty; an old entry would make
    // draw_bars skip a bar that is gone.
    std::fill(c.shown.begin(), c.shown.end(), Shown{});
    draw_bars(c);
    draw_mean_line(c);
}

void draw_screen(Chart& c) {
    int mx = c.maxx, my = c.maxy;
    c.frame = {panel(0, 0, mx, 20, 1),           panel(0, my - 40, mx, my, 1),
               panel(0, 0, 3, my, 1),            panel(10, my - 35, mx, my - 25, 3),
               panel(mx - 13, 20, mx - 2, my - 25, 3), panel(mx - 4, 20, mx - 2, my - 25, 2)};
    for (Panel& p : c.frame) draw_panel(p);
    pc::gfx_set_colour(7);
    pc::gfx_text(10, 6, "F1 - ПОДСКАЗКА"_cp);
    draw_all(c);
    // Drawn after the frame, so that the picture saved beneath it is the finished track.
    c.thumb = panel(10, my - 35, 20, my - 25, 4);
    draw_panel(c.thumb);
}

void set_scale(Chart& c, bool root) {
    c.scale = graph_scale(c.report->minimum, c.report->maximum, root, c.plot_top, c.plot_bottom);
}

// The mean line: baseline -/+ f(|sum / total - base|) * scale (up for a positive sum).
void set_mean_line(Chart& c) {
    const GraphReport& r = *c.report;
    double mean = r.total > 0 ? r.sum / r.total : 0;
    double h = f(std::fabs(mean - c.scale.base), c.scale.root) * c.scale.scale;
    double y = r.sum > 0 ? c.scale.baseline - h : c.scale.baseline + h;
    c.mean_line = static_cast<int>(std::clamp(y, static_cast<double>(c.plot_top + 1), static_cast<double>(c.plot_bottom - 1)));
}

// The summary panel: the keys and the minimum, maximum, mean and sum, while two small panels
// circle its border until a key is pressed.
void summary(Chart& c) {
    const GraphReport& r = *c.report;
    int cx = (c.plot_left + c.plot_right) / 2, cy = (c.plot_top + c.plot_bottom) / 2;
    Panel box = panel(cx - 150, cy - 70, cx + 150, cy + 70, 6);
    draw_panel(box);
    pc::gfx_set_colour(15);
    const pc::GfxPoint border[] = {{box.left + 6, box.top + 6}, {box.right - 6, box.top + 6},
                                   {box.right - 6, box.bottom - 6}, {box.left + 6, box.bottom - 6}};
    for (int i = 0; i < 4; ++i) pc::gfx_line(border[i].x, border[i].y, border[(i + 1) % 4].x, border[(i + 1) % 4].y);
    static const std::string_view keys[4] = {"F2 -"_cp, "F3 -"_cp, "F4 -"_cp, "F5 -"_cp};
    static const std::string_view what[4] = {"СОРТИРОВКА ПО АРГУМЕНТУ"_cp, "СОРТИРОВКА ПО ЗНАЧЕНИЮ"_cp,
                                             "МАСШТАБИРОВАНИЕ"_cp, "ФИКСАЦИЯ ПОЗИЦИИ ВЫВОДА"_cp};
    static const std::string_view names[4] = {"Минимум  -"_cp, "Максимум -"_cp, "Среднее  -"_cp, "Сумма    -"_cp};
    double values[4] = {r.minimum, r.maximum, r.total > 0 ? r.sum / r.total : 0, r.sum};
    int x = box.left + 16, y = box.top + 14;
    for (int i = 0; i < 4; ++i, y += 12) {
        pc::gfx_set_colour(9);
        pc::gfx_text(x, y, keys[i]);
        pc::gfx_set_colour(4);
        pc::gfx_text(x + 40, y, what[i]);
    }
    y += 6;
    for (int i = 0; i < 4; ++i, y += 12) {
        pc::gfx_set_colour(9);
        pc::gfx_text(x, y, names[i]);
        pc::gfx_set_colour(4);
        pc::gfx_text(x + 96, y, number_text(r, values[i]));
    }
    // The small panels travel round the border, half a round apart.
    const int w = 8, lo_x = box.left + 2, hi_x = box.right - w - 2, lo_y = box.top + 2, hi_y = box.bottom - w - 2;
    // The box is 300 by 140, which makes the path 2 * 288 + 2 * 128 = 832 long. Half of it, 416,
    // is the opposite corner, where the second runner starts.
    const int round = 2 * (hi_x - lo_x) + 2 * (hi_y - lo_y);
    // Turns a distance along the path into a runner's top left corner, clockwise from the top
    // left. Each test that fails takes off the length of its side and leaves the rest to the next.
    auto spot = [&](int d, int* px, int* py) {
        d %= round;
        if (d < hi_x - lo_x) *px = lo_x + d, *py = lo_y;
        else if ((d -= hi_x - lo_x) < hi_y - lo_y) *px = hi_x, *py = lo_y + d;
        else if ((d -= hi_y - lo_y) < hi_x - lo_x) *px = hi_x - d, *py = hi_y;
        else d -= hi_x - lo_x, *px = lo_x, *py = hi_y - d;
    };
    Panel runners[2];
    for (int i = 0; i < 2; ++i) {
        int px = 0, py = 0;
        spot(i * round / 2, &px, &py);
        runners[i] = panel(px, py, px + w, py + w, 7);
        draw_panel(runners[i]);
    }
    uint16_t key = 0;
    // Peeking leaves the key in the buffer, and the retrace wait in move_panel sets the pace.
    for (int d = 4; !pc::kbd_peek(&key); d += 4) {
        for (int i = 0; i < 2; ++i) {
            int px = 0, py = 0;
            spot(d + i * round / 2, &px, &py);
            move_panel(runners[i], px - runners[i].left, py - runners[i].top);
        }
    }
    // Takes the key that ended the wait, so it has no further effect: Esc here closes the panel
    // and not the chart.
    pc::kbd_read();
    // The box goes last, because the pictures the runners saved are parts of it and would
    // otherwise be put back over the chart.
    remove_panel(runners[1]);
    remove_panel(runners[0]);
    remove_panel(box);
}

// Back to the first group in the report's current order.
void restart(Chart& c) {
    // After a new sort the positions mean other groups, so the ring is emptied and draw_all reads
    // it afresh.
    c.count = 0;
    c.first_shown = 0;
    c.cursor = 0;
    draw_all(c);
}

void key(Chart& c, uint16_t k) {
    const int32_t total = c.report->total;
    // The largest first_shown that still fills the view: 100 groups with 55 bars give 45.
    const int32_t last_first = std::max<int32_t>(0, total - c.bars);
    if (k == pc::key::Right) {
        if (c.cursor < visible(c) - 1) ++c.cursor;
        else if (c.first_shown < last_first) ++c.first_shown;
    } else if (k == pc::key::Left) {
        if (c.cursor > 0) --c.cursor;
        else if (c.first_shown > 0) --c.first_shown;
    } else if (k == pc::key::PgDn) {
        c.first_shown = std::min(last_first, c.first_shown + c.bars);
    } else if (k == pc::key::PgUp) {
        c.first_shown = std::max<int32_t>(0, c.first_shown - c.bars);
    } else if (k == pc::key::Home) {
        c.first_shown = 0, c.cursor = 0;
    } else if (k == pc::key::End) {
        // first_shown is set before the cursor because visible depends on it.
        c.first_shown = last_first, c.cursor = std::max(0, visible(c) - 1);
    } else if (k == pc::key::F(1)) {
        summary(c);
    } else if (k == pc::key::F(2) || k == pc::key::F(3)) {
        if (graph_order(c.report, k == pc::key::F(3)) == 0) restart(c);
    } else if (k == pc::key::F(4)) {
        // The mean line and the bars are computed from the scale, so it changes first.
        set_scale(c, !c.scale.root);
        set_mean_line(c);
        draw_all(c);
    } else if (k == pc::key::F(5)) {
        c.fixed_caption = !c.fixed_caption;
    }
    c.cursor = std::clamp(c.cursor, 0, std::max(0, visible(c) - 1));
    draw_bars(c);
    draw_caption(c);
    place_thumb(c);
}

}  // namespace

std::string graph_caption(const GraphReport& report, const char* argument, double value) {
    return "F( " + argument_text(report, argument) + " ) = " + number_text(report, value);
}

// Picks the base value, its row and the pixels per unit. When zero lies in the range, bars grow
// from it both ways; otherwise they show the distance from the extreme nearest zero, so with
// values 100 to 300 the group of 100 has no height.
GraphScale graph_scale(double minimum, double maximum, bool root, int top, int bottom) {
    GraphScale s;
    s.root = root;
    double span = 0;
    if (maximum < 0) {
        s.base = maximum;
        s.baseline = top;
        span = f(maximum - minimum, root);
    } else if (minimum <= 0) {
        s.base = 0;
        double up = f(maximum, root), down = f(-minimum, root);
        span = up + down;
        // The first test also keeps down / up from dividing by zero. With both signs the plot is
        // shared in proportion: for -50 to 150 in rows 0 to 410 the baseline is 410 / (50 / 150 +
        // 1), cut to 307, and the linear scale is 400 / 200 = 2.
        if (up == 0) s.baseline = top;
        else if (down == 0) s.baseline = bottom;
        else s.baseline = top + static_cast<int>((bottom - top) / (down / up + 1));
    } else {
        s.base = minimum;
        s.baseline = bottom;
        span = f(maximum - minimum, root);
    }
    // Equal values leave no span; scale 1 avoids dividing by zero, and their bars have no height.
    s.scale = span != 0 ? (bottom - top - 10) / span : 1;
    s.baseline = std::clamp(s.baseline, top + 5, bottom - 5);
    return s;
}

void graph_bar_span(const GraphScale& s, double value, int top, int bottom, int* bar_top, int* bar_bottom) {
    double d = value - s.base;
    double h = s.root ? f(std::fabs(d), true) * s.scale : std::fabs(d) * s.scale;
    double end = d >= 0 ? s.baseline - h : s.baseline + h;
    // With baseline 307, base 0 and scale 2, the value 75 ends at 307 - 150 = 157. The clamp comes
    // before the rounding, so a far-off value cannot overflow the integer.
    int e = static_cast<int>(std::lround(std::clamp(end, static_cast<double>(top + 3), static_cast<double>(bottom - 3))));
    *bar_top = std::min(e, s.baseline);
    *bar_bottom = std::max(e, s.baseline);
}

long graph_ring_memory(long free_bytes) {
    // The reserve falls in steps: 100000 free bytes leave 67232 for the ring, 20000 leave 11808,
    // and below 16400 nothing is left.
    long reserve = free_bytes >= 65536 ? 0x8000 : free_bytes >= 32784 ? 0x4000 : free_bytes >= 16400 ? 8192 : free_bytes;
    return free_bytes - reserve;
}

int32_t graph_ring_capacity(long free_bytes, int width, int32_t records) {
    // With 65536 free bytes and width 10 this is 32768 / 31 = 1057 groups. It can be 0, which
    // graph_chart raises to 1.
    long c = graph_ring_memory(free_bytes) / (width + 21);
    return static_cast<int32_t>(std::min<long>(c, records));
}

int graph_chart(GraphReport* report) {
    graph_chart_counters = {};
    if (!report || report->total < 1 || dbf_select(report->db) < 0) return -1;
    Chart c;
    c.report = report;
    c.maxx = pc::gfx_max_x();
    c.maxy = pc::gfx_max_y();
    c.plot_left = 10, c.plot_top = 21, c.plot_right = c.maxx - 15, c.plot_bottom = c.maxy - 41;
    const int width = report->argument.length;
    int32_t cap = std::max<int32_t>(1, graph_ring_capacity(16L * dos_free_paragraphs(), width, std::max<int32_t>(report->total, 1)));
    if (graph_ring_limit > 0) cap = std::min(cap, graph_ring_limit);
    c.ring.resize(static_cast<std::size_t>(cap));
    c.texts.resize(static_cast<std::size_t>(cap) * (width + 1));
    for (int32_t i = 0; i < cap; ++i) c.ring[static_cast<std::size_t>(i)].argument = &c.texts[static_cast<std::size_t>(i) * (width + 1)];
    const int plot_width = c.plot_right - c.plot_left;
    // With maxx 639 the plot is 614 wide: 4 groups get places of 609 / 4 = 152, while 200 groups
    // fall to the minimum of 11 and 614 / 11 = 55 are shown at once.
    c.bar_width = std::max(11, (plot_width - 5) / cap);
    // There are no more bars than ring places, since ensure must hold all the shown groups
    // together.
    c.bars = std::max(1, std::min<int>(plot_width / c.bar_width, cap));
    c.shown.assign(static_cast<std::size_t>(c.bars), Shown{});
    for (int colour = 1; colour <= 10; ++colour)
        if (colour <= pc::gfx_max_colour() - 3) c.colours.push_back(colour);
    // draw_bars takes a remainder by the size of this list, so it must not be empty. A highest
    // colour of 15 gives 1 to 10, while 3 gives none and ends here.
    if (c.colours.empty()) c.colours.push_back(pc::gfx_max_colour());
    set_scale(c, false);
    draw_screen(c);
    draw_caption(c);
    place_thumb(c);
    for (;;) {
        uint16_t k = pc::kbd_read();
        ++graph_chart_counters.keys;
        if ((k & 0xFF) == 27) break;
        key(c, k);
    }
    graph_chart_counters.value_index_builds = report->value_index_builds;
    remove_panel(c.thumb);
    for (auto p = c.frame.rbegin(); p != c.frame.rend(); ++p) remove_panel(*p);
    return 0;
}

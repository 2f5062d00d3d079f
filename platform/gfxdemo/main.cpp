// gfxdemo: a look at the graphics mode of the virtual PC. The text screen offers Enter; graphics
// mode then shows a bar chart drawn with the operations a chart screen uses (panels of fill
// patterns 1, 8, 9 and 11, bars of cycling colours, lines, CP866 text, a cursor diamond, a
// panel that moves in step with the retrace over a saved background). Left/Right move the
// cursor bar, F1 moves the panel across until a key is pressed, Esc returns to the text screen
// exactly as it was; Esc there ends the program. A machine without graphics (PC_GRAPHICS=none)
// gets a notice on the text screen instead.
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace {

constexpr int kBars = 12;
constexpr int kPlotLeft = 10, kPlotTop = 21;

void put(int row, int col, std::string_view cp866, uint8_t attr) {
    for (char ch : cp866)
        if (col < pc::kScreenCols) pc::video_cell(row, col++) = pc::Cell{static_cast<uint8_t>(ch), attr};
}

void text_screen() {
    for (int r = 0; r < pc::kScreenRows; ++r)
        for (int c = 0; c < pc::kScreenCols; ++c) pc::video_cell(r, c) = pc::Cell{static_cast<uint8_t>("░"_cp[0]), 0x17};
    for (int c = 0; c < pc::kScreenCols; ++c) pc::video_cell(0, c) = pc::Cell{' ', 0x70};
    put(0, 1, "gfxdemo - графический режим виртуального ПК"_cp, 0x70);
    put(10, 20, " Enter - график, Esc - выход "_cp, 0x1E);
    put(12, 20, " Этот экран вернется без изменений "_cp, 0x1F);
    pc::video_hide_cursor();
}

void panel(int l, int t, int r, int b, int outline, int pattern, int fill) {
    pc::gfx_set_colour(outline);
    pc::gfx_set_fill(pattern, fill);
    const pc::GfxPoint pts[] = {{l, t}, {r, t}, {r, b}, {l, b}};
    pc::gfx_fill_polygon(pts);
}

struct Chart {
    int values[kBars];
    int cursor = 0;
};

int bar_width() { return (pc::gfx_max_x() - 15 - kPlotLeft - 5) / kBars; }
int baseline() { return pc::gfx_max_y() - 41 - 5; }

void draw_bars(const Chart& c) {
    int mx = pc::gfx_max_x(), my = pc::gfx_max_y();
    panel(kPlotLeft, kPlotTop, mx - 15, my - 41, 0, pc::gfx_fill_solid, 0);
    for (int i = 0; i < kBars; ++i) {
        int x = kPlotLeft + 3 + i * bar_width();
        int top = baseline() - c.values[i];
        int colour = 1 + i % 10;
        panel(x, top, x + bar_width() - 4, baseline(), colour, pc::gfx_fill_interleave, colour);
    }
    pc::gfx_set_colour(15);
    pc::gfx_line(kPlotLeft, baseline() + 1, mx - 15, baseline() + 1);
    // the cursor diamond on the baseline, and the caption below the plot
    int cx = kPlotLeft + 3 + c.cursor * bar_width() + (bar_width() - 4) / 2, cy = baseline();
    pc::gfx_set_colour(4);
    pc::gfx_set_fill(pc::gfx_fill_solid, 4);
    const pc::GfxPoint diamond[] = {{cx, cy - 4}, {cx + 4, cy}, {cx, cy + 4}, {cx - 4, cy}};
    pc::gfx_fill_polygon(diamond);
    panel(10, my - 39, mx - 1, my - 37, 1, pc::gfx_fill_solid, 1);
    panel(0, my - 20, mx, my, 1, pc::gfx_fill_solid, 1);
    std::string caption = std::string("F( столбец "_cp) + std::to_string(c.cursor + 1) + " ) = " + std::to_string(c.values[c.cursor]);
    pc::gfx_set_colour(14);
    pc::gfx_text(mx / 2 - 4 * static_cast<int>(caption.size()), my - 14, caption);
}

void draw_frame() {
    int mx = pc::gfx_max_x(), my = pc::gfx_max_y();
    panel(0, 0, mx, 20, 1, pc::gfx_fill_solid, 1);
    panel(0, 0, 3, my, 1, pc::gfx_fill_solid, 1);
    panel(10, my - 35, mx, my - 25, 0, pc::gfx_fill_close_dot, 1);
    panel(mx - 13, 20, mx - 2, my - 25, 0, pc::gfx_fill_close_dot, 1);
    panel(mx - 4, 20, mx - 2, my - 25, 0, pc::gfx_fill_cross_hatch, 1);
    pc::gfx_set_colour(7);
    pc::gfx_text(10, 6, "F1 - ПОДСКАЗКА   ← → - курсор   Esc - конец"_cp);
}

// A small panel sweeps along the scroll track over a saved background, one step per frame,
// until a key is pressed; then the background is put back.
void sweep() {
    int my = pc::gfx_max_y();
    int x = 10, dx = 4, w = 60, t = my - 35, b = my - 25;
    std::vector<uint8_t> under = pc::gfx_save_image(x, t, x + w, b);
    uint16_t key;
    while (!pc::kbd_peek(&key)) {
        panel(x, t, x + w, b, 9, pc::gfx_fill_cross_hatch, 1);
        pc::gfx_wait_retrace();
        pc::gfx_put_image(x, t, under);
        if (x + dx < 10 || x + w + dx > pc::gfx_max_x()) dx = -dx;
        x += dx;
        under = pc::gfx_save_image(x, t, x + w, b);
    }
    pc::kbd_read();
}

void chart() {
    if (pc::gfx_start() != pc::gfx_ok) {
        put(14, 10, " Графический адаптер не найден: график пропущен. Нажмите клавишу "_cp, 0x4F);
        pc::kbd_read();
        text_screen();
        return;
    }
    Chart c;
    for (int i = 0; i < kBars; ++i) c.values[i] = 20 + static_cast<int>(180 * (1 + std::sin(i * 0.7)) );
    draw_frame();
    draw_bars(c);
    for (;;) {
        uint16_t k = pc::kbd_read();
        if (k == pc::key::Esc) break;
        if (k == pc::key::Left && c.cursor > 0) --c.cursor;
        if (k == pc::key::Right && c.cursor < kBars - 1) ++c.cursor;
        if (k == pc::key::F(1)) sweep();
        draw_bars(c);
    }
    pc::gfx_close();
}

}  // namespace

int main() {
    pc::machine_start();
    text_screen();
    for (;;) {
        uint16_t k = pc::kbd_read();
        if (k == pc::key::Esc) break;
        if (k == pc::key::Enter) chart();
    }
    pc::machine_exit(0);
}

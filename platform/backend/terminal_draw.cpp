// Drawing for the terminal front end: cells to escape sequences, only what changed.
#include "platform/backend/terminal_draw.h"

#include <array>

#include "platform/backend/cell_look.h"
#include "platform/cp866.h"

namespace pc::backend::term {

// Turns a frame of character cells into terminal escape sequences, appended to the caller's
// string. A cell's attribute goes through cell_look to a Style and from there to a colour sequence
// for the chosen depth, followed by the UTF-8 form of its CP866 byte. The painter remembers the
// cells, style and cursor it last sent and leaves out what the terminal already has. That memory
// holds only if the output is written whole and in order; after other writes to the terminal,
// invalidate() must precede the next paint.
const uint32_t kPalette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

int nearest_256(uint32_t rgb) {
    static const int kLevels[6] = {0, 95, 135, 175, 215, 255};
    int r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    auto dist = [&](int cr, int cg, int cb) { return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b); };
    int best = 16, best_d = 1 << 30;
    for (int i = 0; i < 216; ++i) {
        // Red is the cube's slowest digit, blue its fastest: 0x0000AA is nearest to (0, 0, 175) at
        // i = 3, giving 19.
        int d = dist(kLevels[i / 36], kLevels[(i / 6) % 6], kLevels[i % 6]);
        if (d < best_d) best = 16 + i, best_d = d;
    }
    for (int i = 0; i < 24; ++i) {
        int v = 8 + 10 * i;
        int d = dist(v, v, v);
        // Strictly nearer, so a tie keeps the cube colour. 0xAAAAAA is 75 from the cube's 175 grey
        // but 12 from grey 168 (i = 16), giving 248.
        if (d < best_d) best = 232 + i, best_d = d;
    }
    return best;
}

namespace {

const std::array<std::string, 256>& glyphs() {
    static const std::array<std::string, 256> table = [] {
        std::array<std::string, 256> t;
        for (int b = 0; b < 256; ++b) append_utf8(t[b], kCp866ToUnicode[b]);
        return t;
    }();
    return table;
}

void append_int(std::string& out, int v) { out += std::to_string(v); }

void append_move(std::string& out, int row, int col) {
    out += "\x1b[";
    append_int(out, row + 1);
    out += ';';
    append_int(out, col + 1);
    out += 'H';
}

}  // namespace

Painter::Style Painter::style_of(uint8_t attr, const Frame& frame) const {
    CellLook look = cell_look(attr, frame.mono, frame.blink);
    Style s;
    s.fg = look.fg;
    s.bg = look.bg;
    s.blink = look.blinks;
    s.underline = look.underline;
    return s;
}

void Painter::append_sgr(const Style& s, std::string& out) const {
    // The leading 0 drops the previous style, so blink, underline and bold need no codes to turn
    // them off.
    out += "\x1b[0";
    if (s.blink) out += ";5";
    if (s.underline) out += ";4";
    switch (depth_) {
        case ColourDepth::True:
            for (int layer = 0; layer < 2; ++layer) {
                uint32_t rgb = kPalette[layer == 0 ? s.fg : s.bg];
                out += layer == 0 ? ";38;2;" : ";48;2;";
                append_int(out, static_cast<int>((rgb >> 16) & 255));
                out += ';';
                append_int(out, static_cast<int>((rgb >> 8) & 255));
                out += ';';
                append_int(out, static_cast<int>(rgb & 255));
            }
            break;
        case ColourDepth::Indexed256:
            out += ";38;5;";
            append_int(out, nearest_256(kPalette[s.fg]));
            out += ";48;5;";
            append_int(out, nearest_256(kPalette[s.bg]));
            break;
        case ColourDepth::Eight: {
            static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // PC colour order to ANSI's
            // Bold stands in for the foreground's bright bit; the background's is dropped.
            // Foreground 14 on background 1 gives ";1;33;44".
            if (s.fg & 8) out += ";1";
            out += ";3";
            append_int(out, kAnsi[s.fg & 7]);
            out += ";4";
            append_int(out, kAnsi[s.bg & 7]);
            break;
        }
    }
    out += 'm';
}

void Painter::paint(const Frame& frame, std::string& out) {
    // A change of mono or blink alters how the same attribute bytes look, which comparing cells
    // would miss.
    bool full = !valid_ || frame.mono != shadow_mono_ || frame.blink != shadow_blink_;
    if (full) {
        // Colours are reset before the erase, since many terminals clear with the current
        // background.
        out += "\x1b[0m\x1b[H\x1b[2J";
        style_known_ = false;
        cursor_row_ = cursor_col_ = 0;
        shadow_mono_ = frame.mono;
        shadow_blink_ = frame.blink;
    }
    bool hidden_for_drawing = false;
    const auto& glyph = glyphs();
    for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
        const Cell& cell = frame.cells[i];
        if (!full && shadow_[i].ch == cell.ch && shadow_[i].attr == cell.attr) continue;
        if (cursor_state_ != 0 && !hidden_for_drawing) {
            out += "\x1b[?25l";  // no cursor flickering across the screen while cells change
            hidden_for_drawing = true;
        }
        int row = i / kScreenCols, col = i % kScreenCols;
        // Neighbouring changed cells need no move, as printing a glyph advances the cursor.
        if (row != cursor_row_ || col != cursor_col_) append_move(out, row, col);
        Style s = style_of(cell.attr, frame);
        if (!style_known_ || !(s == style_)) {
            append_sgr(s, out);
            style_ = s;
            style_known_ = true;
        }
        out += glyph[cell.ch];
        cursor_row_ = row;
        cursor_col_ = col + 1;
        // Row -1 matches no real row, so the next cell or the final cursor placement sends an
        // explicit move.
        if (cursor_col_ == kScreenCols) cursor_row_ = -1;  // at the margin: position unsure
        shadow_[i] = cell;
    }
    valid_ = true;

    // A cursor parked outside the screen is pulled to the nearest edge: row 25 becomes 24.
    int row = frame.cursor_row < 0 ? 0 : frame.cursor_row >= kScreenRows ? kScreenRows - 1 : frame.cursor_row;
    int col = frame.cursor_col < 0 ? 0 : frame.cursor_col >= kScreenCols ? kScreenCols - 1 : frame.cursor_col;
    if (frame.cursor_visible) {
        if (row != cursor_row_ || col != cursor_col_) {
            append_move(out, row, col);
            cursor_row_ = row;
            cursor_col_ = col;
        }
        int shape = frame.cursor_block ? 1 : 3;  // blinking block or underline, as on the PC
        if (shapes_ && shape != shape_) {
            out += "\x1b[";
            append_int(out, shape);
            out += " q";
            shape_ = shape;
        }
        // Also needed when the state is still 1 but the cursor was hidden for drawing above.
        if (cursor_state_ != 1 || hidden_for_drawing) out += "\x1b[?25h";
        cursor_state_ = 1;
    } else if (cursor_state_ != 0) {
        out += "\x1b[?25l";
        cursor_state_ = 0;
    }
}

}  // namespace pc::backend::term

// Drawing the text screen as VGA pixels (see window_draw.h).
#include "platform/backend/window_draw.h"

#include "platform/backend/terminal_draw.h"
#include "platform/font.h"

namespace pc::backend::window {
namespace {

constexpr uint64_t kFramesPerSecond = 70;
constexpr uint64_t kCursorFrames = 8, kTextFrames = 16;
constexpr int kUnderlineLine = 13;  // the underline location of mode 7

// Whole frames elapsed, rounded down: 114 ms is still frame 7, 115 ms is frame 8.
uint64_t frame_at(uint64_t ms) { return ms * kFramesPerSecond / 1000; }

uint32_t argb(uint8_t colour) { return 0xFF000000u | term::kPalette[colour & 15]; }

// The ninth column repeats the eighth only for the line-drawing codes.
bool ninth_repeats(uint8_t ch) { return ch >= 0xC0 && ch <= 0xDF; }

void draw_cell(const TextScreen& s, int row, int col, bool text_on, uint32_t* pixels) {
    Cell cell = s.cells[row * kScreenCols + col];
    uint8_t attr = cell.attr;
    // Flips the three colour bits of foreground and background but leaves bits 3 and 7, so 07h
    // becomes 70h and a blinking cell goes on blinking under the pointer.
    if (row == s.pointer_row && col == s.pointer_col) attr ^= 0x77;  // the driver's text pointer
    CellLook look = cell_look(attr, s.mono, s.blink);
    bool glyph_on = !look.blinks || text_on;
    const uint8_t* glyph = font_glyph8x16(cell.ch);
    uint32_t fg = argb(look.fg), bg = argb(look.bg);
    for (int y = 0; y < kCellHeight; ++y) {
        uint32_t* line = pixels + (row * kCellHeight + y) * kTextWidth + col * kCellWidth;
        // In the off phase the row is empty, so glyph and underline both vanish and only
        // background is painted.
        uint8_t bits = glyph_on ? glyph[y] : 0;
        if (glyph_on && look.underline && y == kUnderlineLine) bits = 0xFF;
        for (int x = 0; x < 8; ++x) line[x] = (bits >> (7 - x)) & 1 ? fg : bg;
        // Underlining fills the ninth dot too, so it runs unbroken through neighbouring cells.
        bool ninth = (bits & 1) && (ninth_repeats(cell.ch) || (look.underline && y == kUnderlineLine));
        line[8] = ninth ? fg : bg;
    }
}

void draw_cursor(const TextScreen& s, uint32_t* pixels) {
    int top = 0, bottom = 0;
    if (s.cursor_hidden || !cursor_lines(s.cursor_start, s.cursor_end, s.mono, &top, &bottom)) return;
    // A position off the screen would read outside the cells and write outside the picture.
    if (s.cursor_row < 0 || s.cursor_row >= kScreenRows || s.cursor_col < 0 || s.cursor_col >= kScreenCols) return;
    // the cursor is drawn in the foreground colour of the cell it is on
    uint8_t attr = s.cells[s.cursor_row * kScreenCols + s.cursor_col].attr;
    uint32_t fg = argb(cell_look(attr, s.mono, s.blink).fg);
    for (int y = top; y <= bottom; ++y) {
        uint32_t* line = pixels + (s.cursor_row * kCellHeight + y) * kTextWidth + s.cursor_col * kCellWidth;
        for (int x = 0; x < 8; ++x) line[x] = fg;
    }
}

}  // namespace

bool cursor_phase_on(uint64_t ms) { return frame_at(ms) / kCursorFrames % 2 == 0; }
bool text_phase_on(uint64_t ms) { return frame_at(ms) / kTextFrames % 2 == 0; }

int ms_to_next_phase(uint64_t ms) {
    // The text period is twice the cursor's, so each text change falls on a cursor change.
    uint64_t next_frame = (frame_at(ms) / kCursorFrames + 1) * kCursorFrames;  // text changes on these too
    // Rounded up, or the caller would wake just before the change: at 100 ms the next frame is 8,
    // due at 115 ms, giving 15.
    uint64_t at = (next_frame * 1000 + kFramesPerSecond - 1) / kFramesPerSecond;
    return static_cast<int>(at > ms ? at - ms : 1);
}

bool cursor_lines(int start, int end, bool mono, int* top, int* bottom) {
    if (start & 0x20) return false;
    start &= 0x1F;
    end &= 0x1F;
    const int base = mono ? 14 : 8;  // the cell of the adapter the shape was meant for
    // Only shapes lying wholly inside the older cell are scaled; larger line numbers are taken as
    // they stand.
    if (start < base && end < base) {
        // Two adjacent lines stay two lines at the scaled bottom: colour 6-7 becomes 14-15. Other
        // shapes stretch, so 0-7 becomes 1-15. Both formulas need the unscaled end, which is
        // replaced afterwards.
        int s = end == start + 1 ? (end + 1) * kCellHeight / base - 2 : (start + 1) * kCellHeight / base - 1;
        start = s;
        end = (end + 1) * kCellHeight / base - 1;
    }
    if (start > end || start >= kCellHeight) return false;
    *top = start;
    *bottom = end < kCellHeight ? end : kCellHeight - 1;
    return true;
}

void draw_text(const TextScreen& screen, uint64_t ms, uint32_t* pixels) {
    bool text_on = text_phase_on(ms);
    for (int row = 0; row < kScreenRows; ++row)
        for (int col = 0; col < kScreenCols; ++col) draw_cell(screen, row, col, text_on, pixels);
    // Last, because the cells overwrite every pixel of the picture.
    if (cursor_phase_on(ms)) draw_cursor(screen, pixels);
}

}  // namespace pc::backend::window

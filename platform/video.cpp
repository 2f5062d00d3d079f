// Video memory, cursor, scroll and blink state of the virtual PC.
#include "platform/video.h"

#include <algorithm>

#include "platform/frontend.h"
#include "platform/graphics.h"
#include "platform/machine.h"

namespace pc {
namespace {

// Everything the text screen remembers, held in a single static object that the functions below
// reach through state(). video_memory() hands out a raw pointer to `cells`, so the array must stay
// at one address.
struct VideoState {
    Cell cells[kScreenRows * kScreenCols];
    VideoMode mode = VideoMode::Color;
    bool mode_set = false;
    int row = 0, col = 0;
    int start = 6, end = 7;
    bool blink = true;
};

// Asks for PC_VIDEO on the first call only, marked by `mode_set`. video_set_mode also comes
// through here before it stores its mode, so the setting can't later override a mode the program
// chose.
VideoState& state() {
    static VideoState s;
    if (!s.mode_set) {
        s.mode_set = true;
        if (setting("PC_VIDEO") == "mono") {
            s.mode = VideoMode::Mono;
            s.start = 11;
            s.end = 12;
        }
    }
    return s;
}

void scroll(int lines, int top, int left, int bottom, int right, uint8_t attr, bool up) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kScreenRows - 1);
    right = std::min(right, kScreenCols - 1);
    // An empty rectangle, or one wholly off the screen, changes nothing; past this point `height`
    // is at least 1.
    if (top > bottom || left > right) return;
    int height = bottom - top + 1;
    // A negative count clears the rectangle too. With `lines` equal to `height` neither copy loop
    // runs, and every row is blanked.
    if (lines <= 0 || lines >= height) lines = height;
    Cell* m = state().cells;
    auto copy_row = [&](int to, int from) {
        std::copy(m + from * kScreenCols + left, m + from * kScreenCols + right + 1, m + to * kScreenCols + left);
    };
    auto blank_row = [&](int r) { std::fill(m + r * kScreenCols + left, m + r * kScreenCols + right + 1, Cell{' ', attr}); };
    if (up) {
        // Runs top to bottom so each row is read before it is overwritten. Rows 5..10 scrolled by
        // 2: 7..10 move to 5..8, then 9..10 are blanked.
        for (int r = top; r + lines <= bottom; ++r) copy_row(r, r + lines);
        for (int r = bottom - lines + 1; r <= bottom; ++r) blank_row(r);
    } else {
        // Bottom to top for the same reason: rows 5..8 move to 7..10, then 5..6 are blanked.
        for (int r = bottom; r - lines >= top; --r) copy_row(r, r - lines);
        for (int r = top; r < top + lines; ++r) blank_row(r);
    }
}

}  // namespace

Cell* video_memory() { return state().cells; }
VideoMode video_mode() { return state().mode; }

void video_set_mode(VideoMode mode) {
    gfx_close();  // a text mode set leaves graphics mode too
    VideoState& s = state();
    s.mode = mode;
    std::fill(std::begin(s.cells), std::end(s.cells), Cell{' ', 0x07});
    s.row = s.col = 0;
    s.blink = true;  // a mode set reloads the adapter's registers: bit 7 blinks again
    // Must follow the assignment of `s.mode`, which selects the shape.
    video_default_cursor();
}

uint16_t video_segment() { return state().mode == VideoMode::Mono ? 0xB000 : 0xB800; }

void video_set_cursor(int row, int col) {
    state().row = row;
    state().col = col;
}
int video_cursor_row() { return state().row; }
int video_cursor_col() { return state().col; }

void video_set_cursor_shape(int start, int end) {
    state().start = start;
    state().end = end;
}
int video_cursor_start() { return state().start; }
int video_cursor_end() { return state().end; }
bool video_cursor_hidden() {
    const VideoState& s = state();
    // video_set_cursor stores positions unchecked, so moving to row 25, say, hides the cursor as
    // well.
    return (s.start & 0x20) != 0 || s.row < 0 || s.row >= kScreenRows || s.col < 0 || s.col >= kScreenCols;
}
void video_default_cursor() {
    if (state().mode == VideoMode::Mono)
        video_set_cursor_shape(11, 12);
    else
        video_set_cursor_shape(6, 7);
}
// Overwrites the current shape; a caller wanting it back must save it first.
void video_hide_cursor() { video_set_cursor_shape(0x20, 0); }

void video_scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attr) {
    scroll(lines, top, left, bottom, right, attr, true);
}
void video_scroll_down(int lines, int top, int left, int bottom, int right, uint8_t attr) {
    scroll(lines, top, left, bottom, right, attr, false);
}

void video_set_blink(bool blink) { state().blink = blink; }
bool video_blink() { return state().blink; }

void video_flush() { backend::machine_service(); }

}  // namespace pc

namespace pc::backend {
void video_reset() {
    VideoState& s = state();
    // Assigned in place, so pointers from video_memory() stay valid.
    s = VideoState{};
    s.mode_set = false;
    // With `mode_set` false again, this call takes mode and cursor shape from PC_VIDEO anew.
    state();
    std::fill(std::begin(s.cells), std::end(s.cells), Cell{' ', 0x07});
}
}  // namespace pc::backend

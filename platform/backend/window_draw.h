// Drawing for the window front end: the text screen as the pixels a VGA card sends to its
// monitor. No SDL here: the front end uploads the pixels to its window.
//
// Text mode is 720x400: 80x25 cells of 9x16 dots, the 8x16 glyphs of the PC font with the
// VGA's ninth column, which repeats the eighth for the line-drawing codes C0h-DFh (so ─ ═ ┼
// join into unbroken lines) and is background for every other code. That is the picture of a
// VGA monitor in modes 3 and 7, and it keeps the spacing the programs' frames were drawn for.
//
// Blinking follows the VGA's frame counter at 70 frames a second: the cursor changes every 8
// frames, characters with attribute bit 7 every 16 (when blinking is on; with blinking off by
// INT 10h 1003h, bit 7 selects the bright backgrounds 8-15 instead).
#pragma once

#include <cstdint>

#include "platform/backend/cell_look.h"
#include "platform/video.h"

namespace pc::backend::window {

constexpr int kCellWidth = 9, kCellHeight = 16;
constexpr int kTextWidth = kScreenCols * kCellWidth;    // 720
constexpr int kTextHeight = kScreenRows * kCellHeight;  // 400

// What the text screen shows: video memory and the adapter's state.
struct TextScreen {
    const Cell* cells = nullptr;  // 80 x 25, row-major
    bool mono = false;            // mode 7 attributes (normal, bright, reverse, underline)
    bool blink = true;            // bit 7 blinks (else bright background)
    int cursor_row = 0, cursor_col = 0;
    int cursor_start = 6, cursor_end = 7;  // scan lines as INT 10h 01h sets them
    bool cursor_hidden = false;
    int pointer_row = -1, pointer_col = -1;  // the mouse driver's text pointer, -1 none
};

// The two blink phases at a time in milliseconds: true while shown.
bool cursor_phase_on(uint64_t ms);
bool text_phase_on(uint64_t ms);
// Milliseconds from `ms` until either phase changes next.
int ms_to_next_phase(uint64_t ms);

// The cursor's scan lines in the 16-line cell for a shape of INT 10h 01h, as the VGA BIOS
// turns a shape in the older adapters' cell (8 lines in colour, 14 in mode 7) into its own.
// False when the shape shows no cursor (hidden, or start below end).
bool cursor_lines(int start, int end, bool mono, int* top, int* bottom);


// Draws the whole screen as 0xAARRGGBB pixels, kTextWidth x kTextHeight, row-major.
void draw_text(const TextScreen& screen, uint64_t ms, uint32_t* pixels);

}  // namespace pc::backend::window

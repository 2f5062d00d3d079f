// Video: the text screen of the virtual PC. 80x25 cells of a CP866 character byte and a PC
// attribute byte (background x 16 + foreground; bit 7 blink or bright background), in mode 3
// (colour, segment B800h) or mode 7 (monochrome, B000h); the hardware cursor with its shape in
// scan lines; the BIOS scroll of INT 10h functions 06h/07h; the 1003h blink/bright switch.
//
// Video memory is the truth: programs write it directly (`video_memory()`, as they wrote
// B800h) or through these calls; the front end shows it at the next pump (keyboard poll, key
// wait, delay) or at `video_flush`, sending only the cells that changed.
#pragma once

#include <cstdint>

namespace pc {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

enum class VideoMode : int { Color = 3, Mono = 7 };

// The 2000 cells, row-major (row * 80 + col), as the programs address B800h:0.
Cell* video_memory();
inline Cell& video_cell(int row, int col) { return video_memory()[row * kScreenCols + col]; }

// Mode 3 unless the setting PC_VIDEO=mono chose mode 7 (the equipment list agrees).
VideoMode video_mode();
// INT 10h 00h: sets the mode and clears the screen (attribute 07h), cursor at 0,0 in the
// mode's default shape, blinking on. Graphics mode, when on, is left.
void video_set_mode(VideoMode mode);
// Segment the program would write: B800h in mode 3, B000h in mode 7.
uint16_t video_segment();

// INT 10h 02h/03h. Rows and columns are 0-based.
void video_set_cursor(int row, int col);
int video_cursor_row();
int video_cursor_col();
// INT 10h 01h: start and end scan lines; bit 5 of `start` (20h) hides the cursor.
void video_set_cursor_shape(int start, int end);
int video_cursor_start();
int video_cursor_end();
bool video_cursor_hidden();
// The default shape of the mode: lines 6-7 in colour, 11-12 in monochrome.
void video_default_cursor();
void video_hide_cursor();

// INT 10h 06h (up) / 07h (down): scroll the rectangle rows top..bottom, columns left..right
// by `lines`; the lines that come in are blanks in `attr`. lines = 0, or lines at or above the
// rectangle's height, clears the whole rectangle. Coordinates are clipped to the screen.
void video_scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attr);
void video_scroll_down(int lines, int top, int left, int bottom, int right, uint8_t attr);

// INT 10h 1003h: true = bit 7 of an attribute blinks (the PC's default); false = it selects
// the bright background colours 8-15.
void video_set_blink(bool blink);
bool video_blink();

// Show video memory on the front end now (otherwise that happens at the next pump).
void video_flush();

}  // namespace pc

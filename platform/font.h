// Font: the PC's glyphs for the 256 CP866 codes, in the two sizes of the VGA character
// generator: 8x8 (text in graphics mode) and 8x16 (the text screen drawn as pixels).
//
// The glyphs come from a console font of the system's font package, taken at build time and
// mapped CP866 -> Unicode -> glyph (platform/fontgen), so codes 00h-1Fh and 7Fh are the PC
// glyphs of the code page table (☺ ☻ ♥ ... ⌂) and 00h, 20h and FFh are blank.
//
// A glyph is one byte per pixel row, top row first; bit 7 of a row is its leftmost pixel
// (as in VGA font memory). The tables are constant for the whole run.
#pragma once

#include <cstdint>

namespace pc {

constexpr int kFontWidth = 8;
constexpr int kFont8Height = 8;
constexpr int kFont16Height = 16;

// 8 bytes: the 8x8 glyph of a CP866 code.
const uint8_t* font_glyph8x8(uint8_t cp866);
// 16 bytes: the 8x16 glyph of a CP866 code.
const uint8_t* font_glyph8x16(uint8_t cp866);

// True when pixel (x, y) of the glyph is set; x 0..7 from the left, y from the top.
inline bool font_pixel(const uint8_t* glyph, int x, int y) { return (glyph[y] >> (7 - x)) & 1; }

}  // namespace pc

// The glyph tables of the font module; the tables themselves are generated at build time
// from the console fonts (see platform/fontgen).
#include "platform/font.h"

namespace pc {
namespace {
#include "font_glyphs.inc"  // kGlyphs8x8[256][8], kGlyphs8x16[256][16]
}  // namespace

const uint8_t* font_glyph8x8(uint8_t cp866) { return kGlyphs8x8[cp866]; }
const uint8_t* font_glyph8x16(uint8_t cp866) { return kGlyphs8x16[cp866]; }

}  // namespace pc

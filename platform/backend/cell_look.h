// How a cell's attribute byte looks on the adapter: colours, blinking and, in mode 7, the
// monochrome forms (normal, bright, reverse, underline, invisible). Every front end that draws
// the text screen takes its colours from here.
#pragma once

#include <cstdint>

namespace pc::backend {

// One cell's colours as PC colour numbers, and whether its glyph is drawn and underlined.
struct CellLook {
    uint8_t fg = 7, bg = 0;
    bool blinks = false;     // the glyph disappears in the blink phase
    bool underline = false;  // mode 7: scan line 13 in the foreground colour
};
CellLook cell_look(uint8_t attr, bool mono, bool blink);

}  // namespace pc::backend

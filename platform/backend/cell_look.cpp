// The attribute byte's look on the colour adapter and in mode 7.
#include "platform/backend/cell_look.h"

namespace pc::backend {

CellLook cell_look(uint8_t attr, bool mono, bool blink) {
    CellLook look;
    bool bit7 = attr & 0x80;
    if (!mono) {
        look.fg = attr & 15;
        look.bg = (attr >> 4) & 7;
        if (bit7 && blink) look.blinks = true;
        else if (bit7) look.bg |= 8;
        return look;
    }
    // mode 7: normal, bright, reverse, underline, invisible
    int fg = attr & 7, bg = (attr >> 4) & 7;
    look.blinks = bit7 && blink;
    if (bg == 7 && fg == 0) {
        look.fg = 0;
        look.bg = bit7 && !blink ? 15 : 7;
    } else if (fg == 0) {
        look.fg = look.bg = 0;
    } else {
        look.fg = attr & 8 ? 15 : 7;
        look.bg = 0;
        look.underline = fg == 1 && bg == 0;
    }
    return look;
}

}  // namespace pc::backend

// Drawing for the terminal front end: video memory turned into the bytes an xterm-compatible
// terminal needs to show it, keeping a copy of what the terminal shows so that only changed
// cells are sent. Colours are the CGA/VGA 16-colour palette, sent as 24-bit colour, as the
// nearest of the 256-colour cube and grey ramp, or as the 8 ANSI colours with bold for bright
// foregrounds. No I/O here: the front end writes the bytes.
#pragma once

#include <cstdint>
#include <string>

#include "platform/video.h"

namespace pc::backend::term {

enum class ColourDepth { Eight, Indexed256, True };

// The CGA/VGA text palette as 0xRRGGBB, by PC colour number.
extern const uint32_t kPalette[16];
// The 256-colour index nearest to each PC colour (from the cube and the grey ramp, never 0-15,
// which terminals theme).
int nearest_256(uint32_t rgb);

struct Frame {
    const Cell* cells = nullptr;  // 80 x 25, row-major
    bool mono = false;            // mode 7 attributes
    bool blink = true;            // bit 7 blinks (else bright background)
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    bool cursor_block = false;    // a tall cursor shape (insert mode and the like), else a line
};

class Painter {
public:
    // `shapes`: the terminal takes DECSCUSR (cursor shape), which the Linux console does not.
    Painter(ColourDepth depth, bool shapes) : depth_(depth), shapes_(shapes) {}
    // The next paint sends every cell (the terminal was cleared, resized or written over).
    void invalidate() {
        valid_ = false;
        cursor_state_ = -1;
        shape_ = -1;
    }
    // Appends to `out` what makes the terminal show `frame`.
    void paint(const Frame& frame, std::string& out);

private:
    struct Style {
        uint8_t fg = 7, bg = 0;
        bool blink = false, underline = false;
        bool operator==(const Style&) const = default;
    };
    Style style_of(uint8_t attr, const Frame& frame) const;
    void append_sgr(const Style& s, std::string& out) const;

    ColourDepth depth_;
    bool shapes_;
    int shape_ = -1;  // DECSCUSR shape last sent, -1 none
    bool valid_ = false;
    Cell shadow_[kScreenRows * kScreenCols];
    bool shadow_mono_ = false, shadow_blink_ = true;
    Style style_{};
    bool style_known_ = false;
    int cursor_row_ = -1, cursor_col_ = -1;  // where the terminal's cursor is, -1 unknown
    int cursor_state_ = -1;                  // 1 shown, 0 hidden, -1 unknown
};

}  // namespace pc::backend::term

// Graphics mode on the terminal front end: the framebuffer turned into what the terminal can
// show, through libchafa: a kitty graphics image or a sixel image where the terminal has them,
// else a mosaic of Unicode block symbols in the colours the text screen uses (24-bit, the
// 256-colour palette, or the 16 ANSI colours). The picture covers the
// 80x25 cells of the text screen. Sent again only when the framebuffer changed (or the terminal
// was resized or written over), as symbols only the rows that changed; when graphics mode
// ends, the picture is taken away and the text screen is to be painted whole again. No I/O here: the front end writes the bytes.
//
// Which form: the setting PC_PIXELS (kitty, sixels or symbols) when given, else what libchafa
// knows of the terminal from its environment (TERM, TERM_PROGRAM, ...), or sixels when the
// terminal answers that it draws them (the front end asks); tmux and terminals that neither
// libchafa knows nor answer so get symbols. A pixel picture is made for the cell size the
// terminal reports (its window size, or its answer to CSI 16 t), so it covers the text screen
// and never more; without either, for cells of 8x16, the smallest a text screen has.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backend/terminal_draw.h"

namespace pc::backend::term {

enum class PixelMode { Symbols, Sixels, Kitty };

// PC_PIXELS's value ("kitty", "sixels", "symbols"), or detection when it is empty or unknown.
PixelMode choose_pixel_mode(std::string_view setting_value);

class GraphicsView {
public:
    // `depth`: the terminal's colours, for the symbol mosaic; `console_glyphs`: the terminal's
    // font has only the PC's block glyphs (the Linux console), so the mosaic uses ▀ ▄ ▌ ▐ █.
    explicit GraphicsView(PixelMode mode, ColourDepth depth = ColourDepth::Eight, bool console_glyphs = false);
    ~GraphicsView();
    GraphicsView(const GraphicsView&) = delete;
    GraphicsView& operator=(const GraphicsView&) = delete;

    // Pixels of one terminal cell (from the terminal's window size; 0 when it does not say).
    void set_cell_size(int width, int height);
    // The terminal's screen has `rows` rows (a pixel picture as tall as the screen would
    // scroll it, so it leaves the last row free when there is no spare one).
    void set_screen_rows(int rows) { screen_rows_ = rows; }
    // The next update sends the picture again (resize, return from a stop).
    void invalidate() { shown_ = false; }

    enum class Show {
        Text,       // text mode: the front end paints video memory as usual
        TextAgain,  // graphics mode just ended: `out` clears the picture; paint every cell
        Graphics,   // graphics mode: `out` holds the picture, or nothing when it is unchanged
    };
    // Appends to `out` what the terminal needs now (see Show). `now_ms` is the host's clock:
    // changed pictures are sent at most 30 a second as symbols, 15 as images, and images no
    // faster than 8 MiB a second (a program drawing every frame would flood the terminal); a
    // change held back goes out at a later update.
    Show update(std::string& out, int64_t now_ms);
    PixelMode mode() const { return mode_; }
    // The terminal answered that it takes another form (sixels, in its device attributes).
    void set_mode(PixelMode mode);
    // What takes the picture away when the program ends in graphics mode.
    std::string leave() const;
    // Frees what libchafa holds for the picture (the terminal is given back).
    void release();

private:
    void render(std::string& out);
    void fill_rgba();
    void* make_config(int rows) const;  // ChafaCanvasConfig
    void put_rows(std::string_view picture, int rows, std::string& out);
    void* term_info();

    PixelMode mode_;
    ColourDepth depth_;
    bool console_glyphs_;
    int cell_w_ = 0, cell_h_ = 0;
    int screen_rows_ = 25;
    bool on_ = false;     // graphics mode was on at the last update
    bool shown_ = false;  // the picture of `generation_` is on the terminal
    uint64_t generation_ = 0;
    int64_t sent_at_ = 0;   // host ms of the last picture sent
    int64_t interval_ = 0;  // the least time before the next one
    std::string rgba_;
    std::vector<std::string> rows_shown_;  // the symbol rows on the terminal
    void* term_info_ = nullptr;  // ChafaTermInfo
};

}  // namespace pc::backend::term

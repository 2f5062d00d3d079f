// Graphics mode on the terminal front end, through libchafa (see terminal_graphics.h).
#include "platform/backend/terminal_graphics.h"

#include <chafa.h>

#include <algorithm>

#include "platform/graphics.h"
#include "platform/video.h"

namespace pc::backend::term {
namespace {

constexpr int kDefaultCellW = 8, kDefaultCellH = 16;  // when the terminal does not say
// Pictures at most 30 a second as symbols, 15 as images (each a full image of the screen),
// and images no faster than the terminal is sent 8 MiB a second (a kitty picture is raw RGBA).
constexpr int64_t kSymbolIntervalMs = 33, kImageIntervalMs = 66;
constexpr int64_t kImageBytesPerSecond = 8 << 20;
constexpr const char* kKittyDeleteAll = "\x1b_Ga=d,d=A\x1b\\";

ChafaTermInfo* detected_info() {
    gchar** envp = g_get_environ();
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), envp);
    g_strfreev(envp);
    return info;
}

}  // namespace

PixelMode choose_pixel_mode(std::string_view value) {
    if (value == "kitty") return PixelMode::Kitty;
    if (value == "sixels") return PixelMode::Sixels;
    if (value == "symbols") return PixelMode::Symbols;
    ChafaTermInfo* info = detected_info();
    PixelMode mode = chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) ? PixelMode::Kitty
                     : chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)                ? PixelMode::Sixels
                                                                                                  : PixelMode::Symbols;
    chafa_term_info_unref(info);
    return mode;
}

GraphicsView::GraphicsView(PixelMode mode, ColourDepth depth, bool console_glyphs)
    : mode_(mode), depth_(depth), console_glyphs_(console_glyphs) {}

GraphicsView::~GraphicsView() { release(); }

// Held only while graphics mode is on: a program that never draws never loads it.
void* GraphicsView::term_info() {
    if (!term_info_) {
        // What the terminal is known to take, and the rest from libchafa's general forms, so a
        // form chosen by the setting can be written even for a terminal libchafa does not know.
        ChafaTermInfo* info = detected_info();
        ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
        chafa_term_info_supplement(info, fallback);
        chafa_term_info_unref(fallback);
        term_info_ = info;
    }
    return term_info_;
}

void GraphicsView::release() {
    if (term_info_) chafa_term_info_unref(static_cast<ChafaTermInfo*>(term_info_));
    term_info_ = nullptr;
    rgba_ = std::string();
    rows_shown_ = {};
}

std::string GraphicsView::leave() const { return on_ && mode_ == PixelMode::Kitty ? kKittyDeleteAll : ""; }

void GraphicsView::set_mode(PixelMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    shown_ = false;
    rows_shown_.clear();
}

void GraphicsView::set_cell_size(int width, int height) {
    if (width == cell_w_ && height == cell_h_) return;
    cell_w_ = width;
    cell_h_ = height;
    shown_ = false;
}

GraphicsView::Show GraphicsView::update(std::string& out, int64_t now_ms) {
    if (!gfx_active()) {
        if (!on_) return Show::Text;
        on_ = false;
        shown_ = false;
        release();
        if (mode_ == PixelMode::Kitty) out += kKittyDeleteAll;
        out += "\x1b[0m\x1b[H\x1b[2J";
        return Show::TextAgain;
    }
    if (!on_) {
        on_ = true;
        shown_ = false;
    }
    if (!shown_) out += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";  // a clean terminal, no cursor, for the picture
    if (shown_ && generation_ == gfx_generation()) return Show::Graphics;
    if (shown_ && now_ms - sent_at_ < interval_) return Show::Graphics;
    size_t before = out.size();
    render(out);
    generation_ = gfx_generation();
    shown_ = true;
    sent_at_ = now_ms;
    interval_ = mode_ == PixelMode::Symbols
                    ? kSymbolIntervalMs
                    : std::max<int64_t>(kImageIntervalMs, int64_t(out.size() - before) * 1000 / kImageBytesPerSecond);
    return Show::Graphics;
}

// Row by row at explicit positions (the terminal's line feeds may not return the carriage),
// only the rows that differ from the picture on the terminal. A row is sent alone only when
// the one before it ended with its colours reset, so that it owes nothing to that row.
void GraphicsView::put_rows(std::string_view picture, int rows, std::string& out) {
    constexpr std::string_view kReset = "\x1b[0m";
    if (!shown_) rows_shown_.clear();
    rows_shown_.resize(size_t(rows));
    bool alone = true;
    size_t at = 0;
    for (int row = 0; row < rows && at <= picture.size(); ++row) {
        size_t nl = picture.find('\n', at);
        if (nl == std::string_view::npos) nl = picture.size();
        std::string_view line = picture.substr(at, nl - at);
        at = nl + 1;
        if (!alone || line != rows_shown_[size_t(row)]) {
            out += "\x1b[" + std::to_string(row + 1) + ";1H";
            out.append(line);
            rows_shown_[size_t(row)] = line;
        }
        alone = line.size() >= kReset.size() && line.substr(line.size() - kReset.size()) == kReset;
    }
}

// The framebuffer in the palette's colours, as libchafa takes pixels.
void GraphicsView::fill_rgba() {
    const uint8_t* fb = gfx_framebuffer();
    rgba_.resize(size_t(kGfxWidth) * kGfxHeight * 4);
    for (size_t i = 0; i < size_t(kGfxWidth) * kGfxHeight; ++i) {
        uint32_t rgb = gfx_palette_rgb(fb[i]);
        rgba_[4 * i] = char(rgb >> 16);
        rgba_[4 * i + 1] = char(rgb >> 8);
        rgba_[4 * i + 2] = char(rgb);
        rgba_[4 * i + 3] = char(0xFF);
    }
}

// The canvas of the form: 80 columns by `rows`, its pixel size, colours and glyphs.
void* GraphicsView::make_config(int rows) const {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, kScreenCols, rows);
    if (mode_ == PixelMode::Kitty)  // the terminal scales the image to the cells: send it 1:1
        chafa_canvas_config_set_cell_geometry(config, kGfxWidth / kScreenCols, kGfxHeight / rows);
    else  // sixels are drawn pixel for pixel; symbols only need the cells' shape
        chafa_canvas_config_set_cell_geometry(config, cell_w_ > 0 ? cell_w_ : kDefaultCellW, cell_h_ > 0 ? cell_h_ : kDefaultCellH);
    if (mode_ != PixelMode::Symbols) {
        chafa_canvas_config_set_pixel_mode(config, mode_ == PixelMode::Kitty ? CHAFA_PIXEL_MODE_KITTY : CHAFA_PIXEL_MODE_SIXELS);
        chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
        return config;
    }
    chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
    // colours as the text screen has them: 24-bit, the 240 of the 256 that terminals do not
    // theme, or the 16 ANSI colours
    chafa_canvas_config_set_canvas_mode(config, depth_ == ColourDepth::True         ? CHAFA_CANVAS_MODE_TRUECOLOR
                                                : depth_ == ColourDepth::Indexed256 ? CHAFA_CANVAS_MODE_INDEXED_240
                                                                                    : CHAFA_CANVAS_MODE_INDEXED_16);
    ChafaSymbolMap* symbols = chafa_symbol_map_new();
    chafa_symbol_map_add_by_tags(symbols, console_glyphs_ ? ChafaSymbolTags(CHAFA_SYMBOL_TAG_SPACE | CHAFA_SYMBOL_TAG_SOLID | CHAFA_SYMBOL_TAG_HALF)
                                                          : ChafaSymbolTags(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
    chafa_canvas_config_set_symbol_map(config, symbols);  // the config keeps a copy
    chafa_symbol_map_unref(symbols);
    return config;
}

void GraphicsView::render(std::string& out) {
    fill_rgba();
    // a pixel picture as tall as the terminal would scroll it by a line
    int rows = mode_ != PixelMode::Symbols && screen_rows_ <= kScreenRows ? kScreenRows - 1 : kScreenRows;
    auto* config = static_cast<ChafaCanvasConfig*>(make_config(rows));
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, reinterpret_cast<const guint8*>(rgba_.data()),
                                 kGfxWidth, kGfxHeight, kGfxWidth * 4);
    GString* text = chafa_canvas_print(canvas, static_cast<ChafaTermInfo*>(term_info()));
    std::string_view picture(text->str, text->len);
    if (mode_ == PixelMode::Symbols) {
        size_t before = out.size();
        put_rows(picture, rows, out);
        if (out.size() > before) out += "\x1b[0m";
    } else {
        if (mode_ == PixelMode::Kitty) out += kKittyDeleteAll;  // the last frame's image goes
        out += "\x1b[H";
        out.append(picture);
        out += "\x1b[0m";
    }
    g_string_free(text, TRUE);
    chafa_canvas_unref(canvas);
    chafa_canvas_config_unref(config);
}

}  // namespace pc::backend::term

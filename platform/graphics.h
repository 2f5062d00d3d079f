// Graphics: the VGA graphics mode of the virtual PC, 640x480 pixels in 16 colours, with the
// drawing operations a chart screen needs: detection and start, colours, the standard 8x8 fill
// patterns, filled polygons, lines, text in the 8x8 CP866 font, saving and putting back
// rectangles of the screen, the vertical retrace, and the return to the text screen.
//
// The framebuffer is the truth, as video memory is in text mode: drawing changes the
// framebuffer, and the front end shows it at the next pump (keyboard poll, key wait, delay,
// retrace wait) while graphics mode is on. Text video memory keeps its cells meanwhile, and
// once graphics mode is closed the front end shows the text screen again as video memory
// holds it.
//
// Drawing while graphics mode is off does nothing.
// Coordinates: x 0..639 from the left, y 0..479 from the top; pixels outside the screen are
// not drawn. Colours are the 16 colour numbers of the PC palette (0 black .. 15 white).
// Detection: the adapter of the machine is VGA unless the setting PC_GRAPHICS=none says the
// machine has no graphics; then starting fails with gfx_no_adapter and the screen stays text.
// No driver files are looked for or loaded: the machine's own detection decides.
// A text mode set (video_set_mode) leaves graphics mode, as on the PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

constexpr int kGfxWidth = 640;
constexpr int kGfxHeight = 480;
constexpr int kGfxColours = 16;

// Result codes of starting graphics mode (gfx_result).
enum GfxResult : int {
    gfx_ok = 0,
    gfx_not_started = -1,  // no start attempted yet
    gfx_no_adapter = -2,   // the machine has no graphics adapter
};

// Fill patterns by number: 8x8 bit patterns, set bits in the fill colour, clear bits in the
// background colour (0), aligned to the screen (pixel x, y takes bit 7 - x % 8 of row y % 8).
enum GfxFill : int {
    gfx_fill_empty = 0,        // all background
    gfx_fill_solid = 1,        // all fill colour
    gfx_fill_lines = 2,        // horizontal bands
    gfx_fill_light_slash = 3,  // thin lines rising to the right
    gfx_fill_slash = 4,        // thick lines rising to the right
    gfx_fill_backslash = 5,    // thick lines falling to the right
    gfx_fill_light_backslash = 6,
    gfx_fill_hatch = 7,        // a square grid
    gfx_fill_cross_hatch = 8,  // a diagonal grid
    gfx_fill_interleave = 9,   // interleaved pairs of pixels
    gfx_fill_wide_dot = 10,    // sparse dots
    gfx_fill_close_dot = 11,   // dense dots
};
constexpr int kGfxFillCount = 12;
// The 8 rows of a fill pattern (a number outside 0..11 gives the solid one).
const uint8_t* gfx_fill_pattern(int pattern);

// Detects the adapter and starts 640x480x16: the framebuffer cleared to colour 0, drawing
// colour and fill colour 15, fill pattern solid. Returns the result code (also gfx_result()).
// Started again while on, it starts afresh.
int gfx_start();
// Result of the last start: gfx_ok, gfx_no_adapter, or gfx_not_started before any start.
int gfx_result();
// True while graphics mode is on.
bool gfx_active();
// Back to the text screen (nothing happens when graphics mode is off).
void gfx_close();

int gfx_max_x();       // 639
int gfx_max_y();       // 479
int gfx_max_colour();  // 15

// The drawing colour of lines, outlines and text (taken modulo 16).
void gfx_set_colour(int colour);
int gfx_colour();
// The fill pattern (0..11; others give solid) and its colour (modulo 16) for polygons.
void gfx_set_fill(int pattern, int colour);

// One pixel; reading gives 0 outside the screen.
void gfx_put_pixel(int x, int y, int colour);
int gfx_pixel(int x, int y);
// A line of one pixel width in the drawing colour, both end points included.
void gfx_line(int x0, int y0, int x1, int y1);

struct GfxPoint {
    int x, y;
};
// A filled polygon (closed: the last point joins the first): its inside in the fill pattern
// and colour, then its outline in the drawing colour. Fewer than 2 points draw nothing.
void gfx_fill_polygon(std::span<const GfxPoint> points);

// CP866 text in the 8x8 font, the first character's top left corner at (x, y), 8 pixels a
// character; only the glyphs' set pixels are drawn, in the drawing colour.
void gfx_text(int x, int y, std::string_view cp866);
constexpr int gfx_text_width(std::string_view cp866) { return 8 * static_cast<int>(cp866.size()); }

// Images: a saved rectangle is a 4-byte header (width and height, 16-bit little-endian each)
// and then its rows top to bottom, two pixels a byte (the left one in the high four bits), a
// row padded to whole bytes. Corners may be given in either order; the rectangle is clipped to
// the screen. gfx_image_size is the bytes gfx_save_image writes for that rectangle (0 when it
// lies wholly off the screen).
size_t gfx_image_size(int left, int top, int right, int bottom);
// Saves the rectangle into `out` (at least gfx_image_size bytes); returns the bytes written,
// 0 when `out` is too small or the rectangle lies off the screen.
size_t gfx_save_image(int left, int top, int right, int bottom, std::span<uint8_t> out);
std::vector<uint8_t> gfx_save_image(int left, int top, int right, int bottom);

// How gfx_put_image combines an image with the screen.
enum class GfxPut { Copy, Xor, Or, And, Not };
// Puts a saved image with its top left corner at (x, y), clipped to the screen. Returns 0, or
// -1 (nothing drawn) when `image` is not a whole image.
int gfx_put_image(int x, int y, std::span<const uint8_t> image, GfxPut how = GfxPut::Copy);

// Waits for the start of the next vertical retrace: the display shows 60 frames a second and
// the call returns at the next frame boundary of the machine's clock, after the pump has shown
// the framebuffer. Drawing done right after it is shown whole at the next frame.
void gfx_wait_retrace();

// For front ends: the framebuffer (row-major, one colour number 0..15 per pixel), a number that
// changes with every change of it or of the mode, and the 16 colours as 0xRRGGBB.
// The framebuffer as a PNG file (4-bit indexed colour in the 16 colours of the palette),
// written whole or not at all (through a temporary file beside it). Returns 0, or -1 with the
// reason in `error`.
int gfx_write_png(const std::string& path, std::string* error = nullptr);

const uint8_t* gfx_framebuffer();
uint64_t gfx_generation();
uint32_t gfx_palette_rgb(int colour);

}  // namespace pc

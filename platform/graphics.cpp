// The graphics mode of the virtual PC: the 640x480x16 framebuffer and its drawing operations.
#include "platform/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/frontend.h"
#include "platform/clock.h"
#include "platform/font.h"
#include "platform/machine.h"

namespace pc {
namespace {

constexpr int kFramesPerSecond = 60;

// The standard fill patterns, by number.
constexpr uint8_t kPatterns[kGfxFillCount][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // empty
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // solid
    {0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00},  // lines
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // light slash
    {0xE0, 0xC1, 0x83, 0x07, 0x0E, 0x1C, 0x38, 0x70},  // slash
    {0xF0, 0x78, 0x3C, 0x1E, 0x0F, 0x87, 0xC3, 0xE1},  // backslash
    {0xA5, 0xD2, 0x69, 0xB4, 0x5A, 0x2D, 0x96, 0x4B},  // light backslash
    {0xFF, 0x88, 0x88, 0x88, 0xFF, 0x88, 0x88, 0x88},  // hatch
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // cross hatch
    {0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33, 0xCC, 0x33},  // interleave
    {0x80, 0x00, 0x08, 0x00, 0x80, 0x00, 0x08, 0x00},  // wide dot
    {0x88, 0x00, 0x22, 0x00, 0x88, 0x00, 0x22, 0x00},  // close dot
};

// The VGA's default 16 colours, as the text palette.
constexpr uint32_t kPalette[kGfxColours] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// The one state behind all the drawing calls. Starting resets the colours, pattern and pixels, but
// closing only clears active, so the last picture stays readable until the next start or reset.
struct Gfx {
    bool active = false;
    int result = gfx_not_started;
    int colour = 15;
    int pattern = gfx_fill_solid;
    int fill_colour = 15;
    // Only ever counted up, even by a start or reset, so a front end that remembers the last value
    // can tell that something changed.
    uint64_t generation = 0;
    // One byte a pixel, held to 0..15 by the callers' masking. Saving images packs two pixels into
    // a byte and relies on the high four bits being clear.
    uint8_t pixels[kGfxWidth * kGfxHeight] = {};
};

Gfx& g() {
    static Gfx s;
    return s;
}

bool on_screen(long x, long y) { return x >= 0 && x < kGfxWidth && y >= 0 && y < kGfxHeight; }

// Drops pixels off the screen but neither masks the colour, checks the mode nor counts the change.
// The public calls do that, counting once per operation rather than per pixel.
void plot(long x, long y, int colour) {
    if (on_screen(x, y)) g().pixels[y * kGfxWidth + x] = static_cast<uint8_t>(colour);
}

void changed() { ++g().generation; }

// A horizontal run of the polygon's inside, x0..x1 included, in the fill pattern.
void fill_span(int y, long x0, long x1) {
    // Only x is cut here; y must already be a screen row, which gfx_fill_polygon ensures by
    // clamping its range.
    x0 = std::max(x0, 0L);
    x1 = std::min(x1, long(kGfxWidth - 1));
    const uint8_t row = gfx_fill_pattern(g().pattern)[y & 7];
    uint8_t* p = g().pixels + y * kGfxWidth;
    // Clear bits write colour 0, so a pattern covers what was beneath. For the hatch row 0x88 at x
    // = 12, x & 7 is 4, the shift is 3 and the bit is set: fill colour.
    for (long x = x0; x <= x1; ++x) p[x] = static_cast<uint8_t>((row >> (7 - (x & 7))) & 1 ? g().fill_colour : 0);
}

// Liang-Barsky: cuts the segment to the screen widened by one pixel, so that a line running
// far off the screen costs no more than one across it. False when nothing of it is near.
bool clip(double& x0, double& y0, double& x1, double& y1) {
    double t0 = 0, t1 = 1, dx = x1 - x0, dy = y1 - y0;
    // The point at t lies inside border i while t * p[i] <= q[i]. A negative p means the segment
    // enters there and raises t0; a positive one means it leaves and lowers t1. From (-50,-50) to
    // (-10,-10) the left border gives t = 49/40, past t1 = 1, so nothing is left.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + 1, kGfxWidth - x0, y0 + 1, kGfxHeight - y0};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this border, so there is no crossing to divide for: the segment is wholly on
        // one side. A single point takes this branch all four times and is kept if it is near the
        // screen.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        double t = q[i] / p[i];
        if (p[i] < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    // Both new ends are measured from the old start, so x0 and y0 may be overwritten only after x1
    // and y1 are done.
    double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    return true;
}

}  // namespace

const uint8_t* gfx_fill_pattern(int pattern) {
    return kPatterns[pattern >= 0 && pattern < kGfxFillCount ? pattern : gfx_fill_solid];
}

int gfx_start() {
    Gfx& s = g();
    if (setting("PC_GRAPHICS") == "none") {
        s.result = gfx_no_adapter;
        return s.result;
    }
    std::memset(s.pixels, 0, sizeof s.pixels);
    s.colour = s.fill_colour = gfx_max_colour();
    s.pattern = gfx_fill_solid;
    s.active = true;
    s.result = gfx_ok;
    changed();
    return s.result;
}

int gfx_result() { return g().result; }
bool gfx_active() { return g().active; }

void gfx_close() {
    if (!g().active) return;
    // The mode must be off before the machine is serviced below, or the front end would still find
    // graphics mode on.
    g().active = false;
    changed();
    backend::machine_service();  // the text screen comes back now
}

int gfx_max_x() { return kGfxWidth - 1; }
int gfx_max_y() { return kGfxHeight - 1; }
int gfx_max_colour() { return kGfxColours - 1; }

void gfx_set_colour(int colour) { g().colour = colour & 15; }
int gfx_colour() { return g().colour; }

void gfx_set_fill(int pattern, int colour) {
    g().pattern = pattern >= 0 && pattern < kGfxFillCount ? pattern : gfx_fill_solid;
    g().fill_colour = colour & 15;
}

void gfx_put_pixel(int x, int y, int colour) {
    if (!g().active) return;
    plot(x, y, colour & 15);
    changed();
}

int gfx_pixel(int x, int y) { return on_screen(x, y) ? g().pixels[y * kGfxWidth + x] : 0; }

void gfx_line(int x0, int y0, int x1, int y1) {
    if (!g().active) return;
    double a = x0, b = y0, c = x1, d = y1;
    if (!clip(a, b, c, d)) return;
    long xa = std::lround(a), ya = std::lround(b), xb = std::lround(c), yb = std::lround(d);
    // drawn downwards, so a line is the same pixels either way and mirror images mirror
    if (yb < ya || (yb == ya && xb < xa)) {
        std::swap(xa, xb);
        std::swap(ya, yb);
    }
    // Bresenham with dy negative, so one error term serves every slope. From (0,0) to (3,1), err
    // starts at 2 and the pixels are (0,0), (1,0), (2,1), (3,1).
    long dx = std::labs(xb - xa), dy = -std::labs(yb - ya);
    // For a level or upright line one of the steps comes out as -1, but the error tests never let
    // that axis move.
    long sx = xa < xb ? 1 : -1, sy = ya < yb ? 1 : -1, err = dx + dy;
    for (;;) {
        plot(xa, ya, g().colour);
        // Tested after plotting, so the last point is drawn and a line of no length gives one
        // pixel.
        if (xa == xb && ya == yb) break;
        // Both tests below need the error from before either step; passing both moves diagonally.
        long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            xa += sx;
        }
        if (e2 <= dx) {
            err += dx;
            ya += sy;
        }
    }
    changed();
}

// Scan lines through pixel rows: an edge counts on the rows from its upper end up to (not
// including) its lower end, so shared corners are counted once; each pair of crossings
// bounds a run of the inside. The outline then draws the boundary pixels themselves.
void gfx_fill_polygon(std::span<const GfxPoint> pts) {
    const size_t n = pts.size();
    if (n < 2 || !g().active) return;
    long top = pts[0].y, bottom = pts[0].y;
    for (const GfxPoint& p : pts) {
        top = std::min<long>(top, p.y);
        bottom = std::max<long>(bottom, p.y);
    }
    // Keeps the loop within the screen's rows however tall the polygon is. One wholly above or
    // below leaves top > bottom and fills nothing.
    top = std::max(top, 0L);
    bottom = std::min(bottom, long(kGfxHeight - 1));
    std::vector<double> xs;
    for (long y = top; y <= bottom; ++y) {
        xs.clear();
        for (size_t i = 0; i < n; ++i) {
            const GfxPoint& a = pts[i];
            const GfxPoint& b = pts[(i + 1) % n];
            if (a.y == b.y) continue;
            long lo = std::min(a.y, b.y), hi = std::max(a.y, b.y);
            if (y < lo || y >= hi) continue;
            // The x differences are taken in double because two far apart int coordinates could
            // overflow.
            xs.push_back(a.x + double(y - a.y) * (double(b.x) - a.x) / (double(b.y) - a.y));
        }
        std::sort(xs.begin(), xs.end());
        // A closed outline crosses each row an even number of times. Crossings at 100, 120, 180
        // and 200 fill 100..120 and 180..200 and leave the gap alone.
        for (size_t k = 0; k + 1 < xs.size(); k += 2) {
            // Rounded inwards to whole pixels; a run lying between two pixels ends with l > r and
            // is skipped.
            double l = std::ceil(xs[k]), r = std::floor(xs[k + 1]);
            if (l > kGfxWidth || r < 0 || l > r) continue;
            fill_span(int(y), long(l), long(r));
        }
    }
    for (size_t i = 0; i < n; ++i) gfx_line(pts[i].x, pts[i].y, pts[(i + 1) % n].x, pts[(i + 1) % n].y);
    // Needed besides the count in gfx_line: when the polygon surrounds the screen, every edge is
    // clipped away uncounted though the inside was filled.
    changed();
}

void gfx_text(int x, int y, std::string_view cp866) {
    if (!g().active) return;
    long left = x;
    for (unsigned char ch : cp866) {
        if (left >= kGfxWidth) break;
        // A character wholly off the left is skipped but still advances; from -7 on, its last
        // column can show.
        if (left > -kFontWidth) {
            const uint8_t* glyph = font_glyph8x8(ch);
            for (int r = 0; r < kFont8Height; ++r)
                for (int c = 0; c < kFontWidth; ++c)
                    if (font_pixel(glyph, c, r)) plot(left + c, long(y) + r, g().colour);
        }
        left += kFontWidth;
    }
    changed();
}

namespace {
struct Rect {
    int left, top, width, height;
};

// Orders the corners, clips them, and turns inclusive corners into a size: (22,26) and (10,20)
// give 13 x 7. False when nothing is on the screen.
bool screen_rect(int l, int t, int r, int b, Rect& out) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    l = std::max(l, 0);
    t = std::max(t, 0);
    r = std::min(r, kGfxWidth - 1);
    b = std::min(b, kGfxHeight - 1);
    if (l > r || t > b) return false;
    out = {l, t, r - l + 1, b - t + 1};
    return true;
}

constexpr size_t kImageHeader = 4;
// An odd width takes a half-used last byte: 13 x 7 is 4 + 7 * 7 = 53 bytes.
size_t image_bytes(size_t w, size_t h) { return kImageHeader + h * ((w + 1) / 2); }
}  // namespace

size_t gfx_image_size(int left, int top, int right, int bottom) {
    Rect r;
    return screen_rect(left, top, right, bottom, r) ? image_bytes(r.width, r.height) : 0;
}

size_t gfx_save_image(int left, int top, int right, int bottom, std::span<uint8_t> out) {
    Rect r;
    if (!screen_rect(left, top, right, bottom, r)) return 0;
    size_t need = image_bytes(r.width, r.height);
    if (out.size() < need) return 0;
    // The size stored is the clipped one: columns -5..4 are saved as 5 wide, starting at screen
    // column 0.
    out[0] = uint8_t(r.width);
    out[1] = uint8_t(r.width >> 8);
    out[2] = uint8_t(r.height);
    out[3] = uint8_t(r.height >> 8);
    uint8_t* p = out.data() + kImageHeader;
    // The pixels are OR-ed in below, so the bytes must start at zero; this also clears the padding
    // of odd rows.
    std::memset(p, 0, need - kImageHeader);
    const size_t stride = (r.width + 1) / 2;
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x) {
            uint8_t c = g().pixels[(r.top + y) * kGfxWidth + r.left + x];
            p[y * stride + x / 2] |= static_cast<uint8_t>(x % 2 ? c : c << 4);
        }
    return need;
}

std::vector<uint8_t> gfx_save_image(int left, int top, int right, int bottom) {
    std::vector<uint8_t> out(gfx_image_size(left, top, right, bottom));
    gfx_save_image(left, top, right, bottom, out);
    return out;
}

int gfx_put_image(int x, int y, std::span<const uint8_t> image, GfxPut how) {
    if (image.size() < kImageHeader) return -1;
    const size_t w = image[0] | image[1] << 8, h = image[2] | image[3] << 8;
    // The header is checked against the buffer before any pixel is read; extra bytes at the end
    // are accepted. This comes before the mode check, so a broken image gives -1 even in text
    // mode.
    if (w == 0 || h == 0 || image.size() < image_bytes(w, h)) return -1;
    if (!g().active) return 0;
    const uint8_t* p = image.data() + kImageHeader;
    const size_t stride = (w + 1) / 2;
    for (size_t row = 0; row < h; ++row) {
        long sy = long(y) + long(row);
        if (sy < 0 || sy >= kGfxHeight) continue;
        for (size_t col = 0; col < w; ++col) {
            long sx = long(x) + long(col);
            if (sx < 0 || sx >= kGfxWidth) continue;
            // Indexed by the image's own row and column, so clipping does not shift it. Put at
            // (-3,-2), screen pixel (0,0) comes from row 2, column 3.
            uint8_t byte = p[row * stride + col / 2];
            uint8_t src = col % 2 ? byte & 15 : byte >> 4;
            uint8_t& dst = g().pixels[sy * kGfxWidth + sx];
            switch (how) {
                case GfxPut::Copy: dst = src; break;
                case GfxPut::Xor: dst ^= src; break;
                case GfxPut::Or: dst |= src; break;
                case GfxPut::And: dst &= src; break;
                // Ignores what was on the screen. The mask keeps the result a colour number: 5
                // becomes 10.
                case GfxPut::Not: dst = ~src & 15; break;
            }
        }
    }
    changed();
    return 0;
}

void gfx_wait_retrace() {
    uint64_t now = clock_ms();
    uint64_t frame = now * kFramesPerSecond / 1000 + 1;
    // Rounded up to a whole millisecond. At 17 ms the next frame is 2, at 34, a wait of 17.
    // Rounded down to 33, that time would still count as frame 1, and the next call would wait 0
    // ms.
    uint64_t at = (frame * 1000 + kFramesPerSecond - 1) / kFramesPerSecond;
    clock_delay_ms(static_cast<int>(at - now));
}

const uint8_t* gfx_framebuffer() { return g().pixels; }
uint64_t gfx_generation() { return g().generation; }
uint32_t gfx_palette_rgb(int colour) { return kPalette[colour & 15]; }

namespace backend {
// Back to the state before any start, without servicing the machine as gfx_close does. Colours and
// pattern may stay, since gfx_start sets them.
void graphics_reset() {
    Gfx& s = g();
    s.active = false;
    s.result = gfx_not_started;
    std::memset(s.pixels, 0, sizeof s.pixels);
    ++s.generation;
}
}  // namespace backend

}  // namespace pc

// The framebuffer written as a PNG file (libpng), for dumps of the graphics screen.
#include <png.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "platform/graphics.h"

namespace pc {
namespace {

// Owns the open file and both libpng structures, so each way out of encode, a longjmp included,
// frees them in the destructor. Whoever closes `f` earlier must null it, or it would be closed
// twice.
struct PngFile {
    FILE* f = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngFile() {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        if (f) std::fclose(f);
    }
};

// libpng reports errors by longjmp; the caller holds nothing that needs a destructor between
// setjmp and the jump except what PngFile frees afterwards.
bool encode(PngFile& out, const uint8_t* pixels, std::string& error) {
    out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!out.png) return error = "out of memory", false;
    out.info = png_create_info_struct(out.png);
    if (!out.info) return error = "out of memory", false;
    uint8_t row[kGfxWidth / 2];
    // Errors in the libpng calls below land here a second time with a nonzero value, so this must
    // come before them.
    if (setjmp(png_jmpbuf(out.png))) return error = "the PNG could not be written", false;
    png_init_io(out.png, out.f);
    png_set_IHDR(out.png, out.info, kGfxWidth, kGfxHeight, 4, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color palette[kGfxColours];
    for (int c = 0; c < kGfxColours; ++c) {
        uint32_t rgb = gfx_palette_rgb(c);
        // The colour is packed as 0xRRGGBB: 0xAA5500 gives 170, 85, 0.
        palette[c] = {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)};
    }
    png_set_PLTE(out.png, out.info, palette, kGfxColours);
    png_write_info(out.png, out.info);
    for (int y = 0; y < kGfxHeight; ++y) {
        const uint8_t* p = pixels + y * kGfxWidth;
        // Two pixels share a byte, the left one in the high half: 1 then 15 gives 0x1F. Values
        // above 15 would spill into the neighbour.
        for (int x = 0; x < kGfxWidth; x += 2) row[x / 2] = uint8_t(p[x] << 4 | p[x + 1]);
        png_write_row(out.png, row);
    }
    png_write_end(out.png, nullptr);
    return true;
}

}  // namespace

// Returns 0, or -1 with the path and reason in `error`, which may be null and is left alone on
// success.
int gfx_write_png(const std::string& path, std::string* error) {
    std::string why;
    // Written beside the target and renamed at the end, so a failed dump leaves an earlier file at
    // `path` intact.
    std::string tmp = path + ".part";
    bool ok;
    {
        PngFile out;
        out.f = std::fopen(tmp.c_str(), "wb");
        if (!out.f) {
            why = std::strerror(errno);
            ok = false;
        } else {
            ok = encode(out, gfx_framebuffer(), why);
            if (ok && std::fflush(out.f) != 0) ok = false, why = std::strerror(errno);
        }
        if (ok && out.f) {
            // Closed by hand because buffered data can still fail to reach the disk here, and the
            // destructor could not report that.
            ok = std::fclose(out.f) == 0;
            out.f = nullptr;
            if (!ok) why = std::strerror(errno);
        }
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false, why = std::strerror(errno);
    if (!ok) {
        ::unlink(tmp.c_str());
        if (error) *error = path + ": " + why;
        return -1;
    }
    return 0;
}

}  // namespace pc

// Graphics mode: the time to draw a chart screen into the framebuffer, to save and put back a
// panel's background, and what the terminal front end spends on one picture in each form
// (milliseconds and bytes sent). A plain command-line measurement:
//   graphics_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend/terminal_graphics.h"
#include "platform/graphics.h"
#include "platform/machine.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void panel(int l, int t, int r, int b, int outline, int pattern, int fill) {
    pc::gfx_set_colour(outline);
    pc::gfx_set_fill(pattern, fill);
    const pc::GfxPoint pts[] = {{l, t}, {r, t}, {r, b}, {l, b}};
    pc::gfx_fill_polygon(pts);
}

// The frame panels, 50 bars of pattern 9 and a caption: about what a chart screen draws.
void chart(int round) {
    panel(0, 0, 639, 20, 1, 1, 1);
    panel(0, 439, 639, 479, 1, 1, 1);
    panel(10, 21, 624, 438, 0, 1, 0);
    for (int i = 0; i < 50; ++i) {
        int x = 13 + i * 12, h = 20 + (i * 37 + round) % 380;
        panel(x, 433 - h, x + 10, 433, 1 + i % 10, 9, 1 + i % 10);
    }
    pc::gfx_set_colour(4);
    pc::gfx_text(200, 445, "F( 12345 ) = 678.90");
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    if (rounds < 1) rounds = 1;
    pc::machine_start_headless("");
    if (pc::gfx_start() != pc::gfx_ok) {
        std::fprintf(stderr, "graphics mode could not be started (PC_GRAPHICS=none?)\n");
        return 1;
    }
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) chart(r);
    std::printf("chart screen drawn:            %8.3f ms\n", ms_since(start) / rounds);

    start = Clock::now();
    std::vector<uint8_t> under(pc::gfx_image_size(170, 170, 469, 309));
    for (int r = 0; r < rounds; ++r) {
        pc::gfx_save_image(170, 170, 469, 309, under);
        pc::gfx_put_image(170, 170, under);
    }
    std::printf("300x140 panel saved and put:   %8.3f ms\n", ms_since(start) / rounds);

    using pc::backend::term::ColourDepth;
    using pc::backend::term::GraphicsView;
    using pc::backend::term::PixelMode;
    struct Form {
        const char* name;
        PixelMode mode;
        ColourDepth depth;
    } forms[] = {
        {"symbols, 16 colours", PixelMode::Symbols, ColourDepth::Eight},
        {"symbols, 256 colours", PixelMode::Symbols, ColourDepth::Indexed256},
        {"symbols, 24-bit", PixelMode::Symbols, ColourDepth::True},
        {"sixels (10x20 cells)", PixelMode::Sixels, ColourDepth::True},
        {"kitty (640x480, scaled)", PixelMode::Kitty, ColourDepth::True},
    };
    int pictures = rounds < 20 ? rounds : 20;
    for (const Form& f : forms) {
        GraphicsView view(f.mode, f.depth);
        std::string out;
        size_t bytes = 0;
        start = Clock::now();
        for (int r = 0; r < pictures; ++r) {
            chart(r);  // a changed framebuffer each time
            out.clear();
            view.invalidate();
            view.update(out, 0);
            bytes += out.size();
        }
        double each = ms_since(start) / pictures;
        std::printf("picture, %-22s%8.3f ms  %8zu bytes\n", f.name, each, bytes / pictures);
    }
    pc::gfx_close();
    return 0;
}

// The window front end: the time to draw the whole 720x400 text picture (every cell's glyph,
// the cursor) that the window sends when something on the screen changed. A plain
// command-line measurement:
//   window_bench [rounds]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/backend/window_draw.h"

int main(int argc, char** argv) {
    using namespace pc::backend::window;
    using Clock = std::chrono::steady_clock;
    int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    std::vector<pc::Cell> cells(pc::kScreenRows * pc::kScreenCols);
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = pc::Cell{static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13)};
    TextScreen screen;
    screen.cells = cells.data();
    std::vector<uint32_t> pixels(kTextWidth * kTextHeight);
    uint32_t sum = 0;
    auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        draw_text(screen, static_cast<uint64_t>(r) * 16, pixels.data());
        sum += pixels[static_cast<size_t>(r) % pixels.size()];
    }
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::printf("text picture 720x400: %.3f ms a frame over %d frames (check %u)\n", ms / rounds, rounds, sum);
    return 0;
}

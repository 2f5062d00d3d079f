// Test support: screens taken while a program waits for keys. The headless clock ticks while
// a script's "wait" passes inside a key wait, so a tick handler that copies video memory sees
// the screen exactly as the user would at that moment. Consecutive equal screens are kept once.
#pragma once

#include <string>
#include <vector>

#include <cstdio>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace snapshots {

using Screen = std::vector<pc::Cell>;
inline std::vector<Screen> taken;

inline void take() {
    Screen s(pc::video_memory(), pc::video_memory() + pc::kScreenRows * pc::kScreenCols);
    auto same = [](const Screen& a, const Screen& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i].ch != b[i].ch || a[i].attr != b[i].attr) return false;
        return true;
    };
    if (taken.empty() || !same(taken.back(), s)) taken.push_back(std::move(s));
}

// Starts taking screens at every tick (call after machine_start_headless).
inline void start() {
    taken.clear();
    pc::clock_set_tick_handler(&take);
}

// For death tests: the first screen seen during a key wait goes to stderr (UTF-8 rows), so the
// test can match what the user was shown before the program ended.
inline void echo_once() {
    static bool done = false;
    if (done) return;
    done = true;
    for (int r = 0; r < pc::kScreenRows; ++r) std::fprintf(stderr, "%s\n", pc::screen_row_text(r).c_str());
}
inline void echo_to_stderr() { pc::clock_set_tick_handler(&echo_once); }

inline std::string chars(const Screen& s, int row, int col, int n) {
    std::string out;
    for (int c = col; c < col + n; ++c) out += static_cast<char>(s[row * pc::kScreenCols + c].ch);
    return out;
}
inline int attr(const Screen& s, int row, int col) { return s[row * pc::kScreenCols + col].attr; }

}  // namespace snapshots

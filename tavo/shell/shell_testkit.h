// Test support for the shell: a headless machine with the window library and the shell brought
// up as the start-up does, screens taken while the program waits, and cell access in CP866.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/filter.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/snapshots_for_tests.h"
#include "tavo/screen/window.h"
#include "tavo/shell/kept.h"
#include "tavo/shell/shell.h"
#include "tavo/shell/shell_clock.h"

namespace shelltest {

using snapshots::Screen;

inline void tear_down() {
    clock_stop();
    critical_remove();
    shell_set_idle_step(nullptr);
    win_shutdown();
    engine_shutdown();
    filter_shutdown();
}

// A fresh headless machine running `script`, screens taken at every tick; with `init`, the
// window library and the shell as the start-up leaves them.
inline void start(const std::string& script, bool init = true) {
    tear_down();
    kept_reset_all();
    pc::machine_start_headless(script);
    snapshots::start();
    if (!init) return;
    menu_keys(27, 3, 1, 16);
    win_init(16, 20, 50);
    shell_read_display();
    shell_init();
}

// Runs `f` until the script has no key left; true when it ran out (rather than returning).
template <class F>
bool until_exhausted(F f) {
    try {
        f();
    } catch (const pc::ScriptExhausted&) {
        return true;
    }
    return false;
}

// Runs `f` under the script and says what went wrong with the script: a failed expect's
// message, "the script ran out of keys", or "" when `f` returned by itself.
template <class F>
std::string script_failure(F f) {
    try {
        f();
    } catch (const pc::ExpectFailed& e) {
        return e.message;
    } catch (const pc::ScriptExhausted&) {
        return "the script ran out of keys";
    }
    return "";
}

inline const Screen& last_shot() {
    static Screen empty(pc::kScreenRows * pc::kScreenCols);
    EXPECT_FALSE(snapshots::taken.empty());
    return snapshots::taken.empty() ? empty : snapshots::taken.back();
}

inline Screen now() { return Screen(pc::video_memory(), pc::video_memory() + pc::kScreenRows * pc::kScreenCols); }

inline std::string chars(const Screen& s, int row, int col, int n) { return snapshots::chars(s, row, col, n); }
// The whole screen as it stands, row by row in UTF-8 (for failure messages).
inline std::string screen_text() {
    std::string out;
    Screen s = now();
    for (int r = 0; r < pc::kScreenRows; ++r) out += pc::cp866_to_utf8(chars(s, r, 0, pc::kScreenCols)) + "\n";
    return out;
}
// True when a screen taken since the start showed the text (UTF-8) on one of its rows.
inline bool ever_shown(std::string_view utf8) {
    std::string text = pc::utf8_to_cp866(utf8);
    for (const Screen& s : snapshots::taken)
        for (int r = 0; r < pc::kScreenRows; ++r)
            if (chars(s, r, 0, pc::kScreenCols).find(text) != std::string::npos) return true;
    return false;
}
inline int attr(const Screen& s, int row, int col) { return s[row * pc::kScreenCols + col].attr; }
// True when the n cells from (row, col) all have attribute a.
inline bool attrs(const Screen& s, int row, int col, int n, int a) {
    for (int c = col; c < col + n; ++c)
        if (attr(s, row, c) != a) return false;
    return true;
}

class Fixture : public ::testing::Test {
protected:
    void TearDown() override { tear_down(); }
};

}  // namespace shelltest

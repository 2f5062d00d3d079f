// pckeys: the key and glyph test of the virtual PC. Shows the PC code of each key pressed (F1
// as 3B00) with its script name, the shift flags, and a chart of all 256 CP866 glyphs and of
// the 16 foreground colours on the 16 background colours, so a user can check that a terminal
// gives every key and glyph the programs need. Esc pressed twice in a row ends it.
//
// Screen rows (tests read them): 2 "Key ...", 3 "Shift flags ...", 4 "Recent ...", 5 "Mouse
// ..." (driver coordinates and buttons), 8-23 the charts. Works on the terminal and headless (PC_SCRIPT) alike: it only writes video memory
// and reads the BIOS keyboard.
#include <cstdio>
#include <deque>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/video.h"

namespace {

constexpr uint8_t kTitleAttr = 0x1F, kTextAttr = 0x07, kValueAttr = 0x0E, kOnAttr = 0x70, kOffAttr = 0x08;
constexpr int kChartTop = 8;     // first row of both charts
constexpr int kGlyphLeft = 3;    // glyph chart: column of glyph x0, two columns per glyph
constexpr int kColourLeft = 43;  // colour chart: column of foreground 0, two columns each

void put(int row, int col, std::string_view text, uint8_t attr) {
    for (char ch : text) {
        if (col >= pc::kScreenCols) return;
        pc::video_cell(row, col++) = pc::Cell{static_cast<uint8_t>(ch), attr};
    }
}

void clear_row(int row, uint8_t attr = kTextAttr) {
    for (int c = 0; c < pc::kScreenCols; ++c) pc::video_cell(row, c) = pc::Cell{' ', attr};
}

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

std::string hex2(uint8_t v) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", v);
    return b;
}

const char kHex[] = "0123456789ABCDEF";

void draw_static() {
    for (int r = 0; r < pc::kScreenRows; ++r) clear_row(r);
    clear_row(0, kTitleAttr);
    put(0, 1, "pckeys - PC key codes and CP866 glyphs of this terminal", kTitleAttr);
    put(0, 65, "Esc Esc: quit", kTitleAttr);
    put(2, 1, "Key", kTextAttr);
    put(3, 1, "Shift flags", kTextAttr);
    put(4, 1, "Recent", kTextAttr);
    put(6, 1, "Glyphs: row = high digit, col = low", kTextAttr);
    put(6, 41, "Colours: row = background, digit = fg", kTextAttr);
    for (int i = 0; i < 16; ++i) {
        put(7, kGlyphLeft + 2 * i, std::string(1, kHex[i]), kTextAttr);
        put(7, kColourLeft + 2 * i, std::string(1, kHex[i]), kTextAttr);
        put(kChartTop + i, 1, std::string(1, kHex[i]), kTextAttr);
        put(kChartTop + i, kColourLeft - 2, std::string(1, kHex[i]), kTextAttr);
        for (int j = 0; j < 16; ++j) {
            // glyph chart: column j in foreground colour j (colour 0 as black on grey)
            uint8_t attr = j == 0 ? 0x70 : static_cast<uint8_t>(j);
            pc::video_cell(kChartTop + i, kGlyphLeft + 2 * j) = pc::Cell{static_cast<uint8_t>(i * 16 + j), attr};
            // colour chart: background i, foreground j, as its digit and a full block
            uint8_t colour = static_cast<uint8_t>(i * 16 + j);
            pc::video_cell(kChartTop + i, kColourLeft + 2 * j) = pc::Cell{static_cast<uint8_t>(kHex[j]), colour};
            pc::video_cell(kChartTop + i, kColourLeft + 2 * j + 1) = pc::Cell{0xDB, colour};
        }
    }
    put(24, 1, "Ctrl-C is a key here (2E03). Bright backgrounds: blink is off.", kTextAttr);
}

void show_flags(uint8_t flags) {
    static const char* kNames[] = {"RShift", "LShift", "Ctrl", "Alt", "Scroll", "Num", "Caps", "Ins"};
    clear_row(3);
    put(3, 1, "Shift flags", kTextAttr);
    put(3, 14, hex2(flags), kValueAttr);
    int col = 18;
    for (int bit = 0; bit < 8; ++bit) {
        std::string name = kNames[bit];
        put(3, col, name, (flags >> bit) & 1 ? kOnAttr : kOffAttr);
        col += static_cast<int>(name.size()) + 1;
    }
}

void show_mouse() {
    clear_row(5);
    put(5, 1, "Mouse", kTextAttr);
    if (!pc::mouse_present()) {
        put(5, 14, "none", kOffAttr);
        return;
    }
    pc::MouseState m = pc::mouse_state();
    put(5, 14, "x " + std::to_string(m.x) + "  y " + std::to_string(m.y) + "  buttons " + std::to_string(m.buttons),
        kValueAttr);
}

bool same(const pc::MouseState& a, const pc::MouseState& b) {
    return a.x == b.x && a.y == b.y && a.buttons == b.buttons;
}

void show_key(uint16_t code, int count, const std::deque<uint16_t>& recent) {
    clear_row(2);
    put(2, 1, "Key", kTextAttr);
    put(2, 14, hex4(code), kValueAttr);
    put(2, 20, pc::key::name_of(code), kValueAttr);
    uint8_t ascii = code & 0xFF;
    if (ascii >= 0x20) {
        put(2, 34, "char", kTextAttr);
        pc::video_cell(2, 39) = pc::Cell{ascii, kValueAttr};
    }
    put(2, 60, "Keys: " + std::to_string(count), kTextAttr);
    clear_row(4);
    put(4, 1, "Recent", kTextAttr);
    int col = 14;
    for (uint16_t c : recent) {
        put(4, col, hex4(c), kTextAttr);
        col += 5;
    }
}

}  // namespace

int main() {
    pc::machine_start();
    pc::video_set_blink(false);
    draw_static();
    show_flags(pc::kbd_shift_flags());
    put(2, 14, "press a key", kOffAttr);
    pc::video_set_cursor(2, 13);
    pc::video_hide_cursor();

    std::deque<uint16_t> recent;
    int count = 0;
    uint16_t previous = 0;
    uint8_t flags = pc::kbd_shift_flags();
    pc::MouseState mouse = pc::mouse_state();
    show_mouse();
    for (;;) {
        // on a terminal the flags change while no key comes (held modifiers): poll them;
        // headless, time is the script's, so simply wait for the next key
        if (!pc::machine_virtual_time()) {
            uint16_t waiting;
            if (!pc::kbd_peek(&waiting)) {
                pc::clock_delay_ms(30);
                if (uint8_t now = pc::kbd_shift_flags(); now != flags) show_flags(flags = now);
                if (pc::MouseState now = pc::mouse_state(); !same(now, mouse)) {
                    mouse = now;
                    show_mouse();
                }
                continue;
            }
        }
        uint16_t code = pc::kbd_read();
        show_flags(flags = pc::kbd_shift_flags());
        ++count;
        recent.push_front(code);
        if (recent.size() > 13) recent.pop_back();
        show_key(code, count, recent);
        pc::video_flush();
        if (code == pc::key::Esc && previous == pc::key::Esc) break;
        previous = code;
    }
    pc::machine_exit(0);
}

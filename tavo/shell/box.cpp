// Pop-up box stack, yes/no question, the extended-error box and the box of a wait for another
// program's lock.
#include "tavo/shell/box.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "tavo/engine/lock.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

namespace {

// Draws pop-up boxes and the questions and messages shown in them. Boxes opened by box_open are
// kept in shell.boxes from entry 0 up, each with the window that was current before it, so they
// close in reverse order. The yes/no question draws in the current window and answers from its key
// loop. The extended-error box makes its own window outside the stack, while the lock wait uses a
// stack box that stays up from one call to the next.
constexpr int kBoxClosePauseMs = 300;
constexpr int kButtonPauseMs = 133;
constexpr int kButtonWidth = 5;
constexpr uint8_t kButtonShadowAttr = 0x70;

int window_width() {
    const Window* w = win_record(win_current());
    return w ? w->width : 0;
}

// A button at rest has a half-block shadow right of it and under it; pressed, it sits one
// column to the right without shadow.
void draw_button(int row, int col, std::string_view text, int attr, bool pressed) {
    std::string blanks(kButtonWidth, ' ');
    // The pressed text covers columns col+1 to col+5 and so overwrites the right shadow; the
    // blanks below it wipe the lower one.
    if (pressed) {
        win_write_attr(row, col, " ", 1, kButtonShadowAttr);
        win_write_attr(row, col + 1, text.data(), kButtonWidth, attr);
        win_write_attr(row + 1, col + 1, blanks.c_str(), kButtonWidth, kButtonShadowAttr);
        return;
    }
    win_write_attr(row, col, text.data(), kButtonWidth, attr);
    win_write_attr(row, col + kButtonWidth, "▄"_cp.data(), 1, kButtonShadowAttr);
    std::string upper(kButtonWidth, static_cast<char>("▀"_cp[0]));
    win_write_attr(row + 1, col + 1, upper.c_str(), kButtonWidth, kButtonShadowAttr);
}

}  // namespace

void box_reset() {
    for (auto& b : shell.boxes) b = BoxEntry{};
}

// Counting stops at the first entry with a negative window, so the used entries must stay
// contiguous from 0.
int box_count() {
    int n = 0;
    while (n < kBoxStack && shell.boxes[n].window >= 0) ++n;
    return n;
}

int box_window(int i) { return i >= 0 && i < kBoxStack ? shell.boxes[i].window : -1; }

int box_open(int row, int col, int height, int width, const char* title) {
    int i = box_count();
    if (i >= kBoxStack) return -1;
    int previous = win_current();
    // Each open box shifts the next by one row and column: asked for (2, 3) with two boxes open,
    // the third lands at (4, 5).
    int w = win_define(row + i, col + i, row + i + height, col + i + width);
    if (w < 0) return -1;
    win_border(kFrameDouble.data(), palette(2));
    if (title) win_title(0, -1, title, palette(3));
    win_attribute(palette(2));
    win_alloc_beneath();
    win_activate(w);
    // Recorded last, so a failed win_define leaves the count unchanged.
    shell.boxes[i] = {previous, w};
    return 0;
}

int box_close() {
    int n = box_count();
    if (n == 0) return -1;
    BoxEntry& b = shell.boxes[n - 1];
    pc::clock_delay_ms(kBoxClosePauseMs);
    win_deactivate(b.window);
    win_close(b.window);
    win_select(b.previous);
    // b refers to the stack entry itself, so it is cleared after its two windows have been used.
    b = BoxEntry{};
    return 0;
}

int ask_yes_no(int row, int col, int gap) {
    static constexpr std::string_view kYes = " Да  "_cp;
    static constexpr std::string_view kNo = " Нет "_cp;
    shell_discard_keys();
    // Without a current window the width is 0; the clamp keeps -2 from becoming a huge string
    // length.
    std::string blanks(std::max(0, window_width() - 2), ' ');
    for (int r = row - 1; r <= row + 1; ++r)
        win_write_attr(r, 1, blanks.c_str(), static_cast<int>(blanks.size()), 0x70);
    int selected = 0;
    auto draw = [&](bool pressed) {
        draw_button(row, col, kYes, palette(selected == 0 ? 8 : 9), pressed && selected == 0);
        draw_button(row, col + gap, kNo, palette(selected == 1 ? 8 : 9), pressed && selected == 1);
    };
    draw(false);
    for (;;) {
        shell_wait_for_key();
        // Keys without a character carry their scan code in the high byte: 4B00h is Left, 4D00h is
        // Right.
        int k = key_read();
        if (k == 27) return -1;
        if (k == 13) {
            draw(true);
            pc::clock_delay_ms(kButtonPauseMs);
            draw(false);
            pc::clock_delay_ms(kButtonPauseMs);
            return selected;
        }
        int was = selected;
        if (k == 0x4B00) selected = 0;
        if (k == 0x4D00) selected = 1;
        if (selected != was) draw(false);
    }
}

void show_extended_error() {
    static constexpr const char* kLabels[4] = {" ERROR CODE ", " ERROR CLASS ", " SUGGESTED ACTION ",
                                               " SOURCE of ERROR "};
    pc::DosExtendedError e = pc::dos_extended_error();
    int values[4] = {e.code, e.cls, e.action, e.locus};
    int previous = win_current();
    int w = win_define(7, 24, 14, 55);
    if (w < 0) return;
    win_border(kFrameDouble.data(), 0x75);
    win_title(0, -1, " Extended Error Information ", 0x57);
    win_attribute(0x74);
    win_alloc_beneath();
    win_activate(w);
    for (int i = 0; i < 4; ++i) {
        char hex[16];
        // The low byte is shown in hex, so code 21 reads "15h". Its three characters end at column
        // 7, one blank before the label.
        std::snprintf(hex, sizeof hex, "%02Xh", values[i] & 0xFF);
        win_write_string(1 + i, 5, hex);
        win_write_string(1 + i, 9, kLabels[i]);
    }
    win_cursor(-1, -1);
    key_read();
    win_deactivate(w);
    win_close(w);
    win_select(previous);
}

namespace {
// True while the wait's own box is up. The closing call takes the top box of the stack, so a box
// opened above it must be closed first.
bool g_wait_shown = false;
}  // namespace

// A negative waited_ms ends the wait and removes the box; other calls return true to go on
// waiting. Esc returns false but leaves the box for that ending call.
bool wait_for_lock(std::string_view file, int waited_ms) {
    if (waited_ms < 0) {
        if (g_wait_shown) box_close();
        g_wait_shown = false;
        return false;
    }
    // If no box can be opened the wait goes on without one, and the next call tries again.
    if (!g_wait_shown && box_open(8, 12, 5, 54, " ОЖИДАНИЕ "_cp.data()) == 0) {
        g_wait_shown = true;
        std::string_view busy = "Занято другим пользователем:"_cp, stop = "Esc - прекратить ожидание"_cp;
        // The inner area is 53 columns wide, so 50 characters from column 2 stay inside the frame.
        std::string name(file.substr(0, 50));
        win_write_attr(1, 2, busy.data(), static_cast<int>(busy.size()), palette(2));
        win_write_attr(2, 2, name.data(), static_cast<int>(name.size()), palette(3));
        win_write_attr(3, 2, stop.data(), static_cast<int>(stop.size()), palette(2));
    }
    uint16_t code = 0;
    // Peeking first keeps the call from blocking; keys before an Esc are read and dropped.
    while (pc::kbd_peek(&code)) {
        pc::kbd_read();
        if ((code & 0xFF) == 27) return false;
    }
    pc::machine_pump(0);
    return true;
}

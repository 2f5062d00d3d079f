// The mouse driver (INT 33h): the state the front end reports, the pointer's show/hide count,
// button releases (function 06h) and motion counters (0Bh).
//
// The pointer is shown when the show count is 0: it starts at -1 (hidden), each show raises it
// up to 0 and each hide lowers it, as the driver counts.
#include "platform/mouse.h"

#include <algorithm>

#include "platform/frontend.h"

namespace pc {
namespace {

constexpr int kMaxX = 639, kMaxY = 199;  // 80x25 cells, 8 driver units each

struct Mouse {
    bool present = false;
    MouseState now;
    int show_count = -1;
    int releases[3] = {};
    MouseState last_release[3];
    int mickeys_x = 0, mickeys_y = 0;
    int event_x = -1, event_y = -1;  // where the last reported event was
};

Mouse& mouse() {
    static Mouse m;
    return m;
}

}  // namespace

bool mouse_present() { return mouse().present; }
MouseState mouse_state() { return mouse().now; }

void mouse_show() {
    Mouse& m = mouse();
    if (m.show_count < 0) ++m.show_count;
}

void mouse_hide() { --mouse().show_count; }
bool mouse_visible() { return mouse().show_count == 0; }

void mouse_place(int x, int y) {
    // A terminal cannot move its pointer; the position holds until the next real motion.
    Mouse& m = mouse();
    m.now.x = std::clamp(x, 0, kMaxX);
    m.now.y = std::clamp(y, 0, kMaxY);
}

int mouse_releases(int button, MouseState* last) {
    Mouse& m = mouse();
    if (last) *last = m.now;
    if (button < 0 || button > 2) return 0;
    int n = m.releases[button];
    if (last && n > 0) {
        *last = m.last_release[button];
        last->buttons = m.now.buttons;
    }
    m.releases[button] = 0;
    return n;
}

void mouse_motion(int* dx, int* dy) {
    Mouse& m = mouse();
    *dx = m.mickeys_x;
    *dy = m.mickeys_y;
    m.mickeys_x = m.mickeys_y = 0;
}

namespace backend {

void machine_mouse_available(bool present) { mouse().present = present; }

void machine_mouse_event(int x, int y, uint8_t buttons) {
    Mouse& m = mouse();
    x = std::clamp(x, 0, kMaxX);
    y = std::clamp(y, 0, kMaxY);
    if (m.event_x >= 0) {
        m.mickeys_x += x - m.event_x;        // 8 mickeys per cell across
        m.mickeys_y += 2 * (y - m.event_y);  // 16 per cell down (8 driver units)
    }
    m.event_x = x;
    m.event_y = y;
    for (int b = 0; b < 3; ++b)
        if ((m.now.buttons & (1 << b)) && !(buttons & (1 << b))) {
            ++m.releases[b];
            m.last_release[b] = {x, y, buttons};
        }
    m.now = {x, y, buttons};
}

}  // namespace backend
}  // namespace pc

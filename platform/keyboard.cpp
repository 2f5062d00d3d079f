// The BIOS key buffer and shift flags of the virtual PC.
#include "platform/keyboard.h"

#include "platform/frontend.h"
#include "platform/machine.h"

namespace pc {
namespace {

struct KeyBuffer {
    static constexpr int kSize = 16;  // one slot stays free: 15 keys, as the BIOS holds
    uint16_t codes[kSize] = {};
    int head = 0, tail = 0;
    uint8_t shift = 0;
    int dos_pending = -1;  // scan code owed by DOS 07h after an extended key
    bool empty() const { return head == tail; }
    bool push(uint16_t c) {
        int next = (tail + 1) % kSize;
        if (next == head) return false;
        codes[tail] = c;
        tail = next;
        return true;
    }
    uint16_t pop() {
        uint16_t c = codes[head];
        head = (head + 1) % kSize;
        return c;
    }
};

KeyBuffer& kb() {
    static KeyBuffer b;
    return b;
}

}  // namespace

namespace backend {
bool machine_key_arrived(uint16_t code) { return kb().push(code); }
void machine_set_shift_flags(uint8_t flags) { kb().shift = flags; }
bool machine_key_waiting() { return !kb().empty(); }
void keyboard_reset() { kb() = KeyBuffer{}; }
}  // namespace backend

bool kbd_peek(uint16_t* code) {
    machine_pump(0);
    if (kb().empty()) return false;
    if (code) *code = kb().codes[kb().head];
    return true;
}

uint16_t kbd_read() {
    while (kb().empty()) machine_pump(-1);
    return kb().pop();
}

bool kbd_stuff(uint16_t code) { return kb().push(code); }

void kbd_drain() {
    kb().head = kb().tail = 0;
    kb().dos_pending = -1;
}

int kbd_dos_getch() {
    if (kb().dos_pending >= 0) {
        int s = kb().dos_pending;
        kb().dos_pending = -1;
        return s;
    }
    uint16_t code = kbd_read();
    int ascii = code & 0xFF;
    if (ascii == 0) {
        // extended key: 0 now, the scan code at the next call
        kb().dos_pending = code >> 8;
        return 0;
    }
    return ascii;
}

uint8_t kbd_shift_flags() { return kb().shift; }

}  // namespace pc

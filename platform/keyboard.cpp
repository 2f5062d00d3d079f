// The BIOS key buffer and shift flags of the virtual PC, and the host queue in front of it.
//
// One queue in arrival order holds every waiting key: its first 15 are the BIOS buffer the
// programs see (peek, read, stuff), the rest wait on the host's side until the program reads
// room for them. So a paste, a terminal's burst or a fast script never loses keys to a full
// buffer, while a program that counts or peeks at waiting keys sees the buffer it always saw.
// Each key keeps the shift flags it came with and the number of the burst of input it came in
// (front ends number their bursts: keys typed or pasted together).
#include "platform/keyboard.h"

#include <deque>

#include "platform/frontend.h"
#include "platform/machine.h"

namespace pc {
namespace {

constexpr size_t kBiosKeys = 15;  // the BIOS buffer's 16 slots hold 15 keys

struct WaitingKey {
    uint16_t code;
    uint8_t flags;   // the shift flags when it arrived
    bool held;       // it arrived behind a full BIOS buffer
    uint32_t burst;  // 0: stuffed by the program
};

struct Keyboard {
    std::deque<WaitingKey> keys;
    uint8_t live = 0;   // the flags as the front end reports them
    uint8_t shift = 0;  // the flags byte the program reads
    int dos_pending = -1;       // scan code owed by DOS 07h after an extended key
    uint32_t last_burst = 0;    // the burst of the key read last
    uint32_t dropping = 0;      // a burst whose keys are discarded as they come
    bool bell_owed = false;     // no key of `dropping` was waiting yet: its first one rings
    uint32_t bursts = 0;
};

Keyboard& kb() {
    static Keyboard k;
    return k;
}

void ring() { backend::machine_front_end().bell(); }

}  // namespace

namespace backend {

bool machine_key_arrived(uint16_t code, uint32_t burst) {
    Keyboard& k = kb();
    if (burst != 0 && burst == k.dropping) {
        if (k.bell_owed) ring();
        k.bell_owed = false;
        return true;
    }
    if (k.keys.size() >= kBiosKeys + kKeyQueueMax) {
        ring();  // as the BIOS beeps at a full buffer: this key is lost
        return false;
    }
    k.keys.push_back({code, k.live, k.keys.size() >= kBiosKeys, burst});
    return true;
}

uint32_t machine_new_burst() { return ++kb().bursts; }

size_t machine_keys_queued() { return kb().keys.size() > kBiosKeys ? kb().keys.size() - kBiosKeys : 0; }

void machine_set_shift_flags(uint8_t flags) { kb().live = kb().shift = flags; }
bool machine_key_waiting() { return !kb().keys.empty(); }
void keyboard_reset() { kb() = Keyboard{}; }

}  // namespace backend

bool kbd_peek(uint16_t* code) {
    machine_pump(0);
    if (kb().keys.empty()) return false;
    if (code) *code = kb().keys.front().code;
    return true;
}

uint16_t kbd_read() {
    Keyboard& k = kb();
    while (k.keys.empty()) machine_pump(-1);
    WaitingKey key = k.keys.front();
    k.keys.pop_front();
    // a key that waited behind others is read with the flags it was typed with
    if (key.held) k.shift = key.flags;
    k.last_burst = key.burst;
    return key.code;
}

bool kbd_stuff(uint16_t code) {
    Keyboard& k = kb();
    if (k.keys.size() >= kBiosKeys) return false;
    k.keys.push_back({code, k.live, false, 0});
    return true;
}

void kbd_drain() {
    kb().keys.clear();
    kb().dos_pending = -1;
}

void kbd_discard_burst() {
    Keyboard& k = kb();
    if (k.last_burst == 0) return;
    size_t before = k.keys.size();
    std::erase_if(k.keys, [&](const WaitingKey& w) { return w.burst == k.last_burst; });
    k.dropping = k.last_burst;
    k.bell_owed = k.keys.size() == before;
    if (!k.bell_owed) ring();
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

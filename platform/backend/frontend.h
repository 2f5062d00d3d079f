// The front-end interface inside the virtual PC: what the machine asks of the terminal, the
// headless script runner or the null front end. Only platform/ sees it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace pc::backend {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // Show video memory (cells, cursor, blink mode); send only what changed.
    virtual void present() = 0;
    // Move input into the key buffer (machine_key_arrived) and the mouse state. `wait_ms`: 0
    // polls, > 0 waits up to that long, < 0 waits until a key arrives. Returns at once when a
    // key is already waiting in the buffer.
    virtual void input(int wait_ms) = 0;
    // Virtual time: the machine's clock advances only by advance_time().
    virtual bool virtual_time() const = 0;
    // The terminal is given back (also from signal handlers: async-signal-safe where possible).
    virtual void restore() {}
    // A tone started (hz > 0) or stopped (0).
    virtual void tone(int hz) { (void)hz; }
    // Bytes a printer port sent, when the front end captures printers (headless).
    virtual bool capture_printer(int port, const uint8_t* bytes, int count) {
        (void)port; (void)bytes; (void)count;
        return false;
    }
};

// The running front end (the machine starts one if none runs yet).
FrontEnd& machine_front_end();

// Implemented by the machine (and the mouse module) for the front ends.
bool machine_key_arrived(uint16_t code);  // into the BIOS buffer; false when full
void machine_set_shift_flags(uint8_t flags);
void machine_mouse_event(int x, int y, uint8_t buttons);  // driver coordinates (mouse.cpp)
void machine_mouse_available(bool present);               // the front end reports mice (mouse.cpp)
void advance_time(uint64_t ms);                            // virtual clock
void set_virtual_clock(int y, int mo, int d, int h, int mi, int s);
bool machine_key_waiting();
// Ticks to the tick handler and the screen shown, without taking input.
void machine_service();
void keyboard_reset();
void video_reset();
void clock_reset();
void deliver_ticks();

std::unique_ptr<FrontEnd> make_terminal();
std::unique_ptr<FrontEnd> make_headless(std::string script, bool throw_when_exhausted);
std::unique_ptr<FrontEnd> make_null(bool host_time = false);

}  // namespace pc::backend

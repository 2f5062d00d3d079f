// The front-end interface inside the virtual PC: what the machine asks of the terminal, the
// desktop window, the headless script runner or the null front end. Only platform/ sees it.
// The machine (this folder) holds the headless and null front ends; the terminal, the window
// and the PNG output are the front ends' library (backend/), which joins the machine through
// `front_ends` when a program links it.
#pragma once

#include <signal.h>

#include <cstddef>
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
    // The bell of console output (07h), rung when it is written while console text is held.
    virtual void bell() {}
    // A byte a printer port took (the headless front end keeps a copy).
    virtual void printer_byte(int port, uint8_t byte) {
        (void)port;
        (void)byte;
    }
};

// The running front end (the machine starts one if none runs yet).
FrontEnd& machine_front_end();

// Implemented by the machine (and the mouse module) for the front ends.
// A key from the keyboard: into the BIOS buffer, or while it is full into the host queue
// behind it; false, with the bell, when the host queue already holds kKeyQueueMax keys (the key
// is lost). `burst` is the number of the burst of input it came in (machine_new_burst): keys
// typed or pasted together share one, so a dialog can drop the rest of a paste.
constexpr size_t kKeyQueueMax = 16384;
bool machine_key_arrived(uint16_t code, uint32_t burst);
uint32_t machine_new_burst();
// The keys waiting behind the BIOS buffer. A front end that can hold input back (the terminal
// leaves bytes unread, the window keeps a paste) feeds no more than kKeyQueueMax of them.
size_t machine_keys_queued();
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
void graphics_reset();  // back to text, framebuffer cleared, no start attempted
void deliver_ticks();
// The screen in the dump format (machine.h) into `out` (kDumpMax bytes), without allocating.
constexpr size_t kDumpMax = 25 * (80 * 3 + 1) + 3 + 25 * 161 + 32;
size_t format_dump(char* out);
// Writes PC_DUMP from a signal handler (async-signal-safe); nothing once the machine shut down.
void dump_at_signal();
// The signals that end a program. A front end's handler for them gives back what it holds,
// restores the previous handler, then calls pass_end_signal: a fault repeats when the handler
// returns, a sent signal is sent again, so it ends the program as it would have.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
constexpr int kEndSignalCount = sizeof kEndSignals / sizeof kEndSignals[0];
void pass_end_signal(int sig, const siginfo_t* info);

std::unique_ptr<FrontEnd> make_terminal();
// The desktop window (window.cpp); without a display it says so and ends the program with 2.
std::unique_ptr<FrontEnd> make_window();
std::unique_ptr<FrontEnd> make_headless(std::string script, bool throw_when_exhausted);
std::unique_ptr<FrontEnd> make_null(bool host_time = false);

// What the front ends' library adds to the machine, filled in when it is linked (all null in a
// program of the machine alone, such as tavodb: machine_start then runs without a screen, and
// dumps leave out the picture of the graphics screen).
struct FrontEnds {
    std::unique_ptr<FrontEnd> (*terminal)() = nullptr;
    std::unique_ptr<FrontEnd> (*window)() = nullptr;
    int (*write_png)(const std::string& path, std::string* error) = nullptr;
};
extern FrontEnds front_ends;
// The graphics screen as a PNG file beside a dump, when the PNG output is linked.
void write_dump_picture(const std::string& path);

}  // namespace pc::backend

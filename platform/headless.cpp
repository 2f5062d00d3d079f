// The headless front end: keys from a script, virtual time, the screen as a dump.
//
// Script language (one command a line; blank lines and lines starting with # are skipped):
//   keys NAME NAME ...       press keys in order (names of platform/keys.h: F1, S-F1, C-A, A-X,
//                            Enter, Esc, Up, ..., or a code as 0x3B00)
//   text TEXT                type the rest of the line (UTF-8 here, CP866 codes to the program)
//   hold Alt|Ctrl|LShift|RShift ...   set modifiers in the shift flags
//   release                  clear all held modifiers
//   wait MS                  let MS milliseconds of virtual time pass
//   clock YYYY-MM-DD HH:MM:SS   set the virtual date and time
//   dump FILE                write the screen (machine.h's dump format); in graphics mode
//                            also the framebuffer as the PNG file FILE.png
//   expect ROW COL TEXT      fail (exit 4) unless the screen shows TEXT at ROW, COL (0-based);
//                            TEXT starts after the one blank that follows COL
//   mouse ROW COL BUTTONS    move the mouse to a cell (driver coordinates 8 x COL, 8 x ROW) with
//                            the buttons held (bits: 1 left, 2 right, 4 middle); a script with
//                            a mouse line has a mouse
//   polls N                  empty polls in a row before a poll is given the next scripted key
//                            (default 2; 0 = scripted keys only for key waits)
//
// Each `keys` or `text` line is one burst of input (as a paste is), typed one key at a time: the next scripted key enters the BIOS buffer only when it is
// empty and the program waits for a key, or has polled an empty buffer `polls` times in a row
// (an idle loop). A program that flushes the buffer therefore never eats keys typed "later".
// Script lines after a key run when the program next asks for input with an empty buffer.
// The lines before the first other one that only set state (clock, hold, release, polls) take
// effect before the program starts, so a clock line there is the date and time it starts with.
// A key wait with no keys left ends the run with exit code 3; so does polling for ten minutes
// of virtual time after the script ended. A malformed script ends it with exit code 2.
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/cp866.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/clock.h"
#include "platform/video.h"

namespace pc::backend {
namespace {

constexpr uint64_t kTickMs = 55;
constexpr uint64_t kIdleLimitMs = 10 * 60 * 1000;

struct Line {
    int number;
    std::string verb;
    std::string rest;
};

std::string printer_log[3];
std::string tone_log;
int bells = 0;

[[noreturn]] void script_error(int line, const std::string& what) {
    std::fprintf(stderr, "PC_SCRIPT line %d: %s\n", line, what.c_str());
    machine_exit(2);
}

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

class Headless final : public FrontEnd {
public:
    Headless(std::string script, bool throwing) : throwing_(throwing) {
        for (auto& p : printer_log) p.clear();
        tone_log.clear();
        bells = 0;
        parse(script);
        bool mouse = false;
        for (const Line& l : lines_) mouse = mouse || l.verb == "mouse";
        machine_mouse_available(mouse);
        // The lines before anything that needs the program (a key, a wait, a look at the
        // screen) hold from the start: a clock line there is the date and time it starts with.
        while (pos_ < lines_.size() && sets_state(lines_[pos_].verb)) run(lines_[pos_++]);
    }

    void present() override {}
    bool virtual_time() const override { return true; }
    void bell() override { ++bells; }

    void tone(int hz) override {
        std::string line = std::to_string(clock_ms()) + " " + (hz > 0 ? std::to_string(hz) : "off") + "\n";
        tone_log += line;
        std::string path = setting("PC_TONES");
        if (!path.empty()) std::ofstream(path, std::ios::app) << line;
    }

    void printer_byte(int port, uint8_t byte) override {
        if (port >= 0 && port < 3) printer_log[port] += static_cast<char>(byte);
    }

    void input(int wait_ms) override {
        if (machine_key_waiting()) return;
        if (wait_ms == 0 && ++empty_polls_ < polls_needed_) return;
        if (wait_ms == 0 && polls_needed_ == 0) return;
        for (;;) {
            if (wait_left_ > 0) {
                uint64_t step = wait_ms < 0 ? wait_left_ : wait_ms == 0 ? std::min(kTickMs, wait_left_)
                                                                        : std::min<uint64_t>(wait_ms, wait_left_);
                advance_time(step);
                wait_left_ -= step;
                machine_service();  // the wait's ticks run before the lines after it
                if (wait_left_ > 0) return;
                if (wait_ms > 0) return;
            }
            if (!pending_.empty()) {
                machine_key_arrived(pending_.front(), burst_);
                pending_.pop_front();
                empty_polls_ = 0;
                return;
            }
            if (pos_ >= lines_.size()) {
                exhausted(wait_ms);
                return;
            }
            run(lines_[pos_++]);
        }
    }

private:
    static bool sets_state(const std::string& verb) {
        return verb == "clock" || verb == "hold" || verb == "release" || verb == "polls";
    }

    void parse(const std::string& script) {
        std::istringstream in(script);
        int number = 0;
        for (std::string raw; std::getline(in, raw);) {
            ++number;
            if (!raw.empty() && raw.back() == '\r') raw.pop_back();
            size_t b = raw.find_first_not_of(" \t");
            if (b == std::string::npos || raw[b] == '#') continue;
            size_t e = raw.find(' ', b);
            Line l{number, raw.substr(b, e == std::string::npos ? std::string::npos : e - b),
                   e == std::string::npos ? "" : raw.substr(e + 1)};
            check(l);
            lines_.push_back(l);
        }
    }

    void check(const Line& l) {
        if (l.verb == "keys" || l.verb == "text") burst_ = machine_new_burst();
        if (l.verb == "keys") {
            for (const auto& w : words(l.rest))
                if (!key::from_name(w)) script_error(l.number, "unknown key name " + w);
        } else if (l.verb == "wait" || l.verb == "polls") {
            if (words(l.rest).size() != 1 || l.rest.find_first_not_of("0123456789 ") != std::string::npos)
                script_error(l.number, l.verb + " needs a number");
        } else if (l.verb == "clock") {
            int y, mo, d, h, mi, s;
            if (std::sscanf(l.rest.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6)
                script_error(l.number, "clock needs YYYY-MM-DD HH:MM:SS");
        } else if (l.verb == "hold") {
            for (const auto& w : words(l.rest))
                if (w != "Alt" && w != "Ctrl" && w != "LShift" && w != "RShift")
                    script_error(l.number, "hold takes Alt, Ctrl, LShift, RShift");
        } else if (l.verb == "expect") {
            int r, c;
            std::string text;
            if (!parse_expect(l.rest, &r, &c, &text)) script_error(l.number, "expect needs ROW COL TEXT");
        } else if (l.verb == "dump") {
            if (l.rest.empty()) script_error(l.number, "dump needs a file");
        } else if (l.verb == "mouse") {
            int r, c, b;
            if (std::sscanf(l.rest.c_str(), "%d %d %d", &r, &c, &b) != 3 || r < 0 || r > 24 || c < 0 || c > 79 || b < 0 || b > 7)
                script_error(l.number, "mouse needs ROW COL BUTTONS");
        } else if (l.verb != "text" && l.verb != "release") {
            script_error(l.number, "unknown command " + l.verb);
        }
    }

    void run_clock(const Line& l) {
        int y, mo, d, h, mi, s;
        std::sscanf(l.rest.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
        set_virtual_clock(y, mo, d, h, mi, s);
    }

    void run(const Line& l) {
        if (l.verb == "keys" || l.verb == "text") burst_ = machine_new_burst();
        if (l.verb == "keys") {
            for (const auto& w : words(l.rest)) pending_.push_back(*key::from_name(w));
        } else if (l.verb == "text") {
            for (unsigned char c : utf8_to_cp866(l.rest)) pending_.push_back(key::for_char(c));
        } else if (l.verb == "wait") {
            wait_left_ = std::stoull(l.rest);
        } else if (l.verb == "polls") {
            polls_needed_ = std::stoi(l.rest);
        } else if (l.verb == "clock") {
            run_clock(l);
        } else if (l.verb == "hold") {
            for (const auto& w : words(l.rest))
                held_ |= w == "Alt" ? kShiftAlt : w == "Ctrl" ? kShiftCtrl : w == "LShift" ? kShiftLeft : kShiftRight;
            machine_set_shift_flags(held_);
        } else if (l.verb == "release") {
            held_ = 0;
            machine_set_shift_flags(0);
        } else if (l.verb == "dump") {
            std::ofstream(l.rest, std::ios::binary | std::ios::trunc) << screen_dump();
            write_dump_picture(l.rest + ".png");
        } else if (l.verb == "expect") {
            expect(l);
        } else if (l.verb == "mouse") {
            int r = 0, c = 0, b = 0;
            std::sscanf(l.rest.c_str(), "%d %d %d", &r, &c, &b);
            machine_mouse_event(c * 8, r * 8, static_cast<uint8_t>(b));
        }
    }

    // ROW and COL on the screen, then one blank and the TEXT, whose own leading blanks count.
    static bool parse_expect(const std::string& rest, int* r, int* c, std::string* text) {
        int n = 0;
        if (std::sscanf(rest.c_str(), "%d %d%n", r, c, &n) < 2 || n == 0) return false;
        if (static_cast<size_t>(n) + 1 >= rest.size() || rest[n] != ' ') return false;
        *text = rest.substr(n + 1);
        return *r >= 0 && *r < kScreenRows && *c >= 0 && *c < kScreenCols;
    }

    void expect(const Line& l) {
        int r = 0, c = 0;
        std::string want;
        parse_expect(l.rest, &r, &c, &want);
        std::string row = screen_row_text(r);
        // compare by characters: the row is UTF-8 of 80 glyphs
        std::u32string glyphs;
        for (size_t i = 0; i < row.size();) glyphs += detail::utf8_next(row.data(), row.size(), i);
        std::u32string wanted;
        for (size_t i = 0; i < want.size();) wanted += detail::utf8_next(want.data(), want.size(), i);
        if (static_cast<size_t>(c) + wanted.size() <= glyphs.size() && glyphs.compare(c, wanted.size(), wanted) == 0)
            return;
        std::string msg = "expect failed at script line " + std::to_string(l.number) + ": row " + std::to_string(r) +
                          " shows \"" + row + "\", expected \"" + want + "\" at column " + std::to_string(c);
        if (throwing_) throw ExpectFailed{msg};
        std::fprintf(stderr, "%s\n", msg.c_str());
        machine_exit(4);
    }

    void exhausted(int wait_ms) {
        if (wait_ms >= 0) {
            uint64_t step = wait_ms > 0 ? static_cast<uint64_t>(wait_ms) : kTickMs;
            advance_time(step);
            idle_after_end_ += step;
            if (idle_after_end_ < kIdleLimitMs) return;
        }
        if (throwing_) throw ScriptExhausted{};
        std::fprintf(stderr, "PC_SCRIPT: the program waits for a key and the script has none left\n");
        machine_exit(3);
    }

    bool throwing_;
    std::vector<Line> lines_;
    size_t pos_ = 0;
    std::deque<uint16_t> pending_;
    uint32_t burst_ = 0;  // of the line that gave the pending keys
    uint64_t wait_left_ = 0;
    uint64_t idle_after_end_ = 0;
    int empty_polls_ = 0;
    int polls_needed_ = 2;
    uint8_t held_ = 0;
};

// No input at all: standard input is not a terminal and no script was given, or a tool runs
// without a screen (on host time).
class Null final : public FrontEnd {
public:
    explicit Null(bool host_time) : host_time_(host_time) {}
    void present() override {}
    bool virtual_time() const override { return !host_time_; }
    void input(int wait_ms) override {
        if (machine_key_waiting()) return;
        if (host_time_) {
            if (wait_ms == 0) return;
            std::fprintf(stderr, "no keyboard: the program waits for a key\n");
            machine_exit(3);
        }
        if (wait_ms >= 0) {
            advance_time(wait_ms > 0 ? static_cast<uint64_t>(wait_ms) : kTickMs);
            idle_ += wait_ms > 0 ? static_cast<uint64_t>(wait_ms) : kTickMs;
            if (idle_ < kIdleLimitMs) return;
        }
        std::fprintf(stderr, "no terminal and no PC_SCRIPT: the program waits for a key\n");
        machine_exit(3);
    }

private:
    bool host_time_;
    uint64_t idle_ = 0;
};

}  // namespace

std::unique_ptr<FrontEnd> make_headless(std::string script, bool throw_when_exhausted) {
    return std::make_unique<Headless>(std::move(script), throw_when_exhausted);
}

std::unique_ptr<FrontEnd> make_null(bool host_time) { return std::make_unique<Null>(host_time); }

}  // namespace pc::backend

namespace pc {
std::string headless_printer_output(int port) { return port >= 0 && port < 3 ? backend::printer_log[port] : ""; }
std::string headless_tones() { return backend::tone_log; }
int headless_bells() { return backend::bells; }
}  // namespace pc

// The timer of the virtual PC: host or virtual time, ticks to the installed handler, date and
// time of day, delays.
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

#include "platform/frontend.h"
#include "platform/machine.h"

namespace pc {
namespace {

// 1193182 / 65536 ticks a second: a tick every 54.9254 ms.
constexpr uint64_t kPitHz = 1193182;

struct ClockState {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    uint64_t virtual_ms = 0;
    int64_t virtual_base_secs = 0;  // the set date and time, as seconds of a UTC calendar
    uint64_t virtual_base_ms = 0;   // virtual_ms when it was set
    TickHandler handler = nullptr;
    uint64_t ticks_delivered = 0;
    bool in_handler = false;
};

ClockState& cs() {
    static ClockState s;
    return s;
}

int64_t days_from_civil(int y, int m, int d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The broken-down local date and time now, with milliseconds.
std::tm now_tm(int* ms) {
    std::tm t{};
    if (machine_virtual_time()) {
        ClockState& s = cs();
        uint64_t since = s.virtual_ms - s.virtual_base_ms;
        std::time_t secs = static_cast<std::time_t>(s.virtual_base_secs + static_cast<int64_t>(since / 1000));
        gmtime_r(&secs, &t);
        *ms = static_cast<int>(since % 1000);
    } else {
        auto now = std::chrono::system_clock::now();
        std::time_t secs = std::chrono::system_clock::to_time_t(now);
        localtime_r(&secs, &t);
        *ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    }
    return t;
}

}  // namespace

namespace backend {
void advance_time(uint64_t ms) { cs().virtual_ms += ms; }

void set_virtual_clock(int y, int mo, int d, int h, int mi, int s) {
    ClockState& c = cs();
    c.virtual_base_secs = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
    c.virtual_base_ms = c.virtual_ms;
}

void clock_reset() {
    cs() = ClockState{};
    set_virtual_clock(2026, 1, 1, 0, 0, 0);
}

// Calls the tick handler once for every tick that has passed since the last call.
void deliver_ticks() {
    ClockState& s = cs();
    if (s.in_handler) return;
    uint64_t total = clock_ms() * kPitHz / 65536000;
    if (!s.handler) {
        s.ticks_delivered = total;
        return;
    }
    s.in_handler = true;
    while (s.ticks_delivered < total) {
        ++s.ticks_delivered;
        s.handler();
    }
    s.in_handler = false;
}
}  // namespace backend

TickHandler clock_set_tick_handler(TickHandler handler) {
    ClockState& s = cs();
    TickHandler old = s.handler;
    s.handler = handler;
    s.ticks_delivered = clock_ms() * kPitHz / 65536000;
    return old;
}

uint64_t clock_ms() {
    if (machine_virtual_time()) return cs().virtual_ms;
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - cs().start).count());
}

uint32_t clock_ticks() {
    int ms = 0;
    std::tm t = now_tm(&ms);
    uint64_t day_ms = (t.tm_hour * 3600ULL + t.tm_min * 60ULL + t.tm_sec) * 1000ULL + ms;
    return static_cast<uint32_t>(day_ms * kPitHz / 65536000);
}

DosDate clock_date() {
    int ms = 0;
    std::tm t = now_tm(&ms);
    return DosDate{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_wday};
}

DosTime clock_time() {
    int ms = 0;
    std::tm t = now_tm(&ms);
    return DosTime{t.tm_hour, t.tm_min, t.tm_sec, ms / 10};
}

void clock_delay_ms(int ms) {
    if (ms <= 0) {
        backend::machine_service();
        return;
    }
    if (machine_virtual_time()) {
        backend::advance_time(static_cast<uint64_t>(ms));
        backend::machine_service();
        return;
    }
    uint64_t end = clock_ms() + static_cast<uint64_t>(ms);
    for (uint64_t now = clock_ms(); now < end; now = clock_ms()) {
        // keys typed meanwhile reach the buffer; the clock goes on
        backend::machine_front_end().input(0);
        backend::machine_service();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(end - now, 10)));
    }
    backend::machine_service();
}

}  // namespace pc

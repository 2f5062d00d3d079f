// Clock: the timer of the virtual PC. 18.2 ticks a second (1193182 / 65536 Hz) delivered to one
// installed handler ("interrupt 8") from the pump, never from a signal or a thread; the tick
// count since midnight as at 0040:006Ch; the date and time of day (DOS 2Ah/2Ch); delays.
//
// On a terminal the clock is the host's; in the headless front end it is virtual: a script sets
// it and lets it pass, and delays return at once after advancing it.
#pragma once

#include <cstdint>

namespace pc {

using TickHandler = void (*)();
// Installs the handler called once per tick (nullptr removes it). Returns the previous one.
TickHandler clock_set_tick_handler(TickHandler handler);

// Ticks since midnight (0 .. 1573039, 0x1800B0 a day).
uint32_t clock_ticks();

struct DosDate {
    int year;     // 1980..2099
    int month;    // 1..12
    int day;      // 1..31
    int weekday;  // 0 = Sunday
};
struct DosTime {
    int hour, minute, second, hundredths;
};
DosDate clock_date();
DosTime clock_time();

// Milliseconds of (host or virtual) time since the machine started; only differences count.
uint64_t clock_ms();

// Waits `ms` milliseconds, running the pump (ticks, screen, input into the key buffer).
void clock_delay_ms(int ms);

}  // namespace pc

// The clock tick handler (the time of day on row 0 and the calendar's alarms) and the
// critical-error handler, both installed for the whole run.
//
// The handler keeps the time itself from the ticks: of the 18.2 ticks a second one in 90 is
// not counted and every 18 counted ticks make one second. Each second the time "HH:MM:SS" is
// written into row 0, column 59 while the clock display is on, and the alarm table is compared
// with the seconds of the current day.
#pragma once

#include <cstdint>

constexpr int kAlarmEntries = 80;   // room the calendar fills
constexpr int kAlarmsChecked = 13;  // entries the tick handler looks at
constexpr int kClockRow = 0;
constexpr int kClockCol = 59;

struct ShellClock {
    bool running = false;
    int hours = 0, minutes = 0, seconds = 0;
    // Seconds counted since the midnight before the start; grows past midnight.
    uint32_t seconds_running = 0;
    int second_ticks = 0;      // counted ticks of the current second (0..17)
    int correction_ticks = 0;  // one tick in 90 is not counted
    uint32_t raw_ticks = 0;
    bool display = true;
    // Alarm times as seconds of the day; 0 = none.
    uint32_t alarms[kAlarmEntries] = {};
    // Raised when an alarm time is reached; the browse screen sets it back to 0.
    uint16_t alarm_counter = 0;
};
extern ShellClock shell_clock;

// Seconds of the current day (0..86399) by the handler's time.
uint32_t clock_day_seconds();

// Takes the time of day, installs the tick handler (keeping the previous one, which every tick
// still calls first). A second start is ignored.
void clock_start();
// Puts the previous tick handler back.
void clock_stop();
// The clock display: on sets the attributes of the eight clock cells (1Eh, or 0Fh with the
// monochrome palette) and lets the handler write the time; off stops the writing.
void clock_display(bool on);

// The critical-error handler: counts the call, keeps DOS's extended error of the failure (code,
// class, suggested action, locus) and answers "ignore", so the failing operation returns its
// error to the caller.
struct CriticalErrors {
    int count = 0;
    int last_code = 0;
    int last_class = 0, last_action = 0, last_locus = 0;
};
extern CriticalErrors critical_errors;
void critical_install();
void critical_remove();

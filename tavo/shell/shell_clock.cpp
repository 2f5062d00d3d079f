// Clock tick handler, clock display and critical-error handler.
#include "tavo/shell/shell_clock.h"

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/video.h"
#include "tavo/shell/shell.h"

// Keeps the time of day by counting timer ticks and records DOS critical errors, each through a
// handler that replaces the installed one and remembers it. clock_start fills the shared
// shell_clock and then hooks tick. From then on a tick first calls the earlier handler, and when a
// second is complete it runs the carry, the time display and the alarm check in that order.
// Stopping or removing puts the remembered handler back, and flags make a repeated call do
// nothing.
ShellClock shell_clock;
CriticalErrors critical_errors;

namespace {

pc::TickHandler previous_tick = nullptr;
pc::CriticalHandler previous_critical = nullptr;
bool critical_installed = false;

constexpr int kCorrectionTicks = 90;
constexpr int kTicksPerSecond = 18;

// Only the characters are stored; the attributes of the cells stay as clock_display or the
// background left them.
void write_time() {
    int parts[3] = {shell_clock.hours, shell_clock.minutes, shell_clock.seconds};
    pc::Cell* cell = &pc::video_cell(kClockRow, kClockCol);
    for (int i = 0; i < 3; ++i) {
        if (i > 0) (cell++)->ch = ':';
        (cell++)->ch = static_cast<uint8_t>('0' + parts[i] / 10);
        (cell++)->ch = static_cast<uint8_t>('0' + parts[i] % 10);
    }
}

void pass_one_second() {
    ShellClock& c = shell_clock;
    ++c.seconds_running;
    if (++c.seconds == 60) {
        c.seconds = 0;
        if (++c.minutes == 60) {
            c.minutes = 0;
            if (++c.hours == 24) c.hours = 0;
        }
    }
}

// Alarm times belong to one day: they are compared with the seconds of the current day, so
// a program left running past midnight rings the alarms of the new day too. 0 is no alarm.
void check_alarms() {
    uint32_t now = clock_day_seconds();
    for (int i = 0; i < kAlarmsChecked; ++i) {
        // Leaving at the first match raises the counter once for a second, even when several
        // entries hold it.
        if (shell_clock.alarms[i] != 0 && shell_clock.alarms[i] == now) {
            ++shell_clock.alarm_counter;
            return;
        }
    }
}

void tick() {
    if (previous_tick) previous_tick();
    ShellClock& c = shell_clock;
    ++c.raw_ticks;
    // Of 182 ticks the 90th and the 180th are dropped here, which leaves 180 counted ticks, or 10
    // seconds.
    if (++c.correction_ticks >= kCorrectionTicks) {
        c.correction_ticks = 0;
        return;
    }
    if (c.second_ticks < kTicksPerSecond - 1) {
        ++c.second_ticks;
        return;
    }
    c.second_ticks = 0;
    pass_one_second();
    if (c.display) write_time();
    check_alarms();
}

int on_critical_error(int /*dos_error: the extended error below holds it too*/) {
    ++critical_errors.count;
    // Read at once, because later DOS calls can replace the extended error.
    pc::DosExtendedError e = pc::dos_extended_error();
    critical_errors.last_code = e.code;
    critical_errors.last_class = e.cls;
    critical_errors.last_action = e.action;
    critical_errors.last_locus = e.locus;
    return 0;  // ignore: the operation fails and its caller reports the error
}

}  // namespace

uint32_t clock_day_seconds() {
    return static_cast<uint32_t>(shell_clock.hours * 3600 + shell_clock.minutes * 60 + shell_clock.seconds);
}

void clock_start() {
    if (shell_clock.running) return;
    pc::DosTime t = pc::clock_time();
    ShellClock& c = shell_clock;
    c.hours = t.hour;
    c.minutes = t.minute;
    c.seconds = t.second;
    c.seconds_running = clock_day_seconds();
    c.second_ticks = c.correction_ticks = 0;
    c.raw_ticks = 0;
    c.alarm_counter = 0;
    c.running = true;
    // The handler goes in last, since a tick may come as soon as it is installed.
    previous_tick = pc::clock_set_tick_handler(&tick);
}

void clock_stop() {
    if (!shell_clock.running) return;
    // This replaces whatever handler is current, so one hooked in later has to be taken out first.
    pc::clock_set_tick_handler(previous_tick);
    previous_tick = nullptr;
    shell_clock.running = false;
}

void clock_display(bool on) {
    shell_clock.display = on;
    if (!on) return;
    uint8_t attr = shell.palette_selector ? 0x0F : 0x1E;
    for (int i = 0; i < 8; ++i) pc::video_cell(kClockRow, kClockCol + i).attr = attr;
}

void critical_install() {
    if (critical_installed) return;
    previous_critical = pc::dos_set_critical_handler(&on_critical_error);
    critical_installed = true;
}

void critical_remove() {
    if (!critical_installed) return;
    pc::dos_set_critical_handler(previous_critical);
    previous_critical = nullptr;
    critical_installed = false;
}

// The clock tick handler on virtual time: the time on row 0, the alarm check (also past
// midnight), the display switch, and the critical-error handler's answer.
#include "tavo/shell/shell_clock.h"

#include "platform/clock.h"
#include "tavo/shell/shell_testkit.h"

namespace {

using namespace shelltest;

class ClockTest : public Fixture {
protected:
    // Starts the clock at `when` and lets `ms` of virtual time pass in a key wait.
    void run(const std::string& when, int ms, void (*setup)() = nullptr) {
        start("clock " + when + "\nwait " + std::to_string(ms) + "\n");
        shell_clock = ShellClock{};
        clock_start();
        if (setup) setup();
        EXPECT_TRUE(until_exhausted(key_read));
    }
};

TEST_F(ClockTest, TimeOnRowZeroAdvancesWithVirtualTime) {
    run("2026-03-05 10:20:30", 10000);
    // 182 ticks in 10 s; one in 90 is not counted; 18 counted ticks make a second
    EXPECT_EQ(chars(now(), 0, 59, 8), "10:20:40");
    EXPECT_EQ(shell_clock.raw_ticks, 182u);
    // every second was shown in turn, while the rest of row 0 stayed as painted
    std::vector<std::string> seen;
    for (const auto& s : snapshots::taken) {
        std::string t = chars(s, 0, 59, 8);
        if (seen.empty() || seen.back() != t) seen.push_back(t);
    }
    // (a screen is taken at the start of a tick, before the handler writes that tick's second)
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[0], "        ");
    for (int i = 1; i < 10; ++i) EXPECT_EQ(seen[i], "10:20:" + std::to_string(30 + i));
    EXPECT_EQ(chars(now(), 0, 7, 12), "F1=подсказка"_cp);
    EXPECT_EQ(attr(now(), 0, 59), 0x70);  // the display switch was not touched
}

TEST_F(ClockTest, CarriesIntoMinutesHoursAndMidnight) {
    run("2026-03-05 23:59:58", 3000);
    EXPECT_EQ(chars(now(), 0, 59, 8), "00:00:01");
    EXPECT_EQ(clock_day_seconds(), 1u);
}

TEST_F(ClockTest, AlarmRingsOnceWhenItsTimeIsReached) {
    run("2026-03-05 10:20:30", 10000, [] {
        shell_clock.alarms[3] = 10 * 3600 + 20 * 60 + 35;
        shell_clock.alarms[5] = 10 * 3600 + 20 * 60 + 35;  // the first equal entry counts once
        shell_clock.alarms[13] = 10 * 3600 + 20 * 60 + 33;  // beyond the 13 looked at
    });
    EXPECT_EQ(shell_clock.alarm_counter, 1);
}

TEST_F(ClockTest, AlarmsOfTheNextDayRingAfterMidnight) {
    run("2026-03-05 23:59:58", 10000, [] { shell_clock.alarms[1] = 5; });
    // the entries of 0 did not ring at 00:00:00; the one at 00:00:05 did
    EXPECT_EQ(shell_clock.alarm_counter, 1);
    EXPECT_GT(shell_clock.seconds_running, 86400u);
}

TEST_F(ClockTest, DisplaySwitch) {
    run("2026-03-05 10:20:30", 2000, [] {
        clock_display(true);
        clock_display(false);
    });
    EXPECT_EQ(chars(now(), 0, 59, 8), "        ");  // off: nothing written
    EXPECT_EQ(attr(now(), 0, 59), 0x1E);
    EXPECT_EQ(attr(now(), 0, 66), 0x1E);
    EXPECT_EQ(attr(now(), 0, 67), 0x70);
    shell.palette_selector = 1;
    clock_display(true);
    EXPECT_EQ(attr(now(), 0, 59), 0x0F);
}

TEST_F(ClockTest, SecondStartIsIgnoredAndStopRestoresThePreviousHandler) {
    start("");
    clock_start();
    pc::TickHandler mine = pc::clock_set_tick_handler(nullptr);
    pc::clock_set_tick_handler(mine);
    clock_start();
    EXPECT_EQ(pc::clock_set_tick_handler(mine), mine);  // still the same handler
    clock_stop();
    EXPECT_EQ(pc::clock_set_tick_handler(nullptr), &snapshots::take);
}

}  // namespace

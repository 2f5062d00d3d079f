// The built program on a copy of the sample set: a leaf time of today reached while the browse
// screen waits for a key opens the calendar by itself, once; Shift-F5 opens it on demand.
#include <cstring>
#include <sstream>
#include <string>

#include "tavo/project/project_testkit.h"
#include "tavo/calendar/calendar.h"

namespace projecttest {
namespace {

class CalendarProgram : public Fixture {
protected:
    // The sample set with a leaf for `date` holding `times`, and the program run on it.
    int run_on_demo(const char* date, std::initializer_list<const char*> times, const std::string& keys) {
        copy_tree(fs::path(SOURCE_DIR) / "demo" / "tavo", root_);
        start("");
        Calendar c;
        if (calendar_open(&c, dos_root_ + "\\BASE", false) != 0) {
            ADD_FAILURE() << "no calendar";
            return -1;
        }
        std::memcpy(c.date, date, 8);
        if (calendar_new_leaf(&c) != 0) {
            ADD_FAILURE() << "no leaf";
            return -1;
        }
        int k = 0;
        for (const char* t : times) field_assign(dbf_field(2 * k++ + 1), t);
        dbf_write(c.leaf);
        calendar_close(&c);
        return pc::testkit::run_program("tavo", root_.string(), keys);
    }
    // The program's output, for failure messages.
    std::string report() const {
        return bytes_of(host("screen.txt")) + bytes_of(host("out.txt")) + bytes_of(host("err.txt"));
    }
};

TEST_F(CalendarProgram, ReachedAlarmOpensTheCalendarOnce) {
    copy_tree(fs::path(SOURCE_DIR) / "demo" / "tavo", root_);
    // Today's leaf (the script's date) with an alarm at 10:01, in the demo's calendar.
    start("clock 2026-03-15 10:00:00\n");
    Calendar c;
    ASSERT_EQ(calendar_open(&c, dos_root_ + "\\BASE", false), 0);
    ASSERT_EQ(calendar_new_leaf(&c), 0);
    field_assign(dbf_field(1), "10:01");
    ASSERT_EQ(dbf_write(c.leaf), 0);
    calendar_close(&c);
    {
        std::ostringstream script;
        script << "clock 2026-03-15 10:00:00\nwait 300\nkeys Enter\nwait 300\n"
                  "keys Down Enter\nwait 1500\n"
                  "expect 1 4 Клиент\n"
                  // Shift-F5 on demand: the calendar with its own key bar row.
                  "keys S-F5\nwait 300\nexpect 2 22 ╡ ТОЧНОСТЬ - ВЕЖЛИВОСТЬ КОРОЛЕЙ ╞\nexpect 6 36 10:01\n"
                  "keys Esc\nwait 300\nexpect 2 2 ╤\n"
                  // Idle until 10:01: the calendar opens by itself.
                  "wait 60000\nexpect 2 22 ╡ ТОЧНОСТЬ - ВЕЖЛИВОСТЬ КОРОЛЕЙ ╞\n"
                  "keys Esc\nwait 300\nexpect 2 2 ╤\n"
                  // The same minute passes without a second opening.
                  "wait 5000\nexpect 2 2 ╤\n"
                  "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n";
        EXPECT_EQ(pc::testkit::run_program("tavo", root_.string(), script.str()), 0) << report();
    }
}

}  // namespace
}  // namespace projecttest

namespace projecttest {
namespace {

// Across midnight: "00:00" rings nothing, and the times of the leaf loaded are compared with
// the seconds of the new day.
TEST_F(CalendarProgram, AlarmAfterMidnightRingsAndMidnightItselfDoesNot) {
    int status = run_on_demo("20260315", {"00:00", "00:01"},
                             "clock 2026-03-15 23:59:30\nwait 300\nkeys Enter\nwait 300\n"
                             "keys Down Enter\nwait 1500\nexpect 1 4 Клиент\n"
                             "wait 40000\nexpect 0 59 00:00:1\nexpect 2 2 ╤\n"
                             "wait 55000\nexpect 2 22 ╡ ТОЧНОСТЬ - ВЕЖЛИВОСТЬ КОРОЛЕЙ ╞\n"
                             "keys Esc\nwait 300\nkeys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n");
    EXPECT_EQ(status, 0) << report();
}

}  // namespace
}  // namespace projecttest

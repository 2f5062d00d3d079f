// The desk calendar: the file and its index (creation, one leaf per date, tear-off marks, the
// index kept or rebuilt by its DOS stamp, the directory limit), the alarm table loaded from
// today's leaf, the screen through the headless front end, and the iCalendar output of tavodb
// read back by an independent reader (python3-icalendar).
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/cp866.h"
#include "tavo/engine/error.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project_testkit.h"
#include "tavo/screen/entry.h"
#include "tavo/shell/shell_clock.h"
#include "tavo/calendar/calendar.h"
#include "tavo/tavodb/tavodb.h"

namespace projecttest {
namespace {

constexpr const char* kClock = "clock 2026-03-15 10:00:00\n";

class CalendarTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        start(kClock);
    }
    // A leaf for `date` with the given times written into the calendar of the start directory.
    void leaf(const char* date, std::initializer_list<const char*> times, bool marked = false) {
        Calendar c;
        ASSERT_EQ(calendar_open(&c, dos_root_, true), 0);
        std::memcpy(c.date, date, 8);
        ASSERT_EQ(calendar_new_leaf(&c), 0);
        ASSERT_GT(c.leaf, 0);
        int k = 0;
        for (const char* t : times) field_assign(dbf_field(2 * k++ + 1), t);
        ASSERT_EQ(dbf_write(c.leaf), 0);
        if (marked) dbf_delete(c.leaf);
        calendar_close(&c);
    }
    int32_t leaves() {
        int db = dbf_open(dos_root_ + "\\KALENDAR.DBF");
        int32_t n = db >= 0 ? dbf_reccount() : -1;
        if (db >= 0) dbf_close();
        return n;
    }
    bool found(const char* date) {
        Calendar c;
        if (calendar_open(&c, dos_root_, false) != 0) return false;
        std::memcpy(c.date, date, 8);
        bool f = calendar_find_leaf(&c) != 0;
        calendar_close(&c);
        return f;
    }
    // Runs the calendar screen with `script` (Esc ends it).
    void screen(const std::string& script, const std::string& directory = {}) {
        start(std::string(kClock) + "wait 100\n" + script + "\nwait 100\nkeys Esc\n");
        std::string failure = shelltest::script_failure(
            [&] { EXPECT_EQ(calendar(directory.empty() ? dos_root_ : directory), 0); });
        if (!failure.empty()) ADD_FAILURE() << failure << "\n" << shelltest::screen_text();
    }
};

TEST_F(CalendarTest, CreationGivesTodaysLeafAndOneLeafPerDate) {
    Calendar c;
    ASSERT_EQ(calendar_open(&c, dos_root_, true), 0);
    EXPECT_EQ(std::string(c.date, 8), "20260315");
    EXPECT_EQ(calendar_find_leaf(&c), 1);  // the new index's first leaf is today's
    EXPECT_STREQ(field_str(dbf_field(1)), "00:00");
    EXPECT_EQ(field_len(dbf_field(26)), kLeafNoteWidth);
    // Pasting in again for a date that has a leaf adds nothing.
    EXPECT_EQ(calendar_new_leaf(&c), 0);
    calendar_move(&c, 1);
    EXPECT_EQ(calendar_new_leaf(&c), 0);
    EXPECT_EQ(calendar_new_leaf(&c), 0);
    EXPECT_EQ(dbf_reccount(), 2);
    // Del twice leaves the leaf unmarked.
    calendar_toggle_mark(&c);
    calendar_find_leaf(&c);
    EXPECT_EQ(dbf_deleted(), 1);
    calendar_toggle_mark(&c);
    calendar_find_leaf(&c);
    EXPECT_EQ(dbf_deleted(), 0);
    calendar_close(&c);
    // Its file is read by an outside reader with the 27 fields.
    std::string out;
    FILE* p = popen(("/usr/bin/python3 -c \"import dbfread; t=dbfread.DBF('" + host("KALENDAR.DBF").string() +
                     "'); print(len(t.field_names), t.field_names[1], t.field_names[25], [str(r['DAT']) for r in t])\"")
                        .c_str(),
                    "r");
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    EXPECT_EQ(out, "27 NAB NBA ['2026-03-15', '2026-03-16']\n");
}

TEST_F(CalendarTest, IndexIsKeptOnlyWithTheTablesStamp) {
    leaf("20260401", {"09:00"});
    struct Case {
        const char* what;
        int later;  // seconds the index is stamped after the table; 99: no index
        bool rebuilt;
    };
    const Case cases[] = {{"same stamp", 0, false},   {"2 s later, in the next minute", 2, false},
                          {"4 s later", 4, true},     {"an hour later", 3600, true},
                          {"deleted", 99, true}};
    // The table at 10:00:58, so a stamp 2 s later stands in the next minute.
    auto word = [](int seconds) {
        return static_cast<uint16_t>((seconds / 3600) << 11 | (seconds / 60 % 60) << 5 | (seconds % 60) / 2);
    };
    const int table_time = 10 * 3600 + 58;
    auto stamp = [](const std::string& path, uint16_t date, uint16_t time) {
        int h = pc::dos_open(path, pc::kDosReadWrite);
        ASSERT_GE(h, 0);
        pc::dos_set_file_time(h, date, time);
        pc::dos_close(h);
    };
    int n = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A leaf appended by another program that did not keep the index.
        char date[9];
        std::snprintf(date, sizeof date, "202605%02d", ++n);
        ASSERT_GE(dbf_open(dos_root_ + "\\KALENDAR.DBF"), 0);
        std::memset(dbf_record(), ' ', dbf_reclen());
        field_assign(dbf_field(27), date);
        ASSERT_EQ(dbf_write(-1), 0);
        dbf_close();
        pc::DosFind t;
        ASSERT_EQ(pc::dos_find_first(dos_root_ + "\\KALENDAR.DBF", 0x27, &t), 0);
        stamp(dos_root_ + "\\KALENDAR.DBF", t.date, word(table_time));
        std::string index = dos_root_ + "\\KALENDAR.NDX";
        if (k.later == 99)
            pc::dos_delete(index);
        else
            stamp(index, t.date, word(table_time + k.later));
        EXPECT_EQ(found(date), k.rebuilt);
        EXPECT_TRUE(found("20260401"));
    }
}

TEST_F(CalendarTest, AlarmsComeFromTodaysLeafOnly) {
    leaf("20260315", {"10:01", "00:00", "25:00", "12:3x", "23:59"});
    leaf("20260316", {"11:00"});
    for (uint32_t& a : shell_clock.alarms) a = 7;  // all 80 entries are emptied first
    EXPECT_EQ(calendar_alarms(dos_root_), 0);
    EXPECT_EQ(shell_clock.alarms[0], 10u * 3600 + 60);
    EXPECT_EQ(shell_clock.alarms[1], 0u);  // "00:00" is no alarm
    EXPECT_EQ(shell_clock.alarms[2], 25u * 3600);  // never equal to a second of the day
    EXPECT_EQ(shell_clock.alarms[3], 0u);
    EXPECT_EQ(shell_clock.alarms[4], 23u * 3600 + 59 * 60);
    for (int i = 5; i < kAlarmEntries; ++i) EXPECT_EQ(shell_clock.alarms[i], 0u) << i;
    // The working table keeps its order: physical order stays physical order.
    table("WORK.DBF", {field_desc("NAME", 'C', 8)}, 3);
    int db = dbf_open("WORK.DBF");
    ASSERT_GE(ndx_create("WORK.NDX", "NAME", false, false), 0);
    ndx_deselect();
    calendar_alarms(dos_root_);
    EXPECT_EQ(dbf_current_number(), db);
    EXPECT_EQ(ndx_order(), -1);
    dbf_close();
}

// With "separate diary" the calendar is the one beside the project's database, else the one
// in the program directory.
TEST_F(CalendarTest, SeparateDiaryIsBesideTheDatabase) {
    fs::create_directories(host("SUB"));
    table("SUB\\A.DBF", {field_desc("NAME", 'C', 8)}, 1);
    for (bool separate : {true, false}) {
        NewProject p;
        p.database = "SUB\\A.DBF";
        p.flags = kNewProjectFlags | (separate ? kFlagSeparateDiary : 0);
        p.fields = {field("NAME", 8)};
        project(separate ? "SEP.PRJ" : "ONE.PRJ", p);
    }
    Calendar c;
    ASSERT_EQ(calendar_open(&c, dos_root_ + "\\SUB", true), 0);
    ASSERT_EQ(calendar_find_leaf(&c), 1);
    field_assign(dbf_field(1), "10:30");
    dbf_write(c.leaf);
    calendar_close(&c);
    ASSERT_EQ(open_boxed("SEP.PRJ"), 0);
    EXPECT_EQ(project_calendar_directory.substr(project_calendar_directory.size() - 4), "SUB\\");
    EXPECT_EQ(calendar_alarms(project_calendar_directory), 0);
    EXPECT_EQ(shell_clock.alarms[0], 10u * 3600 + 30 * 60);
    close_all_projects();
    ASSERT_EQ(open_boxed("ONE.PRJ"), 0);
    EXPECT_EQ(project_calendar_directory, shell.program_directory);
    close_all_projects();
}

TEST_F(CalendarTest, DirectoryBeyondSixtyCharactersIsNeverCut) {
    std::string deep = dos_root_ + "\\" + std::string(70 - dos_root_.size() % 10, 'A');
    ASSERT_GT(deep.size(), kCalendarDirectoryMax);
    std::string cut = deep.substr(0, kCalendarDirectoryMax);
    for (uint32_t& a : shell_clock.alarms) a = 7;
    Calendar c;
    EXPECT_EQ(calendar_open(&c, deep, true), -1);
    EXPECT_EQ(calendar_alarms(deep), -1);
    EXPECT_EQ(shell_clock.alarms[0], 0u);
    EXPECT_FALSE(fs::exists(host("KALENDAR.DBF")));
    screen("expect 10 42 ЛИСТ В КАЛЕНДАРЕ ОТСУТСТВУЕТ", deep);
    EXPECT_EQ(calendar_path(cut).empty(), false);
    EXPECT_TRUE(fs::directory_iterator(root_) == fs::directory_iterator());  // nothing made anywhere
}

TEST_F(CalendarTest, ScreenMovesPastesEditsAndTearsOff) {
    leaf("20260320", {"08:00"}, true);
    // The date line, the framed day (Sunday: the last row of the grid, third week) and today's
    // leaf; the window's inside starts at screen row 3, column 3.
    screen(
        "expect 4 6 15 Марта     2026 г., Воскресенье\n"
        "expect 18 15 │ 15 │\n"
        "expect 6 36 00:00\n"
        // Home then End: the same date again.
        "keys Home\nwait 50\nexpect 4 6 15 Марта     2025 г., Суббота\n"
        "keys End\nwait 50\nexpect 4 6 15 Марта     2026 г., Воскресенье\n"
        // No leaf tomorrow; Ins pastes one in.
        "keys Down\nwait 50\nexpect 10 42 ЛИСТ В КАЛЕНДАРЕ ОТСУТСТВУЕТ\n"
        "keys Ins\nwait 50\nexpect 6 36 00:00\n"
        // An invalid time is refused until corrected.
        "keys Enter\nwait 50\ntext 2561\nwait 50\nkeys Enter\nwait 50\ntext 2230\nwait 50\n"
        // A key that ends a read (F7, PgDn) goes back into the fields, Esc ends the editing.
        "text Обед\nkeys Enter\nwait 50\nkeys F7\nwait 50\nkeys PgDn\nwait 50\n"
        "keys Esc\nwait 50\nexpect 6 36 22:30 Обед\n"
        // Del twice: unmarked; F8 tears off only the leaf marked for tearing off (20 March).
        "keys Del Del\nwait 50\nkeys F8\nwait 200\n"
        // Help: a key closes it.
        "keys F1\nwait 50\nexpect 9 23 Вы можете:\nkeys Space\nwait 50\nexpect 6 36 22:30 Обед\n");
    EXPECT_TRUE(shelltest::ever_shown(" Неверное время "));
    EXPECT_TRUE(shelltest::ever_shown("- \"вырвать\" помеченные листки ( F8 )."));
    EXPECT_EQ(leaves(), 2);
    EXPECT_TRUE(found("20260316"));
    EXPECT_TRUE(found("20260315"));
    EXPECT_FALSE(found("20260320"));
    ASSERT_GE(dbf_open(dos_root_ + "\\KALENDAR.DBF"), 0);
    dbf_go(2);
    EXPECT_EQ(std::string(field_ptr(dbf_field(1)), 5), "22:30");
    dbf_close();
}

// Esc does not take an invalid time (it would write it into the file): the message, and the
// field keeps the cursor until the time is corrected. The help line starts at its column.
TEST_F(CalendarTest, EscKeepsAnInvalidTimeInItsFieldUntilCorrected) {
    screen("keys Enter\nwait 50\nexpect 19 35  Время для будильника. Напр. 12:00 \n"
           "text 25\nkeys Esc\nwait 50\nkeys C-Q\nwait 50\n"
           // a whole invalid time typed goes back into the field; Esc there is refused too
           "keys Home\ntext 2500\nwait 50\nkeys Esc\nwait 50\n"
           "keys Home\ntext 2230\nwait 50\nexpect 19 35  Текст памятки.  \n"
           "keys Esc\nwait 50\nexpect 6 36 22:30\n");
    int refusals = 0;  // the times the message came up: Esc, Ctrl-Q, leaving 25:00, Esc
    bool shown = false;
    for (const auto& shot : snapshots::taken) {
        bool now = pc::cp866_to_utf8(shelltest::chars(shot, 6, 35, 16)) == " Неверное время ";
        refusals += now && !shown;
        shown = now;
    }
    EXPECT_EQ(refusals, 4);
    // The help line is back at its place for the forms of other screens.
    EXPECT_EQ(entry_help_place().row, 24);
    EXPECT_EQ(entry_help_place().col, 0);
    ASSERT_GE(dbf_open(dos_root_ + "\\KALENDAR.DBF"), 0);
    dbf_go(1);
    EXPECT_EQ(std::string(field_ptr(dbf_field(1)), 5), "22:30");
    dbf_close();
}

TEST_F(CalendarTest, MarkedLeafIsDrawnInTheTearOffColours) {
    screen("keys Del\nwait 50\n");
    const auto& s = shelltest::last_shot();
    EXPECT_EQ(shelltest::attr(s, 6, 36), 0x37);
    EXPECT_EQ(shelltest::attr(s, 6, 42), 0x40);
}

// The alarm opens the screen: a quiet half minute, then the tune until a key.
TEST_F(CalendarTest, AlarmTimeStartsTheTuneAfterHalfAMinute) {
    start(std::string(kClock) + "wait 45000\nkeys Esc\n");
    clock_start();
    shell_clock.alarm_counter = 1;
    uint64_t opened = pc::clock_ms();
    EXPECT_EQ(calendar(dos_root_), 0);
    uint64_t closed = pc::clock_ms();
    shell_clock.alarm_counter = 0;
    std::istringstream in(pc::headless_tones());
    uint64_t first = 0, last = 0;
    std::string what;
    ASSERT_TRUE(in >> first >> what) << "no tone was played";
    for (uint64_t ms; in >> ms >> what;) last = ms;
    EXPECT_GT(first, opened + 30000);
    EXPECT_LT(first, opened + 33000);
    EXPECT_EQ(what, "off");  // the key ended the tune
    EXPECT_LE(last, closed);
}

std::string run_tool(const std::vector<std::string>& words, int* status) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    *status = tavodb_run(words, out, err);
    std::string s;
    std::rewind(err);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, err)) > 0;) s.append(buf, n);
    std::fclose(out);
    std::fclose(err);
    engine_set_error_reporter(nullptr);
    return s;
}

TEST_F(CalendarTest, IcsHoldsTheTimedEntriesForAnyCalendarProgram) {
    leaf("20260401", {"09:05", "00:00", "17:30"});
    leaf("20260402", {"08:00"}, true);  // marked for tearing off: not exported
    {
        int db = dbf_open(dos_root_ + "\\KALENDAR.DBF");
        ASSERT_GE(db, 0);
        dbf_go(2);
        field_assign(dbf_field(2), "Звонок Иванову, Петрову; счета\\акты"_cp.data());
        dbf_write(2);
        dbf_close();
    }
    int status = -1;
    std::string ics = host("out.ics").string();
    std::string err = run_tool({"calendar", host("KALENDAR.DBF").string(), "--ics", ics}, &status);
    ASSERT_EQ(status, 0) << err;
    std::string bytes = bytes_of(ics);
    EXPECT_NE(bytes.find("\r\n "), std::string::npos);  // the long summary is folded
    std::string out;
    FILE* p = popen(("/usr/bin/python3 -c \"import icalendar; c=icalendar.Calendar.from_ical(open('" + ics +
                     "','rb').read()); print('|'.join(e['DTSTART'].dt.isoformat() + '=' + str(e['SUMMARY']) for e in "
                     "c.walk('VEVENT')))\"")
                        .c_str(),
                    "r");
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    EXPECT_EQ(out, "2026-04-01T09:05:00=Звонок Иванову, Петрову; счета\\акты|2026-04-01T17:30:00=\n");
    // A table that is not a calendar: refused, nothing written.
    table("OTHER.DBF", {field_desc("NAME", 'C', 5)}, 1);
    std::string other = host("other.ics").string();
    run_tool({"calendar", host("OTHER.DBF").string(), "--ics", other}, &status);
    EXPECT_EQ(status, 2);
    EXPECT_FALSE(fs::exists(other));
}

}  // namespace
}  // namespace projecttest

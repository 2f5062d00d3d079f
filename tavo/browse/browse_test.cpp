// The browse screen on a small project through the headless front end: the table's layout and
// cells, moving, new rows, cell edits by type, formula cells, the key bar rows of the shift
// keys, the ring writing an edit that scrolls out of it, and packing.
#include <cstdio>
#include <cstring>

#include "platform/cp866.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/browse_testkit.h"
#include "tavo/browse/table_view.h"
#include "tavo/engine/error.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project_internal.h"
#include "tavo/project/project_testkit.h"
#include "tavo/shell/shell_clock.h"
#include "tavo/tavodb/tavodb_testkit.h"

namespace projecttest {
namespace {

// Data row i of the table is screen row 3 + i; the cells of NAME and DAY start at these screen
// columns (HID between them has width 0), the status row is screen row 22.
constexpr int kName = 4, kDay = 17;

class BrowseTest : public Fixture {
protected:
    // CUST.PRJ over CUST.DBF with `rows` records, its formula column over TOWN.PRJ.
    void make(int rows) {
        rows_ = rows;
        table("CUST.DBF", {field_desc("NAME", 'C', 10), field_desc("HID", 'C', 4), field_desc("DAY", 'D', 8),
                           field_desc("OK", 'L', 1), field_desc("SUM", 'N', 8, 2), field_desc("F", 'C', 12)},
              rows_);
        dbf_open("CUST.DBF");
        const char* formulas[] = {"B", "A", "Z", "B POP > 15"};
        for (int r = 1; r <= rows_; ++r) {
            dbf_go(r);
            field_assign(dbf_field(3), r == 1 ? "19350101" : "20260105");
            int16_t yes = r % 2;
            field_assign(dbf_field(4), &yes);
            field_assign(dbf_field(6), formulas[(r - 1) % 4]);
            dbf_write(r);
        }
        dbf_close();
        town_project();
        NewProject setup;
        setup.database = "CUST.DBF";
        setup.flags = kNewProjectFlags;
        setup.fields = {field("NAME", 10), field("HID", 0), field("DAY", 8), field("OK", 3), field("SUM", 8),
                       field("F", 12)};
        setup.fields[0].user_name = "Имя"_cp;
        setup.fields[5].formula = 'Y';
        setup.fields[5].child_prj = "TOWN";
        project("CUST.PRJ", setup);
    }
    // Runs the browse screen: the chooser's first entry (CUST.PRJ), then the script. The
    // screen's bells are counted in `bells`.
    void browse(const std::string& script) {
        start("wait 100\nkeys Enter\nwait 400\n" + script + "\nwait 100\nkeys Esc\n");
        std::string failure;
        bells = browsetest::run_counting_bells(&failure);
        if (!failure.empty()) ADD_FAILURE() << failure;
    }
    // The field of record r as tavodb dumps it (CSV, UTF-8).
    std::string dumped() {
        std::string s = tavodbtest::run({"dump", host("CUST.DBF").string(), "--csv", "--utf8"}).out;
        engine_set_error_reporter(nullptr);  // the tool leaves its reporter on its closed streams
        return s;
    }
    int32_t records() {
        dbf_open("CUST.DBF");
        int32_t n = dbf_reccount();
        dbf_close();
        return n;
    }
    int rows_ = 0;
    int bells = 0;
};

TEST_F(BrowseTest, TableShowsCaptionsCellsAndStatus) {
    make(3);
    browse(
        "expect 0 9 ░      Т А В О\n"
        "expect 1 4 Имя        │ DAY      │ OK  │ SUM      │ F\n"
        "expect 2 2 ╤\n"
        "expect 2 15 ╤\n"
        "expect 3 4 NAME1      │ 01.01.35 │ Y   │    10.00 │ B\n"
        "expect 5 4 NAME3      │ 05.01.26 │ Y   │    30.00 │ Z\n"
        "expect 22 6       1/      3\n"
        "expect 24 4 F1ПодсказF2Канал  F3Добавит\n");
    ASSERT_FALSE(snapshots::taken.empty());
}

TEST_F(BrowseTest, DownPastTheLastRecordOpensOneBlankRow) {
    make(3);
    // Untouched: the second Down only sounds the bell, and no record is left behind.
    browse("keys Down Down Down\nwait 100\nexpect 22 6      -1/      3\nkeys Down\nwait 100\nkeys Up Home\n");
    EXPECT_EQ(bells, 1);
    EXPECT_EQ(records(), 3);
    // Typed into: the row becomes record 4 when the ring is flushed (Home).
    browse("keys Down Down Down\ntext NEW\nkeys Enter Up Home\nwait 100\nexpect 22 6       1/      4\n");
    EXPECT_EQ(records(), 4);
    EXPECT_NE(dumped().find("NEW"), std::string::npos);
}

TEST_F(BrowseTest, HiddenColumnIsSkippedByLeftAndRight) {
    make(3);
    // From NAME, Right lands on DAY (HID has width 0), Left goes back to NAME.
    browse("keys Right\nwait 100\nkeys Left Right Right\ntext 1\nkeys Enter\nwait 100\nkeys Home\n");
    dbf_open("CUST.DBF");
    dbf_go(1);
    EXPECT_EQ(std::string(field_str(dbf_field(2))), "HID1");  // never edited
    EXPECT_EQ(std::string(field_str(dbf_field(4))), "Y");
    dbf_close();
    // The cursor cell's attribute shows where it stands: DAY after one Right.
    browse("keys Right\nwait 100\n");
    bool on_day = false;
    for (const auto& s : snapshots::taken)
        if (shelltest::attr(s, 3, kDay) == palette(7) && shelltest::attr(s, 3, kName) == palette(4)) on_day = true;
    EXPECT_TRUE(on_day);
}

TEST_F(BrowseTest, DateCellsKeepTheirCenturyAndEscChangesNothing) {
    make(3);
    std::string before = bytes_of(host("CUST.DBF"));
    // Esc in a cell: the row stays as it was and is not written.
    browse("keys Right Enter\ntext 3\nkeys Esc\nwait 100\nexpect 3 17 01.01.35\nkeys Home\n");
    EXPECT_EQ(bytes_of(host("CUST.DBF")), before);
    // A new day under DD.MM.YY: the stored year 1935 stays.
    browse("keys Right Enter\ntext 15\nkeys Enter\nwait 100\nexpect 3 17 15.01.35\nkeys Home\n");
    dbf_open("CUST.DBF");
    dbf_go(1);
    EXPECT_EQ(std::string(field_str(dbf_field(3))), "19350115");
    dbf_close();
}

TEST_F(BrowseTest, TypedLetterIsTheFirstCharacterOfTheEdit) {
    make(3);
    browse("text Z\nkeys Enter Home\nwait 100\nexpect 3 4 ZAME1\n");
    dbf_open("CUST.DBF");
    dbf_go(1);
    EXPECT_EQ(std::string(field_str(dbf_field(1))), "ZAME1     ");
    dbf_close();
}

TEST_F(BrowseTest, FormulaCellsShowTheirSums) {
    // Row 1 "B": all of POP; row 2 "A" (a character field) and row 3 "Z" (no such field): nothing;
    // row 4 "B POP > 15": a filtered sum.
    make(4);
    std::string go_right = "keys Right Right Right Right\n";
    browse(go_right + "keys Enter\nwait 100\nexpect 3 45  60         \n" +
           "keys Down Enter\nwait 100\nexpect 4 45 A           \n" +
           "keys Down Enter\nwait 100\nexpect 5 45 Z           \n" +
           "keys Down Enter\nwait 100\nexpect 6 45  50         \nexpect 22 34 Поле программы\n");
}

TEST_F(BrowseTest, HelpKeysShowTheirTopics) {
    make(3);
    shell_set_program_directory(pc::dos_from_host(BIN_DIR));
    browse("keys F1\nwait 100\nkeys Esc\nwait 100\nkeys S-F1\nwait 100\nkeys Esc\n");
    bool table = false, shift = false;
    for (const auto& s : snapshots::taken)
        for (int r = 0; r < pc::kScreenRows; ++r) {
            std::string row = pc::cp866_to_utf8(shelltest::chars(s, r, 0, pc::kScreenCols));
            if (row.find("Работа с таблицей базы данных") != std::string::npos) table = true;
            if (row.find("Команды с клавишей SHIFT") != std::string::npos) shift = true;
        }
    EXPECT_TRUE(table);
    EXPECT_TRUE(shift);
}

TEST_F(BrowseTest, KeyBarFollowsTheShiftKeys) {
    make(3);
    browse(
        "hold Alt\nwait 100\nexpect 24 4 F1ПодсказF2ГенератF3Отчет  \n"
        "release Alt\nhold Ctrl\nwait 100\nexpect 24 13 F2Карман F3КопировF4       F5Графика\n"
        "release Ctrl\nhold LShift\nwait 100\nexpect 24 13 F2УдалитьF3Вставит\n"
        "release LShift\nhold RShift\nwait 100\nexpect 24 13 F2Канал  F3Добавит\n"
        "release RShift\n");
}

TEST_F(BrowseTest, EditScrolledOutOfTheRingIsWritten) {
    // Enough rows that moving to the end pushes the first one out of the ring.
    make(1200);
    browse("text X\nkeys Enter\nwait 100\nkeys End\nwait 100\n");
    EXPECT_NE(dumped().find("XAME1"), std::string::npos);
    // Without a flush: PgDn until the edited row has left the ring; it is in the file at once.
    start("");
    ASSERT_EQ(open_project("CUST.PRJ", true, false), 0);
    Table* t = project_table(0);
    t->window = win_define(0, 0, t->cache.last_row, 79);
    win_border(kFrameDouble.data(), 7);
    browse_top(0);
    std::memcpy(t->ring[1].image.data() + 1, "YAME2", 5);
    t->ring[1].changed = true;
    int pages = t->cache.entries / (t->cache.rows - 1) + 2;
    for (int i = 0; i < pages; ++i) browse_move(0, 0x5100);
    EXPECT_NE(browse_current_record(0), 2);
    for (const RingEntry& e : t->ring) EXPECT_NE(e.recno, 2);
    dbf_select(t->database);
    dbf_go(2);
    EXPECT_EQ(std::string(field_str(dbf_field(1))), "YAME2     ");
    // Goto puts the wanted record under the cursor; -1 and numbers beyond mean the last one.
    browse_goto(0, 500);
    EXPECT_EQ(browse_current_record(0), 500);
    browse_goto(0, -1);
    EXPECT_EQ(browse_current_record(0), 1200);
    browse_goto(0, 99999);
    EXPECT_EQ(browse_current_record(0), 1200);
}

TEST_F(BrowseTest, FailingWriteKeepsTheRowChanged) {
    make(3);
    // A unique index on NAME refuses a second NAME1; the row stays changed and is written
    // once the clash is gone.
    {
        dbf_open("CUST.DBF");
        ASSERT_GE(ndx_create("CUNAME.NDX", "NAME", true, false), 0);
        dbf_close();
        ASSERT_TRUE(stamp_index_like("CUNAME.NDX", "CUST.DBF"));
        NewProject setup;
        setup.database = "CUST.DBF";
        setup.fields = {field("NAME", 10)};
        setup.fields[0].index_file = "CUNAME";
        project("CUST.PRJ", setup);
    }
    start("wait 100\nkeys Enter\nwait 100\nkeys Enter\n");
    box_open(7, 9, 10, 60, "T");
    ASSERT_EQ(open_project("CUST.PRJ", true, false), 0);
    box_close();
    Table* t = project_table(0);
    t->window = win_define(0, 0, t->cache.last_row, 79);
    win_border(kFrameDouble.data(), 7);
    browse_top(0);
    std::memcpy(t->ring[1].image.data() + 1, "NAME1     ", 10);
    t->ring[1].changed = true;
    testing::internal::CaptureStdout();
    EXPECT_EQ(browse_flush(0), -1);  // the engine's report is answered with Enter
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(t->ring[1].changed);
    std::memcpy(t->ring[1].image.data() + 1, "NAME9     ", 10);
    EXPECT_EQ(browse_flush(0), 0);
    EXPECT_FALSE(t->ring[1].changed);
    close_all_projects();
    dbf_open("CUST.DBF");
    dbf_go(2);
    EXPECT_EQ(std::string(field_str(dbf_field(1))), "NAME9     ");
    dbf_close();
}

TEST_F(BrowseTest, EmptyTableGetsOneBlankRecordAndPackingRemovesMarked) {
    make(0);
    browse("wait 100\nexpect 22 6       1/      1\n");
    EXPECT_EQ(records(), 1);
    // Two records, the first marked: Shift-F8 asks and packs.
    make(2);
    dbf_open("CUST.DBF");
    dbf_delete(1);
    dbf_close();
    browse("wait 100\nexpect 3 1 *\nkeys S-F8\nwait 100\nexpect 9 23 Удалить отмеченные записи ?\nkeys Enter\nwait 500\n"
           "expect 22 6       1/      1\n");
    EXPECT_EQ(records(), 1);
}

TEST_F(BrowseTest, DictionaryPickListFillsTheCell) {
    make(3);
    write_bytes(host("N.TXT"), "ALPHA\r\nBETA\r\n");
    NewProject setup;
    setup.database = "CUST.DBF";
    setup.fields = {field("NAME", 10), field("HID", 4)};
    setup.fields[0].help_file = "N.TXT";
    setup.fields[0].menu = 'Y';
    setup.fields[1].help_file = "N.TXT";
    project("CUST.PRJ", setup);
    // menu Y: the list opens as the cell is entered; F1 on the other column.
    browse("keys Enter\nwait 100\nkeys Down Enter\nwait 100\nkeys Right Enter\nwait 100\nkeys F1\nwait 100\n"
           "keys Enter\nwait 100\nkeys Home\nwait 100\n");
    auto shown = [](const std::string& text) {
        for (const auto& s : snapshots::taken)
            for (int r = 0; r < pc::kScreenRows; ++r)
                if (pc::cp866_to_utf8(shelltest::chars(s, r, 0, pc::kScreenCols)).find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(shown("Окно выбора"));
    EXPECT_TRUE(shown("Словарь-F1"));
    dbf_open("CUST.DBF");
    dbf_go(1);
    EXPECT_EQ(std::string(field_str(dbf_field(1))), "BETA      ");
    EXPECT_EQ(std::string(field_str(dbf_field(2))), "ALPH");
    dbf_close();
}

// A line's first character chooses it at once: the cell holds the line and the list is gone.
TEST_F(BrowseTest, PickListHotKeyChoosesItsLine) {
    make(3);
    write_bytes(host("N.TXT"), "ALPHA\r\nBETA\r\nGAMMA\r\n");
    NewProject setup;
    setup.database = "CUST.DBF";
    setup.fields = {field("NAME", 10)};
    setup.fields[0].help_file = "N.TXT";
    setup.fields[0].menu = 'Y';
    project("CUST.PRJ", setup);
    browse("keys Enter\nwait 100\nexpect 6 6 BETA\ntext G\nwait 100\nexpect 3 4 GAMMA      │\nexpect 5 4 NAME3\n"
           "keys Home\nwait 100\n");
    dbf_open("CUST.DBF");
    dbf_go(1);
    EXPECT_EQ(std::string(field_str(dbf_field(1))), "GAMMA     ");
    dbf_close();
}

TEST_F(BrowseTest, ChooserFallsBackToAllFilesThenSaysNoProject) {
    // No project file: the chooser lists every file (after ".."); Esc gives up.
    write_bytes(host("NOTES.TXT"), "x");
    start("wait 100\nexpect 3 47 notes.txt\nkeys Esc\n");
    try {
        EXPECT_EQ(choose_project(true), -1);
    } catch (const pc::ExpectFailed& e) {
        ADD_FAILURE() << e.message;
    }
    // An empty root directory: the message, then back.
    fs::create_directories(host("EMPTY"));
    setenv("PC_DRIVES", ("C=" + host("EMPTY").string()).c_str(), 1);
    pc::dos_reset_for_tests();
    start("wait 100\nkeys Enter\n");
    pc::dos_set_drive(2);
    pc::dos_chdir("C:\\");
    shell_init();
    EXPECT_EQ(choose_project(true), -1);
    unsetenv("PC_DRIVES");
    pc::dos_reset_for_tests();
    bool message = false;
    for (const auto& s : snapshots::taken)
        for (int r = 0; r < pc::kScreenRows; ++r)
            if (pc::cp866_to_utf8(shelltest::chars(s, r, 0, pc::kScreenCols)).find("Нет ни одного файла проекта") !=
                std::string::npos)
                message = true;
    EXPECT_TRUE(message);
}
// A command that writes over the key bar (as a help line of its entry would) gets the bar back
// when it returns, although no shift key was seen held.
TEST_F(BrowseTest, KeyBarIsDrawnAgainAfterACommand) {
    make(3);
    browse_set_command(0x6C00, [](int) { screen_put_text(24, 0, std::string(80, ' ').c_str(), 80, 0x07); });
    browse("keys A-F5\nwait 100\nexpect 24 4 F1ПодсказF2Канал  F3Добавит\n");
    browse_set_command(0x6C00, nullptr);
}

int calendar_calls = 0;

TEST_F(BrowseTest, AlarmInterruptsTheIdleLoopOnce) {
    make(3);
    // The calendar joins at Shift-F5; here a stand-in counts its turns.
    browse_set_command(0x5800, [](int) { ++calendar_calls; });
    start("clock 2026-03-05 10:00:00\nwait 100\nkeys Enter\nwait 8000\nkeys Esc\n");
    shell_clock = ShellClock{};
    clock_start();
    shell_clock.alarms[0] = 10 * 3600 + 3;
    testing::internal::CaptureStdout();
    EXPECT_EQ(browse_screen(), 0);
    testing::internal::GetCapturedStdout();
    browse_set_command(0x5800, nullptr);
    clock_stop();
    EXPECT_EQ(calendar_calls, 1);
    EXPECT_EQ(shell_clock.alarm_counter, 0);
}

}  // namespace
}  // namespace projecttest

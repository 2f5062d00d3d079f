// The browse commands and the filter builder on a small project through the headless front
// end: composed filter texts and the records they leave, the builder's screen and its list kept
// between visits, narrowing, widening and showing columns, the search by index and by scan,
// insertion (also refused by a unique index), deletion marks, the pocket, the sum and the card.
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/browse_testkit.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/commands/filter_builder.h"
#include "tavo/engine/error.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project_internal.h"
#include "tavo/project/project_testkit.h"

namespace projecttest {
namespace {

using namespace pc::key;

class CommandsTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        commands_connect();
        filter_reset();
    }
    // CUST.PRJ over CUST.DBF: NAME C(10) "NAME<r>", DAY D (record 1 in 1935, the others
    // 2026-01-0<r>), OK L (odd records true), SUM N(8,2) r*10, CITY C(12).
    void make(int rows, bool name_index = false, bool unique = false) {
        table("CUST.DBF", {field_desc("NAME", 'C', 10), field_desc("DAY", 'D', 8), field_desc("OK", 'L', 1),
                           field_desc("SUM", 'N', 8, 2), field_desc("CITY", 'C', 12)},
              rows);
        dbf_open("CUST.DBF");
        const char* cities[] = {"MOSCOW", "KAZAN", "TVER", "O\"NEIL", "D'ARC"};
        for (int r = 1; r <= rows; ++r) {
            dbf_go(r);
            std::string day = r == 1 ? "19350101" : "2026010" + std::to_string(r % 10);
            field_assign(dbf_field(2), day.c_str());
            int16_t yes = r % 2;
            field_assign(dbf_field(3), &yes);
            field_assign(dbf_field(5), cities[(r - 1) % 5]);
            dbf_write(r);
        }
        if (name_index) {
            ASSERT_GE(ndx_create("CUNAME.NDX", "NAME", unique, false), 0);
        }
        dbf_close();
        if (name_index) {
            ASSERT_TRUE(stamp_index_like("CUNAME.NDX", "CUST.DBF"));
        }
        spec_ = NewProject{};
        spec_.database = "CUST.DBF";
        spec_.fields = {field("NAME", 10), field("DAY", 8), field("OK", 3), field("SUM", 8), field("CITY", 12)};
        if (name_index) spec_.fields[0].index_file = "CUNAME";
        project("CUST.PRJ", spec_);
    }
    void browse(const std::string& script) {
        start("wait 100\nkeys Enter\nwait 400\n" + script + "\nwait 100\nkeys Esc\nwait 100\nkeys Esc\n");
        std::string failure;
        bells = browsetest::run_counting_bells(&failure);
        if (!failure.empty()) ADD_FAILURE() << failure << "\n" << shelltest::screen_text();
    }
    // The project opened with its table window, as the browse screen has it, for calling the
    // commands directly.
    Table* opened(const std::string& script = "") {
        start(script);
        box_open(7, 9, 10, 60, "T");
        EXPECT_EQ(open_project("CUST.PRJ", true, true), 0);
        box_close();
        Table* t = project_table(0);
        t->window = win_define(0, 0, t->cache.last_row, 79);
        win_border(kFrameDouble.data(), 7);
        win_activate(t->window);
        browse_top(0);
        browse_draw(0, 0);
        return t;
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        dbf_open("CUST.DBF");
        for (int32_t r = 1; r <= dbf_reccount(); ++r) {
            dbf_go(r);
            out.push_back(std::string(dbf_record(), 11));
        }
        dbf_close();
        return out;
    }
    bool shown(const std::string& utf8) {
        for (const auto& s : snapshots::taken)
            for (int r = 0; r < pc::kScreenRows; ++r)
                if (pc::cp866_to_utf8(shelltest::chars(s, r, 0, pc::kScreenCols)).find(utf8) != std::string::npos)
                    return true;
        return false;
    }
    // Sets condition i of the list (linked after the others).
    void condition(int i, int field, int relation, const std::string& value, int connector = 1) {
        FilterCondition& c = filter_state.conditions[i];
        c.field = static_cast<int16_t>(field);
        c.relation = static_cast<int16_t>(relation);
        c.value = value;  // numbers of wide fields are longer, as the entry stores them
        if (c.value.size() < kFilterValueBytes) c.value.resize(kFilterValueBytes, ' ');
        c.connector = static_cast<int16_t>(connector);
        c.previous = static_cast<int16_t>(i - 1);
        c.next = -1;
        if (i > 0) filter_state.conditions[i - 1].next = static_cast<int16_t>(i);
        else filter_state.first = 0;
    }
    // The records that pass the installed filter, in order.
    std::vector<int32_t> passing(Table* t) {
        std::vector<int32_t> out;
        dbf_select(t->database);
        for (int rc = nav_top(); rc == 0; rc = nav_skip(1)) out.push_back(dbf_recno());
        return out;
    }
    NewProject spec_;
    int bells = 0;
};

TEST_F(CommandsTest, ComposedTextsAndTheRecordsTheyLeave) {
    make(5);
    struct Case {
        int field, relation;
        std::string value, text;
        std::vector<int32_t> records;
    } cases[] = {
        // One character condition: no connector after it.
        {0, 4, "NAME2", "NAME =  \"NAME2\"", {2}},
        {0, 6, "E3", "\"E3\" $  NAME", {3}},
        {2, 0, "Y", "OK", {1, 3, 5}},
        {2, 0, "N", ".NOT. OK", {2, 4}},
        {1, 0, "20260104", "DTOS(DAY) >= \"20260104\"", {4, 5}},
        {3, 2, "   30.00", "SUM >     30.00" + std::string(20, ' '), {4, 5}},
        // A value holding '"' goes in single quotes, one holding '\'' in double ones.
        {4, 4, "O\"NEIL", "CITY =  'O\"NEIL'", {4}},
        {4, 4, "D'ARC", "CITY =  \"D'ARC\"", {5}},
    };
    Table* t = opened();
    for (const Case& c : cases) {
        filter_reset();
        condition(0, c.field, c.relation, c.value);
        std::string text, reason;
        ASSERT_EQ(filter_compose(0, &text, &reason), 0) << c.text;
        EXPECT_EQ(text, c.text + " ");
        ASSERT_EQ(filter_apply(0), 0) << c.text;
        EXPECT_EQ(passing(t), c.records) << c.text;
    }
    // Two conditions joined by their connector; the last one's is dropped.
    filter_reset();
    condition(0, 2, 0, "Y", 1);
    condition(1, 3, 2, "   20.00", 0);
    ASSERT_EQ(filter_apply(0), 0);
    EXPECT_EQ(*filter_text(), "OK .AND. SUM >     20.00" + std::string(20, ' ') + " ");
    EXPECT_EQ(passing(t), (std::vector<int32_t>{3, 5}));
    // A value with both quotes cannot be composed, and leaves no filter.
    filter_reset();
    condition(0, 4, 4, "A'B\"C");
    std::string text, reason;
    EXPECT_EQ(filter_compose(0, &text, &reason), -1);
    EXPECT_NE(reason, "");
    pc::kbd_stuff(0x1C0D);  // answers the message box
    EXPECT_EQ(filter_apply(0), -1);
    EXPECT_EQ(filter_text(), nullptr);
    EXPECT_EQ(passing(t).size(), 5u);
}

TEST_F(CommandsTest, TwentyLongestConditionsFitAndAnOverlongListIsRefused) {
    make(2);
    Table* t = opened();
    (void)t;
    // The longest pieces of this table: numbers of 8 and 24-character texts with "$".
    for (int i = 0; i < kFilterConditions; ++i) {
        if (i % 2)
            condition(i, 3, 0, "   10.00", 1);
        else
            condition(i, 4, 6, std::string(12, 'X'), 0);
    }
    std::string text, reason;
    ASSERT_EQ(filter_compose(0, &text, &reason), 0);
    EXPECT_LT(text.size(), static_cast<std::size_t>(kFilterTextBytes));
    // A wide numeric field makes 20 conditions too long: refused with a reason, no filter.
    close_all_projects();
    table("WIDE.DBF", {field_desc("AMOUNTVALU", 'N', 60, 2)}, 1);
    NewProject wide;
    wide.database = "WIDE.DBF";
    wide.fields = {field("AMOUNTVALU", 20)};
    project("WIDE.PRJ", wide);
    start("");
    box_open(7, 9, 10, 60, "T");
    ASSERT_EQ(open_project("WIDE.PRJ", true, false), 0);
    box_close();
    filter_reset();
    for (int i = 0; i < kFilterConditions; ++i) condition(i, 0, 0, std::string(60, '1'), 1);
    EXPECT_EQ(filter_compose(0, &text, &reason), -1);
    EXPECT_NE(pc::cp866_to_utf8(reason).find("1140"), std::string::npos);
    pc::kbd_stuff(0x1C0D);
    EXPECT_EQ(filter_apply(0), -1);
    EXPECT_EQ(filter_text(), nullptr);
}

TEST_F(CommandsTest, BuilderScreenFiltersAndKeepsItsListBetweenVisits) {
    make(3);
    // Add: the first column, relation "=" (fifth), value NAME2, connector .OR.; Esc applies.
    browse(
        "keys F8\nwait 100\nexpect 3 21  Девиз фильтра: \"УБРАТЬ ВСЕ КРОМЕ...\" \n"
        "expect 4 12   ДОБАВИТЬ ФИЛЬТР  \nkeys Enter\nwait 100\nkeys Enter\nwait 100\n"
        "keys Down Down Down Down Enter\nwait 100\ntext NAME2\nkeys Enter\nwait 100\nkeys Enter\nwait 100\n"
        "expect 6 8  NAME                         =  NAME2\nkeys Esc\nwait 100\n"
        "expect 3 4 NAME2\nexpect 4 4          \n"
        // The list is still there at the next visit; deleting it shows every record again.
        "keys F8\nwait 100\nexpect 6 8  NAME                         =  NAME2\n"
        "keys Right Right Enter\nwait 100\nkeys Esc\nwait 100\nexpect 4 4 NAME2\nexpect 5 4 NAME3\n");
    EXPECT_EQ(filter_text(), nullptr);
}

TEST_F(CommandsTest, BuilderRefusesAValueWithBothQuotes) {
    make(3);
    shell_set_program_directory(pc::dos_from_host(BIN_DIR));
    // F1 shows the builder's help topic.
    browse("keys F8\nwait 100\nkeys F1\nwait 100\nkeys Esc\nwait 100\nkeys Esc\n");
    EXPECT_TRUE(shown("Построение фильтра"));
    // CITY is the fifth column; the value A'B"C is refused and the list stays empty.
    browse(
        "keys F8\nwait 100\nkeys Enter\nwait 100\nkeys Down Down Down Down Enter\nwait 100\n"
        "keys Down Down Down Down Enter\nwait 100\ntext A'B\"C\nkeys Enter\nwait 100\n"
        "keys Enter\nwait 100\nkeys Esc\nwait 100\n"
        "expect 5 4 NAME3\n");
    EXPECT_TRUE(shown("В значении не могут быть обе кавычки"));
    EXPECT_EQ(filter_state.first, -1);
}

TEST_F(CommandsTest, NarrowCountsThePressesAndShowBringsTheColumnBack) {
    make(3);
    Table* t = opened();
    // Three presses waiting (the first started the command): the width goes down by 3.
    for (int i = 0; i < 3; ++i) pc::kbd_stuff(F(4));
    narrow_command(0);
    EXPECT_EQ(t->columns[0].width, 7);
    EXPECT_TRUE(t->settings_changed);
    pc::kbd_stuff(F(4));
    t->columns[0].width = 2;
    for (int i = 0; i < 4; ++i) pc::kbd_stuff(F(4));
    narrow_command(0);
    EXPECT_EQ(t->columns[0].width, 0);  // not below 0: hidden
    // A key typed after the presses is no press and stays waiting for the browse screen.
    t->columns[0].width = 5;
    for (uint16_t key : {F(4), F(4), uint16_t{0x011B}, F(4)}) pc::kbd_stuff(key);
    narrow_command(0);
    EXPECT_EQ(t->columns[0].width, 3);
    uint16_t waiting = 0;
    EXPECT_TRUE(pc::kbd_peek(&waiting));
    EXPECT_EQ(waiting, 0x011B);  // Esc
    pc::kbd_drain();
    t->settings_changed = false;
    close_all_projects();
    // On the screen: narrowed to 0 the column is gone, and F3 brings it back at its length.
    spec_.fields[3].width = 1;  // SUM
    project("CUST.PRJ", spec_);
    browse("keys Right Right Right F4\nwait 100\nexpect 1 4 NAME       │ DAY      │ OK  │ CITY\n"
           "keys F3\nwait 100\nkeys Enter\nwait 100\nexpect 1 34 SUM      │ CITY\n");
}

TEST_F(CommandsTest, WidenStopsAtTheLimitUnlessASubstitutionCodeBeginsWithALetter) {
    make(3);
    Table* t = opened();
    t->current_column = 2;  // OK: L(1), width 3, name of 2 letters
    widen_command(0);
    EXPECT_EQ(t->columns[2].width, 3);  // the limit is 2: the bell, no change
    std::memcpy(t->columns[2].replace, "A+B", 3);
    for (int i = 0; i < 80; ++i) widen_command(0);
    EXPECT_EQ(t->columns[2].width, 74);  // past the field length, up to 74
    t->settings_changed = false;
}

TEST_F(CommandsTest, IndexOrderNeedsAnIndex) {
    make(3);
    browse("keys Right F6\nwait 100\nkeys Enter\n");
    EXPECT_TRUE(shown("В файле ПРОЕКТА  индексация"));
}

TEST_F(CommandsTest, SearchByIndexAndByScanFindsTheCursorsOwnRecord) {
    make(12, true);
    // By the field's beginning with an index: NAME1 finds the first key NAME1 (record 1).
    browse("keys Down Down\nwait 100\nkeys F7\nwait 100\nexpect 8 32 ПОИСК НИЖЕ КУРСОРА\ntext NAME11\nkeys Enter\n"
           "wait 100\nkeys Down Enter\nwait 1500\nexpect 22 6      11/     12\n");
    // Anywhere, by scan from the cursor: "E3" on record 3 finds record 3 itself.
    browse("keys Down Down\nwait 100\nkeys F7\nwait 100\ntext E3\nkeys Enter\nwait 100\nkeys Enter\nwait 1500\n"
           "expect 22 6       3/     12\n"
           // Then from record 4 on: not found (NAME3 is above the cursor).
           "keys Down F7\nwait 100\nkeys Enter\nwait 100\nkeys Enter\nwait 1500\nexpect 22 6       4/     12\n");
    EXPECT_TRUE(shown(" Не найдено "));
    // Numbers are compared by their digits: 50 on SUM finds record 5.
    browse("keys Right Right Right F7\nwait 100\ntext 50\nkeys Enter\nwait 1500\nexpect 22 6       5/     12\n");
}

TEST_F(CommandsTest, InsertOnRecordFiveOfTen) {
    make(10);
    browse("keys Down Down Down Down S-F3\nwait 200\nexpect 22 6       5/     11\n");
    std::vector<std::string> n = names();
    ASSERT_EQ(n.size(), 11u);
    EXPECT_EQ(n[4], std::string(11, ' '));
    for (int r = 1; r <= 10; ++r) {
        std::string name = " NAME" + std::to_string(r);
        name.resize(11, ' ');
        EXPECT_EQ(n[r < 5 ? r - 1 : r], name);
    }
}

// A unique index takes one blank record; a second insertion would give it the blank key
// twice, so the engine reports the clash (answered with Enter), the command says so, and the
// table and index stay as they were.
TEST_F(CommandsTest, InsertRefusedByAUniqueIndexLosesNothing) {
    make(10, true, true);
    browse("keys Down Down Down Down S-F3\nwait 200\n"
           "expect 22 6       5/     11\n"
           "keys Up Up S-F3\nwait 200\nkeys Enter\nwait 200\nkeys Enter\nwait 200\n");
    EXPECT_TRUE(shown("Запись не вставлена,"));
    std::vector<std::string> n = names();
    ASSERT_EQ(n.size(), 11u);
    for (int r = 1; r <= 10; ++r)
        EXPECT_EQ(n[r < 5 ? r - 1 : r].substr(0, 5 + (r == 10 ? 2 : 1)), " NAME" + std::to_string(r));
    EXPECT_EQ(n[4], std::string(n[4].size(), ' '));
    // The index finds every record at its own key, the blank one too.
    dbf_open("CUST.DBF");
    int ndx = ndx_open("CUNAME.NDX");
    ASSERT_GE(ndx, 0);
    ndx_select(ndx);
    for (int r = 1; r <= 10; ++r) {
        std::string key = "NAME" + std::to_string(r);
        key.resize(10, ' ');
        ASSERT_EQ(dbf_seek(key.c_str()), 0) << key;
        EXPECT_EQ(dbf_recno(), r < 5 ? r : r + 1);
    }
    ASSERT_EQ(dbf_seek(std::string(10, ' ').c_str()), 0);
    EXPECT_EQ(dbf_recno(), 5);
    dbf_close();
}

TEST_F(CommandsTest, MarkTwiceLeavesTheRowUnmarked) {
    make(3);
    browse("keys S-F2\nwait 100\nexpect 3 1 *\nkeys S-F2\nwait 100\nexpect 3 1  \nkeys Down S-F2\nwait 100\nkeys Home\n");
    std::vector<std::string> n = names();
    EXPECT_EQ(n[0][0], ' ');
    EXPECT_EQ(n[1][0], '*');
}

TEST_F(CommandsTest, PocketEmptyThenFull) {
    make(3);
    // Empty: the message. Then record 1 into the pocket, and on record 3 all fields (yes) or
    // only the current column (no, on DAY of record 2).
    browse("keys C-F3\nwait 100\nkeys Enter\nwait 100\n"
           "keys C-F2 Down Down C-F3\nwait 100\nkeys Enter\nwait 400\n"
           "keys Up Right C-F3\nwait 100\nkeys Right Enter\nwait 400\nkeys Home\n");
    EXPECT_TRUE(shown("Карман пуст"));
    EXPECT_TRUE(shown("Копировать из кармана все поля ?"));
    dbf_open("CUST.DBF");
    dbf_go(2);
    EXPECT_EQ(std::string(field_str(dbf_field(1))), "NAME2     ");
    EXPECT_EQ(std::string(field_str(dbf_field(2))), "19350101");
    dbf_go(3);
    EXPECT_EQ(std::string(field_str(dbf_field(1))), "NAME1     ");
    EXPECT_EQ(std::string(field_str(dbf_field(5))), "MOSCOW      ");
    dbf_close();
}

TEST_F(CommandsTest, SumOfANumericColumnAndRefusalOnACharacterOne) {
    make(4);
    browse("keys A-F8\nwait 100\nkeys Enter\nwait 100\n"
           "keys Right Right Right A-F8\nwait 100\nkeys Enter\nwait 400\n");
    EXPECT_TRUE(shown(" С У М М А "));
    EXPECT_TRUE(shown("по полю: SUM"));
    EXPECT_TRUE(shown("ФИЛЬТР:  все записи"));
    EXPECT_TRUE(shown("Результат: 100.00 "));
    EXPECT_TRUE(shown("Операция СУММА применима"));
    // With a filter (OK true: records 1 and 3) the box says so and sums only those.
    filter_reset();
    browse("keys F8\nwait 100\nkeys Enter\nwait 100\nkeys Down Down Enter\nwait 100\nkeys Enter\nwait 100\n"
           "text Y\nwait 100\nkeys Enter\nwait 100\nkeys Esc\nwait 100\n"
           "keys Right Right Right A-F8\nwait 100\nkeys Enter\nwait 400\n");
    EXPECT_TRUE(shown("ФИЛЬТР:  текущий"));
    EXPECT_TRUE(shown("Результат: 40.00 "));
}

TEST_F(CommandsTest, CardPagesAndKeepsTheCenturyOfDates) {
    make(3);
    // The table's own record (no child): the second row's card, its day changed, PgDn writes
    // it and shows record 3 (the last: the title says so and tones play until a key).
    browse("keys Down F2\nwait 100\nexpect 18 25 NAME2\nexpect 19 25 02.01.26\nkeys Down\ntext 15\n"
           "keys PgDn\nwait 500\nkeys Up\nwait 100\nexpect 18 25 NAME3\nkeys Esc\nwait 100\n"
           // The card's cells go back: the table's frame and the key bar.
           "expect 23 0 ╚══════\nexpect 24 4 F1ПодсказF2Канал\n");
    EXPECT_TRUE(shown(" Нижняя запись    База Данных:  CUST.DBF"));
    dbf_open("CUST.DBF");
    dbf_go(2);
    EXPECT_EQ(std::string(field_str(dbf_field(2))), "20260115");
    dbf_go(1);
    EXPECT_EQ(std::string(field_str(dbf_field(2))), "19350101");
    dbf_close();
}

// Reaching the last record: the page is drawn while the tones play, a tone lasts 100 ms, and
// the key that stops them does nothing else (a Space typed over the name, a PgDn wrote it).
TEST_F(CommandsTest, CardTonesPlayOverThePageAndTheirKeyOnlyStopsThem) {
    make(3);
    browse("keys Down F2\nwait 100\nkeys PgDn\nwait 2000\nexpect 18 25 NAME3\nkeys Space\nwait 100\n"
           "expect 18 25 NAME3\nkeys PgDn\nwait 500\nkeys Esc\nwait 100\nexpect 18 25 NAME3\nkeys Esc\nwait 100\n");
    EXPECT_EQ(names()[2], " NAME3     ");  // the deletion flag and the name
    std::istringstream in(pc::headless_tones());
    int tones = 0, runs = 0;
    uint64_t previous = 0;
    std::string what;
    for (uint64_t ms; in >> ms >> what; previous = ms) {
        if (what == "off") {
            ++runs;
        } else {
            ++tones;
            // 100 ms and the look at the keyboard after it (which costs a tick of virtual time
            // here); each frequency drawn above 5000 Hz cost another look
            if (previous > 0) {
                EXPECT_LE(ms - previous, 160u) << "a tone held from " << previous << " to " << ms;
            }
        }
    }
    EXPECT_EQ(runs, 2);
    EXPECT_GE(tones, 20);  // runs of about 2 s and 0.5 s
}

TEST_F(CommandsTest, PackingShowsProgressAndKeepsTheViewOnTheRecordNumber) {
    make(30);
    dbf_open("CUST.DBF");
    for (int r = 3; r <= 30; r += 3) dbf_delete(r);
    dbf_close();
    // On record 12 of 30: 20 records are left, at least a window's rows, so the view stays on
    // record number 12.
    std::string down;
    for (int i = 1; i < 12; ++i) down += " Down";
    browse("keys" + down + "\nwait 100\nkeys S-F8\nwait 100\nkeys Enter\nwait 1500\nexpect 22 6      12/     20\n");
    EXPECT_TRUE(shown("CUST.DBF  100 %"));
    EXPECT_EQ(names().size(), 20u);
    // Fewer records than rows: the first record.
    make(5);
    dbf_open("CUST.DBF");
    dbf_delete(1);
    dbf_close();
    browse("keys Down Down Down\nwait 100\nkeys S-F8\nwait 100\nkeys Enter\nwait 1500\nexpect 22 6       1/      4\n");
}

TEST_F(CommandsTest, FormulaResultsAreWrittenIntoTheNextField) {
    table("CUST.DBF", {field_desc("NAME", 'C', 10), field_desc("F", 'C', 12), field_desc("RES", 'N', 8, 2)}, 4);
    dbf_open("CUST.DBF");
    const char* formulas[] = {"B", "B POP > 15", "", "A"};
    for (int r = 1; r <= 4; ++r) {
        dbf_go(r);
        field_assign(dbf_field(2), formulas[r - 1]);
        dbf_write(r);
    }
    dbf_close();
    town_project();  // POP 10, 20, 30
    NewProject cust;
    cust.database = "CUST.DBF";
    cust.fields = {field("NAME", 10), field("F", 12), field("RES", 8)};
    cust.fields[1].formula = 'Y';
    cust.fields[1].child_prj = "TOWN";
    project("CUST.PRJ", cust);
    // On the formula column: the warning, yes, every record done; the view back on record 2.
    browse("keys Down Right C-F7\nwait 100\nkeys Enter\nwait 1000\nexpect 22 6       2/      4\n");
    EXPECT_TRUE(shown("ИЗМЕНЯТСЯ ВСЕ ЗАПИСИ. Вы уверены, что так нужно ?"));
    EXPECT_TRUE(shown("Обрабатывается запись:      4"));
    dbf_open("CUST.DBF");
    const double expected[] = {60, 50, 30, 40};  // blank and non-numeric programs leave the field
    for (int r = 1; r <= 4; ++r) {
        dbf_go(r);
        EXPECT_EQ(field_num(dbf_field(3)), expected[r - 1]) << r;
    }
    dbf_close();
    // On the column after it the same formula column is used; No changes nothing.
    std::string before = bytes_of(host("CUST.DBF"));
    browse("keys Right Right C-F7\nwait 100\nkeys Right Enter\nwait 500\n");
    EXPECT_EQ(bytes_of(host("CUST.DBF")), before);
}

TEST_F(CommandsTest, CardOfTheLinkedRecordSeeksTheCellsKeyInTheChild) {
    make(3);
    table("TOWN.DBF", {field_desc("CODE", 'C', 8), field_desc("POP", 'N', 6)}, 3);
    dbf_open("TOWN.DBF");
    const char* codes[] = {"TVER", "MOSCOW", "KAZAN"};
    for (int r = 1; r <= 3; ++r) {
        dbf_go(r);
        field_assign(dbf_field(1), codes[r - 1]);
        dbf_write(r);
    }
    ASSERT_GE(ndx_create("TCODE.NDX", "CODE", false, false), 0);
    dbf_close();
    ASSERT_TRUE(stamp_index_like("TCODE.NDX", "TOWN.DBF"));
    NewProject town;
    town.database = "TOWN.DBF";
    town.fields = {field("CODE", 8), field("POP", 6)};
    town.fields[0].index_file = "TCODE";
    project("TOWN.PRJ", town);
    spec_.fields[4].child_prj = "TOWN";
    project("CUST.PRJ", spec_);
    // CITY of record 2 is KAZAN: the child's third record, in a card of two rows.
    browse("keys Down Right Right Right Right F2\nwait 100\nexpect 21 25 KAZAN\nexpect 22 25     30\n"
           "expect 23 4  Up      Down\nkeys Esc\nwait 100\n");
    // The child is in its physical order (its index serves the seek): record 3 is its last.
    EXPECT_TRUE(shown(" Нижняя запись    База Данных:  TOWN.DBF"));
}

}  // namespace
}  // namespace projecttest

// Import programming through the headless front end: cells programmed with and without a
// filter (zero bytes to the end of the field), the sums the browse screen then shows, a filter
// too long for its cell, a field that is not numeric, and a column that becomes a formula
// column once its source project is chosen by hand.
#include <string>

#include "platform/cp866.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/commands/commands.h"
#include "tavo/commands/filter_builder.h"
#include "tavo/import/import.h"
#include "tavo/project/project_testkit.h"
#include "tavo/shell/shell_clock.h"

namespace projecttest {
namespace {

constexpr int kReportHeader = 32 + 4 * 32 + 1, kReportRecord = 1 + 10 + 20 + 5 + 20;
constexpr int kProjectHeader = 32 + 12 * 32 + 1;

class ImportTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        commands_connect();
        table("SRC.DBF", {field_desc("NAME", 'C', 10), field_desc("AMT", 'N', 8, 2)}, 3);  // 10, 20, 30
        NewProject src;
        src.database = "SRC.DBF";
        src.fields = {field("NAME", 10), field("AMT", 8)};
        project("SRC.PRJ", src);
        table("REP.DBF", {field_desc("LINE", 'C', 10), field_desc("S", 'C', 20), field_desc("T", 'C', 5),
                          field_desc("U", 'C', 20)},
              2);
        NewProject rep;
        rep.database = "REP.DBF";
        rep.fields = {field("LINE", 10), field("S", 20), field("T", 5), field("U", 20)};
        for (int i : {1, 2}) {
            rep.fields[i].formula = 'Y';
            rep.fields[i].child_prj = "SRC";
        }
        project("REP.PRJ", rep);
    }
    // Runs the screen: the chooser's first entry (REP.PRJ), then the script; Esc at the end.
    int programming(const std::string& script) {
        start("wait 100\nkeys Enter\nwait 400\n" + script + "\nwait 100\nkeys Esc\nwait 100\n");
        clock_start();  // the clock runs, as in the program
        int rc = -2;
        std::string failure = shelltest::script_failure([&] { rc = import_programming(); });
        if (!failure.empty()) ADD_FAILURE() << failure;
        return rc;
    }
    void browse(const std::string& script) {
        start("wait 100\nkeys Enter\nwait 400\n" + script + "\nwait 100\nkeys Esc\n");
        std::string failure = shelltest::script_failure([&] { EXPECT_EQ(browse_screen(), 0); });
        if (!failure.empty()) ADD_FAILURE() << failure;
    }
    // The cell of report row r: field offset and length.
    std::string cell(int r, int offset, int length) const {
        return record("REP.DBF", r, kReportHeader, kReportRecord).substr(offset, length);
    }
    std::string s_cell(int r) const { return cell(r, 11, 20); }
};

TEST_F(ImportTest, CellWithoutFilterHoldsTheLetterAndSumsEveryRecord) {
    // S is the second column, AMT (letter B) the source's second.
    EXPECT_EQ(programming("keys Right Enter\nwait 400\nexpect 0 36  ИМПОРТ \nkeys Right Enter\nwait 200\n"), 0);
    EXPECT_EQ(s_cell(1), "B" + std::string(19, '\0'));
    EXPECT_EQ(s_cell(2), "S2" + std::string(18, ' '));
    browse("keys Right Enter\nwait 200\n");
    EXPECT_TRUE(shelltest::ever_shown("60.00"));
}

TEST_F(ImportTest, CellWithFilterSumsTheRecordsThatPass) {
    // The builder: add, the first column (NAME), relation "=", the value NAME2, Esc applies.
    EXPECT_EQ(programming("keys Right Enter\nwait 400\n"
                          "keys F8\nwait 100\nkeys Enter\nwait 100\nkeys Enter\nwait 100\n"
                          "keys Down Down Down Down Enter\nwait 100\ntext NAME2\nkeys Enter\nwait 100\n"
                          "keys Enter\nwait 100\nkeys Esc\nwait 200\n"
                          // the builder gone, the frame stays whole: no clock is drawn over it
                          "wait 1500\nexpect 0 56 ════════════\n"
                          "keys Right Enter\nwait 200\n"),
              0);
    std::string program = s_cell(1);
    ASSERT_EQ(program[0], 'B');
    std::string filter = program.substr(1, program.find('\0') - 1);
    EXPECT_NE(filter.find("NAME2"), std::string::npos) << filter;
    EXPECT_EQ(program.find_first_not_of('\0', program.find('\0')), std::string::npos);  // zeros to the end
    browse("keys Right Enter\nwait 200\n");
    EXPECT_TRUE(shelltest::ever_shown("20.00"));
    EXPECT_FALSE(shelltest::ever_shown("60.00"));
}

TEST_F(ImportTest, AnotherColumnGetsItsSourceAfresh) {
    // S with a filter, then T: its source is opened anew, without the filter (which would not
    // fit T's five characters).
    EXPECT_EQ(programming("keys Right Enter\nwait 400\n"
                          "keys F8\nwait 100\nkeys Enter\nwait 100\nkeys Enter\nwait 100\n"
                          "keys Down Down Down Down Enter\nwait 100\ntext NAME2\nkeys Enter\nwait 100\n"
                          "keys Enter\nwait 100\nkeys Esc\nwait 200\n"
                          "keys Right Enter\nwait 200\n"
                          "keys Right Enter\nwait 400\nkeys Right Enter\nwait 200\n"),
              0);
    EXPECT_NE(s_cell(1).find("NAME2"), std::string::npos);
    EXPECT_EQ(cell(1, 31, 5), "B" + std::string(4, '\0'));
    EXPECT_FALSE(shelltest::ever_shown("Выражение Вашего фильтра слишком длинное,"));
}

TEST_F(ImportTest, FilterTooLongAndTextFieldAreRefused) {
    // T holds 5 characters: the filter does not fit. Then NAME is not numeric. Nothing is written.
    EXPECT_EQ(programming("keys Right Right Enter\nwait 400\n"
                          "keys F8\nwait 100\nkeys Enter\nwait 100\nkeys Enter\nwait 100\n"
                          "keys Down Down Down Down Enter\nwait 100\ntext NAME2\nkeys Enter\nwait 100\n"
                          "keys Enter\nwait 100\nkeys Esc\nwait 200\n"
                          "keys Right Enter\nwait 200\nkeys Enter\nwait 100\n"
                          "keys Left Enter\nwait 200\nkeys Enter\nwait 100\nkeys Esc\nwait 100\n"),
              0);
    EXPECT_TRUE(shelltest::ever_shown("Выражение Вашего фильтра слишком длинное,"));
    EXPECT_TRUE(shelltest::ever_shown("Операция СУММА применима"));
    EXPECT_EQ(cell(1, 31, 5), "T1   ");
}

TEST_F(ImportTest, ColumnWithoutSourceBecomesAFormulaColumnOverTheChosenProject) {
    // U: no source project named; the chooser offers REP.PRJ, SRC.PRJ; SRC is chosen.
    EXPECT_EQ(programming("keys Right Right Right Enter\nwait 300\nkeys Down Enter\nwait 400\n"
                          "keys Right Enter\nwait 200\n"),
              0);
    EXPECT_EQ(cell(1, 36, 20), "B" + std::string(19, '\0'));
    std::string prj = record("REP.PRJ", 6, kProjectHeader, kProjectRecordBytes);
    ProjectField f = project_parse_field(prj.data());
    EXPECT_EQ(f.original, "U");
    EXPECT_EQ(f.child_prj, "SRC");
    EXPECT_EQ(f.formula, 'Y');
    // Without a source chosen the screen ends.
    EXPECT_EQ(programming("keys Right Right Right Enter\nwait 300\nkeys Esc\nwait 300\n"), 0);
}

TEST_F(ImportTest, NoSourceForAPlainColumnEndsTheScreen) {
    start("wait 100\nkeys Enter\nwait 400\nkeys Right Right Right Enter\nwait 300\nkeys Esc\nwait 300\nkeys Enter\n");
    EXPECT_EQ(import_programming(), -1);
    EXPECT_TRUE(shelltest::ever_shown("Источник ошибки не определен"));
    EXPECT_EQ(project_table(0), nullptr);
}

}  // namespace
}  // namespace projecttest

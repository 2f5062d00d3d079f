// Formula calculation: the order of fields in a pass, iterations until the record settles, a
// failing formula stopping the run at its record, filters, one cell, and the formula kept as
// the memo of the project file (read back by an outside reader).
#include "tavo/documents/formula.h"

#include <cstdlib>
#include <cstring>

#include "platform/testkit.h"
#include "tavo/browse/table_view.h"
#include "tavo/screen/window.h"
#include "tavo/engine/filter.h"
#include "tavo/project/project_testkit.h"

namespace {

namespace fs = std::filesystem;

class FormulaTest : public projecttest::Fixture {
protected:
    void SetUp() override {
        projecttest::Fixture::SetUp();
        filter_pool_init(10);
        // NUMS: A, B, C numeric (10r each), NAME C 6 ("NAME<r>"), five records.
        table("NUMS.DBF", {field_desc("A", 'N', 6), field_desc("B", 'N', 6), field_desc("C", 'N', 6),
                           field_desc("NAME", 'C', 6)}, 5);
        NewProject p;
        p.database = "NUMS.DBF";
        p.fields = {field("A", 6), field("B", 6), field("C", 6), field("NAME", 6)};
        project("NUMS.PRJ", p);
        slot_ = open_boxed("NUMS.PRJ", false, false);
        ASSERT_GE(slot_, 0);
    }
    // The stored fields A, B, C and NAME of record r, as numbers/text: "A B C NAME".
    std::string row(int r) {
        dbf_select(project_table(slot_)->database);
        EXPECT_EQ(dbf_go(r), 0);
        std::string s;
        for (int i = 1; i <= 3; ++i) s += std::to_string(static_cast<long>(field_num(dbf_field(i)))) + " ";
        std::string name(field_str(dbf_field(4)));
        while (!name.empty() && name.back() == ' ') name.pop_back();
        return s + name;
    }
    int slot_ = -1;
};

int passes_seen = 0;
int32_t a_ref = -1;
void count_passes(int32_t, int pass) { passes_seen = std::max(passes_seen, pass); }

TEST_F(FormulaTest, OnePassComputesTheFieldsFromLeftToRight) {
    ASSERT_EQ(formula_save(slot_, 1, "A*2"), 0);
    ASSERT_EQ(formula_save(slot_, 2, "B+1"), 0);
    FormulaRun run = formula_run(slot_, -1, 0, 1);
    EXPECT_EQ(run.written, 5);
    EXPECT_EQ(run.failed, 0);
    for (int r = 1; r <= 5; ++r) EXPECT_EQ(row(r), std::to_string(10 * r) + " " + std::to_string(20 * r) + " " +
                                                       std::to_string(20 * r + 1) + " NAME" + std::to_string(r));
}

TEST_F(FormulaTest, AFormulaReadingAFieldToItsRightSettlesWithIterations) {
    ASSERT_EQ(formula_save(slot_, 1, "C+1"), 0);  // B reads C, which is computed after it
    ASSERT_EQ(formula_save(slot_, 2, "A*2"), 0);
    formula_run(slot_, -1, 1, 1);
    EXPECT_EQ(row(1), "10 11 20 NAME1");  // one pass: B saw the old C
    passes_seen = 0;
    formula_run(slot_, -1, 2, 5, count_passes);
    EXPECT_EQ(row(2), "20 41 40 NAME2");
    EXPECT_EQ(passes_seen, 3);  // two passes change the record, the third finds it settled
    passes_seen = 0;
    formula_run(slot_, -1, 3, 2, count_passes);
    EXPECT_EQ(row(3), "30 61 60 NAME3");
    EXPECT_EQ(passes_seen, 2);
}

TEST_F(FormulaTest, ANumericFormulaOfACharacterFieldStopsTheRunAtItsRecord) {
    ASSERT_EQ(formula_save(slot_, 1, "A*2"), 0);
    ASSERT_EQ(formula_save(slot_, 3, "A+1"), 0);  // NAME is a character field
    dbf_select(project_table(slot_)->database);
    a_ref = dbf_field(1);
    FormulaRun run = formula_run(slot_, -1, 0, 1);
    EXPECT_EQ(run.written, 0);
    EXPECT_EQ(run.failed, 1);
    EXPECT_EQ(row(1), "10 10 10 NAME1");  // not written, although B's formula had succeeded
    EXPECT_EQ(row(2), "20 20 20 NAME2");
    // The records before the failing one keep their new values: a run over B alone first.
    ASSERT_EQ(formula_save(slot_, 3, ""), 0);
    EXPECT_EQ(formula_run(slot_, -1, 0, 1).written, 5);
    EXPECT_EQ(row(5), "50 100 50 NAME5");
}

TEST_F(FormulaTest, ATypeMismatchAndAnFFieldNeverWriteTheField) {
    FormulaEntry e{3, "A+1"};
    std::string value;
    dbf_select(project_table(slot_)->database);
    ASSERT_EQ(dbf_go(1), 0);
    EXPECT_FALSE(formula_apply(slot_, e, &value));
    EXPECT_EQ(std::string(field_str(dbf_field(4))), "NAME1 ");
    FormulaEntry blank{3, "    "};
    EXPECT_TRUE(formula_apply(slot_, blank, &value));
    EXPECT_EQ(value, "");
    FormulaEntry outside{9, "A"};  // names no field
    EXPECT_FALSE(formula_apply(slot_, outside, &value));
}

int reject_20_and_40(void*) {
    double a = field_num(a_ref);
    return a == 20 || a == 40 ? 1 : 0;
}

TEST_F(FormulaTest, RecordsTheFilterRejectsKeepTheirValues) {
    ASSERT_EQ(formula_save(slot_, 2, "A+B"), 0);
    dbf_select(project_table(slot_)->database);
    a_ref = dbf_field(1);
    ASSERT_EQ(filter_add(reject_20_and_40, nullptr), 0);
    FormulaRun run = formula_run(slot_, 2, 0, 1);
    filter_clear();
    EXPECT_EQ(run.written, 3);
    EXPECT_EQ(row(1), "10 10 20 NAME1");
    EXPECT_EQ(row(2), "20 20 20 NAME2");
    EXPECT_EQ(row(3), "30 30 60 NAME3");
    EXPECT_EQ(row(4), "40 40 40 NAME4");
    EXPECT_EQ(row(5), "50 50 100 NAME5");
}

TEST_F(FormulaTest, ACellRunChangesOneFieldOfOneRecord) {
    ASSERT_EQ(formula_save(slot_, 1, "A*3"), 0);
    ASSERT_EQ(formula_save(slot_, 2, "A*4"), 0);
    FormulaRun run = formula_run(slot_, 1, 4, 1);
    EXPECT_EQ(run.written, 1);
    EXPECT_EQ(row(4), "40 120 40 NAME4");
    EXPECT_EQ(row(3), "30 30 30 NAME3");
    EXPECT_EQ(formula_run(slot_, 0, 0, 1).written, 0);  // A has no formula: nothing is done
}

TEST_F(FormulaTest, TheFormulaIsTheMemoOfTheFieldsProjectRecord) {
    ASSERT_EQ(formula_save(slot_, 2, "B+1   "), 0);
    FormulaEntry e;
    ASSERT_EQ(formula_load(slot_, 2, &e), 0);
    EXPECT_EQ(e.text, "B+1");
    EXPECT_EQ(formula_load(slot_, 1, nullptr), -1);
    close_all_projects();
    if (std::system("perl -MXBase -MXBase::Memo -e1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "Perl's XBase is not installed";
    const char* reader = R"(use strict; use XBase; use XBase::Memo;
no warnings 'redefine';
*XBase::init_memo_field = sub { my $self = shift;  # the memo file of a table named .PRJ
  return $self->{'memo'} ||= XBase::Memo->new($ARGV[1], dbf_version => 0x83); };
my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
for my $r (2 .. $t->last_record) { my (undef, $o, $m) = $t->get_record($r, 'original', 'memof');
  $o =~ s/\0+$//; print "$o=", (defined $m ? $m : ''), "\n"; })";
    projecttest::write_bytes(host("read.pl"), reader);
    std::string out = pc::testkit::command_output("perl " + host("read.pl").string() + " " + host("NUMS.PRJ").string() +
                                                  " " + host("NUMS.DBT").string() + " 2>&1");
    EXPECT_EQ(out, "A=\nB=\nC=B+1\nNAME=\n");
}

// The editor over the browse of NUMS on column B: the formula typed, tested on the current
// record (its value shown), and kept.
TEST_F(FormulaTest, TheEditorTestsAndKeepsTheFormulaOfTheCurrentColumn) {
    close_all_projects();
    start("wait 100\nkeys Esc\nwait 100\ntext A*3\nkeys Esc\nwait 100\nkeys Esc\nwait 300\n"
          "expect 9 14     30\n"  // the value tried on record 1 (A = 10) as B holds it, on the box's row 3
          "keys Down Enter\nwait 300\n");
    filter_pool_init(10);
    int slot = open_project("NUMS.PRJ", true, false);
    ASSERT_GE(slot, 0);
    Table* t = project_table(slot);
    t->window = win_define(0, 0, t->cache.last_row, 79);
    win_border(kFrameDouble.data(), 0x71);
    win_activate(t->window);
    browse_top(slot);
    browse_draw(slot, 0);
    t->current_column = 1;
    int rc = -2;
    try {
        rc = formula_edit(slot);
    } catch (const pc::ExpectFailed& f) {
        ADD_FAILURE() << f.message;
    } catch (const pc::ScriptExhausted&) {
        std::string screen;
        for (int row = 0; row < pc::kScreenRows; ++row)
            screen += pc::cp866_to_utf8(shelltest::chars(shelltest::now(), row, 0, 80)) + "\n";
        ADD_FAILURE() << "the editor waits for a key:\n" << screen;
    }
    EXPECT_EQ(rc, 0);
    FormulaEntry e;
    ASSERT_EQ(formula_load(slot, 1, &e), 0);
    EXPECT_EQ(e.text, "A*3");
}

}  // namespace

// Selection export and record import: the new file's records and memos read back by an outside
// reader (Perl's XBase), numbers rewritten to the target's width, the safety of the new name,
// and the refusal to import an open database.
#include "tavo/documents/transfer.h"

#include <cstdlib>
#include <cstring>

#include "platform/testkit.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project_testkit.h"

namespace {

namespace fs = std::filesystem;

bool have_xbase() { return std::system("perl -MXBase -MXBase::Memo -e1 >/dev/null 2>&1") == 0; }

// Every record of a table as "deleted|FIELD=value|..." lines, memos read by XBase's reader of
// the table's memo file.
constexpr const char* kReader = R"(use strict; use XBase;
my $t = XBase->new(name => $ARGV[0]) or die XBase->errstr;
my @names = $t->field_names;
for my $r (0 .. $t->last_record) {
  my @v = $t->get_record($r);
  my $line = shift(@v) ? "*" : " ";
  $line .= "|$names[$_]=" . (defined $v[$_] ? $v[$_] : '') for 0 .. $#names;
  print "$line\n";
}
)";

class TransferTest : public projecttest::Fixture {
protected:
    void SetUp() override {
        projecttest::Fixture::SetUp();
        filter_pool_init(10);
    }
    std::string outside(const std::string& dbf) {
        std::string script = host("read.pl").string();
        projecttest::write_bytes(script, kReader);
        std::string base = host(dbf).string();
        std::string dbt = base.substr(0, base.size() - 4) + ".DBT";
        return pc::testkit::command_output("perl " + script + " " + base + " " + dbt + " 2>&1");
    }
};

int32_t age_ref = -1;
// Accepts the records whose AGE is 20, 50 or 80.
int three_ages(void*) {
    double a = field_num(age_ref);
    return a == 20 || a == 50 || a == 80 ? 0 : 1;
}

TEST_F(TransferTest, ExportCopiesTheFilteredRecordsInIndexOrderWithTheirMemos) {
    if (!have_xbase()) GTEST_SKIP() << "Perl's XBase module is not installed";
    start("wait 100\ntext OUT\nkeys Enter\n");
    FieldDesc f[3] = {field_desc("NAME", 'C', 10), field_desc("AGE", 'N', 3), field_desc("NOTE", 'M', 10)};
    int db = dbf_create("SRC.DBF", 3, f, true);
    ASSERT_GE(db, 0);
    for (int r = 1; r <= 10; ++r) {
        std::memset(dbf_record(), ' ', dbf_reclen());
        std::string name = "P" + std::to_string(10 - r);
        double age = r * 10;
        field_assign(dbf_field(1), name.c_str());
        field_assign(dbf_field(2), &age);
        ASSERT_EQ(dbf_write(-1), 0);
        std::string memo = "memo of record " + std::to_string(r) + std::string(600, 'x');
        ASSERT_GT(memo_write(2, db, r, memo.data(), static_cast<int>(memo.size())), 0);
    }
    int ndx = ndx_create("SRC.NDX", "NAME", false, false);
    ASSERT_GE(ndx, 0);
    ndx_select(ndx);
    age_ref = dbf_field(2);
    ASSERT_EQ(filter_add(three_ages, nullptr), 0);
    box_open(2, 2, 20, 70, nullptr);
    EXPECT_EQ(selection_export(), 0);
    EXPECT_EQ(dbf_current_number(), db);  // the source is current again
    std::string memo = std::string(600, 'x');
    EXPECT_EQ(outside("OUT.DBF"), " |NAME=P2|AGE=80|NOTE=memo of record 8" + memo + "\n" +
                                      " |NAME=P5|AGE=50|NOTE=memo of record 5" + memo + "\n" +
                                      " |NAME=P8|AGE=20|NOTE=memo of record 2" + memo + "\n");
}

TEST_F(TransferTest, ExportNeverReplacesAnExistingFile) {
    // Enter on the name, then Esc for the engine's error window.
    start("wait 100\ntext OLD\nkeys Enter\nwait 100\nkeys Esc\n");
    FieldDesc f[1] = {field_desc("NAME", 'C', 10)};
    table("SRC.DBF", {f[0]}, 5);
    table("OLD.DBF", {f[0]}, 2);
    std::string before = projecttest::bytes_of(host("OLD.DBF"));
    ASSERT_GE(dbf_open("SRC.DBF"), 0);
    EXPECT_EQ(selection_export(), 0);
    EXPECT_EQ(projecttest::bytes_of(host("OLD.DBF")), before);
    bool error_shown = false, asked = false;
    for (const auto& s : snapshots::taken) {
        error_shown |= snapshots::chars(s, 0, 0, 2000).find("100") != std::string::npos;
        // the box at row 7, column 15: its title, and the name typed at row 3, column 21 inside
        asked |= snapshots::chars(s, 7, 15, 46).find(" Создание выборки "_cp) != std::string::npos &&
                 snapshots::chars(s, 11, 23, 12) == "Имя файла : "_cp && snapshots::chars(s, 11, 37, 3) == "OLD";
    }
    EXPECT_TRUE(asked);
    EXPECT_TRUE(error_shown);
}

// A Cyrillic name makes its file (the host's name in UTF-8); a name that no file can have is
// refused with the reason and the field keeps the cursor.
TEST_F(TransferTest, ExportTakesACyrillicNameAndRefusesOtherCharactersWithTheReason) {
    start("wait 100\ntext A.B\nkeys Enter\nwait 100\nexpect 12 25 В имени файла допустимы только\nkeys Esc\n"
          "wait 100\nkeys Home C-Y\ntext Выборка\nkeys Enter\nwait 100\n");
    table("SRC.DBF", {field_desc("NAME", 'C', 10)}, 3);
    ASSERT_GE(dbf_open("SRC.DBF"), 0);
    box_open(2, 2, 20, 70, nullptr);
    std::string failure = shelltest::script_failure([] { EXPECT_EQ(selection_export(), 0); });
    EXPECT_EQ(failure, "") << shelltest::screen_text();
    EXPECT_FALSE(fs::exists(host("A.B.DBF")));
    ASSERT_TRUE(fs::exists(host("Выборка.DBF")));
    std::string out = pc::testkit::command_output(
        "/usr/bin/python3 -c \"import dbfread; print(len(dbfread.DBF('" + host("Выборка.DBF").string() + "')))\"");
    EXPECT_EQ(out, "3\n");
}

TEST_F(TransferTest, ImportRewritesNumbersAndCopiesMemoTexts) {
    FieldDesc sf[4] = {field_desc("NAME", 'C', 20), field_desc("PRICE", 'N', 8, 2), field_desc("ONLY", 'C', 4),
                       field_desc("NOTE", 'M', 10)};
    int s = dbf_create("IMP.DBF", 4, sf, true);
    ASSERT_GE(s, 0);
    const double prices[3] = {12.34, -0.5, 99999.99};
    for (int r = 1; r <= 3; ++r) {
        std::memset(dbf_record(), ' ', dbf_reclen());
        std::string name = "Name number " + std::to_string(r);
        field_assign(dbf_field(1), name.c_str());
        field_assign(dbf_field(2), &prices[r - 1]);
        ASSERT_EQ(dbf_write(-1), 0);
        std::string memo = "text " + std::to_string(r);
        if (r != 2) {
            ASSERT_GT(memo_write(3, s, r, memo.data(), static_cast<int>(memo.size())), 0);
        }
    }
    // the target: a shorter NAME, a wider PRICE, a memo field of its own name, a field the source lacks
    FieldDesc tf[4] = {field_desc("PRICE", 'N', 10, 3), field_desc("NAME", 'C', 8), field_desc("NOTE", 'M', 10),
                       field_desc("CITY", 'C', 6)};
    int t = dbf_create("DST.DBF", 4, tf, true);
    ASSERT_GE(t, 0);
    std::string old_memo = "kept";
    std::memset(dbf_record(), ' ', dbf_reclen());
    ASSERT_EQ(dbf_write(-1), 0);
    ASSERT_GT(memo_write(2, t, 1, old_memo.data(), 4), 0);

    EXPECT_EQ(records_copy(s, t), 3);
    EXPECT_EQ(dbf_current_number(), t);
    EXPECT_EQ(dbf_reccount(), 4);
    dbf_select(s);
    dbf_close();
    dbf_select(t);
    dbf_close();
    // byte for byte: the numbers with 3 decimals in 10 characters, the name cut to 8
    int header = 32 * 4 + 33, reclen = 1 + 10 + 8 + 10 + 6;
    EXPECT_EQ(record("DST.DBF", 2, header, reclen).substr(0, 19), "     12.340Name num");
    EXPECT_EQ(record("DST.DBF", 3, header, reclen).substr(0, 19), "     -0.500Name num");
    EXPECT_EQ(record("DST.DBF", 4, header, reclen).substr(0, 19), "  99999.990Name num");
    EXPECT_EQ(record("DST.DBF", 4, header, reclen).substr(29, 6), "      ");
    if (!have_xbase()) GTEST_SKIP() << "Perl's XBase module is not installed";
    EXPECT_EQ(outside("DST.DBF"), " |PRICE=|NAME=|NOTE=kept|CITY=\n"
                                  " |PRICE=12.34|NAME=Name num|NOTE=text 1|CITY=\n"
                                  " |PRICE=-0.5|NAME=Name num|NOTE=|CITY=\n"
                                  " |PRICE=99999.99|NAME=Name num|NOTE=text 3|CITY=\n");
}

TEST_F(TransferTest, ImportOfASourceWhoseMemoFileIsMissingAppendsNothing) {
    start("wait 100\nkeys Esc\n");  // Esc closes the engine's error window
    FieldDesc f[2] = {field_desc("NAME", 'C', 10), field_desc("NOTE", 'M', 10)};
    table("SRC.DBF", {f[0], f[1]}, 3);
    table("DST.DBF", {f[0], f[1]}, 1);
    fs::remove(host("SRC.DBT"));
    int s = dbf_open("SRC.DBF"), t = dbf_open("DST.DBF");
    ASSERT_GE(s, 0);
    ASSERT_GE(t, 0);
    EXPECT_EQ(records_copy(s, t), -1);
    EXPECT_EQ(dbf_current_number(), t);
    EXPECT_EQ(dbf_reccount(), 1);
}

TEST_F(TransferTest, ImportWithoutCommonFieldsOrRecords) {
    FieldDesc a[2] = {field_desc("NAME", 'C', 10), field_desc("PRICE", 'C', 8)};  // PRICE of another type
    FieldDesc b[2] = {field_desc("TITLE", 'C', 10), field_desc("PRICE", 'N', 8, 2)};
    table("A.DBF", {a[0], a[1]}, 4);
    table("B.DBF", {b[0], b[1]}, 2);
    table("EMPTY.DBF", {b[0], b[1]}, 0);
    int s = dbf_open("A.DBF"), t = dbf_open("B.DBF"), e = dbf_open("EMPTY.DBF");
    ASSERT_GE(s, 0);
    ASSERT_GE(t, 0);
    EXPECT_EQ(records_copy(s, t), 0);
    EXPECT_EQ(dbf_reccount(), 2);
    EXPECT_EQ(records_copy(e, t), -1);  // no first record
    EXPECT_EQ(records_copy(t, e), 2);   // the same structure
}

TEST_F(TransferTest, ImportOfTheOpenDatabaseIsRefused) {
    fs::create_directories(host("WORK"));
    start("wait 100\nkeys Enter\nwait 100\nkeys Esc\n");
    FieldDesc f[1] = {field_desc("NAME", 'C', 10)};
    table("WORK\\CUR.DBF", {f[0]}, 3);
    int db = dbf_open("WORK\\CUR.DBF");
    ASSERT_GE(db, 0);
    std::string before = projecttest::bytes_of(host("WORK/CUR.DBF"));
    EXPECT_EQ(records_import(), -1);
    EXPECT_EQ(dbf_current_number(), db);
    EXPECT_EQ(dbf_reccount(), 3);
    EXPECT_NE(dbf_database(db), nullptr);  // still open
    EXPECT_EQ(projecttest::bytes_of(host("WORK/CUR.DBF")), before);
    bool refused = false;
    for (const auto& s : snapshots::taken)
        refused |= snapshots::chars(s, 0, 0, 2000).find("Этот файл уже открыт программой"_cp) != std::string::npos;
    EXPECT_TRUE(refused);
}

}  // namespace

// End-to-end runs of tavodb's commands on small tables in a scratch directory: what each
// prints, what it leaves in the files, its errors (exit 2 with the engine's numbered message),
// the faults `check` finds, and a table written by an independent DBF tool.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/testkit.h"
#include "tavo/tavodb/tavodb_testkit.h"

namespace {

using tavodbtest::Result;
using tavodbtest::run;

// For the runs that end the process: the report goes to the real standard error.
void run_to_stderr(std::vector<std::string> args) { tavodb_run(args, stdout, stderr); }

// Whole files through the DOS layer (empty when the file cannot be read).
std::string read_file(const std::string& path) {
    std::string bytes;
    pc::testkit::read_file(path, &bytes);
    return bytes;
}

void write_file(const std::string& path, const std::string& bytes) { pc::testkit::write_file(path, bytes); }

using tavodbtest::patch_file;

// Each test gets a new fixture object, and with it a scratch directory of its own, so file names
// such as p.dbf can be reused from test to test.
class Tavodb : public ::testing::Test {
protected:
    void SetUp() override {
        // The "threadsafe" style starts the test binary again for each EXPECT_EXIT, and the child
        // runs the test body from its beginning up to that statement. Every step before an
        // EXPECT_EXIT must therefore be repeatable.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // Text goes out as CP866 bytes unless a test asks for a UTF-8 locale.
        setenv("LC_ALL", "C", 1);
    }
    // Commands are given lower-case names on purpose. Tests that touch the bytes directly ask for
    // the upper-case name, because that is how the engine creates the file on disk.
    std::string file(const std::string& name) const { return dir_.host(name); }
    // A file's DOS name as the engine keeps it: upper case.
    static std::string dos_upper(const std::string& host) {
        std::string dos = pc::dos_from_host(host);
        // The cast to unsigned char matters: toupper is undefined for a negative value, which a
        // byte above 0x7F would be where char is signed.
        for (char& c : dos) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return dos;
    }

    // A table of three people; an index on NAME when asked.
    void people() {
        // The widths here are what the byte offsets in later tests rest on: 1 deletion flag + 10 +
        // 8 + 8 + 1 + 10 = 38 bytes a record. An ASSERT that fails in this helper ends only the
        // helper, not the test that called it.
        ASSERT_EQ(run({"create", file("p.dbf"), "NAME:C:10", "AMOUNT:N:8:2", "DAY:D", "OK:L", "TEXT:M"}).status, 0);
        // append prints the number of the new record. A date is taken with dashes or as eight
        // digits, and the fields left out stay blank.
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Anna", "AMOUNT=12.5", "DAY=2026-01-15", "OK=T", "TEXT=first memo"}).out, "1\n");
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Boris", "AMOUNT=-3", "DAY=20251231", "OK=F"}).out, "2\n");
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Vera", "AMOUNT=100"}).out, "3\n");
    }

    pc::testkit::ScratchDir dir_;
};

TEST_F(Tavodb, CreateAppendInfoAndDump) {
    people();
    Result info = run({"info", file("p.dbf")});
    ASSERT_EQ(info.status, 0);
    // The first line is the table's DOS name; the rest is fixed.
    std::string body = info.out.substr(info.out.find('\n') + 1);
    // Cuts out the text from "updated:" up to "record length:", since the date changes from day to
    // day; it is compared on its own further down.
    body = body.substr(0, body.find("updated:")) + body.substr(body.find("record length:"));
    EXPECT_EQ(body,
              "records: 3\n"
              "record length: 38\n"
              "NAME       C    10  0\n"
              "AMOUNT     N     8  2\n"
              "DAY        D     8  0\n"
              "OK         L     1  0\n"
              "TEXT       M    10  0\n");
    // A new table carries today's date; a year kept in two digits by an older writer is 20xx.
    std::time_t now = std::time(nullptr);
    char today[32];
    std::strftime(today, sizeof today, "updated: %Y%m%d\n", std::localtime(&now));
    EXPECT_NE(info.out.find(today), std::string::npos) << info.out;
    // Bytes 1 to 3 of a DBF header hold the year, month and day as binary numbers: 0x1a, 3, 9 is
    // year 26, March 9, shown as 20260309.
    patch_file(file("P.DBF"), 1, std::string("\x1a\x03\x09", 3));
    EXPECT_NE(run({"info", file("p.dbf")}).out.find("updated: 20260309\n"), std::string::npos);
    // A plain dump shows the record as stored: the deletion flag (a blank here), then the fields
    // run together at full width. 12.5 is held as "   12.50", OK=T as Y, and the memo field as the
    // ten-digit number of its block.
    EXPECT_EQ(run({"dump", file("p.dbf")}).out,
              "1\t Anna         12.5020260115Y0000000001\n"
              "2\t Boris        -3.0020251231N          \n"
              "3\t Vera        100.00                   \n");
    // With --csv the padding goes, blank fields come out empty, and the memo column gives the text
    // itself instead of the block number.
    EXPECT_EQ(run({"dump", file("p.dbf"), "--csv"}).out,
              "NAME,AMOUNT,DAY,OK,TEXT\n"
              "Anna,12.50,20260115,Y,first memo\n"
              "Boris,-3.00,20251231,N,\n"
              "Vera,100.00,,,\n");
}

TEST_F(Tavodb, CreateRejectsBadFieldsAndExistingFiles) {
    // In order: no length, unknown type, a name starting with a digit, a number too wide, 3
    // decimals with no room for a digit and a point in 4 places, a length on a date, and two names
    // that differ only in case. The first list spells out its type because the bare braces after
    // it cannot be deduced on their own.
    for (std::vector<std::string> fields : {std::vector<std::string>{"NAME:C"}, {"NAME:X:3"}, {"1AB:C:3"},
                                          {"AMOUNT:N:30"}, {"AMOUNT:N:4:3"}, {"DAY:D:8"}, {"A:C:2", "a:N:3"}}) {
        std::vector<std::string> args = {"create", file("bad.dbf")};
        args.insert(args.end(), fields.begin(), fields.end());
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << fields[0];
        EXPECT_NE(r.err.find("tavodb: field"), std::string::npos) << r.err;
        // read_file gives an empty string for a file that does not exist, so this also holds when
        // BAD.DBF was not created at all.
        EXPECT_EQ(read_file(file("BAD.DBF")), "") << "nothing written for " << fields[0];
    }
    people();
    std::string before = read_file(file("P.DBF"));
    // The tool's own checks return status 2 and can be captured by run(), but an engine error ends
    // the process, so it has to happen in a child. The text is a regular expression looked for in
    // the child's standard error.
    EXPECT_EXIT(run_to_stderr({"create", file("p.dbf"), "X:C:1", "--utf8"}), ::testing::ExitedWithCode(2),
                "Номер Ошибки: 100\nСоздание Файла\n");
    EXPECT_EQ(read_file(file("P.DBF")), before) << "an existing table is never emptied";
}

TEST_F(Tavodb, EvalPrintsEveryType) {
    people();
    struct Case {
        const char* expr;
        const char* out;
    };
    // Results print one line per record. Numbers carry no padding: 12.5 + 0.1 is 12.6, while 100 /
    // 3 needs 17 digits. Vera has no DAY and no OK: the blank date prints as eight spaces and the
    // blank logical as .F.
    const Case cases[] = {
        {"NAME", "Anna      \nBoris     \nVera      \n"},
        {"AMOUNT / 3", "4.166666666666667\n-1\n33.333333333333336\n"},
        {"AMOUNT + 0.1", "12.6\n-2.9\n100.1\n"},
        {"DAY", "20260115\n20251231\n        \n"},
        {"OK", ".T.\n.F.\n.F.\n"},
        {"AMOUNT > 0", ".T.\n.F.\n.T.\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(run({"eval", file("p.dbf"), c.expr}).out, c.out) << c.expr;
    EXPECT_EQ(run({"eval", file("p.dbf"), "RECNO()", "--filter", "AMOUNT > 0"}).out, "1\n3\n");
    // 12.5 - 3 + 100 = 109.5, printed with the two decimals of the AMOUNT field.
    EXPECT_EQ(run({"sum", file("p.dbf"), "AMOUNT"}).out, "109.50\n");
    EXPECT_EQ(run({"sum", file("p.dbf"), "AMOUNT", "--filter", "OK"}).out, "12.50\n");
    // A numeric filter is refused rather than read as "not zero".
    Result notlogical = run({"eval", file("p.dbf"), "NAME", "--filter", "AMOUNT"});
    EXPECT_EQ(notlogical.status, 2);
    EXPECT_NE(notlogical.err.find("not a logical expression"), std::string::npos);
}

TEST_F(Tavodb, BadExpressionGivesTheNumberedMessageAndStatus2) {
    people();
    // The ^ and $ pin the whole output: the number, the message and the expression, with nothing
    // before or after. The plus is escaped because it is an operator in a regular expression.
    EXPECT_EXIT(run_to_stderr({"eval", file("p.dbf"), "NAME +", "--utf8"}), ::testing::ExitedWithCode(2),
                "^Номер Ошибки: 580\nНеопознанная величина в выражении\nNAME \\+\n$");
}

TEST_F(Tavodb, DamagedTableGivesTheNumberedMessageAndStatus2) {
    // The start of a plausible DBF header (type 3, a date, 5 records, header length 16) cut off
    // after 10 bytes, where a full one takes 32 before the first field.
    write_file(file("BAD.DBF"), std::string("\x03\x7e\x01\x01\x05\x00\x00\x00\x10\x00", 10));
    EXPECT_EXIT(run_to_stderr({"info", file("bad.dbf"), "--utf8"}), ::testing::ExitedWithCode(2),
                "^Номер Ошибки: 200\nЭто не DBF Файл :\n/.*/bad.dbf\n$");
    // Without --utf8 the message goes out in CP866, as stored.
    EXPECT_EXIT(run_to_stderr({"info", file("bad.dbf")}), ::testing::ExitedWithCode(2), "\x9d\xe2\xae");
}

// The files a message names are the host paths as given (relative ones too), never their DOS
// form; a file beside one given (the memo file of a table) is named in that directory.
TEST_F(Tavodb, MessagesNameTheFilesAsTheyWereGiven) {
    people();
    write_file(file("BAD.DBF"), std::string("\x03\x7e\x01\x01\x05\x00\x00\x00\x10\x00", 10));
    // With the memo file gone, opening the table for the memo command must fail on P.DBT, a name
    // the user did not type.
    std::remove(file("P.DBT").c_str());
    // The directory is changed inside the death test's child, so the parent process stays where it
    // was. Status 9 differs from the expected 2, so a failed chdir cannot pass for the engine's
    // error.
    auto in_dir = [this](std::vector<std::string> args) {
        if (chdir(dir_.host().c_str()) != 0) _exit(9);
        args.push_back("--utf8");
        run_to_stderr(args);
    };
    EXPECT_EXIT(in_dir({"info", "bad.dbf"}), ::testing::ExitedWithCode(2), "Это не DBF Файл :\nbad.dbf\n$");
    EXPECT_EXIT(in_dir({"create", "./p.dbf", "X:C:1"}), ::testing::ExitedWithCode(2), "Создание Файла\n\\./p.dbf\n$");
    EXPECT_EXIT(in_dir({"info", "none/x.dbf"}), ::testing::ExitedWithCode(2), "\nnone/x.dbf\n$");
    // The table was given without a directory, so the memo file is named without one too.
    EXPECT_EXIT(in_dir({"memo", "p.dbf", "TEXT", "1"}), ::testing::ExitedWithCode(2), "\nP.DBT\n$");
}

TEST_F(Tavodb, ImportCsvChecksEveryRowBeforeAppending) {
    people();
    // Covers a byte order mark, column names in another case, a quoted comma, doubled quotes and a
    // column (OK) left out, which stays blank in the new rows.
    write_file(file("in.csv"), "\xEF\xBB\xBFname,Amount,DAY,TEXT\r\n"
                               "\"Smith, J\",1.25,2026-02-01,\"say \"\"hi\"\"\"\r\n"
                               "Иванов,2,,\r\n");
    ASSERT_EQ(run({"import-csv", file("p.dbf"), file("in.csv"), "--utf8"}).status, 0);
    EXPECT_EQ(run({"dump", file("p.dbf"), "--csv", "--utf8"}).out,
              "NAME,AMOUNT,DAY,OK,TEXT\n"
              "Anna,12.50,20260115,Y,first memo\n"
              "Boris,-3.00,20251231,N,\n"
              "Vera,100.00,,,\n"
              "\"Smith, J\",1.25,20260201,,\"say \"\"hi\"\"\"\n"
              "Иванов,2.00,,,\n");
    // Without --utf8 the bytes pass unchanged: the CP866 name is stored as given.
    EXPECT_EQ(run({"eval", file("p.dbf"), "NAME", "--filter", "RECNO() = 5"}).out, "\x88\xa2\xa0\xad\xae\xa2    \n");

    std::string before = read_file(file("P.DBF"));
    // In order: a bad number after a good row, an unknown column, 16 characters for a 10-wide
    // field, month 13, a quote left open, and a row short of a value.
    const char* bad[] = {"NAME,AMOUNT\nok,1\nbad,x\n", "NAME,NOPE\na,b\n", "NAME\nwaytoolongforten\n",
                         "NAME,DAY\na,20261340\n", "NAME,AMOUNT\n\"open,1\n", "NAME,AMOUNT\na\n"};
    for (const char* csv : bad) {
        write_file(file("bad.csv"), csv);
        Result r = run({"import-csv", file("p.dbf"), file("bad.csv")});
        EXPECT_EQ(r.status, 2) << csv;
        EXPECT_EQ(r.err.rfind("tavodb: ", 0), 0u) << r.err;
        // The first file has a valid row ahead of the bad one, so equal bytes prove that this row
        // is not left in the table either.
        EXPECT_EQ(read_file(file("P.DBF")), before) << csv;
    }
}

TEST_F(Tavodb, MemoReadAndSet) {
    people();
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "1"}).out, "first memo\n");
    write_file(file("m.txt"), "Строка один\r\nline two");
    // Record 2 has no memo yet, so this stores a new one. The CR LF inside the text must come back
    // as it went in; memo adds one line feed of its own when printing.
    ASSERT_EQ(run({"memo", file("p.dbf"), "TEXT", "2", "--set", file("m.txt"), "--utf8"}).status, 0);
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "2", "--utf8"}).out, "Строка один\r\nline two\n");
    // Writing the memo of record 2 must not disturb the one record 1 already holds.
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "1"}).out, "first memo\n");
    // A record without a memo prints an empty line and is no error, unlike a field that is not a
    // memo or a record past the end, tried next.
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "3"}).out, "\n");
    EXPECT_EQ(run({"memo", file("p.dbf"), "NAME", "1"}).status, 2);
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "4"}).status, 2);
    EXPECT_EQ(run({"check", file("p.dbf")}).out, "ok\n");
}

TEST_F(Tavodb, IndexKeysAndSeek) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("name.ndx")}).status, 0);
    ASSERT_EQ(run({"index", file("p.dbf"), "AMOUNT", file("amt.ndx")}).status, 0);
    ASSERT_EQ(run({"index", file("p.dbf"), "DAY", file("day.ndx")}).status, 0);
    EXPECT_EQ(run({"keys", file("name.ndx"), "--dbf", file("p.dbf")}).out,
              "1\tAnna      \n2\tBoris     \n3\tVera      \n");
    // Keys are ordered as numbers, not as text, so -3 comes before 12.5 and 12.5 before 100. The
    // number before the tab is the record that holds the key.
    EXPECT_EQ(run({"keys", file("amt.ndx"), "--dbf", file("p.dbf")}).out, "2\t-3\n1\t12.5\n3\t100\n");
    // The blank date of record 3 sorts after every real date.
    EXPECT_EQ(run({"keys", file("day.ndx"), "--dbf", file("p.dbf")}).out,
              "2\t20251231\n1\t20260115\n3\t        \n");
    EXPECT_EQ(run({"keys", file("day.ndx")}).status, 2);
    struct Case {
        const char* index;
        const char* key;
        const char* out;
    };
    // The first line printed says how the search ended: 0 for an exact key, 1 for a key that
    // begins with the text sought, 2 for no match but a next higher key (Carl stops at Vera), 3
    // for past the last key. Each outcome but 3 is followed by the record reached.
    const Case cases[] = {
        {"name.ndx", "Boris     ", "0\n2\t Boris        -3.0020251231N          \n"},
        {"name.ndx", "Bo", "1\n2\t Boris        -3.0020251231N          \n"},
        {"name.ndx", "Carl", "2\n3\t Vera        100.00                   \n"},
        {"name.ndx", "Zoe", "3\n"},
        {"amt.ndx", "12.5", "0\n1\t Anna         12.5020260115Y0000000001\n"},
        {"day.ndx", "20260115", "0\n1\t Anna         12.5020260115Y0000000001\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(run({"seek", file("p.dbf"), file(c.index), c.key}).out, c.out) << c.key;
    EXPECT_EQ(run({"seek", file("p.dbf"), file("amt.ndx"), "x"}).status, 2);
    // Going through an index changes the order of the visit but not the set of records, so the sum
    // equals the one taken in record order.
    EXPECT_EQ(run({"sum", file("p.dbf"), "AMOUNT", "--index", file("amt.ndx")}).out, "109.50\n");
}

TEST_F(Tavodb, WritesKeepTheGivenIndexesUpToDate) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("name.ndx")}).status, 0);
    ASSERT_EQ(run({"index", file("p.dbf"), "AMOUNT", file("amt.ndx")}).status, 0);
    // --index takes several files, and each one named gets the new key. An index that is not named
    // is left behind the table, which the tests of check make use of.
    ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Adam", "AMOUNT=5", "--index", file("name.ndx"), file("amt.ndx")}).out, "4\n");
    ASSERT_EQ(run({"set", file("p.dbf"), "2", "NAME=Zed", "AMOUNT=50", "--index", file("name.ndx"), file("amt.ndx")}).status, 0);
    // Record 2 must have moved: its old key Boris is gone and Zed stands last.
    EXPECT_EQ(run({"keys", file("name.ndx"), "--dbf", file("p.dbf")}).out,
              "4\tAdam      \n1\tAnna      \n3\tVera      \n2\tZed       \n");
    ASSERT_EQ(run({"delete", file("p.dbf"), "1"}).status, 0);
    EXPECT_EQ(run({"dump", file("p.dbf"), "--deleted", "--csv"}).out.rfind("DELETED,NAME,AMOUNT,DAY,OK,TEXT\n*,Anna,12.50,", 0), 0u);
    // delete only marks the record, so eval still visits record 1, in its old place.
    EXPECT_EQ(run({"eval", file("p.dbf"), "NAME"}).out, "Anna      \nZed       \nVera      \nAdam      \n");
    EXPECT_EQ(run({"eval", file("p.dbf"), "DELETED()"}).out, ".T.\n.F.\n.F.\n.F.\n");
    ASSERT_EQ(run({"delete", file("p.dbf"), "1", "--recall"}).status, 0);
    ASSERT_EQ(run({"delete", file("p.dbf"), "3"}).status, 0);
    // Pack drops Vera (record 3), so Adam moves from 4 to 3 while Anna and Zed keep their numbers.
    // The indexes given must then hold the new numbers, as the next listing shows: 5 belongs to
    // record 3.
    EXPECT_EQ(run({"pack", file("p.dbf"), file("name.ndx"), file("amt.ndx")}).out, "records: 3\n");
    EXPECT_EQ(run({"keys", file("amt.ndx"), "--dbf", file("p.dbf")}).out, "3\t5\n1\t12.5\n2\t50\n");
    EXPECT_EQ(run({"check", file("p.dbf"), file("name.ndx"), file("amt.ndx")}).out, "ok\n");
    // Record 1 must still reach its memo after the pack.
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "1"}).out, "first memo\n");

    // A unique index refuses a second record with a key it holds: status 2, nothing appended.
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("u.ndx"), "--unique"}).status, 0);
    EXPECT_EXIT(run_to_stderr({"append", file("p.dbf"), "NAME=Anna", "--index", file("u.ndx"), "--utf8"}),
                ::testing::ExitedWithCode(2), "Номер Ошибки: 340\nКлюч не уникальный\n");
    EXPECT_EQ(run({"info", file("p.dbf")}).out.find("records: 3\n") != std::string::npos, true);
    EXPECT_EQ(run({"set", file("p.dbf"), "9", "NAME=x"}).status, 2);
    EXPECT_EQ(run({"set", file("p.dbf"), "1", "NOFIELD=x"}).status, 2);
}

TEST_F(Tavodb, RebuildingAnIndexKeepsTheOldOneUntilTheNewIsWhole) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("name.ndx")}).status, 0);
    std::string before = read_file(file("NAME.NDX"));
    // The expression does not parse, so the command fails before a new index is complete.
    EXPECT_EXIT(run_to_stderr({"index", file("p.dbf"), "NAME +", file("name.ndx")}), ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(read_file(file("NAME.NDX")), before);
    pc::DosFind f;
    // A result other than 0 means that no file matches the pattern; if one does, its name goes
    // into the failure message.
    EXPECT_NE(pc::dos_find_first(file("TV*.NDX"), pc::kAttrAllFiles, &f), 0) << "left behind: " << f.name;
    // A rebuild may change the expression as well: the file named for NAME now holds the AMOUNT
    // keys.
    ASSERT_EQ(run({"index", file("p.dbf"), "AMOUNT", file("name.ndx")}).status, 0);
    EXPECT_EQ(run({"keys", file("name.ndx"), "--dbf", file("p.dbf")}).out, "2\t-3\n1\t12.5\n3\t100\n");
}

TEST_F(Tavodb, CheckFindsPlantedFaults) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("name.ndx")}).status, 0);
    ASSERT_EQ(run({"check", file("p.dbf"), file("name.ndx")}).status, 0);

    // An index missing one key: the record appended without it.
    ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Gleb"}).status, 0);
    Result missing = run({"check", file("p.dbf"), file("name.ndx")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "fault: index " + dos_upper(file("name.ndx")) + ": record 4 has no key (Gleb      )\n1 fault(s)\n");

    // A key filed under an old value: the record changed without the index.
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("name.ndx")}).status, 0);
    // Building the index again just before removes the first fault, so the only one left is the
    // one made here, by a set without --index.
    ASSERT_EQ(run({"set", file("p.dbf"), "1", "NAME=Alla"}).status, 0);
    Result stale = run({"check", file("p.dbf"), file("name.ndx")});
    EXPECT_EQ(stale.status, 1);
    EXPECT_NE(stale.out.find("record 1 is filed under an old key, not Alla"), std::string::npos) << stale.out;

    // A header count off by one.
    patch_file(file("P.DBF"), 4, std::string("\x05\x00\x00\x00", 4));
    Result count = run({"check", file("p.dbf")});
    EXPECT_EQ(count.status, 1);
    EXPECT_EQ(count.out, "fault: header count 5, the file holds 4 records\n1 fault(s)\n");
    patch_file(file("P.DBF"), 4, std::string("\x04\x00\x00\x00", 4));  // reading mends nothing

    // Two records sharing one memo.
    ASSERT_EQ(run({"memo", file("p.dbf"), "TEXT", "1"}).out, "first memo\n");
    // 193 is the header: 32 bytes + 5 fields of 32 + 1 end mark. Then comes record 1 with 38
    // bytes, and in record 2 the flag and the four fields before TEXT take 1 + 10 + 8 + 8 + 1 =
    // 28. Block 1 already belongs to record 1.
    patch_file(file("P.DBF"), 193 + 38 + 28, "0000000001");  // record 2, field TEXT
    Result shared = run({"check", file("p.dbf")});
    EXPECT_EQ(shared.status, 1);
    EXPECT_NE(shared.out.find("the memos of records 1 and 2 overlap at block 1"), std::string::npos) << shared.out;

    // A free chain that hands out the block of a live memo (the header's first free area
    // pointed at block 1): the next memo write would overwrite it.
    patch_file(file("P.DBF"), 193 + 38 + 28, "          ");
    // The blanks take record 2's claim on the block away; this run proves that the table is whole
    // again before the next fault is planted.
    ASSERT_EQ(run({"check", file("p.dbf")}).status, 0);
    patch_file(file("P.DBT"), 0, std::string("\x01\x00\x00\x00", 4));
    Result chain = run({"check", file("p.dbf")});
    EXPECT_EQ(chain.status, 1);
    EXPECT_NE(chain.out.find("the free area at memo block 1 holds the memo of record 1"), std::string::npos)
        << chain.out;
}

TEST_F(Tavodb, CheckCountsAFaultTheEngineReportedOnce) {
    people();
    pc::dos_delete(file("P.DBT"));
    // Here the engine's error 120 does not end the process: check goes on, counts it as a fault
    // and returns 1. The numbered message goes to err, and out carries the fault a single time.
    Result r = run({"check", file("p.dbf"), "--utf8"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "fault: the memo file cannot be opened\n1 fault(s)\n");
    EXPECT_EQ(r.err.rfind("Номер Ошибки: 120\n", 0), 0u) << r.err;
}

TEST_F(Tavodb, Utf8FieldNamesAreConvertedToo) {
    people();
    patch_file(file("P.DBF"), 32, std::string("\x88\x8c\x9f\0", 4));  // field 1 named ИМЯ in CP866
    // The field name has to be converted along with the value, or the UTF-8 bytes of ИМЯ would not
    // match the CP866 name in the header.
    Result appended = run({"append", file("p.dbf"), "ИМЯ=Ёж", "AMOUNT=1", "--utf8"});
    ASSERT_EQ(appended.out, "4\n") << appended.err;
    ASSERT_EQ(run({"set", file("p.dbf"), "1", "ИМЯ=Як", "--utf8"}).status, 0);
    write_file(file("in.csv"), "ИМЯ,AMOUNT\nЮра,2\n");
    ASSERT_EQ(run({"import-csv", file("p.dbf"), file("in.csv"), "--utf8"}).status, 0);
    // Without --utf8 the name is CP866 bytes.
    ASSERT_EQ(run({"append", file("p.dbf"), "\x88\x8c\x9f=\x9f"}).out, "6\n");
    std::string names = run({"dump", file("p.dbf"), "--csv", "--utf8"}).out;
    EXPECT_EQ(names.substr(0, names.find('\n')), "ИМЯ,AMOUNT,DAY,OK,TEXT");
    EXPECT_NE(names.find("\nЯк,12.50,"), std::string::npos) << names;
    // Records 4, 5 and 6 in a row, one from each way in: append with --utf8, import, and append
    // with CP866 bytes.
    EXPECT_NE(names.find("\nЁж,1.00,,,\nЮра,2.00,,,\nЯ,,,,\n"), std::string::npos) << names;
}

TEST_F(Tavodb, UsageErrors) {
    people();
    // In order: an unknown command, a missing file, an extra argument, an unknown option, an
    // option without its value, an assignment without "=", a value that is neither true nor false,
    // nine digits for a field eight wide, and record 0, where numbers start at 1.
    for (std::vector<std::string> args : {std::vector<std::string>{"nosuch"}, {"info"}, {"info", file("p.dbf"), "x"},
                                          {"dump", file("p.dbf"), "--bogus"}, {"eval", file("p.dbf"), "1", "--filter"},
                                          {"append", file("p.dbf"), "NAME"}, {"append", file("p.dbf"), "OK=maybe"},
                                          {"append", file("p.dbf"), "AMOUNT=123456789"}, {"delete", file("p.dbf"), "0"}}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        // rfind with position 0 can match only at the very start, so this tests that err begins
        // with the tool's own prefix.
        EXPECT_EQ(r.err.rfind("tavodb: ", 0), 0u) << r.err;
    }
    // None of the refused appends may have added a record.
    EXPECT_NE(run({"info", file("p.dbf")}).out.find("records: 3\n"), std::string::npos);
    EXPECT_EQ(run({}).status, 2);
}

TEST_F(Tavodb, TextFollowsTheLocaleUnlessAnOptionSaysOtherwise) {
    people();
    patch_file(file("P.DBF"), 194 + 38 * 2, "\x88\xa2\xa0\xad");  // record 3 NAME begins with Иван in CP866
    // The locale is looked up on each run, not once per process: the same process gets UTF-8 text
    // here and CP866 again after the variable is set back below. SetUp restores "C" for the next
    // test.
    setenv("LC_ALL", "C.UTF-8", 1);
    std::string name = run({"eval", file("p.dbf"), "NAME", "--filter", "RECNO() = 3"}).out;
    // The padding is counted in stored CP866 characters: four letters and six blanks make up the
    // ten, although the UTF-8 text is longer in bytes.
    EXPECT_EQ(name, "Иван      \n");
    EXPECT_EQ(run({"eval", file("p.dbf"), "NAME", "--filter", "RECNO() = 3", "--cp866"}).out, "\x88\xa2\xa0\xad      \n");
    // The two options contradict each other, so giving both is a usage error and neither wins.
    EXPECT_EQ(run({"eval", file("p.dbf"), "NAME", "--cp866", "--utf8"}).status, 2);
    // Values given on the command line are UTF-8 too, and so are the engine's messages.
    ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Ёлка"}).out, "4\n");
    EXPECT_EQ(run({"eval", file("p.dbf"), "NAME", "--filter", "RECNO() = 4"}).out, "Ёлка      \n");
    EXPECT_EXIT(run_to_stderr({"eval", file("p.dbf"), "NAME +"}), ::testing::ExitedWithCode(2),
                "^Номер Ошибки: 580\n");
    // info names the table by the host path it was given.
    EXPECT_EQ(run({"info", file("p.dbf")}).out.rfind(file("p.dbf") + "\nrecords: 4\n", 0), 0u);
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(run({"eval", file("p.dbf"), "NAME", "--filter", "RECNO() = 3"}).out, "\x88\xa2\xa0\xad      \n");
    // The usage text marks the commands that convert text.
    std::string usage = run({"--help"}).out;
    EXPECT_NE(usage.find("tavodb dump FILE.DBF [--csv] [--deleted] [T]\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("tavodb pack FILE.DBF [FILE.NDX ...]\n"), std::string::npos) << usage;
    EXPECT_NE(usage.find("[T]: takes --utf8"), std::string::npos) << usage;
}

TEST_F(Tavodb, CreateSaysWhatIsWrongWithTooManyOrTooLongFields) {
    std::vector<std::string> args = {"create", file("wide.dbf")};
    for (int i = 0; i < 10000; ++i) args.push_back("F" + std::to_string(i) + ":C:1");
    Result many = run(args);
    EXPECT_EQ(many.status, 2);
    EXPECT_EQ(many.err, "tavodb: 10000 fields given: a table holds at most 1022\n");
    // Keeps the command, the path and the first 1022 fields. Their header takes 32 + 1022 * 32 + 1
    // = 32737 bytes; one more field would make it 32769, past the largest signed 16-bit number,
    // 32767.
    args.resize(2 + 1022);
    EXPECT_EQ(run(args).status, 0) << "1022 fields fit";
    Result longer = run({"create", file("long.dbf"), "A:C:32767"});
    EXPECT_EQ(longer.err, "tavodb: field A:C:32767: C length is 1-32766\n");
    // Each field is within its own limit, but 32000 + 767 = 32767 is one byte too many for the
    // record.
    Result sum = run({"create", file("long.dbf"), "A:C:32000", "B:C:767"});
    EXPECT_EQ(sum.err, "tavodb: the fields take 32767 bytes: a record holds at most 32766\n");
    // This works only because the two refused runs above wrote nothing: create will not replace an
    // existing long.dbf.
    ASSERT_EQ(run({"create", file("long.dbf"), "A:C:32766"}).status, 0) << "the engine takes what the tool takes";
    EXPECT_NE(run({"info", file("long.dbf")}).out.find("A          C 32766  0\n"), std::string::npos);
}

TEST_F(Tavodb, ImportCsvTakesEveryLineEndAndAByteOrderMark) {
    ASSERT_EQ(run({"create", file("t.dbf"), "NAME:C:10", "N:N:5"}).status, 0);
    // CR LF, a lone CR, LF, and a quoted value holding a CR; a mark says UTF-8 in a CP866 run.
    write_file(file("in.csv"), "\xEF\xBB\xBFNAME,N\r\nЯ,1\rb,2\n\"c\rd\",3\r");
    // No --utf8 here and the locale is C, so only the mark can have Я stored as the single byte
    // 0x9f. The CR at the end of the file closes the third row and does not start a fourth.
    Result r = run({"import-csv", file("t.dbf"), file("in.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(run({"dump", file("t.dbf")}).out, "1\t \x9f             1\n2\t b             2\n3\t c\rd           3\n");
}

TEST_F(Tavodb, FailingImportTakesEveryRowBackWithItsIndexes) {
    ASSERT_EQ(run({"create", file("t.dbf"), "NAME:C:10", "N:N:6"}).status, 0);
    ASSERT_EQ(run({"append", file("t.dbf"), "NAME=first", "N=1"}).status, 0);
    ASSERT_EQ(run({"index", file("t.dbf"), "NAME", file("name.ndx"), "--unique"}).status, 0);
    // The index is compared by its listing of keys, the table by its bytes.
    std::string table = read_file(file("T.DBF")), keys = run({"keys", file("name.ndx"), "--dbf", file("t.dbf")}).out;
    // Enough rows that many blocks of them reach the file before the bad one.
    std::string csv = "NAME,N\n";
    for (int i = 0; i < 5000; ++i) csv += "n" + std::to_string(i) + "," + std::to_string(i) + "\n";
    write_file(file("bad.csv"), csv + "x,notanumber\n");
    Result bad = run({"import-csv", file("t.dbf"), file("bad.csv"), "--index", file("name.ndx")});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "tavodb: CSV line 5002, N: not a number\n");
    EXPECT_EQ(read_file(file("T.DBF")), table);
    EXPECT_EQ(run({"keys", file("name.ndx"), "--dbf", file("t.dbf")}).out, keys);
    // An engine error ends the run (a key the unique index holds): the rows go back all the same.
    write_file(file("dup.csv"), csv + "first,9\n");
    EXPECT_EXIT(run_to_stderr({"import-csv", file("t.dbf"), file("dup.csv"), "--index", file("name.ndx")}),
                ::testing::ExitedWithCode(2), "");
    EXPECT_EQ(read_file(file("T.DBF")), table);
    EXPECT_EQ(run({"check", file("t.dbf"), file("name.ndx")}).out, "ok\n");
    // The same rows without the bad one all land, with their keys.
    write_file(file("good.csv"), csv);
    // The names n0 to n4999 differ from each other and from "first", so the unique index takes
    // them all, giving 1 + 5000 = 5001 records.
    ASSERT_EQ(run({"import-csv", file("t.dbf"), file("good.csv"), "--index", file("name.ndx")}).status, 0);
    EXPECT_NE(run({"info", file("t.dbf")}).out.find("records: 5001\n"), std::string::npos);
    EXPECT_EQ(run({"check", file("t.dbf"), file("name.ndx")}).out, "ok\n");
}

TEST_F(Tavodb, CheckWalksEveryEntryAlsoRecordNumberZero) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("name.ndx")}).status, 0);
    // The root leaf (block 1) holds Anna(1) Boris(2) Vera(3), entries of 18 bytes from 516:
    // Anna's record number becomes 0, and the last two entries change places.
    std::string index = read_file(file("NAME.NDX"));
    // Block 1 starts at 512 and its entries after a 4-byte head, at 516. An entry is 4 bytes, then
    // a 4-byte record number, then the 10-byte key, which puts the first record number at 520.
    index.replace(520, 4, std::string(4, '\0'));
    // Both entries are copied out before either is written back, as the first replace would
    // otherwise destroy the one still needed.
    std::string second = index.substr(516 + 18, 18), third = index.substr(516 + 36, 18);
    index.replace(516 + 18, 18, third);
    index.replace(516 + 36, 18, second);
    write_file(file("NAME.NDX"), index);
    std::string at = "fault: index " + dos_upper(file("name.ndx")) + ": ";
    Result r = run({"check", file("p.dbf"), file("name.ndx")});
    EXPECT_EQ(r.status, 1);
    // Three separate faults, so the walk must go on after the first. Entry 3 is out of order
    // because Boris now follows Vera, and record 1 has lost its key to record 0.
    EXPECT_EQ(r.out, at + "entry 1 (record 0): no such record\n" + at + "entry 3 (record 2): key out of order\n" + at +
                         "record 1 has no key (Anna      )\n3 fault(s)\n");
    // A later append through the index adds its key and no fault of its own.
    ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Adam", "--index", file("name.ndx")}).out, "4\n");
    // Adam sorts first and moves the others up by one: the same faults are now at entries 2 and 4,
    // and the total stays 3.
    EXPECT_EQ(run({"check", file("p.dbf"), file("name.ndx")}).out,
              at + "entry 2 (record 0): no such record\n" + at + "entry 4 (record 2): key out of order\n" + at +
                  "record 1 has no key (Anna      )\n3 fault(s)\n");
    // The listing does not take record number 0 for the end of the index: the two keys after it
    // are printed too.
    EXPECT_EQ(run({"keys", file("name.ndx"), "--dbf", file("p.dbf")}).out,
              "4\tAdam      \n0\tAnna      \n3\tVera      \n2\tBoris     \n");
}

TEST_F(Tavodb, SeekTakesManyKeysInOneRun) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("name.ndx")}).status, 0);
    ASSERT_EQ(run({"index", file("p.dbf"), "AMOUNT", file("amt.ndx")}).status, 0);
    // The keys are out of index order and mix hits with misses, so a search must not depend on
    // where the one before it stopped. The trailing blanks of Boris belong to the key.
    std::vector<std::string> keys = {"Vera", "Zoe", "Boris     ", "Carl", "Anna"};
    std::string expected, lines;
    for (const std::string& k : keys) {
        // What a run with many keys should print is built from runs with one key each. The lines
        // end in CR LF, which must not become part of the key.
        expected += run({"seek", file("p.dbf"), file("name.ndx"), k}).out;
        lines += k + "\r\n";
    }
    write_file(file("keys.txt"), lines);
    EXPECT_EQ(run({"seek", file("p.dbf"), file("name.ndx"), "--keys", file("keys.txt")}).out, expected);
    // The last line has no line end and still counts as a key.
    EXPECT_EQ(run({"seek", file("p.dbf"), file("name.ndx"), "--keys", "-"}, "Vera\nZoe").out,
              run({"seek", file("p.dbf"), file("name.ndx"), "Vera"}).out + "3\n");
    EXPECT_EQ(run({"seek", file("p.dbf"), file("amt.ndx"), "--keys", "-"}, "100\n-3\n").out,
              "0\n3\t Vera        100.00                   \n0\n2\t Boris        -3.0020251231N          \n");
    // For a key taken from a list the message also gives its line, here 2, after a first key that
    // is valid.
    Result bad = run({"seek", file("p.dbf"), file("amt.ndx"), "--keys", "-"}, "100\nx\n");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "tavodb: not a number: line 2: x\n");
    EXPECT_EQ(run({"seek", file("p.dbf"), file("name.ndx"), "Anna", "--keys", "-"}).status, 2);
}

// A table written by python3-dbf (Debian's python3-dbf), read through the tool.
TEST_F(Tavodb, ReadsATableAnIndependentToolWrote) {
    // The test needs python3 with the dbf module; where the import fails it is skipped, not
    // failed.
    if (std::system("/usr/bin/python3 -c 'import dbf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3-dbf missing";
    std::string script = "import dbf, datetime\n"
                         "t = dbf.Table('" + file("outside.dbf") + "', 'NAME C(12); QTY N(6,1); DAY D; OK L', dbf_type='db3')\n"
                         "t.open(dbf.READ_WRITE)\n"
                         "t.append(('Pen', 2.5, datetime.date(2024, 2, 29), True))\n"
                         "t.append(('Ink', 10, None, False))\n"
                         "t.close()\n";
    write_file(file("w.py"), script);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + file("w.py")).c_str()), 0);
    EXPECT_EQ(run({"eval", file("outside.dbf"), "NAME"}).out, "Pen         \nInk         \n");
    EXPECT_EQ(run({"eval", file("outside.dbf"), "QTY * 2"}).out, "5\n20\n");
    EXPECT_EQ(run({"eval", file("outside.dbf"), "DAY"}).out, "20240229\n        \n");
    EXPECT_EQ(run({"eval", file("outside.dbf"), "OK"}).out, ".T.\n.F.\n");
    // 2.5 + 10, printed with the one decimal that QTY is declared with.
    EXPECT_EQ(run({"sum", file("outside.dbf"), "QTY"}).out, "12.5\n");
    ASSERT_EQ(run({"index", file("outside.dbf"), "QTY", file("q.ndx")}).status, 0);
    EXPECT_EQ(run({"check", file("outside.dbf"), file("q.ndx")}).out, "ok\n");
}

}  // namespace

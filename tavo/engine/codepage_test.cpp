// Tables in other code pages: CP1251 tables of python3-dbf (language driver C9h), shapelib's
// tables with a .CPG file (which wins over their driver byte), UTF-8, and the setting for tables
// that say nothing. Each is read as the independent reader reads it, a record written back
// unchanged is the same byte for byte, an edit is read back by the reader, and characters the
// table cannot hold (or the screen cannot show) are refused, never replaced.
#include "tavo/engine/codepage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/cp866.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx.h"
#include "tavo/engine/ndx_testkit.h"
#include "tavo/engine/outside_testkit.h"

using testkit::read_file;

namespace {

std::string cp(const char* utf8) { return pc::utf8_to_cp866(utf8); }

struct CodePage : testkit::EngineFixture {
    std::string path;
    bool make(const std::string& args) {
        path = dir.file("T.DBF");
        return outside::make_table(args, path);
    }
    void same(int db, const std::string& encoding, const std::string& what) {
        outside::Run theirs = outside::read("dbfread", path, encoding);
        if (theirs.status == 3) return;
        EXPECT_EQ(theirs.status, 0) << what << ": " << theirs.out;
        EXPECT_EQ(outside::ours(db), theirs.out) << what;
    }
    // Every record written back unchanged: the table's bytes stay as they were.
    void rewrite_all(int db) {
        std::vector<uint8_t> before = read_file(path);
        dbf_select(db);
        for (int32_t r = 1; r <= dbf_reccount(); ++r) {
            ASSERT_EQ(dbf_go(r), 0);
            ASSERT_EQ(dbf_write(r), 0);
        }
        ASSERT_EQ(dbf_flush(), 0);
        EXPECT_EQ(read_file(path), before);
    }
};

TEST(CodePageNames, DriversAndCpgTexts) {
    EXPECT_EQ(codepage_of_driver(0x26), 866);
    EXPECT_EQ(codepage_of_driver(0x65), 866);
    EXPECT_EQ(codepage_of_driver(0xC9), 1251);
    EXPECT_EQ(codepage_of_driver(0x57), 1252);
    EXPECT_EQ(codepage_of_driver(0x00), 0);
    EXPECT_EQ(codepage_of_cpg("1251"), 1251);
    EXPECT_EQ(codepage_of_cpg("ANSI 1251\r\n"), 1251);
    EXPECT_EQ(codepage_of_cpg("UTF-8"), kCodePageUtf8);
    EXPECT_EQ(codepage_of_cpg("utf8"), kCodePageUtf8);
    EXPECT_EQ(codepage_of_cpg("KOI8-R"), 20866);
    EXPECT_EQ(codepage_of_cpg("ISO-8859-5"), 28595);
    EXPECT_EQ(codepage_of_cpg("CP866"), 866);
    EXPECT_EQ(codepage_of_cpg("nothing"), 0);
}

TEST_F(CodePage, Cp1251TableRoundTripsAndTakesEdits) {
    if (!make("dbf db3 cp1251")) return;
    int db = dbf_open(path);
    ASSERT_GE(db, 0);
    EXPECT_EQ(codepage_number(dbf_database(db)->codec), 1251);
    same(db, "cp1251", "as made");
    rewrite_all(db);
    // An edit of a field and of a memo, with letters CP1251 holds.
    ASSERT_EQ(dbf_go(2), 0);
    ASSERT_EQ(field_assign(dbf_field(1), cp("Ёлка №2").c_str()), 0);
    ASSERT_EQ(dbf_write(2), 0);
    std::string memo = cp("Съешь же ещё этих мягких булок");
    ASSERT_EQ(memo_write(1, db, 3, memo.data(), static_cast<int>(memo.size())), static_cast<int>(memo.size()));
    std::vector<uint8_t> edited = read_file(path);
    // A box-drawing character has no place in CP1251: refused, nothing written.
    ASSERT_EQ(dbf_go(1), 0);
    ASSERT_EQ(field_assign(dbf_field(1), cp("Анна ═").c_str()), 0);
    {
        testkit::ExpectError e(160);
        EXPECT_EQ(dbf_write(1), -1);
        EXPECT_TRUE(e.shown());
    }
    {
        std::string bad = cp("рамка ║");
        testkit::ExpectError e(160);
        EXPECT_EQ(memo_write(1, db, 1, bad.data(), static_cast<int>(bad.size())), -1);
        EXPECT_TRUE(e.shown());
    }
    testkit::quiet_machine();
    EXPECT_EQ(read_file(path), edited);
    std::string expected = outside::ours(db);
    EXPECT_NE(expected.find("Ёлка №2"), std::string::npos);
    EXPECT_NE(expected.find("Съешь же ещё этих мягких булок"), std::string::npos);
    ASSERT_EQ(dbf_close(), 0);
    db = dbf_open_readonly(path);
    ASSERT_GE(db, 0);
    same(db, "cp1251", "edited");
    // An index and a seek work on the letters as shown.
    ASSERT_EQ(dbf_close(), 0);
    db = dbf_open(path);
    int ndx = ndx_create(dir.file("NAME.NDX"), "NAME", false, true);
    ASSERT_GE(ndx, 0);
    std::string key = cp("Ёлка");
    EXPECT_EQ(ndx_seek(ndx, key.c_str()), 1);  // found by a shorter text
    EXPECT_EQ(ndx_key_record(ndx), 2);
}

// A character the screen cannot show (« in CP1251) is shown as '?': the field written back
// unchanged keeps it, a changed field is refused instead of losing it.
TEST_F(CodePage, HiddenCharactersAreKeptOrRefused) {
    if (!make("dbf db3 cp1251")) return;
    std::vector<uint8_t> b = read_file(path);
    const std::size_t name = 32 * 6 + 1 + 1;  // record 1, field NAME
    b[name + 5] = 0xAB;                        // "Анна «"
    testkit::write_file(path, b);
    int db = dbf_open(path);
    ASSERT_GE(db, 0);
    ASSERT_EQ(dbf_go(1), 0);
    EXPECT_EQ(std::string(field_ptr(dbf_field(1)), 6), cp("Анна ?"));
    rewrite_all(db);
    ASSERT_EQ(dbf_go(1), 0);
    field_ptr(dbf_field(1))[0] = static_cast<char>(cp("И")[0]);
    testkit::ExpectError e(160);
    EXPECT_EQ(dbf_write(1), -1);
    EXPECT_TRUE(e.shown());
    EXPECT_EQ(read_file(path), b);
}

// shapelib's tables say 1252 in their driver byte; the .CPG file beside them says what the
// text is, and wins. A UTF-8 field holds fewer letters than its width: a text that does not
// fit is refused.
TEST_F(CodePage, CpgFilesOfGeographicTools) {
    struct Case {
        const char* maker;
        const char* encoding;
        int number;
    } cases[] = {{"shapelib cp1251", "cp1251!", 1251}, {"shapelib utf-8", "utf-8!", kCodePageUtf8}};
    for (const Case& c : cases) {
        std::remove(dir.file("T.DBF").c_str());
        if (!make(c.maker)) continue;
        int db = dbf_open(path);
        ASSERT_GE(db, 0);
        EXPECT_EQ(codepage_number(dbf_database(db)->codec), c.number) << c.maker;
        same(db, c.encoding, c.maker);
        rewrite_all(db);
        ASSERT_EQ(dbf_go(3), 0);
        ASSERT_EQ(field_assign(dbf_field(1), cp("Вероника").c_str()), 0);
        ASSERT_EQ(dbf_write(3), 0);
        same(db, c.encoding, std::string(c.maker) + ", edited");
        if (c.number == kCodePageUtf8) {
            ASSERT_EQ(field_assign(dbf_field(1), cp("Александра Петровна").c_str()), 0);  // 36 bytes
            testkit::ExpectError e(160);
            EXPECT_EQ(dbf_write(3), -1);
            EXPECT_TRUE(e.shown());
            testkit::quiet_machine();
        }
        ASSERT_EQ(dbf_close(), 0);
    }
}

// A table that names no code page is CP866 unless the setting says otherwise.
TEST_F(CodePage, TheSettingNamesTheCodePageOfTablesThatSayNothing) {
    if (!make("dbf db3 cp1251")) return;
    std::vector<uint8_t> b = read_file(path);
    b[29] = 0;
    testkit::write_file(path, b);
    int db = dbf_open_readonly(path);
    ASSERT_GE(db, 0);
    EXPECT_EQ(dbf_database(db)->codec, nullptr);
    same(db, "cp866!", "without the setting");
    ASSERT_EQ(dbf_close(), 0);
    setenv("TAVO_CODEPAGE", "1251", 1);
    db = dbf_open_readonly(path);
    unsetenv("TAVO_CODEPAGE");
    ASSERT_GE(db, 0);
    same(db, "cp1251!", "with the setting");
}

}  // namespace

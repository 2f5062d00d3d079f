// DBF tables: files byte for byte (header, descriptors, markers, memo version, header date),
// navigation states, writes, pack and range removal, damaged files, field access, and an
// outside check with an independent reader of the format.
#include "tavo/engine/dbf.h"
#include "tavo/engine/lock.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/ndx_testkit.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/engine/date.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/ndx.h"

namespace {

using Bytes = std::string;

using pc::testkit::read_file;
using pc::testkit::write_file;

// The bytes go through uint8_t because a plain char of 0x80 or more may be negative and would
// spread its sign over the higher bytes; the top byte is widened to uint32_t before the shift by
// 24 so it cannot run into the sign bit of an int. Bytes 89 13 00 00 (hex) give 0x1389 = 5001. The
// caller must have four bytes from `at` on, as nothing here checks the length.
uint32_t le32(const Bytes& b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// The dbf_ and field_ calls work on a current table that lives in the engine, not in this class,
// so the order in which a test creates, opens and selects tables decides what its next call
// touches.
class DbfTest : public ::testing::Test {
protected:
    // `keys`: Enter presses for the error reports the test expects.
    void start(int keys = 0) {
        // The clock is fixed because the engine stamps its date into table headers, and the byte
        // comparisons rely on 2026-01-01. Tests call start() again midway to supply Enter presses
        // for the reports that follow; tables opened before stay open through it.
        pc::machine_start_headless("clock 2026-01-01 10:00:00\n");
        testkit::Reports::install(keys);
    }
    void SetUp() override {
        start(0);
        // The same directory is kept in two spellings: path() builds names for the engine and the
        // DOS layer, host() builds them for chmod, access and the Python scripts.
        dir_ = pc::dos_from_host(scratch_.path());
        host_dir_ = pc::dos_to_host(dir_);
    }
    // Several tests end with tables still open, so they are closed here, while the directory that
    // holds their files still exists.
    void TearDown() override {
        dbf_close_all();
    }
    std::string path(const char* name) const { return dir_ + "\\" + name; }
    std::string host(const char* name) const { return host_dir_ + "/" + name; }
    // The last report shows the code on its number line and each context line.
    bool screen_shows(std::string_view utf8) const {
        return testkit::Reports::last().find(utf8) != std::string::npos;
    }

    // Makes a table and leaves it open and current. Record i holds the name "P<i>", the sum i *
    // 1.5, a fixed date and a logical that is true for odd i. The tests rely on its sizes: a
    // header of 32 * 5 + 1 = 161 bytes and records of 1 + 10 + 8 + 8 + 1 = 28.
    int make_people(const char* name, int records) {
        FieldDesc f[] = {field_desc("NAME", 'C', 10), field_desc("SUM", 'N', 8, 2), field_desc("DAY", 'D', 8),
                         field_desc("OK", 'L', 1)};
        int db = dbf_create(path(name), 4, f, true);
        for (int i = 1; i <= records; ++i) {
            char name_text[16];
            std::snprintf(name_text, sizeof name_text, "P%d", i);
            double sum = i * 1.5;
            int16_t ok = i % 2;
            // field_assign takes an untyped source and reads it by the field's type: text for C
            // and D, a double for N, an int16_t for L. A pointer to another type would compile and
            // be misread.
            field_assign(dbf_field(1), name_text);
            field_assign(dbf_field(2), &sum);
            field_assign(dbf_field(3), "19920115");
            field_assign(dbf_field(4), &ok);
            // Record number 0 means append; a positive number rewrites that record. EXPECT is used
            // because ASSERT returns without a value, which a function returning int does not
            // allow.
            EXPECT_EQ(dbf_write(0), 0);
        }
        return db;
    }
    // The text comes with its trailing blanks, ten characters in a make_people table, so
    // comparisons must pad the expected name or cut this one.
    std::string name_of_current() const { return std::string(field_str(dbf_field(1))); }

    testkit::ScratchDir scratch_;  // emptied and removed after TearDown
    std::string dir_, host_dir_;
};

TEST_F(DbfTest, CreateWritesTheLayoutByteForByte) {
    // The lengths are wrong on purpose for four of the types: creation turns N 25 into 19, D 3
    // into 8, L 4 into 1 and M 1 into 10, and puts the name in upper case.
    FieldDesc f[] = {field_desc("name", 'C', 30), field_desc("SUM", 'N', 25, 9), field_desc("DAY", 'D', 3),
                     field_desc("OK", 'L', 4), field_desc("TEXT", 'M', 1)};
    int db = dbf_create(path("T1"), 5, f, true);
    ASSERT_GE(db, 0);
    // One byte for the deletion flag, then the corrected lengths: 1 + 30 + 19 + 8 + 1 + 10 = 69.
    EXPECT_EQ(dbf_reclen(), 69);
    Bytes b = read_file(path("T1.DBF"));
    // 32 bytes of header, five descriptors of 32, the 0x0D that ends them and the 0x1A that ends
    // the file: 32 + 160 + 2 = 194. Starting from zeros also demands that every byte not set below
    // is zero on disk, the record count at 4 to 7 among them.
    Bytes want(194, '\0');
    want[0] = '\x83';
    // The year is stored as years since 1900, so 2026 becomes 126.
    want[1] = 126, want[2] = 1, want[3] = 1;  // 2026-01-01
    // The header length, 32 * 6 + 1 = 193, is a two-byte number at 8 and the record length one at
    // 10, low byte first; both fit in the low byte here. The cast is there because 193 does not
    // fit a signed char.
    want[8] = static_cast<char>(193), want[10] = 69;
    want[29] = 0x26;  // the language driver of CP866
    // Descriptor i starts at 32 * i, counting from 1, since the fixed header takes the first 32
    // bytes. Name, type, length and decimals are the parts filled in.
    auto desc = [&](int i, const char* name, char type, int len, int dec) {
        std::memcpy(&want[32 * i], name, std::strlen(name));
        want[32 * i + 11] = type;
        want[32 * i + 16] = static_cast<char>(len);
        want[32 * i + 17] = static_cast<char>(dec);
    };
    desc(1, "NAME", 'C', 30, 0);
    desc(2, "SUM", 'N', 19, 9);
    desc(3, "DAY", 'D', 8, 0);
    desc(4, "OK", 'L', 1, 0);
    desc(5, "TEXT", 'M', 10, 0);
    want[192] = 0x0D, want[193] = 0x1A;
    EXPECT_EQ(b, want);
    Bytes dbt = read_file(path("T1.DBT"));
    ASSERT_EQ(dbt.size(), 24u);
    EXPECT_EQ(le32(dbt, 0), 1u);
    // The length is passed explicitly because the expected name is padded with zero bytes, at
    // which a plain C string would end.
    EXPECT_EQ(dbt.substr(8, 8), Bytes("T1\0\0\0\0\0\0", 8));
    // Without a memo field the version is 3 and no DBT is made.
    FieldDesc g[] = {field_desc("A", 'C', 1)};
    ASSERT_GE(dbf_create(path("T2"), 1, g, true), 0);
    EXPECT_EQ(read_file(path("T2.DBF"))[0], 3);
    // read_file answers "<missing>" for a file that does not exist, so this checks that no memo
    // file was made.
    EXPECT_EQ(read_file(path("T2.DBT")), "<missing>");
}

TEST_F(DbfTest, FieldRulesAtCreate) {
    // One field for each correction: a name cut at a character that may not stand in it, an
    // unknown type with no length, decimals too many for the length (twice), a C field longer than
    // one byte can say, and a name, type and length that all need mending.
    FieldDesc f[] = {field_desc("my-field", 'C', 5), field_desc("B", 'X', 0), field_desc("C", 'N', 2, 1),
                     field_desc("D", 'N', 5, 4), field_desc("LONGTEXT", 'C', 300), field_desc("ABCDEFGHIJK", 'n', 40, 3)};
    ASSERT_GE(dbf_create(path("RULES"), 6, f, true), 0);
    Bytes b = read_file(path("RULES.DBF"));
    EXPECT_EQ(b.substr(32, 11), Bytes("MY\0\0\0\0\0\0\0\0\0", 11));
    // The unknown type X becomes C, and the zero length becomes 1.
    EXPECT_EQ(b[64 + 11], 'C');
    EXPECT_EQ(b[64 + 16], 1);
    // Decimals are held to the length less two, which leaves room for a digit and the point: N 2,1
    // becomes 2 - 2 = 0 decimals, and N 5,4 below becomes 5 - 2 = 3.
    EXPECT_EQ(b[96 + 17], 0);
    EXPECT_EQ(b[128 + 17], 3);
    // A C field has no decimals, so its length uses that byte as the high half: 300 = 0x012C is
    // stored as 0x2C and 0x01. field_len must put the halves together, and field_dec must not
    // report the 1 as decimals.
    EXPECT_EQ(static_cast<uint8_t>(b[160 + 16]), 0x2C);
    EXPECT_EQ(b[160 + 17], 0x01);
    EXPECT_EQ(b.substr(192, 11), Bytes("ABCDEFGHIJ\0", 11));
    EXPECT_EQ(b[192 + 11], 'N');
    EXPECT_EQ(b[192 + 16], 19);
    EXPECT_EQ(field_len(dbf_field(5)), 300);
    EXPECT_EQ(field_dec(dbf_field(5)), 0);
    // With a field handle field_desc returns the stored descriptor; with a name and type it builds
    // a new one. Offsets count from the deletion flag at 0, so the first field is at 1 and the
    // sixth at 314.
    EXPECT_EQ(field_desc(dbf_field(6))->offset, 1 + 5 + 1 + 2 + 5 + 300);
    // Lookup ignores case but wants the whole name: a mere beginning such as LONG finds nothing.
    EXPECT_EQ(dbf_field_by_name("longtext"), dbf_field(5));
    EXPECT_EQ(dbf_field_by_name("LONG"), -1);
    EXPECT_EQ(dbf_field_by_name(""), -1);
}

TEST_F(DbfTest, FieldCountLimit) {
    // One vector serves both sides of the limit, with 1022 fields accepted and 1023 refused. The
    // fields share the name F, so creation does not insist on different names.
    std::vector<FieldDesc> f(1023, field_desc("F", 'C', 1));
    EXPECT_GE(dbf_create(path("MANY"), 1022, f.data(), true), 0);
    EXPECT_EQ(dbf_field_count(), 1022);
    start(1);
    EXPECT_EQ(dbf_create(path("TOOMANY"), 1023, f.data(), true), -1);
    EXPECT_TRUE(screen_shows("Номер Ошибки:    100"));
    EXPECT_TRUE(screen_shows("Too Many Fields"));
    EXPECT_EQ(read_file(path("TOOMANY.DBF")), "<missing>");
}

TEST_F(DbfTest, AppendWritesRecordMarkerAndCount) {
    make_people("P", 2);
    EXPECT_EQ(dbf_reccount(), 2);
    // Appended records may still be gathered in memory, so the table is flushed before its file is
    // read from outside the engine.
    ASSERT_EQ(dbf_flush(), 0);
    Bytes b = read_file(path("P.DBF"));
    int hlen = 32 * 5 + 1, rlen = 1 + 10 + 8 + 8 + 1;
    ASSERT_EQ(b.size(), static_cast<size_t>(hlen + 2 * rlen + 1));
    EXPECT_EQ(le32(b, 4), 2u);
    // The leading blank is the deletion flag. The name is padded on the right to 10, the number on
    // the left to 8 with two decimals, and the parts follow with no separator: for record 1 the
    // sum is 1.5 and the logical Y.
    EXPECT_EQ(b.substr(hlen, rlen), " P1            1.5019920115Y");
    EXPECT_EQ(b.substr(hlen + rlen, rlen), " P2            3.0019920115N");
    EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(DbfTest, GatheredAppendsAreReadAndReachTheFileInOrder) {
    make_people("GATHER", 5000);  // more than one block of gathered records
    EXPECT_EQ(dbf_reccount(), 5000);
    // No flush comes before this, so the read must give the right record whether or not its block
    // has reached the file.
    ASSERT_EQ(dbf_go(4999), 0);
    EXPECT_EQ(name_of_current(), "P4999     ");
    make_people("GATHER2", 3);
    // Creating GATHER2 made it current. dbf_open on a table already open returns its number
    // without selecting it, so dbf_select is needed; otherwise the append would land in GATHER2
    // and its count of 3 below would fail.
    dbf_select(dbf_open(path("GATHER")));
    field_assign(dbf_field(1), "LAST");
    ASSERT_EQ(dbf_write(0), 0);
    ASSERT_EQ(dbf_close_all(), 0);
    Bytes b = read_file(path("GATHER.DBF"));
    int hlen = 161, rlen = 28;
    ASSERT_EQ(b.size(), static_cast<size_t>(hlen + 5001 * rlen + 1));
    EXPECT_EQ(le32(b, 4), 5001u);
    // Record 5001 starts at 161 + 5000 * 28 = 140161, so this append must follow the earlier ones
    // and not overwrite them.
    EXPECT_EQ(b.substr(hlen + 5000 * rlen, 5), " LAST");
    EXPECT_EQ(b.back(), 0x1A);
    EXPECT_EQ(le32(read_file(path("GATHER2.DBF")), 4), 3u);
}

TEST_F(DbfTest, NavigationStates) {
    // The moves answer 0 when they land on a record, 1 when the target lies before the first
    // record or does not exist, and 3 at the end, which is also the answer for an empty table.
    make_people("NAV", 0);
    EXPECT_EQ(dbf_top(), 3);
    EXPECT_EQ(dbf_recno(), 0);
    EXPECT_EQ(dbf_skip(1), 3);
    EXPECT_EQ(dbf_skip(-1), 3);
    dbf_close();
    make_people("NAV5", 5);
    dbf_close();
    ASSERT_GE(dbf_open(path("NAV5")), 0);
    EXPECT_EQ(dbf_recno(), 0);
    EXPECT_EQ(dbf_skip(1), 0) << "from no record a skip starts at the top";
    EXPECT_EQ(dbf_recno(), 2);
    EXPECT_EQ(dbf_go(0), 1);
    // A failed go blanks the whole record buffer, flag included, so that the old record's values
    // cannot be read by mistake.
    EXPECT_EQ(std::string(dbf_record()), std::string(dbf_reclen(), ' '));
    ASSERT_EQ(dbf_go(3), 0);
    EXPECT_EQ(dbf_go(6), 1);
    EXPECT_EQ(dbf_recno(), 3) << "a failed go leaves the record number";
    EXPECT_EQ(name_of_current().substr(0, 2), "  ");
    // The failed go kept number 3 but blanked the contents, so the record is read again before
    // moving on.
    ASSERT_EQ(dbf_go(3), 0);
    // From 3, five back would be -2: the move stops at record 1, loads it, and still answers 1 to
    // say it was cut short.
    EXPECT_EQ(dbf_skip(-5), 1);
    EXPECT_EQ(dbf_recno(), 1);
    EXPECT_EQ(name_of_current(), "P1        ");
    EXPECT_EQ(dbf_skip(4), 0);
    EXPECT_EQ(name_of_current(), "P5        ");
    // Past the end dbf_recno() gives 0, as on a freshly opened table, but the stored recno is -1.
    // That difference lets a skip back from here land on the last record.
    EXPECT_EQ(dbf_skip(1), 3);
    EXPECT_EQ(dbf_recno(), 0);
    EXPECT_EQ(dbf_current()->recno, -1);
    EXPECT_EQ(dbf_skip(-1), 0) << "back from the end lands on the last record";
    EXPECT_EQ(dbf_recno(), 5);
    EXPECT_EQ(dbf_bottom(), 0);
    EXPECT_EQ(dbf_recno(), 5);
    // A whole scan forwards and backwards through the read cache.
    int seen = 0;
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) ++seen;
    EXPECT_EQ(seen, 5);
    seen = 0;
    for (int rc = dbf_bottom(); rc == 0; rc = dbf_skip(-1)) ++seen;
    EXPECT_EQ(seen, 5);
}

TEST_F(DbfTest, ScanAcrossCacheBlocksAfterRewrites) {
    make_people("BIG", 3000);
    // The changed record lies deep inside the table, so the scan that follows shows whether its
    // blocks hold the rewritten text and not what was there before.
    ASSERT_EQ(dbf_go(2500), 0);
    field_assign(dbf_field(1), "CHANGED");
    ASSERT_EQ(dbf_write(2500), 0);
    int32_t n = 0;
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) {
        ++n;
        char want[16];
        std::snprintf(want, sizeof want, "P%d", n);
        ASSERT_EQ(name_of_current().substr(0, std::strlen(n == 2500 ? "CHANGED" : want)),
                  n == 2500 ? "CHANGED" : want);
    }
    EXPECT_EQ(n, 3000);
    EXPECT_EQ(dbf_reccount(), 3000);
}

TEST_F(DbfTest, RecordsReadOffAScanComeFromTheirBlocksAndSeeEveryWrite) {
    // Records far apart and close together, as a walk in index order reads them: each read
    // gives the record as stored, also right after a rewrite, an append and a sum of all.
    make_people("WALK", 3000);
    ASSERT_EQ(dbf_flush(), 0);
    // Two neighbourhoods, around 1700 and around 13, are visited in turn with far jumps between
    // them. The second pass repeats the order when blocks may already have been read.
    const int32_t order[] = {1700, 12, 1701, 13, 2999, 1702, 14, 1700, 400, 13, 3000, 1};
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t r : order) {
            ASSERT_EQ(dbf_go(r), 0);
            // The name is padded to the field's ten characters: for 13 it is "P", "13" and 9 - 2 =
            // 7 blanks.
            ASSERT_EQ(name_of_current(), "P" + std::to_string(r) + std::string(9 - std::to_string(r).size(), ' '));
        }
    ASSERT_EQ(dbf_go(13), 0);
    field_assign(dbf_field(1), "CHANGED");
    ASSERT_EQ(dbf_write(13), 0);
    // Moving away and back makes the engine fetch record 13 again; without it the check could be
    // met by the record buffer that still holds the assigned text.
    ASSERT_EQ(dbf_go(1701), 0);
    ASSERT_EQ(dbf_go(13), 0);
    EXPECT_EQ(name_of_current(), "CHANGED   ");
    ASSERT_EQ(dbf_go(14), 0);
    EXPECT_EQ(name_of_current(), "P14       ");
    field_assign(dbf_field(1), "NEW");
    ASSERT_EQ(dbf_write(0), 0);
    ASSERT_EQ(dbf_go(1700), 0);
    ASSERT_EQ(dbf_go(3001), 0);
    EXPECT_EQ(name_of_current(), "NEW       ");
    // The sum in blocks adds the same values in the same order as the walk, and ends the walk.
    double walked = 0;
    for (int rc = nav_top(); rc == 0; rc = nav_skip(1)) walked += field_num(dbf_field(2));
    // Doubles are compared exactly, which holds because both sums add in the same order; another
    // order could round differently.
    EXPECT_EQ(nav_sum(dbf_field(2)), walked);
    EXPECT_EQ(dbf_current()->recno, -1);
    EXPECT_EQ(dbf_skip(-1), 0);
    EXPECT_EQ(dbf_recno(), 3001);
}

TEST_F(DbfTest, DeleteRecallPackAndRemoveRange) {
    make_people("PK", 6);
    EXPECT_EQ(dbf_delete(2), 0);
    // dbf_deleted asks about the current record, so this also shows that dbf_delete moved to
    // record 2.
    EXPECT_EQ(dbf_deleted(), 1);
    EXPECT_EQ(dbf_delete(9), 1);
    EXPECT_EQ(dbf_delete(4), 0);
    EXPECT_EQ(dbf_recall(4), 0);
    EXPECT_EQ(dbf_deleted(), 0);
    ASSERT_EQ(dbf_go(5), 0);
    dbf_record()[0] = 'X';  // any flag but a blank is dropped by pack
    ASSERT_EQ(dbf_write(5), 0);
    // Records 2 and 5 go, the first deleted and the second marked with X, while 4 stays because it
    // was recalled. Pack leaves no current record.
    ASSERT_EQ(dbf_pack(), 0);
    EXPECT_EQ(dbf_reccount(), 4);
    EXPECT_EQ(dbf_recno(), 0);
    std::string names;
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) names += name_of_current().substr(0, 2);
    EXPECT_EQ(names, "P1P3P4P6");
    // Range removal takes the numbers as they stand after the pack: 1 to 4 are now P1, P3, P4 and
    // P6, so 2 to 3 drops P3 and P4 without looking at deletion flags.
    ASSERT_EQ(dbf_remove_range(2, 3), 0);
    names.clear();
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) names += name_of_current().substr(0, 2);
    EXPECT_EQ(names, "P1P6");
    // The range is cut to the records that exist: 0 to 1 removes record 1, which leaves P6 alone.
    ASSERT_EQ(dbf_remove_range(0, 1), 0);
    ASSERT_EQ(dbf_remove_range(5, 9), 0);  // nothing in range: only truncated
    EXPECT_EQ(dbf_reccount(), 1);
    Bytes b = read_file(path("PK.DBF"));
    int hlen = 161, rlen = 28;
    // The file itself shrinks, to 161 + 28 + 1 = 190 bytes, with the end marker moved up behind
    // the last record.
    EXPECT_EQ(b.size(), static_cast<size_t>(hlen + rlen + 1));
    EXPECT_EQ(le32(b, 4), 1u);
    EXPECT_EQ(b.substr(hlen, 3), " P6");
    EXPECT_EQ(b.back(), 0x1A);
}

// A header that disagrees with its file (a count beside the records held, a damaged
// descriptor, a file cut inside a record) opens the table for reading only whatever was asked:
// it reads the whole records, says what disagrees, refuses every write with the reason, and
// closing leaves every byte as it was.
TEST_F(DbfTest, HeaderThatDisagreesWithItsFileOpensReadOnlyAndIsNeverRewritten) {
    // Twelve records lie between the two damaged counts: the header will claim 10, while one file
    // holds all 12 and the other is cut after 8 records and 14 of the next 28 bytes.
    make_people("CNT", 12);
    dbf_close();
    Bytes b = read_file(path("CNT.DBF"));
    int hlen = 161, rlen = 28;
    Bytes more = b, fewer = b.substr(0, hlen + 8 * rlen + 14), field = b;
    more[4] = 10;   // says 10, holds 12
    fewer[4] = 10;  // says 10, holds 8 and a half
    field[32 + 16] = 3;  // the first field's length, so the records seem longer
    struct Case {
        const char* name;
        Bytes bytes;
        int32_t whole;
    } cases[] = {{"MORE", more, 12}, {"FEWER", fewer, 8}, {"FIELD", field, 0}};
    // `whole` is the number of complete records the engine must count from the file's size; 0
    // means the case does not check it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path((std::string(c.name) + ".DBF").c_str()), c.bytes);
        // The capture is made anew for each case, so front() below is the first report of this
        // table.
        testkit::CaptureErrors errors;
        int db = dbf_open(path(c.name));
        ASSERT_GE(db, 0);
        // A _cp literal is text in CP866, the encoding of the engine's own messages, while
        // screen_shows searches for UTF-8.
        EXPECT_THAT(dbf_header_fault(db), testing::HasSubstr(std::string("записей в заголовке"_cp).c_str()));
        if (c.whole) {
            EXPECT_EQ(dbf_reccount(), c.whole);
        }
        ASSERT_EQ(dbf_go(1), 0);
        EXPECT_EQ(dbf_write(1), -1);
        EXPECT_EQ(dbf_write(0), -1);
        EXPECT_EQ(dbf_delete(1), -1);
        EXPECT_EQ(dbf_pack(), -1);
        EXPECT_EQ(dbf_insert(1), -1);
        ASSERT_FALSE(errors.reports().empty());
        EXPECT_THAT(errors.reports().front(), testing::HasSubstr(std::string("Заголовок не согласуется"_cp).c_str()));
        dbf_close();
        // The comparison comes after the close because a close can rewrite the header, and here it
        // must not.
        EXPECT_EQ(read_file(path((std::string(c.name) + ".DBF").c_str())), c.bytes);
    }
    // The sound table says nothing and takes writes.
    int db = dbf_open(path("CNT"));
    EXPECT_EQ(dbf_header_fault(db), "");
    ASSERT_EQ(dbf_go(3), 0);
    EXPECT_EQ(dbf_write(3), 0);
    dbf_close();
}

// A table opened for reading only: a read-only file opens and reads, every write is refused
// with 160 and leaves the file as it was; then the shares of a table several programs open.
TEST_F(DbfTest, ReadOnlyOpenReadsAndRefusesWrites) {
    make_people("RO", 3);
    dbf_close();
    testkit::CaptureErrors errors;
    // A captured report begins with its error number, which atoi reads up to the first other
    // character; 0 stands for no report yet.
    auto last_error = [&] {
        return errors.reports().empty() ? 0 : std::atoi(errors.reports().back().c_str());
    };
    Bytes b = read_file(path("RO.DBF"));
    Bytes off = b;
    off[4] = 7;  // a wrong count stays: reading mends nothing
    write_file(path("RO.DBF"), off);
    // The mode is changed on the host side, so the refusal comes from the file system and not from
    // a flag in the engine.
    chmod(host("RO.DBF").c_str(), 0444);
    EXPECT_LT(dbf_open(path("RO")), 0) << "read-write open of a read-only file";
    EXPECT_EQ(last_error(), 120);
    int db = dbf_open_readonly(path("RO"));
    ASSERT_GE(db, 0);
    // The header now says 7, but the count comes from the records the file holds.
    EXPECT_EQ(dbf_reccount(), 3);
    ASSERT_EQ(dbf_go(2), 0);
    EXPECT_EQ(dbf_write(2), -1);
    EXPECT_EQ(last_error(), 160);
    EXPECT_EQ(dbf_write(0), -1);
    EXPECT_EQ(dbf_delete(1), -1);
    EXPECT_EQ(dbf_pack(), -1);
    EXPECT_EQ(dbf_remove_range(1, 1), -1);
    dbf_close();
    EXPECT_EQ(read_file(path("RO.DBF")), off);
    // Write permission has to come back before the file can be replaced.
    chmod(host("RO.DBF").c_str(), 0644);
    write_file(path("RO.DBF"), b);  // a sound table from here: a disagreeing one opens read-only

    // Any number of programs have a table open at once; a holder of the file's share stands
    // for another program. Emptying the table, or whole-table work, waits for nobody: refused
    // while anyone else has it open. A program doing whole-table work keeps new openers out.
    dbf_set_lock_wait(50);
    write_file(path("RO.DBF"), b);
    int holder = pc::dos_open(path("RO.DBF"), pc::kDosRead);
    ASSERT_EQ(pc::dos_lock_region(holder, 0, kLockBase, true, 0), 0);
    ASSERT_GE(dbf_open(path("RO")), 0);
    // The table opens beside the holder, since shares go together, but pack needs the table to
    // itself and answers error 400.
    EXPECT_EQ(dbf_pack(), -1);
    EXPECT_EQ(last_error(), 400);
    EXPECT_NE(errors.reports().back().find("Таблица открыта другим пользователем"_cp), std::string::npos);
    // Our own table is closed first, so that the refused creation is due to the holder and not to
    // a table open in this program.
    dbf_close();
    FieldDesc one[] = {field_desc("X", 'C', 3)};
    EXPECT_LT(dbf_create(path("RO"), 1, one, false), 0) << "a table in use is not emptied";
    EXPECT_EQ(last_error(), 100);
    EXPECT_EQ(read_file(path("RO.DBF")), b);
    pc::dos_close(holder);
    ASSERT_GE(dbf_open(path("RO")), 0);
    // Record number -1 stands for the whole table. With that lock held, a second handle fails to
    // take the share that the holder took without trouble above.
    ASSERT_EQ(dbf_lock(-1, true), 0);
    holder = pc::dos_open(path("RO.DBF"), pc::kDosRead);
    EXPECT_EQ(pc::dos_lock_region(holder, 0, kLockBase, true, 0), -pc::kErrLockViolation);
    pc::dos_close(holder);
    dbf_close();
    dbf_set_lock_wait(3000);
}

TEST_F(DbfTest, DamagedFilesAreRefusedAndLeftAlone) {
    make_people("GOOD", 2);
    dbf_close();
    Bytes good = read_file(path("GOOD.DBF"));
    Bytes long_fields = good;
    long_fields[32 + 11] = 'C';
    // The length is split as for a long C field: 0xFF + 0x7F * 256 = 32767.
    long_fields[32 + 16] = '\xFF', long_fields[32 + 17] = '\x7F';  // 32767 bytes
    // The file is cut 20 bytes into its second descriptor and the header length says the same 84
    // bytes, so header and file size agree and the descriptor itself must be found incomplete.
    Bytes bad_desc = good.substr(0, 32 + 32 + 20);
    bad_desc[8] = 32 + 32 + 20;  // a descriptor ends past the header
    bad_desc[9] = 0;
    Bytes header_beyond = good;
    // The sound file is 161 + 2 * 28 + 1 = 218 bytes, far short of the 4096 claimed.
    header_beyond[8] = '\x00', header_beyond[9] = 0x10;  // 4096 bytes, file is shorter
    Bytes tiny_header = good;
    // A header of 20 bytes is less than its own fixed part of 32.
    tiny_header[8] = 20, tiny_header[9] = 0;
    struct { const char* name; Bytes bytes; const char* code; } cases[] = {
        {"TRUNC.DBF", good.substr(0, 5), "200"},     {"EMPTY.DBF", "", "200"},
        {"BEYOND.DBF", header_beyond, "200"},        {"DESC.DBF", bad_desc, "200"},
        {"TINY.DBF", tiny_header, "200"},            {"LONG.DBF", long_fields, "260"},
    };
    for (auto& c : cases) {
        write_file(path(c.name), c.bytes);
        // Each case gets a fresh start with one Enter press, for the one report it should raise.
        start(1);
        EXPECT_EQ(dbf_open(path(c.name)), -1) << c.name;
        EXPECT_TRUE(screen_shows(std::string("Номер Ошибки:    ") + c.code)) << c.name;
        EXPECT_EQ(read_file(path(c.name)), c.bytes) << c.name;
        // A refused open must not leave a half-opened table selected.
        EXPECT_EQ(dbf_current(), nullptr);
    }
    start(1);
    EXPECT_EQ(dbf_open(path("NOSUCH")), -1);
    EXPECT_TRUE(screen_shows("Номер Ошибки:    120"));
    EXPECT_TRUE(screen_shows("Откытие Файла"));
}

// A new table that cannot be opened once written (a failing read) is removed with its memo
// file: a failed creation leaves nothing behind.
TEST_F(DbfTest, ACreationThatFailsLeavesNoFile) {
    testkit::CaptureErrors errors;
    FieldDesc f[] = {field_desc("NAME", 'C', 10), field_desc("TEXT", 'M', 10)};
    // Makes the first read of NEW.DBF fail. Creation writes the files and then opens the table, so
    // the fault strikes when both the DBF and the DBT are already on disk.
    pc::dos_fail_nth(pc::DosOp::kRead, "NEW.DBF", 1, pc::kErrReadFault);
    EXPECT_LT(dbf_create(path("NEW"), 2, f, true), 0);
    // The injected fault is cleared at once, before it can reach a later call.
    pc::dos_fail_clear();
    EXPECT_FALSE(errors.reports().empty());
    EXPECT_NE(access(host("NEW.DBF").c_str(), F_OK), 0);
    EXPECT_NE(access(host("NEW.DBT").c_str(), F_OK), 0);
}

TEST_F(DbfTest, CreatingAnOpenTableIsRefused) {
    make_people("WORK", 3);
    FieldDesc f[] = {field_desc("X", 'C', 1)};
    // Two presses, one for each refused creation below. The table is named once in lower case
    // without extension and once in full, and the last argument is tried both ways: all of it must
    // lead to the same open table.
    start(2);
    EXPECT_EQ(dbf_create(path("work"), 1, f, false), -1);
    EXPECT_TRUE(screen_shows("Номер Ошибки:    100"));
    EXPECT_EQ(dbf_reccount(), 3);
    EXPECT_EQ(dbf_create(path("WORK.DBF"), 1, f, true), -1);
    EXPECT_EQ(dbf_reccount(), 3);
}

TEST_F(DbfTest, OpenSelectAndClose) {
    int a = make_people("A", 1);
    int b = make_people("B", 2);
    EXPECT_NE(a, b);
    EXPECT_EQ(dbf_current_number(), b);
    EXPECT_EQ(dbf_open(path("a.dbf")), a);
    EXPECT_EQ(dbf_current_number(), b) << "an open table is returned without selecting it";
    // dbf_select returns the number that was current before the call. A number that names no
    // table, such as 99 or -1, changes nothing and so serves to ask for the current one.
    EXPECT_EQ(dbf_select(a), b);
    EXPECT_EQ(dbf_reccount(), 1);
    EXPECT_EQ(dbf_select(99), a);
    EXPECT_EQ(dbf_current_number(), a);
    EXPECT_EQ(dbf_select(-1), a);
    // Closing the current table makes another open one current; after the last close there is
    // none, and dbf_go reports an error instead of using a stale table.
    ASSERT_EQ(dbf_close(), 0);
    EXPECT_EQ(dbf_current_number(), b);
    ASSERT_EQ(dbf_close(), 0);
    EXPECT_EQ(dbf_current(), nullptr);
    start(1);
    EXPECT_EQ(dbf_go(1), -1);
    EXPECT_TRUE(screen_shows("Нет открытых Баз Данных"));
}

TEST_F(DbfTest, ClosingReturnsTheFiltersToTheirPool) {
    make_people("FLT", 1);
    dbf_close();
    // Each round leaves 20 filters on a table and closes it; were they kept, the filter pool
    // would outgrow its largest block (about 4,000 entries) and the engine would end the
    // program (error 920).
    for (int round = 0; round < 210; ++round) {
        ASSERT_GE(dbf_open(path("FLT")), 0);
        ASSERT_EQ(filter_add([](void*) { return 1; }, nullptr), 0);
        for (int i = 0; i < 19; ++i) ASSERT_EQ(filter_add([](void*) { return 0; }, nullptr), 0);
        // One of the 20 filters answers 1 and the others 0, and the result is 1: a single match is
        // enough.
        EXPECT_EQ(filter_test(), 1);
        ASSERT_EQ(dbf_close(), 0);
    }
    ASSERT_GE(dbf_open(path("FLT")), 0);
    EXPECT_EQ(filter_test(), 0) << "a reopened table starts without filters";
    EXPECT_EQ(filter_remove(), -1);
}

TEST_F(DbfTest, MoreTablesThanThePoolHoldsAtFirst) {
    // The database pool starts with room for 10 and grows while tables are open.
    std::vector<int> dbs;
    // Table i gets i + 1 records, so the count and the last name show which table a number leads
    // to, even after the pool has grown.
    for (int i = 0; i < 14; ++i) {
        std::string name = "M" + std::to_string(i);
        dbs.push_back(make_people(name.c_str(), i + 1));
        ASSERT_GE(dbs.back(), 0);
    }
    for (int i = 0; i < 14; ++i) {
        dbf_select(dbs[i]);
        EXPECT_EQ(dbf_reccount(), i + 1);
        ASSERT_EQ(dbf_bottom(), 0);
        EXPECT_EQ(name_of_current(), "P" + std::to_string(i + 1) + std::string(i + 1 < 10 ? 8 : 7, ' '));
    }
    EXPECT_EQ(dbf_close_all(), 0);
    EXPECT_EQ(dbf_current(), nullptr);
    // After closing, an old number must lead to no table.
    EXPECT_EQ(dbf_database(dbs[3]), nullptr);
}

// An N field whose length byte says 200 (a damaged header or another program's table): the
// number is right-aligned in the whole field, nothing beyond the conversion's text is read.
TEST_F(DbfTest, AssigningToANumberFieldLongerThanTheConversion) {
    FieldDesc f[] = {field_desc("N", 'N', 19, 2)};
    ASSERT_GE(dbf_create(path("WIDE"), 1, f, true), 0);
    dbf_close();
    Bytes b = read_file(path("WIDE.DBF"));
    // The field length at 32 + 16 and the record length at 10 are changed together, 200 and 1 +
    // 200 = 201; changing one alone would make the header contradict itself.
    b[32 + 16] = static_cast<char>(200);
    b[10] = static_cast<char>(201);
    write_file(path("WIDE.DBF"), b);
    ASSERT_GE(dbf_open(path("WIDE")), 0);
    ASSERT_EQ(field_len(dbf_field(1)), 200);
    double v = 1.5;
    EXPECT_EQ(field_assign(dbf_field(1), &v), 0);
    // field_ptr points into the record buffer, where no zero byte ends the field, so the length
    // must be given.
    std::string field(field_ptr(dbf_field(1)), 200);
    EXPECT_EQ(field, std::string(196, ' ') + "1.50");
    EXPECT_EQ(dbf_write(0), 0);
    ASSERT_EQ(dbf_go(1), 0);
    EXPECT_EQ(std::string(field_ptr(dbf_field(1)), 200), field);
}

TEST_F(DbfTest, FieldAccessAndAssignment) {
    FieldDesc f[] = {field_desc("C", 'C', 4), field_desc("N", 'N', 6, 2), field_desc("D", 'D', 8),
                     field_desc("L", 'L', 1), field_desc("M", 'M', 10)};
    ASSERT_GE(dbf_create(path("FA"), 5, f, true), 0);
    int32_t c = dbf_field(1), n = dbf_field(2), d = dbf_field(3), l = dbf_field(4), m = dbf_field(5);
    EXPECT_EQ(field_assign(c, "ABCDEFG"), 0);
    EXPECT_EQ(std::string(field_str(c)), "ABCD");
    EXPECT_EQ(field_assign(c, "X"), 0);
    EXPECT_EQ(std::string(field_str(c)), "X   ");
    double big = 123456.789, v = -1.5;
    // With two decimals the number needs nine characters, 123456.79, and the field has six. The
    // field is filled with asterisks, not with a cut number that would look valid.
    EXPECT_EQ(field_assign(n, &big), -3);
    EXPECT_EQ(std::string(field_str(n)), "******");
    EXPECT_EQ(field_assign(n, &v), 0);
    EXPECT_EQ(std::string(field_str(n)), " -1.50");
    EXPECT_EQ(field_num(n), -1.5);
    EXPECT_EQ(field_true(n), 1);
    // February 30 is refused and the field blanked, so no earlier date stays behind. Assigning
    // blanks also answers -2; the 29th passes because 1992 is a leap year.
    EXPECT_EQ(field_assign(d, "19920230"), -2);
    EXPECT_EQ(std::string(field_str(d)), "        ");
    EXPECT_EQ(field_assign(d, "        "), -2);
    EXPECT_EQ(field_assign(d, "19920229"), 0);
    int16_t no = 0, yes = 5;
    EXPECT_EQ(field_assign(l, &no), 0);
    EXPECT_EQ(*field_ptr(l), 'N');
    EXPECT_EQ(field_true(l), 0);
    EXPECT_EQ(field_assign(l, &yes), 0);
    EXPECT_EQ(field_true(l), 1);
    for (char t : std::string("1TYty")) {
        *field_ptr(l) = t;
        EXPECT_EQ(field_true(l), 1) << t;
    }
    // Each refusal has its own code: -5 for a memo field, -4 for a null source, beside -3 for a
    // number that does not fit and -2 for a bad date.
    EXPECT_EQ(field_assign(m, "1"), -5);
    EXPECT_EQ(field_assign(c, nullptr), -4);
    EXPECT_EQ(field_true(d), -1);
    EXPECT_EQ(field_type(m), 'M');
    // Bad handles are answered in the way of each function: a null descriptor, type 0, length -1.
    EXPECT_EQ(field_desc(-1), nullptr);
    EXPECT_EQ(field_type(c + 99), 0);
    EXPECT_EQ(field_len(0x7FFF0000), -1);
}

TEST_F(DbfTest, CloseRewritesTheDateOnlyAfterALaterWrite) {
    make_people("DT", 1);
    dbf_close();
    Bytes before = read_file(path("DT.DBF"));
    ASSERT_GE(dbf_open(path("DT")), 0);
    dbf_go(1);
    dbf_close();
    EXPECT_EQ(read_file(path("DT.DBF")), before) << "closing unchanged leaves the file alone";
    // The machine is started directly because start() would set the clock back to 2026, and the
    // new header date could not be told from the old one.
    pc::machine_start_headless("clock 2027-03-04 10:00:00\n");
    ASSERT_GE(dbf_open(path("DT")), 0);
    dbf_go(1);
    ASSERT_EQ(dbf_write(1), 0);
    dbf_close();
    Bytes after = read_file(path("DT.DBF"));
    EXPECT_EQ(after[1], 127);
    EXPECT_EQ(after[2], 3);
    EXPECT_EQ(after[3], 4);
    // The record was written back with the same contents, so the files differ in the three date
    // bytes alone. In a table without an index such a write still counts as a change.
    EXPECT_EQ(after.substr(4), before.substr(4));
}

TEST_F(DbfTest, UnchangedRecordOfAnIndexedTableIsNotWritten) {
    make_people("IX", 2);
    // The open index is what sets this test apart: with it, a record written back unchanged is
    // skipped, while without one the write takes place and the date moves.
    ASSERT_GE(ndx_create(path("IX.NDX"), "NAME", false, true), 0);
    dbf_close();
    Bytes before = read_file(path("IX.DBF"));
    pc::machine_start_headless("clock 2027-03-04 10:00:00\n");
    ASSERT_GE(dbf_open(path("IX")), 0);
    ASSERT_GE(ndx_open(path("IX.NDX")), 0);
    ASSERT_EQ(dbf_go(1), 0);
    // The record is written back exactly as read.
    ASSERT_EQ(dbf_write(1), 0);
    dbf_close();
    EXPECT_EQ(read_file(path("IX.DBF")), before) << "nothing written, so no new date either";
    ASSERT_GE(dbf_open(path("IX")), 0);
    ASSERT_GE(ndx_open(path("IX.NDX")), 0);
    ASSERT_EQ(dbf_go(1), 0);
    field_assign(dbf_field(1), "CHANGED");
    ASSERT_EQ(dbf_write(1), 0);
    dbf_close();
    Bytes after = read_file(path("IX.DBF"));
    EXPECT_EQ(after[1], 127);
    // The first record starts at 161, and the blank before the name is its deletion flag.
    EXPECT_EQ(after.substr(161, 8), " CHANGED");
}

TEST_F(DbfTest, FileNames) {
    // Trailing blanks are dropped and the name goes to upper case, while the extension is added as
    // given.
    EXPECT_EQ(file_name_ext("c:\\data\\clients  ", ".dbf"), "C:\\DATA\\CLIENTS.dbf");
    // A missing dot is supplied. The dot in the directory name does not count as an extension; one
    // in the file name does, as the next case shows.
    EXPECT_EQ(file_name_ext("a.b\\x", "NDX"), "A.B\\X.NDX");
    EXPECT_EQ(file_name_ext("x.prj", ".DBF"), "X.PRJ");
    // The two flags keep the directory and the extension; a bare name is cut to eight characters,
    // so LONGNAME1 loses its 1.
    EXPECT_EQ(file_base_name("C:\\DIR.X\\LONGNAME1.DBF", false, false), "LONGNAME");
    EXPECT_EQ(file_base_name("C:\\DIR.X\\NAME", true, false), "C:\\DIR.X\\NAME");
    EXPECT_EQ(file_base_name("C:\\DIR\\NAME.DBF", true, false), "C:\\DIR\\NAME");
    EXPECT_EQ(file_base_name("C:\\DIR\\NAME.DBF", false, true), "NAME.DBF");
}

// The outside check: an independent reader of the format reads our tables, and we read the
// tables it writes.
bool python_has(const char* module) {
    std::string cmd = std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null";
    // Python exits with 0 when the import succeeds, so a missing interpreter and a missing module
    // both lead to a skipped test and not a failed one.
    return std::system(cmd.c_str()) == 0;
}

TEST_F(DbfTest, IndependentReaderReadsOurTables) {
    if (!python_has("dbfread")) GTEST_SKIP() << "python3-dbfread is not installed";
    FieldDesc f[] = {field_desc("NAME", 'C', 12), field_desc("SUM", 'N', 10, 2), field_desc("DAY", 'D', 8),
                     field_desc("OK", 'L', 1)};
    ASSERT_GE(dbf_create(path("OUT"), 4, f, true), 0);
    struct { std::string_view name; double sum; const char* day; int16_t ok; } rows[] = {
        {"Иванов"_cp, 1234.5, "19920115", 1}, {"SMITH", -7.25, "20260101", 0}, {"", 0, "", 1},
    };
    for (auto& r : rows) {
        field_assign(dbf_field(1), std::string(r.name).c_str());
        field_assign(dbf_field(2), &r.sum);
        // field_assign refuses an empty date, so the blanks are put straight into the record
        // buffer, where the previous row's date could otherwise remain.
        if (*r.day) field_assign(dbf_field(3), r.day);
        else std::memset(field_ptr(dbf_field(3)), ' ', 8);
        field_assign(dbf_field(4), &r.ok);
        ASSERT_EQ(dbf_write(0), 0);
    }
    // Deleting marks the record but leaves it in the file, so the reader should find two live
    // records and one deleted; the script prints the deleted one last.
    dbf_delete(2);
    dbf_close();
    std::string out = pc::testkit::command_output("/usr/bin/python3 -c \"import dbfread\n"
                          "t = dbfread.DBF('" + host("OUT.DBF") + "', encoding='cp866', load=True)\n"
                          "print(len(t.records), len(t.deleted), [f.name for f in t.fields])\n"
                          "for r in list(t.records) + list(t.deleted): print(repr(r['NAME']), r['SUM'], r['DAY'], r['OK'])\"");
    EXPECT_EQ(out,
              "2 1 ['NAME', 'SUM', 'DAY', 'OK']\n"
              "'Иванов' 1234.5 1992-01-15 True\n"
              "'' 0.0 None True\n"
              "'SMITH' -7.25 2026-01-01 False\n");
}

TEST_F(DbfTest, WeReadTablesTheOtherToolWrote) {
    if (!python_has("dbf")) GTEST_SKIP() << "python3-dbf is not installed";
    std::string script =
        "import dbf, datetime\n"
        "t = dbf.Table('" + host("made.dbf") + "', 'NAME C(12); SUM N(10,2); DAY D; OK L',"
        " dbf_type='db3', codepage='cp866')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('Петров', 12.5, datetime.date(1992, 10, 1), True))\n"
        "t.append(('X', -3, datetime.date(2026, 12, 31), False))\n"
        "t.close()\n";
    write_file(path("make.py"), script);
    // Error output is joined to the normal output, so a failure in the script shows up as text
    // where an empty string is expected.
    std::string rc = pc::testkit::command_output("/usr/bin/python3 " + host("make.py") + " 2>&1");
    ASSERT_EQ(rc, "");
    // The script made the file as made.dbf and it is opened as MADE: the lookup must bridge the
    // difference in case and add the extension.
    ASSERT_GE(dbf_open(path("MADE")), 0);
    ASSERT_EQ(dbf_reccount(), 2);
    ASSERT_EQ(dbf_top(), 0);
    // The other tool pads the name to its 12 characters, so six blanks follow the six letters.
    EXPECT_EQ(std::string(field_str(dbf_field(1))), std::string("Петров      "_cp));
    EXPECT_EQ(field_num(dbf_field(2)), 12.5);
    EXPECT_EQ(std::string(field_str(dbf_field(3))), "19921001");
    EXPECT_EQ(field_true(dbf_field(4)), 1);
    ASSERT_EQ(dbf_skip(1), 0);
    EXPECT_EQ(std::string(field_str(dbf_field(1))), "X           ");
    EXPECT_EQ(field_num(dbf_field(2)), -3);
    EXPECT_EQ(std::string(field_str(dbf_field(3))), "20261231");
    EXPECT_EQ(field_true(dbf_field(4)), 0);
}

}  // namespace

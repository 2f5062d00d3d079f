// Memo files: the bytes of stored memos and of the free chain, in-place reuse, old-style
// memos, damaged lengths and names, and the free chain after a failed write.
#include "tavo/engine/memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/ndx_testkit.h"

using testkit::get16;
using testkit::get32;
using testkit::read_file;

namespace {

struct MemoTest : testkit::EngineFixture {
    int db = -1;
    void SetUp() override {
        EngineFixture::SetUp();
        FieldDesc f[2] = {};
        std::strcpy(f[0].name, "NAME");
        f[0].type = 'C', f[0].length = 10;
        std::strcpy(f[1].name, "TEXT");
        f[1].type = 'M', f[1].length = 10;
        db = dbf_create(dir.file("NOTES.DBF"), 2, f, true);
        ASSERT_GE(db, 0);
        field_assign(dbf_field(1), "first");
        ASSERT_EQ(dbf_write(0), 0);
    }
    std::string dbt() const { return dir.file("NOTES.DBT"); }
    std::string field() { return std::string(field_ptr(dbf_field(2)), 10); }
    int write(const std::string& text) {
        return memo_write(1, db, 1, text.data(), static_cast<int>(text.size()));
    }
    std::string read(int size = 40000) {
        std::string buf(size, '\x55');
        int n = memo_read(1, db, 1, buf.data(), size);
        EXPECT_GE(n, 0);
        EXPECT_EQ(buf[n < 0 ? 0 : n], '\0');
        return buf.substr(0, n < 0 ? 0 : n);
    }
    // The free chain from the header: block numbers and sizes of the nodes.
    std::string chain() {
        std::vector<uint8_t> b = read_file(dbt());
        std::string out;
        for (uint32_t at = get32(b, 0), steps = 0; steps < 20; ++steps) {
            out += std::to_string(at);
            if (static_cast<std::size_t>(at) * 512 + 8 > b.size()) break;
            out += "(" + std::to_string(get32(b, at * 512 + 4)) + ")->";
            at = get32(b, at * 512);
        }
        return out;
    }
};

TEST_F(MemoTest, NewFileHeaderIsTheTwentyFourBytes) {
    std::vector<uint8_t> b = read_file(dbt());
    ASSERT_EQ(b.size(), 24u);
    uint8_t expected[24] = {1, 0, 0, 0, 0, 0, 0, 0, 'N', 'O', 'T', 'E', 'S', 0, 0, 0,
                            0, 0, 2, 1, 0, 2, 0, 0};
    EXPECT_EQ(std::memcmp(b.data(), expected, 24), 0);
    uint8_t mine[24];
    memo_new_header("c:\\data\\notes.dbf", mine);
    EXPECT_EQ(std::memcmp(mine, expected, 24), 0);
}

TEST_F(MemoTest, StoreRewriteInPlaceAndAtTheEnd) {
    std::string t100(100, 'a');
    ASSERT_EQ(write(t100), 100);
    std::vector<uint8_t> b = read_file(dbt());
    ASSERT_EQ(b.size(), 614u);
    EXPECT_EQ(get32(b, 0), 2u);
    EXPECT_EQ(std::string(b.begin() + 512, b.end()), t100 + "\x1A\x1A");
    EXPECT_EQ(field(), "0000000001");
    EXPECT_EQ(read(), t100);

    // A new text never goes over the memo the record names (a failure would tear it): it
    // takes free space, and the old memo's blocks are freed once the record names the new one.
    std::string t400(400, 'b');
    ASSERT_EQ(write(t400), 400);
    EXPECT_EQ(field(), "0000000002");
    EXPECT_EQ(chain(), "1(1)->3");
    EXPECT_EQ(read(), t400);

    // Two blocks: the end of the file; block 2 goes back to the chain.
    std::string t600(600, 'c');
    ASSERT_EQ(write(t600), 600);
    EXPECT_EQ(field(), "0000000003");
    EXPECT_EQ(chain(), "1(1)->2(1)->5");
    EXPECT_EQ(read(), t600);

    // A short text takes the first fitting free area (block 1); blocks 3-4 become free.
    ASSERT_EQ(write("short"), 5);
    EXPECT_EQ(field(), "0000000001");
    EXPECT_EQ(chain(), "2(1)->3(2)->5");
    EXPECT_EQ(read(), "short");

    // An empty text returns the blocks and blanks the field (adjacent areas stay apart).
    ASSERT_EQ(write(""), 0);
    EXPECT_EQ(field(), std::string(10, ' '));
    EXPECT_EQ(chain(), "1(1)->2(1)->3(2)->5");
    EXPECT_EQ(memo_present(1, db), 0);
    EXPECT_EQ(read(), "");
}

TEST_F(MemoTest, SmallBufferAndOldStyleMemo) {
    ASSERT_EQ(write(std::string(100, 'x')), 100);
    std::string buf(50, '\x55');
    EXPECT_EQ(memo_read(1, db, 1, buf.data(), 50), 49);
    EXPECT_EQ(buf[49], '\0');
    EXPECT_EQ(memo_present(1, db), 1);

    // A block without the marker: the text runs to its first 1A.
    int h = pc::dos_open(dbt(), pc::kDosReadWrite);
    pc::dos_seek(h, 512, 0);
    pc::dos_write(h, "old style\x1Arest", 14);
    pc::dos_close(h);
    EXPECT_EQ(read(), "old style");
    EXPECT_EQ(read(5), "old ");
    // Records outside the file have no memo.
    char small[8] = "xxxxxxx";
    EXPECT_EQ(memo_read(1, db, 7, small, 8), 0);
    EXPECT_EQ(small[0], '\0');
}

// Stored lengths and offsets come from the file and are checked before use.
TEST_F(MemoTest, DamagedLengthsAreRefused) {
    ASSERT_EQ(write("text"), 4);
    struct Case {
        uint16_t offset;
        uint32_t stored;
        int code;
    } cases[] = {{8, 32776, 640}, {8, 0xFFFFFFFF, 640}, {4, 12, 140}, {20, 12, 140}};
    for (const Case& c : cases) {
        int h = pc::dos_open(dbt(), pc::kDosReadWrite);
        uint8_t head[8] = {0xFF, 0xFF, static_cast<uint8_t>(c.offset), 0,
                           static_cast<uint8_t>(c.stored), static_cast<uint8_t>(c.stored >> 8),
                           static_cast<uint8_t>(c.stored >> 16), static_cast<uint8_t>(c.stored >> 24)};
        pc::dos_seek(h, 512, 0);
        pc::dos_write(h, head, 8);
        pc::dos_close(h);
        testkit::ExpectError e(c.code);
        char buf[64];
        EXPECT_EQ(memo_read(1, db, 1, buf, sizeof buf), -1) << c.offset << " " << c.stored;
        EXPECT_TRUE(e.shown()) << c.offset << " " << c.stored;
    }
}

// Other programs leave another base name in the header, or none, and a block size of 0.
TEST_F(MemoTest, HeadersOfOtherProgramsAreRead) {
    for (const char* name : {"OTHER\0\0\0", "\0\0\0\0\0\0\0\0"}) {
        ASSERT_EQ(write("kept text"), 9);
        ASSERT_EQ(dbf_close(), 0);
        std::vector<uint8_t> b = read_file(dbt());
        std::memcpy(b.data() + 8, name, 8);
        b[20] = b[21] = 0;
        testkit::write_file(dbt(), b);
        db = dbf_open(dir.file("NOTES.DBF"));
        ASSERT_GE(db, 0);
        EXPECT_EQ(read(), "kept text");
        ASSERT_EQ(write("rewritten"), 9);
        EXPECT_EQ(read(), "rewritten");
    }
}

// Memos earlier versions of this system wrote (FF FF 08 00 blocks in a 0x83 table) are read
// and rewritten in the dBASE III form; a text that begins with FF FF keeps the marked form (it
// would read as one), and a text with 1A is refused, since the dBASE III form ends there.
TEST_F(MemoTest, MarkedMemosOfEarlierVersionsAndTextsTheFormCannotHold) {
    std::vector<uint8_t> b = read_file(dbt());
    std::string old = std::string("\xFF\xFF\x08\x00", 4) + std::string("\x28\x04\x00\x00", 4) + std::string(1056, 'm');
    b.resize(512);
    b.insert(b.end(), old.begin(), old.end());
    b[0] = 4;  // blocks 1-3 hold the memo
    testkit::write_file(dbt(), b);
    ASSERT_EQ(dbf_go(1), 0);
    std::memcpy(field_ptr(dbf_field(2)), "0000000001", 10);
    ASSERT_EQ(dbf_write(1), 0);
    EXPECT_EQ(read(), std::string(1056, 'm'));
    ASSERT_EQ(write("new"), 3);
    EXPECT_EQ(field(), "0000000004") << "the new text takes free space; the old memo stays until the record names it";
    EXPECT_EQ(chain(), "1(3)->5") << "the three blocks were returned once the record named the new text";
    EXPECT_EQ(read(), "new");

    std::string nbsp = "\xFF\xFFtwo blanks";
    ASSERT_EQ(write(nbsp), 12);
    EXPECT_EQ(get16(read_file(dbt()), 512), 0xFFFF);
    EXPECT_EQ(read(), nbsp);

    testkit::ExpectError e(160);
    EXPECT_EQ(write("arrow \x1A here"), -1);
    EXPECT_TRUE(e.shown());
    EXPECT_EQ(read(), nbsp);
}

// A table of dBASE IV's versions gets its memos in the marked form.
TEST_F(MemoTest, DbaseFourTablesGetMarkedMemos) {
    ASSERT_EQ(dbf_close(), 0);
    std::vector<uint8_t> t = read_file(dir.file("NOTES.DBF"));
    t[0] = 0x8B;
    testkit::write_file(dir.file("NOTES.DBF"), t);
    db = dbf_open(dir.file("NOTES.DBF"));
    ASSERT_GE(db, 0);
    ASSERT_EQ(write("with \x1A inside"), 13);
    std::vector<uint8_t> b = read_file(dbt());
    EXPECT_EQ(get16(b, 512), 0xFFFF);
    EXPECT_EQ(get32(b, 516), 21u);
    EXPECT_EQ(read(), "with \x1A inside");
}

// A chain that points back at itself ends the walk with an error instead of looping.
TEST_F(MemoTest, FreeChainThatDoesNotAdvanceStops) {
    ASSERT_EQ(write(std::string(600, 'a')), 600);  // blocks 1-2, chain 0 -> 3
    ASSERT_EQ(write(std::string(100, 'b')), 100);  // block 3, then 1-2 freed
    ASSERT_EQ(write(std::string(100, 'c')), 100);  // block 1, then 3 freed
    std::vector<uint8_t> before = read_file(dbt());
    ASSERT_EQ(chain(), "2(1)->3(1)->4");
    std::vector<uint8_t> b = before;
    b[2 * 512] = 2, b[2 * 512 + 1] = 0, b[2 * 512 + 2] = 0, b[2 * 512 + 3] = 0;
    b[2 * 512 + 4] = 0;  // node 2: next 2, size 0
    testkit::write_file(dbt(), b);
    testkit::ExpectError e(140);
    EXPECT_EQ(write(std::string(1000, 'c')), -1);
    EXPECT_TRUE(e.shown());
    EXPECT_EQ(read_file(dbt()), b);
    EXPECT_EQ(field(), "0000000001");
}

// A failing write of the memo text, of a chain node or of the record itself (the DOS
// service's failure rules) leaves the old memo readable, the field as it was and the old
// memo out of the free chain, so no later store hands out a live memo. A failure once the
// record names the new text only leaves the old blocks unused.
TEST_F(MemoTest, FailingWritesKeepTheOldMemo) {
    ASSERT_EQ(write(std::string(600, 'a')), 600);
    ASSERT_EQ(write("short"), 5);  // leaves a free area behind
    const std::string old_field = field();
    auto chain_names = [&](const std::string& f) {
        return chain().find(std::to_string(std::stoi(f)) + "(") != std::string::npos;
    };
    struct Case {
        const char* file;
        int nth;
    } cases[] = {{"NOTES.DBT", 1}, {"NOTES.DBT", 2}, {"NOTES.DBF", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.nth));
        testkit::CaptureErrors errors;
        pc::dos_fail_nth(pc::DosOp::kWrite, c.file, c.nth, pc::kErrWriteFault);
        EXPECT_EQ(write(std::string(1500, 'c')), -1);
        pc::dos_fail_clear();
        EXPECT_EQ(field(), old_field);
        EXPECT_EQ(read(), "short");
        EXPECT_FALSE(chain_names(old_field)) << chain();
    }
    {
        testkit::CaptureErrors errors;
        pc::dos_fail_nth(pc::DosOp::kWrite, "NOTES.DBT", 3, pc::kErrWriteFault);
        EXPECT_EQ(write(std::string(1500, 'd')), 1500);
        pc::dos_fail_clear();
        EXPECT_TRUE(errors.reports().empty()) << "the write is whole: nothing to report";
    }
    EXPECT_EQ(read(), std::string(1500, 'd'));
    EXPECT_FALSE(chain_names(field())) << chain();
    EXPECT_FALSE(chain_names(old_field)) << "the old memo stays unused: " << chain();
    ASSERT_EQ(write("next"), 4);
    EXPECT_EQ(read(), "next");
}

// When the text cannot be written, the old memo's blocks are not in the free chain and the
// record still points at them.
TEST_F(MemoTest, FailedWriteLeavesTheChainAsItWas) {
    ASSERT_EQ(write("keep me"), 7);
    std::vector<uint8_t> before = read_file(dbt());
    ASSERT_EQ(dbf_close(), 0);
    db = dbf_open(dir.file("NOTES.DBF"));
    ASSERT_GE(db, 0);
    // The memo file opens for reading only; every write through the handle fails.
    Database* d = dbf_database(db);
    int h = pc::dos_open(dbt(), pc::kDosRead);
    ASSERT_GE(h, 0);
    d->memo_handle = static_cast<int16_t>(h);
    d->memo_block_size = 512;
    {
        testkit::ExpectError e(160);
        EXPECT_EQ(write(std::string(2000, 'n')), -1);
        EXPECT_TRUE(e.shown());
    }
    testkit::quiet_machine();
    EXPECT_EQ(read_file(dbt()), before);
    EXPECT_EQ(field(), "0000000001");
    EXPECT_EQ(read(), "keep me");
}

TEST_F(MemoTest, TooLongTextIsRefusedAndLongestIsKept) {
    std::string longest(kMemoMaxText, 'z');
    ASSERT_EQ(write(longest), kMemoMaxText);
    EXPECT_EQ(read(), longest);
    testkit::ExpectError e(640);
    EXPECT_EQ(write(std::string(kMemoMaxText + 1, 'z')), -1);
    EXPECT_TRUE(e.shown());
}

// The context lines of the memo file's reports, one line each.
TEST_F(MemoTest, ErrorContextLines) {
    ASSERT_EQ(write("text"), 4);
    const std::string name = memo_file_name(db);
    auto damage = [&](std::size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> b = read_file(dbt());
        if (b.size() < at + bytes.size()) b.resize(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), b.begin() + at);
        testkit::write_file(dbt(), b);
    };
    testkit::CaptureErrors errors;
    char buf[64];
    damage(512, {0xFF, 0xFF, 8, 0, 0x10, 0x80, 0, 0});  // stored length 32784
    EXPECT_EQ(memo_read(1, db, 1, buf, sizeof buf), -1);
    damage(512, {0xFF, 0xFF, 20, 0, 12, 0, 0, 0});  // text offset beyond the stored length
    EXPECT_EQ(memo_read(1, db, 1, buf, sizeof buf), -1);
    damage(0, {1, 0, 0, 0});  // the chain runs into block 1, whose node points back at it
    damage(512, {1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(write(std::string(600, 'x')), -1);
    ASSERT_EQ(dbf_close(), 0);
    db = dbf_open(dir.file("NOTES.DBF"));
    ASSERT_GE(db, 0);
    testkit::write_file(dbt(), {1, 0, 0, 0});
    EXPECT_EQ(memo_open(db), -1);
    std::vector<std::string> want = {
        "640|" + name,
        "140|" + name,
        "140|" + std::string("Чтение Memo файла:"_cp) + "|" + name,
        "140|MEMO File: |" + name,
    };
    EXPECT_EQ(errors.reports(), want);
}

// The record is read before the buffer size is looked at: outside the file the answer is 0.
TEST_F(MemoTest, NegativeBufferSize) {
    ASSERT_EQ(write("text"), 4);
    char buf[4];
    EXPECT_EQ(memo_read(1, db, 9, buf, -1), 0);
    EXPECT_EQ(memo_read(1, db, 1, buf, -1), -1);
}

}  // namespace

namespace {

// A block size from 32768 up, as another program may write it, is a size and not a negative
// number: the memo lands at block 1 = byte 32768 and reads back.
TEST_F(MemoTest, LargeBlockSizeOfAnotherProgram) {
    ASSERT_EQ(dbf_close(), 0);
    std::vector<uint8_t> b = read_file(dbt());
    b[20] = 0x00, b[21] = 0x80;
    testkit::write_file(dbt(), b);
    db = dbf_open(dir.file("NOTES.DBF"));
    ASSERT_GE(db, 0);
    ASSERT_GE(memo_open(db), 0);
    ASSERT_EQ(write(std::string(100, 'x')), 100);
    EXPECT_EQ(read(), std::string(100, 'x'));
    std::vector<uint8_t> after = read_file(dbt());
    ASSERT_EQ(after.size(), 32768u + 102u);
    EXPECT_EQ(after[32768], 'x');
    EXPECT_EQ(get32(after, 0), 2u);  // the next free block
}

}  // namespace

namespace {

// The free areas as the next store walks them, checked against the chain in the file.
TEST_F(MemoTest, FreeAreasFollowTheChain) {
    ASSERT_EQ(write(std::string(600, 'a')), 600);   // blocks 1-2
    ASSERT_EQ(write(std::string(1200, 'b')), 1200); // moves to the end: 1-2 become free
    std::vector<std::pair<int64_t, int64_t>> areas;
    auto collect = [](void* to, int64_t block, int64_t blocks) {
        static_cast<std::vector<std::pair<int64_t, int64_t>>*>(to)->emplace_back(block, blocks);
    };
    ASSERT_EQ(memo_free_areas(db, collect, &areas), 0);
    std::string walked;
    for (const auto& [block, blocks] : areas)
        walked += std::to_string(block) + (blocks >= 0 ? "(" + std::to_string(blocks) + ")->" : "");
    EXPECT_EQ(walked, chain());
    ASSERT_EQ(areas.size(), 2u);
    EXPECT_EQ(areas[0], (std::pair<int64_t, int64_t>{1, 2}));
    EXPECT_EQ(areas[1].second, -1);
}

}  // namespace

namespace {

// A dBASE III memo at the end of the file may be shorter than a chain node: it is rewritten
// and emptied like any other.
TEST_F(MemoTest, AShortMemoAtTheEndOfTheFileIsRewritten) {
    ASSERT_EQ(write("ab"), 2);
    EXPECT_EQ(read_file(dbt()).size(), 516u);
    ASSERT_EQ(write("cd"), 2);
    EXPECT_EQ(field(), "0000000002");
    EXPECT_EQ(read(), "cd");
    EXPECT_EQ(chain(), "1(1)->3") << "the short memo's block took a chain node";
    ASSERT_EQ(write(""), 0);
    EXPECT_EQ(chain(), "1(1)->2(1)->3");
}

}  // namespace

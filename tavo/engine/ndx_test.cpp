// Index files: header and node bytes of builds, searching and seeking, navigation, the
// split rule, removal, locking and the change counter, damaged files, unique keys, the sort's
// runs and temporary names, and a randomised run of record writes.
#include "tavo/engine/ndx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <random>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/progress.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/ndx_testkit.h"

using testkit::get16;
using testkit::get32;
using testkit::read_file;

namespace {

struct NdxTest : testkit::EngineFixture {
    int db = -1;
    void make_table(int name_length = 10, const char* file = "T.DBF") {
        FieldDesc f[3] = {field_desc("NAME", 'C', name_length), field_desc("AMOUNT", 'N', 12, 2),
                          field_desc("DAY", 'D', 8)};
        db = dbf_create(dir.file(file), 3, f, true);
        ASSERT_GE(db, 0);
    }
    void append(const std::string& name, double amount = 0, const char* day = "        ") {
        field_assign(dbf_field(1), name.c_str());
        field_assign(dbf_field(2), &amount);
        field_assign(dbf_field(3), day);
        ASSERT_EQ(dbf_write(0), 0);
    }
    std::string ndx(const char* name = "T.NDX") const { return dir.file(name); }
    // (record, key) pairs of the whole index in order.
    std::vector<std::pair<int32_t, std::string>> walk(int i) {
        std::vector<std::pair<int32_t, std::string>> out;
        if (ndx_top(i) != 0) return out;
        do {
            char key[kNdxMaxKey];
            int n = ndx_current_key(i, key);
            out.emplace_back(ndx_key_record(i), std::string(key, n));
        } while (ndx_skip(i, 1) == 1);
        return out;
    }
};

std::string pad(std::string s, std::size_t n = 10) {
    s.resize(n, ' ');
    return s;
}

TEST_F(NdxTest, EmptyTableGivesHeaderAndOneEmptyLeaf) {
    make_table();
    int i = ndx_create(ndx(), "NAME", false, true);
    ASSERT_GE(i, 0);
    EXPECT_EQ(ndx_selected(), i);
    std::vector<uint8_t> b = read_file(ndx());
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(get32(b, 0), 1u);
    EXPECT_EQ(get32(b, 4), 2u);
    EXPECT_EQ(get32(b, 8), 0u);
    EXPECT_EQ(get16(b, 12), 10);
    EXPECT_EQ(get16(b, 14), 28);
    EXPECT_EQ(get16(b, 16), 0);
    EXPECT_EQ(get16(b, 18), 18);
    EXPECT_EQ(get16(b, 22), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[24])), "NAME");
    EXPECT_TRUE(std::all_of(b.begin() + 28, b.end(), [](uint8_t c) { return c == 0; }));
    EXPECT_EQ(ndx_top(i), 3);
    EXPECT_EQ(dbf_top(), 3);
}

// Group length and keys per block follow the key length; numbers and dates take 8 bytes.
TEST_F(NdxTest, KeyGeometry) {
    struct Case {
        int name_length;
        const char* expr;
        int group, per, numeric;
    } cases[] = {{10, "NAME", 18, 28, 0}, {9, "NAME", 18, 28, 0}, {100, "NAME", 108, 4, 0},
                 {10, "AMOUNT", 16, 31, 1}, {10, "DAY", 16, 31, 1}};
    int n = 0;
    for (const Case& c : cases) {
        make_table(c.name_length, ("T" + std::to_string(n++) + ".DBF").c_str());
        ASSERT_GE(ndx_create(ndx(), c.expr, false, false), 0) << c.expr;
        std::vector<uint8_t> b = read_file(ndx());
        EXPECT_EQ(get16(b, 18), c.group) << c.expr << c.name_length;
        EXPECT_EQ(get16(b, 14), c.per) << c.expr << c.name_length;
        EXPECT_EQ(get16(b, 16), c.numeric) << c.expr;
        ASSERT_EQ(dbf_close(), 0);
    }
}

TEST_F(NdxTest, BuiltLeafBytesAndSeekResults) {
    make_table();
    for (const char* n : {"C", "B", "A", "B", "B"}) append(n);
    int i = ndx_create(ndx(), "NAME", false, true);
    ASSERT_GE(i, 0);
    std::vector<uint8_t> b = read_file(ndx());
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_EQ(get16(b, 512), 5);
    // Equal keys keep the order of their record numbers' bytes: 2, 4, 5.
    int32_t records[] = {3, 2, 4, 5, 1};
    for (int k = 0; k < 5; ++k) {
        std::size_t e = 512 + 4 + k * 18;
        EXPECT_EQ(get32(b, e), 0u);
        EXPECT_EQ(get32(b, e + 4), static_cast<uint32_t>(records[k]));
        EXPECT_EQ(std::string(b.begin() + e + 8, b.begin() + e + 18), pad(k == 0 ? "A" : k < 4 ? "B" : "C"));
    }
    EXPECT_EQ(dbf_seek("B"), 1);
    EXPECT_EQ(dbf_recno(), 2);
    EXPECT_EQ(dbf_seek(pad("B").c_str()), 0);
    EXPECT_EQ(dbf_recno(), 2);
    EXPECT_EQ(dbf_seek("AB"), 2);
    EXPECT_EQ(dbf_recno(), 2);
    EXPECT_EQ(dbf_seek("D"), 3);
    EXPECT_EQ(dbf_recno(), 0);
    EXPECT_EQ(std::string(dbf_record(), 3), "   ");
    // Navigation in index order.
    EXPECT_EQ(dbf_top(), 0);
    std::vector<int32_t> order{dbf_recno()};
    while (dbf_skip(1) == 0) order.push_back(dbf_recno());
    EXPECT_EQ(order, (std::vector<int32_t>{3, 2, 4, 5, 1}));
    EXPECT_EQ(dbf_bottom(), 0);
    EXPECT_EQ(dbf_recno(), 1);
    EXPECT_EQ(dbf_skip(-2), 0);
    EXPECT_EQ(dbf_recno(), 4);
    EXPECT_EQ(dbf_skip(-10), 1);
    EXPECT_EQ(dbf_recno(), 3);
    // Without a selected index the table is in physical order; seeks use the first index.
    EXPECT_EQ(ndx_select(-1), i);
    EXPECT_EQ(ndx_selected(), i);
    EXPECT_EQ(dbf_top(), 0);
    EXPECT_EQ(dbf_recno(), 1);
    EXPECT_EQ(dbf_seek("A"), 1);
    EXPECT_EQ(dbf_recno(), 3);
}

TEST_F(NdxTest, NumericAndDateKeys) {
    make_table();
    append("a", 12.5, "20260105");
    append("b", -3, "        ");
    append("c", 1000, "19991231");
    int amount = ndx_create(ndx("A.NDX"), "AMOUNT", false, true);
    ASSERT_GE(amount, 0);
    double v = 12.5;
    EXPECT_EQ(dbf_seek(&v), 0);
    EXPECT_EQ(dbf_recno(), 1);
    v = 0;
    EXPECT_EQ(dbf_seek(&v), 2);
    EXPECT_EQ(dbf_recno(), 1);
    EXPECT_EQ(key_to_text(ndx_key_of_record(amount), 'N', 8), "12.5");
    v = 12;
    EXPECT_EQ(key_to_text(reinterpret_cast<const char*>(&v), 'N', 8), "12.");

    int day = ndx_create(ndx("D.NDX"), "DAY", false, true);
    ASSERT_GE(day, 0);
    EXPECT_EQ(ndx_key_type(day), 'D');
    std::vector<int32_t> order;
    for (auto& [r, k] : walk(day)) order.push_back(r);
    EXPECT_EQ(order, (std::vector<int32_t>{3, 1, 2}));  // the blank date sorts last
    EXPECT_EQ(dbf_seek("20260105"), 0);
    EXPECT_EQ(dbf_recno(), 1);
    testkit::ExpectError e(515);
    EXPECT_EQ(dbf_seek("20260230"), -1);
    EXPECT_TRUE(e.shown());
}

// 28 keys fill a leaf; the 29th splits it 14/14 and the new key joins its half.
TEST_F(NdxTest, SplitRuleAndNewRoot) {
    make_table();
    for (int k = 0; k < 28; ++k) append(std::string(1, static_cast<char>('A' + k / 2)) + char('0' + k % 2));
    int i = ndx_create(ndx(), "NAME", false, true);
    ASSERT_GE(i, 0);
    // Alone with the table, nothing of the change is in the file until the index is unlocked.
    ASSERT_EQ(dbf_lock(-1, true), 0);
    append("B5");  // goes after B1: position 4 of the lower half
    std::vector<uint8_t> before = read_file(ndx());
    EXPECT_EQ(before.size(), 1024u);
    ASSERT_EQ(dbf_unlock(-1), 0);
    std::vector<uint8_t> b = read_file(ndx());
    ASSERT_EQ(b.size(), 4u * 512);
    EXPECT_EQ(get32(b, 0), 3u);  // new root
    EXPECT_EQ(get32(b, 4), 4u);
    EXPECT_EQ(get16(b, 20), get16(before, 20) + 1);
    EXPECT_EQ(get16(b, 512), 14);       // block 1 keeps the upper half
    EXPECT_EQ(get16(b, 1024), 15);      // block 2: the lower half and the new key
    EXPECT_EQ(std::string(b.begin() + 512 + 12, b.begin() + 512 + 14), "H0");
    EXPECT_EQ(std::string(b.begin() + 1024 + 4 + 4 * 18 + 8, b.begin() + 1024 + 4 + 4 * 18 + 10), "B5");
    EXPECT_EQ(get32(b, 1024 + 4 + 4 * 18 + 4), 29u);
    std::size_t root = 3 * 512;
    EXPECT_EQ(get16(b, root), 1);
    EXPECT_EQ(get32(b, root + 4), 2u);
    EXPECT_EQ(get32(b, root + 8), 0u);
    EXPECT_EQ(std::string(b.begin() + root + 12, b.begin() + root + 14), "G1");
    EXPECT_EQ(get32(b, root + 4 + 18), 1u);
    std::vector<std::string> keys;
    for (auto& [r, k] : walk(i)) keys.push_back(k.substr(0, 2));
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), 29u);
}

TEST_F(NdxTest, RemovingTheOnlyKeyLeavesAnEmptyRootLeaf) {
    make_table();
    append("only");
    int i = ndx_create(ndx(), "NAME", false, true);
    ASSERT_GE(i, 0);
    const std::string key = pad("only");
    EXPECT_EQ(ndx_key_remove(i, key.c_str(), 2), 1);
    EXPECT_EQ(ndx_key_remove(i, key.c_str(), 1), 0);
    EXPECT_EQ(ndx_top(i), 3);
    EXPECT_EQ(ndx_key_add(i, key.c_str(), 1), 0);
    EXPECT_EQ(ndx_key_add(i, key.c_str(), 1), 2);
    EXPECT_EQ(ndx_key_remove(i, key.c_str(), 1), 0);
    ASSERT_EQ(ndx_unlock(i), 0);
    std::vector<uint8_t> b = read_file(ndx());
    ASSERT_EQ(b.size(), 1024u);
    EXPECT_TRUE(std::all_of(b.begin() + 512, b.end(), [](uint8_t c) { return c == 0; }));
}

TEST_F(NdxTest, UniqueKeys) {
    make_table();
    append("x");
    append("y");
    int i = ndx_create(ndx("U.NDX"), "NAME", true, true);
    ASSERT_GE(i, 0);
    EXPECT_EQ(read_file(ndx("U.NDX"))[23], 1);
    field_assign(dbf_field(1), "x");
    {
        testkit::ExpectError e(340);
        EXPECT_EQ(dbf_write(0), -2);
        EXPECT_TRUE(e.shown());
    }
    testkit::quiet_machine();
    EXPECT_EQ(dbf_reccount(), 2);
    ASSERT_EQ(dbf_go(2), 0);
    field_assign(dbf_field(1), "y");
    EXPECT_EQ(dbf_write(2), 0);  // its own key is no conflict
    ASSERT_EQ(ndx_close(i), 0);
    append("y");
    testkit::ExpectError e(340);
    EXPECT_EQ(ndx_create(ndx("U.NDX"), "NAME", true, false), -1);
    EXPECT_TRUE(e.shown());
}

// A damaged node is error 320, never a read outside a block or an endless walk.
TEST_F(NdxTest, DamagedNodesAreRefused) {
    make_table();
    for (int k = 0; k < 60; ++k) append(std::string("k") + char('0' + k / 10) + char('0' + k % 10));
    int i = ndx_create(ndx(), "NAME", false, true);
    ASSERT_GE(i, 0);
    ASSERT_EQ(ndx_close(i), 0);
    std::vector<uint8_t> good = read_file(ndx());
    uint32_t root = get32(good, 0);
    ASSERT_GT(root, 1u);
    struct Damage {
        const char* what;
        std::size_t at;
        uint32_t value;
        int width;
    } cases[] = {
        {"key count above the maximum", 512, 29, 2},
        {"child outside the file", root * 512 + 4, 99, 4},
        {"child is the block itself", root * 512 + 4, root, 4},
        {"key count of the root", root * 512, 0xFFFF, 2},
    };
    for (const Damage& c : cases) {
        std::vector<uint8_t> b = good;
        for (int k = 0; k < c.width; ++k) b[c.at + k] = static_cast<uint8_t>(c.value >> (8 * k));
        testkit::write_file(ndx(), b);
        testkit::quiet_machine();
        i = ndx_open(ndx());
        ASSERT_GE(i, 0) << c.what;
        testkit::ExpectError e(320);
        EXPECT_EQ(ndx_top(i), -1) << c.what;
        EXPECT_TRUE(e.shown()) << c.what;
        testkit::quiet_machine();
        ASSERT_EQ(ndx_close(i), 0);
    }
    // Two branches that point at each other: the walk stops instead of going round.
    std::vector<uint8_t> b = good;
    b.resize((root + 2) * 512, 0);
    b[4] = static_cast<uint8_t>(root + 2);  // next block
    std::size_t other = (root + 1) * 512;
    b[other + 4] = static_cast<uint8_t>(root);  // branch with only a pointer back to the root
    b[root * 512 + 4] = static_cast<uint8_t>(root + 1);
    testkit::write_file(ndx(), b);
    testkit::quiet_machine();
    i = ndx_open(ndx());
    ASSERT_GE(i, 0);
    {
        testkit::ExpectError e(320);
        EXPECT_EQ(ndx_top(i), -1);
        EXPECT_TRUE(e.shown());
    }
    testkit::quiet_machine();
    ASSERT_EQ(ndx_close(i), 0);
    // Headers that do not describe an index.
    for (int at : {12, 14, 18}) {
        std::vector<uint8_t> h = good;
        h[at] = 0, h[at + 1] = 0;
        testkit::write_file(ndx(), h);
        testkit::ExpectError e(320);
        EXPECT_EQ(ndx_open(ndx()), -1) << at;
        EXPECT_TRUE(e.shown()) << at;
    }
}

// More keys than the sort buffer holds: runs in a temporary file, merged to the same tree.
TEST_F(NdxTest, RunsMergeToTheSameFile) {
    make_table();
    std::mt19937 rng(7);
    for (int k = 0; k < 700; ++k) {
        char name[11];
        std::snprintf(name, sizeof name, "%06u", static_cast<unsigned>(rng() % 1000000));
        append(name, static_cast<double>(rng() % 100000) / 100);
    }
    ASSERT_GE(ndx_create(ndx("ONE.NDX"), "NAME", false, true), 0);
    ASSERT_GE(ndx_create(ndx("ONEN.NDX"), "AMOUNT", false, true), 0);
    ASSERT_EQ(pc::dos_chdir(dir.path()), 0);
    testkit::write_file(dir.file("TVAA.AAA"), {'x'});
    ndx_set_sort_buffer(50 * 14);  // 50 items a run
    ASSERT_GE(ndx_create(ndx("RUNS.NDX"), "NAME", false, true), 0);
    ASSERT_GE(ndx_create(ndx("RUNSN.NDX"), "AMOUNT", false, true), 0);
    ndx_set_sort_buffer(0);
    std::vector<uint8_t> one = read_file(ndx("ONE.NDX")), runs = read_file(ndx("RUNS.NDX"));
    EXPECT_GT(one.size(), 20u * 512);
    EXPECT_EQ(one, runs);
    // Numeric equal values may come in another order from the runs; the keys may not.
    std::vector<uint8_t> a = read_file(ndx("ONEN.NDX")), b = read_file(ndx("RUNSN.NDX"));
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(read_file(dir.file("TVAA.AAA")), std::vector<uint8_t>{'x'});
    pc::DosFind f;
    EXPECT_NE(pc::dos_find_first(dir.file("TVAA.AAB"), pc::kAttrAllFiles, &f), 0);
}

// A sort-run write or read that fails (the DOS service's failure rules) ends the rebuild with
// one report and leaves the old index and no temporary file.
TEST_F(NdxTest, FailingSortRunsLeaveTheOldIndex) {
    make_table();
    for (int k = 0; k < 300; ++k) append("N" + std::to_string((k * 7919) % 1000), k);
    int i = ndx_create(ndx("R.NDX"), "NAME", false, true);
    ASSERT_GE(i, 0);
    std::vector<uint8_t> before = read_file(ndx("R.NDX"));
    ASSERT_EQ(pc::dos_chdir(dir.path()), 0);
    ndx_set_sort_buffer(50 * 14);
    for (pc::DosOp op : {pc::DosOp::kWrite, pc::DosOp::kRead}) {
        testkit::CaptureErrors errors;
        pc::dos_fail_nth(op, "TV??.???", 2, pc::kErrWriteFault);
        EXPECT_EQ(ndx_reindex(i), -1);
        pc::dos_fail_clear();
        ASSERT_EQ(errors.reports().size(), 1u);
        EXPECT_EQ(errors.reports()[0].substr(0, 4), op == pc::DosOp::kWrite ? "160|" : "140|");
        EXPECT_EQ(read_file(ndx("R.NDX")), before);
        pc::DosFind f;
        EXPECT_NE(pc::dos_find_first(dir.file("TV*.*"), pc::kAttrAllFiles, &f), 0) << f.name;
    }
    ndx_set_sort_buffer(0);
    EXPECT_EQ(ndx_reindex(i), 0);
    std::vector<uint8_t> after = read_file(ndx("R.NDX"));
    after[20] = before[20];  // the change counter moved on
    EXPECT_EQ(after, before);
}

// Cached blocks stay in use while the file's change counter is the one last seen; a changed
// counter at the next lock drops them.
TEST_F(NdxTest, ChangeCounterDecidesWhenCachedBlocksAreDropped) {
    make_table();
    append("a");
    append("b");
    int i = ndx_create(ndx(), "NAME", false, true);
    ASSERT_GE(i, 0);
    ASSERT_EQ(ndx_top(i), 0);
    ASSERT_EQ(ndx_key_record(i), 1);
    ASSERT_EQ(ndx_unlock(i), 0);
    std::vector<uint8_t> b = read_file(ndx());
    b[512 + 4 + 4] = 7;  // the first key's record number, changed behind the engine's back
    testkit::write_file(ndx(), b);
    ASSERT_EQ(ndx_top(i), 0);
    EXPECT_EQ(ndx_key_record(i), 1);  // the cached block
    ASSERT_EQ(ndx_unlock(i), 0);
    b[20] = static_cast<uint8_t>(b[20] + 1);
    testkit::write_file(ndx(), b);
    ASSERT_EQ(ndx_top(i), 0);
    EXPECT_EQ(ndx_key_record(i), 7);
}

// With the block pool full, a block for one index is taken from the kept blocks of another
// instead of growing the pool.
TEST_F(NdxTest, FullBlockPoolReusesKeptBlocksOfAnotherIndex) {
    make_table();
    for (int k = 0; k < 400; ++k) append(std::to_string(1000 + k), k);
    int a = ndx_create(ndx("A.NDX"), "NAME", false, true);
    int b = ndx_create(ndx("B.NDX"), "AMOUNT", false, true);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(ndx_top(a), 0);
    while (ndx_skip(a, 1) == 1) {
    }
    int capacity = pool_capacity(ndx_block_pool());
    ASSERT_EQ(pool_first_free(ndx_block_pool()), capacity);  // full
    int kept = ndx_desc(a)->kept_count;
    ASSERT_GT(kept, 2);
    EXPECT_EQ(ndx_desc(b)->kept_count, 0);
    ASSERT_EQ(ndx_top(b), 0);
    EXPECT_EQ(pool_capacity(ndx_block_pool()), capacity);
    EXPECT_LT(ndx_desc(a)->kept_count, kept);
    EXPECT_EQ(ndx_key_record(b), 1);
}

// A build that stops halfway leaves a file that no opening takes for an index.
// A rebuild writes a new file and renames it over the index only when it is whole: a build
// that fails leaves the old index byte for byte and no temporary file.
TEST_F(NdxTest, FailedBuildLeavesTheOldIndex) {
    make_table();
    append("a", 1, "20260101");
    append("b", 2, "20260102");
    int i = ndx_create(ndx(), "DAY", false, true);
    ASSERT_GE(i, 0);
    ASSERT_EQ(ndx_close(i), 0);
    std::vector<uint8_t> before = read_file(ndx());
    ASSERT_EQ(dbf_go(2), 0);
    std::memcpy(field_ptr(dbf_field(3)), "20260230", 8);  // not a date
    ASSERT_EQ(dbf_write(2), 0);
    i = ndx_open(ndx());
    ASSERT_GE(i, 0);
    {
        testkit::ExpectError e(515);
        EXPECT_EQ(ndx_reindex(i), -1);
        EXPECT_TRUE(e.shown());
    }
    testkit::quiet_machine();
    ASSERT_EQ(ndx_close(i), 0);
    EXPECT_EQ(read_file(ndx()), before);
    pc::DosFind f;
    EXPECT_NE(pc::dos_find_first(dir.file("TV*.*"), pc::kAttrAllFiles, &f), 0) << f.name;
    i = ndx_open(ndx());
    EXPECT_GE(i, 0);
}

TEST_F(NdxTest, OpenChecksTheKeyAgainstTheTable) {
    make_table();
    append("a", 1);
    ASSERT_GE(ndx_create(ndx(), "NAME", false, true), 0);
    ASSERT_EQ(dbf_close(), 0);
    FieldDesc f[1] = {field_desc("NAME", 'C', 12)};
    ASSERT_GE(dbf_create(dir.file("W.DBF"), 1, f, true), 0);
    {
        testkit::ExpectError e(360);
        EXPECT_EQ(ndx_open(ndx()), -1);
        EXPECT_TRUE(e.shown());
    }
    testkit::ExpectError e(380);
    EXPECT_EQ(dbf_seek("a"), -1);
    EXPECT_TRUE(e.shown());
}

// Removal never rebalances: leaves and branches that empty give up their parent's entry,
// down to an empty root leaf; the tree takes new keys again afterwards.
TEST_F(NdxTest, RemovingEverythingAndAddingAgain) {
    make_table();
    int i = ndx_create(ndx(), "NAME", false, true);
    ASSERT_GE(i, 0);
    std::mt19937 rng(4);
    std::multimap<std::string, int32_t> model;
    for (int32_t r = 1; r <= 2000; ++r) {
        std::string key = pad(std::to_string(rng() % 700));
        ASSERT_EQ(ndx_key_add(i, key.c_str(), r), 0);
        model.emplace(key, r);
    }
    std::vector<std::pair<std::string, int32_t>> entries(model.begin(), model.end());
    std::shuffle(entries.begin(), entries.end(), rng);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        ASSERT_EQ(ndx_key_remove(i, entries[k].first.c_str(), entries[k].second), 0) << k;
        ASSERT_EQ(ndx_key_remove(i, entries[k].first.c_str(), entries[k].second), 1) << k;
        if (k % 250 == 0 || k + 10 > entries.size()) {
            std::multiset<std::string> left, seen;
            for (std::size_t j = k + 1; j < entries.size(); ++j) left.insert(entries[j].first);
            auto got = walk(i);
            for (std::size_t j = 1; j < got.size(); ++j) ASSERT_LE(got[j - 1].second, got[j].second);
            for (auto& [r, key] : got) seen.insert(key);
            ASSERT_EQ(seen, left) << k;
        }
    }
    EXPECT_EQ(ndx_top(i), 3);
    ASSERT_EQ(ndx_unlock(i), 0);
    std::vector<uint8_t> b = read_file(ndx());
    uint32_t root = get32(b, 0);
    EXPECT_EQ(get16(b, root * 512), 0);
    EXPECT_EQ(get32(b, root * 512 + 4), 0u);  // an empty leaf
    for (int32_t r = 1; r <= 300; ++r) ASSERT_EQ(ndx_key_add(i, pad(std::to_string(r % 37)).c_str(), r), 0);
    auto got = walk(i);
    ASSERT_EQ(got.size(), 300u);
    for (std::size_t j = 1; j < got.size(); ++j) ASSERT_LE(got[j - 1].second, got[j].second);
}

// Thousands of random record writes through dbf_write, with a small block pool so that kept
// blocks rotate; after each batch a walk of each index gives the sorted keys of the table,
// equal keys by record number.
TEST_F(NdxTest, RandomisedWritesKeepIndexesSorted) {
    make_table();
    int by_name = ndx_create(ndx("N.NDX"), "NAME", false, true);
    int by_amount = ndx_create(ndx("A.NDX"), "AMOUNT", false, true);
    ASSERT_GE(by_name, 0);
    ASSERT_GE(by_amount, 0);
    ndx_select(by_name);
    std::mt19937 rng(2026);
    auto random_name = [&] {
        std::string s;
        int n = 1 + rng() % 6;
        for (int k = 0; k < n; ++k) s += static_cast<char>('a' + rng() % 5);
        return s;
    };
    for (int batch = 0; batch < 8; ++batch) {
        for (int op = 0; op < 400; ++op) {
            int32_t count = dbf_reccount();
            int what = rng() % 10;
            if (count == 0 || what < 5) {
                append(random_name(), static_cast<double>(rng() % 500));
            } else if (what < 9) {
                int32_t r = 1 + rng() % count;
                ASSERT_EQ(dbf_go(r), 0);
                if (rng() % 2) field_assign(dbf_field(1), random_name().c_str());
                double v = static_cast<double>(rng() % 500);
                if (rng() % 2) field_assign(dbf_field(2), &v);
                ASSERT_EQ(dbf_write(r), 0);
            } else {
                ASSERT_EQ(dbf_delete(1 + rng() % count), 0);
            }
        }
        if (batch == 5) {
            ASSERT_EQ(dbf_pack(), 0);
        }
        ASSERT_EQ(dbf_unlock(-1), 0);
        std::vector<std::pair<std::string, int32_t>> names, amounts;
        for (int32_t r = 1; r <= dbf_reccount(); ++r) {
            ASSERT_EQ(dbf_go(r), 0);
            names.emplace_back(std::string(field_ptr(dbf_field(1)), 10), r);
            char key[8];
            double v = field_num(dbf_field(2));
            std::memcpy(key, &v, 8);
            amounts.emplace_back(std::string(key, 8), r);
        }
        auto check = [&](int i, std::vector<std::pair<std::string, int32_t>> expected, bool numeric) {
            auto got = walk(i);
            ASSERT_EQ(got.size(), expected.size()) << "batch " << batch;
            for (std::size_t k = 1; k < got.size(); ++k) {
                if (numeric) {
                    double a, b;
                    std::memcpy(&a, got[k - 1].second.data(), 8);
                    std::memcpy(&b, got[k].second.data(), 8);
                    ASSERT_LE(a, b) << "batch " << batch << " at " << k;
                    if (a == b) {
                        ASSERT_LT(got[k - 1].first, got[k].first) << "batch " << batch << " at " << k;
                    }
                } else {
                    ASSERT_LE(got[k - 1].second, got[k].second) << "batch " << batch << " at " << k;
                    if (got[k - 1].second == got[k].second) {
                        ASSERT_LT(got[k - 1].first, got[k].first) << "batch " << batch << " at " << k;
                    }
                }
            }
            std::vector<std::pair<std::string, int32_t>> seen;
            for (auto& [r, k] : got) seen.emplace_back(k, r);
            std::sort(seen.begin(), seen.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected) << "batch " << batch;
        };
        check(by_name, names, false);
        check(by_amount, amounts, true);
    }
}

}  // namespace

namespace {

std::vector<std::pair<int64_t, int64_t>> g_steps;
void record_step(std::string_view, int64_t done, int64_t total) { g_steps.emplace_back(done, total); }

// An index build tells a progress reporter its first and last record and every step between.
TEST_F(NdxTest, BuildReportsProgress) {
    make_table();
    const int64_t n = kProgressStep + 5;
    for (int64_t r = 0; r < n; ++r) append("N" + std::to_string(r));
    g_steps.clear();
    EngineProgress old = engine_set_progress(&record_step);
    ASSERT_GE(ndx_create(ndx(), "NAME", false, true), 0);
    engine_set_progress(old);
    std::vector<std::pair<int64_t, int64_t>> want = {{1, n}, {kProgressStep, n}, {n, n}};
    EXPECT_EQ(g_steps, want);
}

}  // namespace

namespace {

// The tree of an index file as read from its bytes: the keys of its leaves in order, and a
// check that every branch entry carries its child's greatest key and record number 0 (a reader
// of the format takes an entry with a record number for a key of the index). Leaves may lie at
// different depths: the build passes a lone last child up instead of writing a block for it.
struct FileTree {
    const std::vector<uint8_t>& b;
    int group, key_length;
    std::vector<std::string> keys;
    std::vector<int> leaf_depths;
    bool sound = true;

    FileTree(const std::vector<uint8_t>& bytes, int group_length, int length)
        : b(bytes), group(group_length), key_length(length) {}

    std::string key_at(uint32_t block, int k) const {
        std::size_t at = block * 512 + 4 + k * group + 8;
        return std::string(b.begin() + at, b.begin() + at + key_length);
    }
    // Returns the greatest key of the subtree.
    std::string visit(uint32_t block, int depth) {
        int n = get16(b, block * 512);
        if (get32(b, block * 512 + 4) == 0) {
            leaf_depths.push_back(depth);
            for (int k = 0; k < n; ++k) keys.push_back(key_at(block, k));
            return n ? key_at(block, n - 1) : std::string();
        }
        std::string last;
        for (int k = 0; k <= n; ++k) {
            last = visit(get32(b, block * 512 + 4 + k * group), depth + 1);
            if (k < n) sound = sound && last == key_at(block, k) && get32(b, block * 512 + 8 + k * group) == 0;
        }
        return last;
    }
};

// The bottom-up build for key counts around full leaves and full branches: the root is the
// last block, the file ends at the next free block, and the tree holds every key in order.
TEST_F(NdxTest, BuiltTreeShapes) {
    struct Case {
        int keys;
        uint32_t root, next;
        int deepest, shallowest;  // leaf depths below the root
    } cases[] = {
        {28, 1, 2, 0, 0},     // one full leaf
        {29, 3, 4, 1, 1},     // two leaves under a root
        {812, 30, 31, 1, 1},  // the last leaf overflows the full branch, which becomes the root
        {813, 32, 33, 2, 1},  // the lone last leaf goes up beside that branch, under a new root
    };
    int n = 0;
    for (const Case& c : cases) {
        make_table(10, ("S" + std::to_string(n++) + ".DBF").c_str());
        for (int k = 0; k < c.keys; ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "k%05d", k);
            append(name);
        }
        ASSERT_GE(ndx_create(ndx(), "NAME", false, false), 0);
        std::vector<uint8_t> b = read_file(ndx());
        EXPECT_EQ(get32(b, 0), c.root) << c.keys;
        EXPECT_EQ(get32(b, 4), c.next) << c.keys;
        ASSERT_EQ(b.size(), c.next * 512u) << c.keys;
        FileTree t(b, 18, 10);
        t.visit(get32(b, 0), 0);
        EXPECT_TRUE(t.sound) << c.keys;
        EXPECT_EQ(*std::max_element(t.leaf_depths.begin(), t.leaf_depths.end()), c.deepest) << c.keys;
        EXPECT_EQ(*std::min_element(t.leaf_depths.begin(), t.leaf_depths.end()), c.shallowest) << c.keys;
        ASSERT_EQ(t.keys.size(), static_cast<std::size_t>(c.keys));
        EXPECT_TRUE(std::is_sorted(t.keys.begin(), t.keys.end())) << c.keys;
        ASSERT_EQ(dbf_close(), 0);
    }
}

// Removal leaves a branch's stored key above what its subtree still holds: a seek between the
// two finds the next greater key in the following leaf, and an insert lands in order.
TEST_F(NdxTest, SeekAfterRemovalBeyondTheBranchKey) {
    make_table();
    for (int k = 0; k < 29; ++k) append("k" + std::to_string(10 + k));  // k10..k38
    int i = ndx_create(ndx(), "NAME", false, true);
    ASSERT_GE(i, 0);
    ASSERT_EQ(ndx_key_remove(i, pad("k37").c_str(), 28), 0);  // the first leaf's greatest key
    EXPECT_EQ(ndx_seek(i, pad("k37").c_str()), 2);
    EXPECT_EQ(ndx_key_record(i), 29);
    EXPECT_EQ(dbf_seek("k37"), 2);
    EXPECT_EQ(dbf_recno(), 29);
    ASSERT_EQ(ndx_key_add(i, pad("k37").c_str(), 28), 0);
    std::vector<int32_t> order;
    for (auto& [r, k] : walk(i)) order.push_back(r);
    std::vector<int32_t> want(29);
    for (int k = 0; k < 29; ++k) want[k] = k + 1;
    EXPECT_EQ(order, want);
}

// Runs of equal keys over many leaves. In a built index and after any adds and removes they
// stay in record order (where every entry is sought by one descent); in an index whose runs are
// out of record order (older builds, other programs) every entry is still found and changed.
TEST_F(NdxTest, EqualKeyRunsOverManyLeaves) {
    for (bool legacy : {false, true}) {
        make_table(10, legacy ? "L.DBF" : "O.DBF");
        const int n = 1500;  // three keys of 500 records each: about 18 leaves per key
        auto key_of = [](int32_t r) { return pad(std::string(1, static_cast<char>('A' + r % 3))); };
        for (int32_t r = 1; r <= n; ++r) append(key_of(r));
        std::string file = ndx(legacy ? "L.NDX" : "O.NDX");
        int i = ndx_create(file, "NAME", false, true);
        ASSERT_GE(i, 0);
        std::mt19937 rng(38);
        if (legacy) {
            // The records of each run of equal keys shuffled over its leaves.
            ASSERT_EQ(ndx_close(i), 0);
            std::vector<uint8_t> b = read_file(file);
            std::vector<std::size_t> at[3];
            for (std::size_t blk = 1; blk < b.size() / 512; ++blk) {
                std::size_t base = blk * 512;
                for (int k = 0; k < get16(b, base); ++k) {
                    std::size_t e = base + 4 + k * 18;
                    if (get32(b, base + 4) == 0) at[b[e + 8] - 'A'].push_back(e + 4);
                }
            }
            for (auto& run : at)
                for (std::size_t k = run.size() - 1; k > 0; --k)
                    std::swap_ranges(b.begin() + run[k], b.begin() + run[k] + 4, b.begin() + run[rng() % (k + 1)]);
            testkit::write_file(file, b);
            i = ndx_open(file);
            ASSERT_GE(i, 0);
        }
        std::set<int32_t> present;
        for (int32_t r = 1; r <= n; ++r) present.insert(r);
        for (int step = 0; step < 1200; ++step) {
            int32_t r = 1 + rng() % (n + 300);  // records beyond n are new entries
            std::string key = key_of(r);
            if (present.count(r)) {
                ASSERT_EQ(ndx_find_entry(i, key.c_str(), r), 0) << r;
                ASSERT_EQ(ndx_key_remove(i, key.c_str(), r), 0) << r;
                ASSERT_EQ(ndx_key_remove(i, key.c_str(), r), 1) << r;
                present.erase(r);
            } else {
                ASSERT_EQ(ndx_key_add(i, key.c_str(), r), 0) << r;
                // Out of record order an entry is known to exist only where the order puts it.
                if (!legacy) {
                    ASSERT_EQ(ndx_key_add(i, key.c_str(), r), 2) << r;
                }
                present.insert(r);
            }
        }
        auto got = walk(i);
        std::vector<std::pair<std::string, int32_t>> seen, want;
        for (auto& [r, k] : got) seen.emplace_back(k, r);
        for (int32_t r : present) want.emplace_back(key_of(r), r);
        std::sort(want.begin(), want.end());
        if (legacy) std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, want) << legacy;
        for (int32_t r : present) ASSERT_EQ(ndx_find_entry(i, key_of(r).c_str(), r), 0) << r;
        ASSERT_EQ(dbf_close(), 0);
    }
}

// The context lines of the index's reports.
TEST_F(NdxTest, ErrorContextLines) {
    FieldDesc f[2] = {field_desc("NAME", 'C', 60), field_desc("DAY", 'D', 8)};
    ASSERT_GE(dbf_create(dir.file("E.DBF"), 2, f, true), 0);
    field_assign(dbf_field(1), "same");
    ASSERT_EQ(dbf_write(0), 0);
    ASSERT_EQ(dbf_write(0), 0);
    testkit::CaptureErrors errors;
    EXPECT_EQ(ndx_create(ndx("LONG.NDX"), "NAME+NAME", false, true), -1);
    EXPECT_EQ(ndx_create(ndx("U.NDX"), "NAME", true, true), -1);
    ASSERT_GE(ndx_create(ndx("D.NDX"), "DAY", false, true), 0);
    EXPECT_EQ(dbf_seek("20260230"), -1);
    std::string long_name = file_name_ext(ndx("LONG.NDX"), "NDX"), u_name = file_name_ext(ndx("U.NDX"), "NDX");
    std::vector<std::string> want = {
        "370|" + long_name + "|" + std::string("Выражение:"_cp) + "|NAME+NAME",
        "340|" + u_name,
        "515|" + std::string("Поиск Даты:"_cp) + "|20260230",
    };
    EXPECT_EQ(errors.reports(), want);
}

}  // namespace

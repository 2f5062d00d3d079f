// Filtered navigation over a small table in physical and index order, with filters that
// reject some, all or none of the records; the filter chain itself; sums over the accepted
// records.
#include "tavo/engine/nav.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/ndx.h"
#include "tavo/engine/ndx_testkit.h"
#include "tavo/engine/pool.h"

namespace {

// Records 1..7 with NAME and AMOUNT = record number. Name order: AA 4, BB 2, CC 6, CC 7,
// DD 1, EE 5, FF 3.
const char* const kNames[] = {"DD", "BB", "FF", "AA", "EE", "CC", "CC"};

int reject_odd(void*) { return dbf_recno() % 2; }
int reject_below_4(void*) { return dbf_recno() < 4 ? 1 : 0; }
int reject_6(void*) { return dbf_recno() == 6 ? 1 : 0; }
int reject_all(void*) { return 1; }
int accept_all(void*) { return 0; }
int fail(void*) { return -1; }

std::vector<int> calls;
int first_added(void*) {
    calls.push_back(1);
    return 0;
}
int second_added(void*) {
    calls.push_back(2);
    return 0;
}

class NavTest : public testkit::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        filter_shutdown();
        FieldDesc f[2] = {};
        std::strcpy(f[0].name, "NAME");
        f[0].type = 'C';
        f[0].length = 6;
        std::strcpy(f[1].name, "AMOUNT");
        f[1].type = 'N';
        f[1].length = 6;
        f[1].decimals = 1;
        db = dbf_create(dir.file("T.DBF"), 2, f, false);
        ASSERT_GE(db, 0);
        for (int r = 1; r <= 7; ++r) {
            double amount = r;
            field_assign(dbf_field(1), kNames[r - 1]);
            field_assign(dbf_field(2), &amount);
            ASSERT_EQ(dbf_write(0), 0);
        }
    }
    void TearDown() override {
        dbf_close_all();
        filter_shutdown();
        EngineFixture::TearDown();
    }
    void by_name() {
        ASSERT_GE(ndx_create(dir.file("T.NDX"), "NAME", false, false), 0);
    }
    int db = -1;
};

enum Op { Top, Bottom, Skip, Go, Seek };
struct Step {
    Op op;
    int n;              // Skip, Go
    const char* key;    // Seek
    int result;
    int32_t recno;
};
struct Scenario {
    const char* what;
    bool indexed;
    FilterFn filter;    // null: none
    std::vector<Step> steps;
};

int run(const Step& s) {
    switch (s.op) {
        case Top: return nav_top();
        case Bottom: return nav_bottom();
        case Skip: return nav_skip(s.n);
        case Go: return nav_go(s.n);
        case Seek: return nav_seek(s.key);
    }
    return -9;
}

TEST_F(NavTest, MovesOverAcceptedRecordsOnly) {
    const Scenario scenarios[] = {
        {"no filter, physical: as the table's skip", false, nullptr,
         {{Top, 0, "", 0, 1}, {Skip, 1, "", 0, 2}, {Skip, -1, "", 0, 1}, {Skip, -1, "", 1, 1},
          {Skip, 3, "", 0, 4}, {Bottom, 0, "", 0, 7}, {Skip, 1, "", 3, -1}}},
        {"a filter accepting all changes nothing", false, accept_all,
         {{Top, 0, "", 0, 1}, {Skip, 6, "", 0, 7}, {Skip, 1, "", 3, -1}}},
        {"odd records rejected, physical", false, reject_odd,
         {{Top, 0, "", 0, 2}, {Skip, 1, "", 0, 4}, {Skip, 2, "", 3, -1}, {Bottom, 0, "", 0, 6},
          {Skip, -1, "", 0, 4}, {Skip, -2, "", 1, 2}, {Go, 3, "", 0, 3}}},
        {"every earlier record rejected: back where the skip started", false, reject_below_4,
         {{Go, 5, "", 0, 5}, {Skip, -1, "", 0, 4}, {Skip, -1, "", 1, 4}, {Top, 0, "", 0, 4}}},
        {"every record rejected", false, reject_all,
         {{Top, 0, "", 3, -1}, {Bottom, 0, "", 3, -1}, {Go, 2, "", 0, 2}, {Skip, 1, "", 3, -1}}},
        {"odd records rejected, name order", true, reject_odd,
         {{Top, 0, "", 0, 4}, {Skip, 1, "", 0, 2}, {Skip, 1, "", 0, 6}, {Skip, 1, "", 3, -1},
          {Bottom, 0, "", 0, 6}, {Skip, -2, "", 0, 4}, {Skip, -1, "", 1, 4}}},
        {"every record rejected, name order", true, reject_all,
         {{Top, 0, "", 3, -1}, {Bottom, 0, "", 3, -1}}},
        {"seeks: found, shorter, rejected to the next key, none after", true, reject_6,
         {{Seek, 0, "BB    ", 0, 2}, {Seek, 0, "B", 1, 2}, {Seek, 0, "CC    ", 0, 7}, {Seek, 0, "C", 1, 7},
          {Seek, 0, "CA", 2, 7}, {Seek, 0, "ZZ", 3, 0}, {Skip, 0, "", 0, 0}}},
        {"seek of a key whose records are all rejected", true, reject_odd,
         {{Seek, 0, "DD", 3, -1}, {Seek, 0, "C", 1, 6}}},
        {"seek lands on the next accepted key", true, reject_below_4,
         {{Seek, 0, "BB", 2, 6}, {Seek, 0, "DD", 2, 5}}},
    };
    for (const Scenario& sc : scenarios) {
        SCOPED_TRACE(sc.what);
        TearDown();
        SetUp();
        if (sc.indexed) by_name();
        if (sc.filter) {
            ASSERT_EQ(filter_add(sc.filter, nullptr), 0);
        }
        for (std::size_t i = 0; i < sc.steps.size(); ++i) {
            const Step& s = sc.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            EXPECT_EQ(run(s), s.result);
            EXPECT_EQ(dbf_current()->recno, s.recno);
        }
    }
}

TEST_F(NavTest, SeekInANumericIndexComparesTheWholeKey) {
    ASSERT_GE(ndx_create(dir.file("A.NDX"), "AMOUNT", false, false), 0);
    ASSERT_EQ(filter_add(reject_odd, nullptr), 0);
    double four = 4, three = 3, seven = 7;
    EXPECT_EQ(nav_seek(&four), 0);
    EXPECT_EQ(dbf_recno(), 4);
    EXPECT_EQ(nav_seek(&three), 2);  // 3 is rejected: on to 4
    EXPECT_EQ(dbf_recno(), 4);
    EXPECT_EQ(nav_seek(&seven), 3);
}

TEST_F(NavTest, SeekInADateIndexComparesTheDayNumber) {
    FieldDesc f[1] = {};
    std::strcpy(f[0].name, "DAY");
    f[0].type = 'D';
    f[0].length = 8;
    ASSERT_GE(dbf_create(dir.file("D.DBF"), 1, f, false), 0);
    for (const char* day : {"19920101", "19920101", "19920105", "19920110"}) {
        field_assign(dbf_field(1), day);
        ASSERT_EQ(dbf_write(0), 0);
    }
    ASSERT_GE(ndx_create(dir.file("D.NDX"), "DAY", false, false), 0);
    ASSERT_EQ(filter_add(reject_odd, nullptr), 0);
    EXPECT_EQ(nav_seek("19920101"), 0);  // record 1 is rejected; record 2 has the same day
    EXPECT_EQ(dbf_recno(), 2);
    EXPECT_EQ(nav_seek("19920105"), 2);  // record 3 is rejected: on to the 10th
    EXPECT_EQ(dbf_recno(), 4);
}

// Each filter is called with its own context: one function with two limits, and compiled
// expressions as the context of filter_expression (true passes, false and a result that is not
// logical reject).
TEST_F(NavTest, FiltersGetTheirContext) {
    auto below = [](void* limit) { return dbf_recno() < *static_cast<int*>(limit) ? 1 : 0; };
    int three = 3, five = 5;
    ASSERT_EQ(filter_add(below, &three), 0);
    dbf_go(4);
    EXPECT_EQ(filter_test(), 0);
    ASSERT_EQ(filter_add(below, &five), 0);
    EXPECT_EQ(filter_test(), 1);
    EXPECT_EQ(nav_top(), 0);
    EXPECT_EQ(dbf_recno(), 5);
    filter_clear();
    struct Case {
        const char* expression;
        int want;
    };
    const Case cases[] = {{"AMOUNT > 3", 0}, {"AMOUNT < 3", 1}, {"NAME", 1}, {"AMOUNT > 1 .AND. NAME = \"AA\"", 0}};
    for (const Case& c : cases) {
        char* code = nullptr;
        ASSERT_GE(expr_compile(c.expression, &code), 0) << c.expression;
        ASSERT_EQ(filter_add(filter_expression, code), 0);
        dbf_go(4);
        EXPECT_EQ(filter_test(), c.want) << c.expression;
        filter_clear();
        mem_free(code);
    }
}

TEST_F(NavTest, FilterChainNewestFirst) {
    EXPECT_EQ(filter_test(), 0);  // no filter pool yet
    EXPECT_EQ(filter_remove(), -1);
    ASSERT_EQ(filter_pool_init(5), 0);
    ASSERT_EQ(filter_add(first_added, nullptr), 0);
    ASSERT_EQ(filter_add(second_added, nullptr), 0);
    calls.clear();
    EXPECT_EQ(filter_test(), 0);
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    ASSERT_EQ(filter_add(reject_all, nullptr), 0);
    ASSERT_EQ(filter_add(fail, nullptr), 0);
    calls.clear();
    EXPECT_EQ(filter_test(), -1);  // the newest fails first; nothing else is called
    EXPECT_EQ(filter_remove(), 0);
    EXPECT_EQ(filter_test(), 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(filter_remove(), 0);
    calls.clear();
    EXPECT_EQ(filter_test(), 0);
    EXPECT_EQ(calls, (std::vector<int>{2, 1}));
    EXPECT_EQ(filter_clear(), -1);
    EXPECT_EQ(dbf_current()->filter_head, -1);
    EXPECT_EQ(filter_remove(), -1);
    // more filters than the pool's first room: it grows
    for (int i = 0; i < 8; ++i) ASSERT_EQ(filter_add(accept_all, nullptr), 0);
    ASSERT_EQ(filter_add(reject_odd, nullptr), 0);
    dbf_go(3);
    EXPECT_EQ(filter_test(), 1);
    // a failing filter makes navigation fail
    ASSERT_EQ(filter_add(fail, nullptr), 0);
    EXPECT_EQ(nav_top(), -1);
}

TEST_F(NavTest, FiltersBelongToTheirDatabase) {
    FieldDesc f[1] = {};
    std::strcpy(f[0].name, "N");
    f[0].type = 'N';
    f[0].length = 4;
    int other = dbf_create(dir.file("O.DBF"), 1, f, true);
    ASSERT_GE(other, 0);
    ASSERT_EQ(filter_add(reject_all, nullptr), 0);
    EXPECT_EQ(nav_top(), 3);  // the new table is empty
    dbf_select(db);
    EXPECT_EQ(nav_top(), 0);  // the first table has no filter
    filter_release(other);
    EXPECT_EQ(dbf_database(other)->filter_head, -1);
}

TEST_F(NavTest, SumsOverTheAcceptedRecords) {
    int32_t amount = dbf_field(2);
    EXPECT_DOUBLE_EQ(nav_sum(amount), 28.0);
    ASSERT_EQ(filter_add(reject_odd, nullptr), 0);
    EXPECT_DOUBLE_EQ(nav_sum(amount), 12.0);
    by_name();
    EXPECT_DOUBLE_EQ(nav_sum(amount), 12.0);
    ASSERT_EQ(filter_add(reject_all, nullptr), 0);
    EXPECT_DOUBLE_EQ(nav_sum(amount), 0.0);
    // an empty table, from another current database: that one is current again afterwards
    FieldDesc f[1] = {};
    std::strcpy(f[0].name, "N");
    f[0].type = 'N';
    f[0].length = 4;
    int empty = dbf_create(dir.file("E.DBF"), 1, f, true);
    int32_t n = dbf_field(1);
    dbf_select(db);
    EXPECT_DOUBLE_EQ(nav_sum(n), 0.0);
    EXPECT_EQ(dbf_current_number(), db);
    dbf_select(empty);
    EXPECT_DOUBLE_EQ(nav_sum(amount), 0.0);  // every record of the first table is rejected
    EXPECT_EQ(dbf_current_number(), empty);
}

// A sum is kept exactly in the field's decimals, as the stored texts give them: added up as
// doubles, 2,000 amounts of 12,345,678,901.23 end some cents off. Texts that are no plain
// decimal of the field (an exponent, more decimals) count as the numbers they read as.
TEST_F(NavTest, SumsAreExactInTheFieldsDecimals) {
    FieldDesc f[1] = {field_desc("AMOUNT", 'N', 16, 2)};
    ASSERT_GE(dbf_create(dir.file("S.DBF"), 1, f, true), 0);
    int32_t amount = dbf_field(1);
    double naive = 0;
    for (int r = 1; r <= 2000; ++r) {
        std::memcpy(field_ptr(amount), "  12345678901.23", 16);
        naive += field_num(amount);
        ASSERT_EQ(dbf_write(0), 0);
    }
    const double exact = 24691357802460.0;
    ASSERT_NE(naive, exact);  // the case shows what doubles lose
    EXPECT_EQ(nav_sum(amount), exact);
    ASSERT_EQ(filter_add(accept_all, nullptr), 0);  // the record-by-record walk sums the same way
    EXPECT_EQ(nav_sum(amount), exact);
    filter_clear();
    const char* odd[] = {"            1e2 ", "        -0.125  ", "    -7.5        ", "  \t3           "};
    for (const char* text : odd) {
        std::memcpy(field_ptr(amount), text, 16);
        ASSERT_EQ(dbf_write(0), 0);
    }
    EXPECT_EQ(nav_sum(amount), exact + 100 - 0.125 - 7.5 + 3);
}

// In index order the sum counts the records the entries name and reads the table in physical
// order: the same sums as the walk, under expression filters too, the table left after its last
// record; an entry naming a record outside the table is the walk's error 335.
TEST_F(NavTest, SumsInIndexOrderCountTheEntries) {
    by_name();
    int32_t amount = dbf_field(2);
    EXPECT_EQ(nav_sum(amount), 28.0);
    EXPECT_EQ(dbf_current()->recno, -1);
    char* code = nullptr;
    ASSERT_GE(expr_compile("AMOUNT > 3 .AND. NAME # \"CC\"", &code), 0);
    ASSERT_EQ(filter_add(filter_expression, code), 0);
    EXPECT_EQ(nav_sum(amount), 4.0 + 5.0);
    filter_clear();
    mem_free(code);
    int i = ndx_selected();
    ASSERT_EQ(ndx_key_add(i, "ZZ    ", 99), 0);
    testkit::ExpectError e(335);
    EXPECT_EQ(nav_sum(amount), 0.0);
    EXPECT_TRUE(e.shown());
}

}  // namespace

// Record pools: creation limits, growth with contents kept, chains, and zero-filled memory.
#include "tavo/engine/pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/machine.h"
#include "tavo/engine/ndx_testkit.h"

namespace {

// The members take 14 bytes, and the 4-byte alignment of `value` rounds the record up to 16. The
// links come first, as pool_get expects.
struct Rec {
    PoolLinks links;
    int32_t value;
    char name[6];
};

// The chain that holds `r`, walked from its first record forwards.
std::vector<int> chain(const Pool& p, int r) {
    while (pool_links(p, r)->prev >= 0) r = pool_links(p, r)->prev;
    std::vector<int> out;
    for (; r >= 0; r = pool_links(p, r)->next) out.push_back(r);
    return out;
}

// Each test starts with a pool that has no block. TearDown releases the last block the test
// created; a second pool_create within a test releases the one before it.
class PoolTest : public ::testing::Test {
protected:
    Pool pool;
    void TearDown() override { pool_destroy(pool); }
};

// Zero for all three arguments reaches every lower clamp. The second creation then replaces the
// block of the same pool and checks both ends of the fresh free list.
TEST_F(PoolTest, CreateClampsArgumentsAndChainsTheFreeList) {
    ASSERT_EQ(pool_create(pool, 0, 0, 0), 0);
    EXPECT_EQ(pool_capacity(pool), 1);
    EXPECT_EQ(pool_record_size(pool), 4);  // room for the two links
    EXPECT_EQ(pool_growth(pool), 1);
    ASSERT_EQ(pool_create(pool, 3, sizeof(Rec), 2), 0);
    EXPECT_EQ(pool_first_free(pool), 0);
    EXPECT_EQ(pool_links(pool, 0)->next, 1);
    EXPECT_EQ(pool_links(pool, 2)->next, 3);  // at the capacity: the end of the free list
    EXPECT_EQ(pool_used(pool), 0);
}

// Two records fill the pool, so the third allocation moves the block. The values are read back
// through record numbers, since addresses taken before the growth would no longer hold.
TEST_F(PoolTest, GrowsByItsStepAndKeepsRecords) {
    pool_create(pool, 2, sizeof(Rec), 5);
    int a = pool_alloc(pool, -1);
    int b = pool_alloc(pool, a);
    pool_get<Rec>(pool, a)->value = 111;
    std::strcpy(pool_get<Rec>(pool, b)->name, "bbb");
    int c = pool_alloc(pool, b);  // the third: the pool grows to 7
    EXPECT_EQ(pool_capacity(pool), 7);
    EXPECT_EQ(c, 2);
    EXPECT_EQ(pool_get<Rec>(pool, a)->value, 111);
    EXPECT_STREQ(pool_get<Rec>(pool, b)->name, "bbb");
    EXPECT_EQ(pool_first_free(pool), 3);
    EXPECT_EQ(chain(pool, a), (std::vector<int>{0, 1, 2}));
    // Records 3 to 6 use up the capacity of 7 exactly; the allocation after them makes it 7 + 5 =
    // 12. In use are then 3 + 4 + 1 = 8.
    for (int i = 0; i < 4; ++i) pool_alloc(pool, -1);
    EXPECT_EQ(pool_capacity(pool), 7);
    pool_alloc(pool, -1);
    EXPECT_EQ(pool_capacity(pool), 12);
    EXPECT_EQ(pool_used(pool), 8);
}

TEST_F(PoolTest, RecordsAreHandedOutZeroFilled) {
    pool_create(pool, 2, sizeof(Rec), 1);
    int a = pool_alloc(pool, -1);
    pool_get<Rec>(pool, a)->value = -1;
    std::memset(pool_get<Rec>(pool, a)->name, 'x', 6);
    pool_free(pool, a);
    int again = pool_alloc(pool, -1);
    // Getting the same record back matters: a record never used before would be zero anyway and
    // would prove nothing about clearing.
    ASSERT_EQ(again, a);
    EXPECT_EQ(pool_get<Rec>(pool, again)->value, 0);
    EXPECT_EQ(pool_get<Rec>(pool, again)->name[5], 0);
    EXPECT_EQ(pool_links(pool, again)->next, -1);
    EXPECT_EQ(pool_links(pool, again)->prev, -1);
}

TEST_F(PoolTest, InsertAfterAnAnchorAndFreeReturnsTheNeighbour) {
    pool_create(pool, 10, sizeof(Rec), 5);
    int a = pool_alloc(pool, -1);
    int c = pool_alloc(pool, a);
    // The numbers are a = 0, c = 1, b = 2, so the expected chain 0, 2, 1 follows the links and not
    // the order of allocation.
    int b = pool_alloc(pool, a);  // between a and c
    EXPECT_EQ(chain(pool, a), (std::vector<int>{a, b, c}));
    EXPECT_EQ(pool_free(pool, b), a);  // middle: its previous neighbour
    EXPECT_EQ(chain(pool, a), (std::vector<int>{a, c}));
    EXPECT_EQ(pool_free(pool, a), c);  // first: its next one
    EXPECT_EQ(pool_free(pool, c), -1);  // alone: none
    EXPECT_EQ(pool_used(pool), 0);
}

TEST_F(PoolTest, FreeChainUnlinkAndLinkBefore) {
    pool_create(pool, 10, sizeof(Rec), 5);
    int a = pool_alloc(pool, -1);
    int b = pool_alloc(pool, a);
    int c = pool_alloc(pool, b);
    int other = pool_alloc(pool, -1);
    EXPECT_EQ(pool_unlink(pool, b), a);
    EXPECT_EQ(pool_links(pool, b)->next, -1);
    EXPECT_EQ(pool_links(pool, b)->prev, -1);
    EXPECT_EQ(chain(pool, a), (std::vector<int>{a, c}));
    // Starts from a, c with b detached. b is first put behind c, then c is moved behind b, which
    // gives a, b, c.
    EXPECT_EQ(pool_link(pool, c, b, true), b);  // b takes c's place, just before it
    EXPECT_EQ(chain(pool, a), (std::vector<int>{a, b, c}));
    pool_unlink(pool, a);
    pool_link(pool, c, a);  // after the last
    EXPECT_EQ(chain(pool, b), (std::vector<int>{b, c, a}));
    // Starts in the middle of b, c, a: freeing c returns b, freeing b returns a, and freeing a
    // returns -1. Only `other`, in its own chain, stays in use.
    pool_free_chain(pool, c);
    EXPECT_EQ(pool_used(pool), 1);
    EXPECT_EQ(chain(pool, other), (std::vector<int>{other}));
}

// A 6-byte record holds the links but not a Rec, so typed access gives null even for a valid
// number. With records large enough, only the numbers 0 and 1 give an address.
TEST_F(PoolTest, TypedAccessNeedsARecordLargeEnough) {
    pool_create(pool, 2, 6, 1);
    EXPECT_EQ(pool_get<Rec>(pool, 0), nullptr);
    pool_create(pool, 2, sizeof(Rec), 1);
    EXPECT_NE(pool_get<Rec>(pool, 1), nullptr);
    EXPECT_EQ(pool_get<Rec>(pool, 2), nullptr);
    EXPECT_EQ(pool_get<Rec>(pool, -1), nullptr);
}

TEST_F(PoolTest, CeilingOf65504Bytes) {
    // 555 x 118 + 8 = 65,498 fits; 556 would need 65,616.
    ASSERT_EQ(pool_create(pool, 555, 118, 1), 0);
    // A fresh free list hands out records in ascending order. All 555 are taken without growth, so
    // the capacity stays as created.
    for (int i = 0; i < 555; ++i) ASSERT_EQ(pool_alloc(pool, -1), i);
    EXPECT_EQ(pool_capacity(pool), 555);
}

// The refusals end the program through error 920 or 950, reported as the error window lays
// the report out.
class PoolDeathTest : public ::testing::Test {
protected:
    // `body` is a plain function pointer, so the lambdas passed here capture nothing and each sets
    // up its own Pool. EXPECT_EXIT runs the statement in a child process, so the exit does not end
    // the test program.
    static void with_error_window(void (*body)()) {
        pc::machine_start_headless("");
        testkit::Reports::install(1, true);
        body();
    }
};

// Both ways to the limit are covered: the 556th allocation needs growth to 556 records, and the
// second case asks for 556 at creation. Either would take 65,616 bytes, over the 65,504 allowed.
TEST_F(PoolDeathTest, GrowingPastTheCeilingIsError920) {
    EXPECT_EXIT(with_error_window([] {
                    Pool p;
                    pool_create(p, 555, 118, 1);
                    for (int i = 0; i < 556; ++i) pool_alloc(p, -1);
                }),
                ::testing::ExitedWithCode(1), "Ошибки: +920.*\n.*\n.*Ошибка выделения памяти.*\n.*pool_create\\(\\)");
    EXPECT_EXIT(with_error_window([] {
                    Pool p;
                    pool_create(p, 556, 118, 1);
                }),
                ::testing::ExitedWithCode(1), "Ошибки: +920");
}

TEST_F(PoolDeathTest, FreeingOutsideThePoolIsError950) {
    EXPECT_EXIT(with_error_window([] {
                    Pool p;
                    pool_create(p, 5, 8, 1);
                    // Five records are numbered 0 to 4, so 5 is the first number outside.
                    pool_free(p, 5);
                }),
                ::testing::ExitedWithCode(1), "Ошибки: +950.*\n.*\n.*Разрушение блоков памяти.*\n.*POOL_FREE");
}

TEST(MemTest, ZeroFilledAndFreeOfNull) {
    auto* p = static_cast<unsigned char*>(mem_alloc(100));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(p[i], 0);
    mem_free(p);
    mem_free(nullptr);
    // A request for 0 bytes still yields a pointer, so callers can read null as failure.
    void* q = mem_try_alloc(0);
    EXPECT_NE(q, nullptr);
    mem_free(q);
}

}  // namespace

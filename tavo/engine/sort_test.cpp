// The sort of index builds: order inside a run, the tie rules of the merge, and the
// temporary file's exclusive name.
#include "tavo/engine/sort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "tavo/engine/ndx_testkit.h"

namespace {

struct SortTest : testkit::EngineFixture {
    void SetUp() override {
        EngineFixture::SetUp();
        ASSERT_EQ(pc::dos_chdir(dir.path()), 0);
    }
};

std::vector<std::pair<std::string, uint32_t>> drain(KeySort& s, int key_length) {
    std::vector<std::pair<std::string, uint32_t>> out;
    for (const uint8_t* p; (p = s.next());) {
        uint32_t r = p[key_length] | p[key_length + 1] << 8 | p[key_length + 2] << 16 |
                     static_cast<uint32_t>(p[key_length + 3]) << 24;
        out.emplace_back(std::string(reinterpret_cast<const char*>(p), key_length), r);
    }
    return out;
}

TEST_F(SortTest, CharacterRunsMergeEarliestRunFirst) {
    testkit::write_file(dir.file("TVAA.AAA"), {'k'});
    KeySort s(1, false, 2);
    const char* keys = "babba";
    for (uint32_t r = 1; r <= 5; ++r) ASSERT_EQ(s.add(reinterpret_cast<const uint8_t*>(keys + r - 1), r), 0);
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(s.runs(), 3);
    EXPECT_EQ(s.temp_name(), "TVAA.AAB");
    using V = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(drain(s, 1), (V{{"a", 2}, {"a", 5}, {"b", 1}, {"b", 3}, {"b", 4}}));
    EXPECT_EQ(s.close(), 0);
    EXPECT_EQ(testkit::read_file(dir.file("TVAA.AAA")), std::vector<uint8_t>{'k'});
    EXPECT_LT(pc::dos_open(dir.file("TVAA.AAB"), pc::kDosRead), 0);
}

TEST_F(SortTest, NumericRunsMergeLatestRunFirst) {
    KeySort s(8, true, 2);
    double values[] = {2, 1, 1, 2, 1};
    for (uint32_t r = 1; r <= 5; ++r)
        ASSERT_EQ(s.add(reinterpret_cast<const uint8_t*>(&values[r - 1]), r), 0);
    ASSERT_EQ(s.finish(), 0);
    std::vector<uint32_t> order;
    for (auto& [k, r] : drain(s, 8)) order.push_back(r);
    EXPECT_EQ(order, (std::vector<uint32_t>{5, 3, 2, 4, 1}));
    EXPECT_EQ(s.close(), 0);
}

// In one buffer, equal character keys follow the stored bytes of their record numbers.
TEST_F(SortTest, OneRunOrdersByKeyAndRecordBytes) {
    KeySort s(1, false, 10);
    for (uint32_t r : {1u, 256u, 2u}) ASSERT_EQ(s.add(reinterpret_cast<const uint8_t*>("x"), r), 0);
    ASSERT_EQ(s.finish(), 0);
    EXPECT_EQ(s.runs(), 0);
    std::vector<uint32_t> order;
    for (auto& [k, r] : drain(s, 1)) order.push_back(r);
    EXPECT_EQ(order, (std::vector<uint32_t>{256, 1, 2}));
}

}  // namespace

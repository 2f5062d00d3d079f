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

// Equal keys come out in the order their records were added (ascending record numbers), in one
// buffer and across runs, for character and numeric keys: record 256 stays after record 1
// although its stored bytes sort first.
TEST_F(SortTest, EqualKeysKeepRecordOrder) {
    for (bool numeric : {false, true}) {
        for (std::size_t buffer : {1000u, 7u}) {
            int length = numeric ? 8 : 3;
            KeySort s(length, numeric, buffer);
            std::vector<uint32_t> want[2];
            for (uint32_t r = 1; r <= 300; ++r) {
                int which = r % 3 == 0;  // every third record has the smaller key
                double v = which ? 1 : 2;
                const void* key = numeric ? static_cast<const void*>(&v) : which ? "aaa" : "bbb";
                ASSERT_EQ(s.add(static_cast<const uint8_t*>(key), r), 0);
                want[!which].push_back(r);
            }
            ASSERT_EQ(s.finish(), 0);
            EXPECT_EQ(s.runs() > 0, buffer < 300);
            std::vector<uint32_t> order, expected = want[0];
            expected.insert(expected.end(), want[1].begin(), want[1].end());
            for (auto& [k, r] : drain(s, length)) order.push_back(r);
            EXPECT_EQ(order, expected) << numeric << " " << buffer;
            EXPECT_EQ(s.close(), 0);
        }
    }
}

}  // namespace

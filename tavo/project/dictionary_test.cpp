// The dictionary cache: a file shared between columns, the limits of a load (16384 bytes,
// 401 lines, 76 characters a line), least-recently-used eviction and freeing.
#include "platform/clock.h"
#include "platform/cp866.h"
#include "tavo/project/project_testkit.h"

namespace projecttest {
namespace {

class DictionaryTest : public Fixture {
protected:
    void dictionary(const std::string& name, const std::string& bytes) {
        fs::create_directories(host("DICT"));
        write_bytes(host("DICT") / name, bytes);
    }
};

TEST_F(DictionaryTest, ColumnsNamingOneFileShareItsSlot) {
    dictionary("TOWNS.TXT", "Москва\r\nТверь\r\n"_cp.data());
    table("CUST.DBF", {field_desc("A", 'C', 10), field_desc("B", 'C', 10), field_desc("C", 'C', 10)}, 1);
    NewProject setup;
    setup.database = "CUST.DBF";
    setup.dictionaries = "dict";
    setup.fields = {field("A", 10), field("B", 10), field("C", 10)};
    setup.fields[0].help_file = "towns.txt";
    setup.fields[1].help_file = "OTHER.TXT";
    setup.fields[2].help_file = "TOWNS.TXT";
    project("CUST.PRJ", setup);
    ASSERT_EQ(open_project("CUST.PRJ", true, false), 0);
    Table* t = project_table(0);
    EXPECT_EQ(t->columns[0].dictionary, 0);
    EXPECT_EQ(t->columns[1].dictionary, 1);
    EXPECT_EQ(t->columns[2].dictionary, 0);
    EXPECT_EQ(shell.dictionaries[0].path, "DICT\\TOWNS.TXT");
    ASSERT_EQ(load_dictionary(0), 0);
    EXPECT_EQ(shell.dictionaries[0].lines, (std::vector<std::string>{"Москва"_cp.data(), "Тверь"_cp.data()}));
    EXPECT_EQ(load_dictionary(1), -1);  // the file is missing
    EXPECT_EQ(load_dictionary(5), -1);  // a free slot
}

TEST_F(DictionaryTest, LoadStopsAtItsLimits) {
    struct Case {
        std::string bytes;
        std::size_t lines;
        std::string last;
    } cases[] = {
        // 500 short lines: 401 are taken.
        {[] { std::string s; for (int i = 0; i < 500; ++i) s += std::to_string(i) + "\r\n"; return s; }(), 401, "400"},
        // Lines of 99 characters: 76 kept of each, the rest is no value of its own.
        {std::string(99, 'a') + "\r\n" + std::string(99, 'b') + "\r\n", 2, std::string(76, 'b')},
        // 20000 bytes of 49-character lines: only what the first 16384 bytes and the block hold.
        {[] { std::string s; for (int i = 0; i < 400; ++i) s += std::string(48, 'x') + "\n"; return s; }(), 335, std::string(18, 'x')},
        // No line end at the end of the file.
        {"one\r\ntwo", 2, "two"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        std::string name = "D" + std::to_string(i) + ".TXT";
        dictionary(name, cases[i].bytes);
        int slot = dictionary_slot("DICT\\" + name);
        ASSERT_GE(slot, 0);
        ASSERT_EQ(load_dictionary(slot), 0) << i;
        const auto& lines = shell.dictionaries[slot].lines;
        EXPECT_EQ(lines.size(), cases[i].lines) << i;
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), cases[i].last) << i;
        for (const std::string& l : lines) EXPECT_LE(l.size(), 76u);
    }
}

TEST_F(DictionaryTest, LeastRecentlyUsedIsEvictedFirst) {
    for (int i = 0; i < 3; ++i) dictionary("D" + std::to_string(i) + ".TXT", "x\r\n");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(dictionary_slot("DICT\\D" + std::to_string(i) + ".TXT"), i);
    // Loaded in the order 2, 0, 1, a second apart.
    for (int slot : {2, 0, 1}) {
        ASSERT_EQ(load_dictionary(slot), 0);
        pc::clock_delay_ms(1000);
    }
    EXPECT_EQ(evict_dictionary(-1), 0);
    EXPECT_FALSE(shell.dictionaries[2].loaded);
    EXPECT_EQ(shell.dictionaries[2].last_use, kNeverUsed);
    EXPECT_EQ(evict_dictionary(-1), 0);
    EXPECT_FALSE(shell.dictionaries[0].loaded);
    EXPECT_TRUE(shell.dictionaries[1].loaded);
    // A use makes a text the most recent again; ties go to the lowest slot.
    ASSERT_EQ(load_dictionary(0), 0);
    pc::clock_delay_ms(1000);
    ASSERT_EQ(load_dictionary(1), 0);
    EXPECT_EQ(evict_dictionary(-1), 0);
    EXPECT_FALSE(shell.dictionaries[0].loaded);
    // Slots without text, and numbers beyond the slots.
    EXPECT_EQ(evict_dictionary(2), -1);
    EXPECT_EQ(evict_dictionary(20), 0);
    EXPECT_TRUE(shell.dictionaries[1].loaded);
    // An evicted slot still names its file: the column loads it again.
    EXPECT_EQ(shell.dictionaries[2].path, "DICT\\D2.TXT");
    EXPECT_EQ(load_dictionary(2), 0);
    EXPECT_EQ(shell.dictionaries[2].lines.size(), 1u);
    // The end of the browse screen frees every slot.
    free_dictionaries();
    for (const auto& d : shell.dictionaries) {
        EXPECT_TRUE(d.path.empty());
        EXPECT_FALSE(d.loaded);
    }
    EXPECT_EQ(dictionary_slot("DICT\\D1.TXT"), 0);
}

TEST_F(DictionaryTest, TwentySlotsAtMost) {
    for (int i = 0; i < kDictionarySlots; ++i) EXPECT_EQ(dictionary_slot("DICT\\F" + std::to_string(i)), i);
    EXPECT_EQ(dictionary_slot("DICT\\ONE.MORE"), -1);
    EXPECT_EQ(dictionary_slot("DICT\\F7"), 7);
}

}  // namespace
}  // namespace projecttest

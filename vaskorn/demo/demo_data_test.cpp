// The demo generator: the tracked dictionaries are its output, its cards carry codes the
// dictionaries know and values that fit their fields, and the card file is written once.
#include "vaskorn/demo/demo_data.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/machine.h"
#include "vaskorn/app/dictionaries.h"
#include "vaskorn/app/state.h"
#include "vaskorn/app/test_support.h"
#include "vaskorn/textlib/def.h"

namespace vaskorn::demo {
namespace {

// The fixture turns the generator's dictionaries into a working installation: SetUp starts the
// machine without a screen, resets the input unit, writes the dictionaries into a scratch
// directory and makes that the current one. Names used afterwards, such as "DAT\City.DOC", are
// relative, so lookups and the card writer act on this copy and not on the tracked files. The
// tests then compare the output with the tracked files, check cards in memory and check the card
// file on disk.
class DemoGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        def::InitDef();
        pc::dos_mkdir(inst_.path("DAT"));
        for (const DictionaryFile& f : Dictionaries()) inst_.write(f.name, f.bytes);
        ASSERT_EQ(pc::dos_chdir(inst_.dos()), 0);
    }
    void TearDown() override { pc::dos_chdir(pc::dos_from_host(::testing::TempDir())); }
    test::Installation inst_;
};

TEST_F(DemoGenerator, TheDemoDictionariesAreItsOutput) {
    std::string from = pc::dos_from_host(SOURCE_DIR "/demo/vaskorn") + "\\";
    std::set<std::string> made;
    for (const DictionaryFile& f : Dictionaries()) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(test::ReadFile(from + f.name), f.bytes) << "run `vaskorn_demo dictionaries` in demo/vaskorn";
        // Drops the four characters of "DAT\", since FileNames is compared by bare name.
        made.insert(f.name.substr(4));
    }
    // The other direction: a tracked dictionary that the generator does not make fails too.
    for (const std::string& n : test::FileNames(from + "DAT"))
        if (n.rfind("Voc", 0) == 0 || n == "All.doc" || n == "City.DOC") {
            EXPECT_TRUE(made.count(n)) << n;
        }
}

TEST_F(DemoGenerator, CardsCarryKnownCodesAndFitTheirFields) {
    std::vector<CardRecord> cards = Cards(300);
    ASSERT_EQ(cards.size(), 300u);
    std::set<std::string> names;
    for (const CardRecord& c : cards) {
        SCOPED_TRACE(c.number);
        EXPECT_FALSE(c.name.empty());
        EXPECT_LE(c.name.size(), 60u);
        for (const std::string* s : {&c.phone, &c.telex, &c.fax, &c.director2}) EXPECT_LE(s->size(), 20u);
        EXPECT_LE(c.address.size(), 60u);
        EXPECT_LE(c.director.size(), 40u);
        EXPECT_NE(c.codes[0], 0);
        for (uint16_t code : c.codes) {
            if (code == 0) continue;
            // A code packs section and entry: 2015 is entry 15 of section 2.
            EXPECT_TRUE(CodeInDictionary(std::to_string(code % 1000), SectionDictionary(code / 1000))) << code;
        }
        EXPECT_TRUE(CodeInDictionary(std::to_string(c.city), "DAT\\City.DOC")) << c.city;
        EXPECT_GT(c.entered, 0);
        // Dates are decimal DDMMYYYY and do not sort as numbers, so both are turned round first:
        // 20122026 becomes 20261220.
        EXPECT_GE(c.changed % 10000 * 10000 + c.changed / 10000 % 100 * 100 + c.changed / 1000000,
                  c.entered % 10000 * 10000 + c.entered / 10000 % 100 * 100 + c.entered / 1000000);
        names.insert(c.name);
    }
    EXPECT_GT(names.size(), 150u) << "a varied card file";
    EXPECT_EQ(PackCard(Cards(5)[4]), PackCard(cards[4])) << "the same cards every time";
}

TEST_F(DemoGenerator, WritesTheCardFileOnceThroughTheCardWriter) {
    ASSERT_TRUE(WriteCards(25));
    std::string file = inst_.read("BASE\\VBASE.DTB");
    ASSERT_EQ(file.size(), 25u * kCardSize);
    EXPECT_EQ(UnpackCard(file.data() + 24 * kCardSize).number, 25);
    // The counter holds the next number, 26 after 25 cards, low byte first.
    EXPECT_EQ(inst_.read("BASE\\vsk.inf"), std::string("\x1A\0\0\0", 4));
    EXPECT_FALSE(WriteCards(25)) << "an existing card file is left alone";
    EXPECT_EQ(inst_.read("BASE\\VBASE.DTB"), file);
}

}  // namespace
}  // namespace vaskorn::demo

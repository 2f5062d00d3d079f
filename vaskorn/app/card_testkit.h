// Test kit of the card commands: an installation with the demo's forms and dictionaries as the
// current directory, today's date, the counter, cards put into the card file, and the script of
// a run on the headless machine.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/machine.h"
#include "vaskorn/app/cardbase.h"
#include "vaskorn/app/state.h"
#include "vaskorn/app/test_support.h"
#include "vaskorn/textlib/def.h"

namespace vaskorn::test {

// A card with the given number and name, valid codes of the demo dictionaries, a city, a
// telephone and two free lines.
inline CardRecord SampleCard(int32_t number, const std::string& utf8Name) {
    CardRecord c;
    c.number = number;
    c.entered = c.changed = 1031995;
    c.name = pc::utf8_to_cp866(utf8Name);
    c.codes[0] = 1001;
    c.city = 1;
    c.phone = "(095) 123-45-67";
    c.lines[0] = pc::utf8_to_cp866("Экспорт станков");
    c.lines[1] = pc::utf8_to_cp866("Ремонт оборудования");
    return c;
}

class CardCommands : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        inst_.CopyDemo();
        pc::dos_mkdir(inst_.path("BASE"));
        ASSERT_EQ(pc::dos_chdir(inst_.dos()), 0);
        HomeDir = inst_.dos() + "\\";
        WorkDate = 20122026;
        OpenCounter();
    }
    void TearDown() override { pc::dos_chdir(pc::dos_from_host(::testing::TempDir())); }

    // The headless machine with `script` (a failed expect fails the test, not the run).
    static void Start(const std::string& script) {
        pc::machine_start_headless("clock 2026-12-20 10:00:00\n" + script);
        def::InitDef();
    }
    template <class F>
    static void Run(const std::string& script, F command) {
        Start(script);
        try {
            command();
        } catch (const pc::ExpectFailed& e) {
            ADD_FAILURE() << e.message;
        }
    }

    // Puts cards into the card file and the counter after them.
    void PutCards(const std::vector<CardRecord>& cards) {
        std::string bytes;
        for (const CardRecord& c : cards) bytes += PackCard(c);
        inst_.write("BASE\\VBASE.DTB", bytes);
        std::string counter(4, '\0');
        counter[0] = static_cast<char>(cards.size() + 1);
        inst_.write("BASE\\vsk.inf", counter);
        OpenCounter();
    }
    std::vector<CardRecord> StoredCards() const {
        std::string bytes = inst_.read("BASE\\VBASE.DTB");
        std::vector<CardRecord> cards;
        if (bytes == "<missing>") return cards;
        for (std::size_t at = 0; at + kCardSize <= bytes.size(); at += kCardSize) cards.push_back(UnpackCard(&bytes[at]));
        return cards;
    }
    std::vector<int32_t> Selection() const {
        std::string bytes = inst_.read(kSelectionFile);
        std::vector<int32_t> out;
        if (bytes == "<missing>") return {-1};
        for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4)
            out.push_back(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
        return out;
    }
    // Message boxes shown so far (each rings eight falling tones from 892 Hz).
    static int Messages() {
        std::string tones = pc::headless_tones();
        int n = 0;
        for (std::size_t at = 0; (at = tones.find(" 892\n", at)) != std::string::npos; ++at) ++n;
        return n;
    }

    Installation inst_;
};

}  // namespace vaskorn::test

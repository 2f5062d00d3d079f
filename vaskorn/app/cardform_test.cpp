// The card form through key scripts: new cards and their checks, corrections and viewing of the
// cards a search found, the printout of the form, and a card file that cannot be written.
#include "vaskorn/app/cardform.h"

#include <gtest/gtest.h>

#include "platform/dos.h"
#include "vaskorn/app/card_testkit.h"
#include "vaskorn/app/printer_testkit.h"

namespace vaskorn {
namespace {

using Cards = test::CardCommands;
std::string Cp(std::string_view utf8) { return pc::utf8_to_cp866(utf8); }

TEST_F(Cards, ANewCardWithItsCodes) {
    // The same code in a second slot is refused with its text kept; BS at the first position
    // empties the field for another code.
    Run("text ООО Ромашка\nkeys Enter\ntext 01001\nkeys Enter\ntext 01001\nkeys Enter\nexpect 6 32 01001\nkeys BS\n"
        "text 03007\nkeys Enter\ntext 70001\nkeys Enter\ntext 4001\nkeys F2\n",
        NewCard);
    std::vector<CardRecord> cards = StoredCards();
    ASSERT_EQ(cards.size(), 1u);
    const CardRecord& c = cards[0];
    EXPECT_EQ(c.number, 1);
    EXPECT_EQ(c.name, Cp("ООО Ромашка"));
    // 70001 does not fit the card's 16 bits: refused and emptied, never kept as 4465.
    EXPECT_EQ(c.codes, (std::array<uint16_t, 7>{1001, 3007, 4001, 0, 0, 0, 0}));
    EXPECT_EQ(c.entered, 20122026);
    EXPECT_EQ(c.changed, 20122026);
    EXPECT_EQ(inst_.read("BASE\\vsk.inf"), std::string("\x02\0\0\0", 4));
    EXPECT_EQ(Messages(), 2);
}

TEST_F(Cards, ANewCardNeedsAName) {
    Run("keys F2 Enter Down Esc\n", NewCard);
    EXPECT_EQ(inst_.read("BASE\\VBASE.DTB"), "<missing>");
    EXPECT_EQ(Messages(), 3) << "each way off the empty name field is refused";
    EXPECT_EQ(inst_.read("BASE\\vsk.inf"), std::string("\x01\0\0\0", 4));
}

TEST_F(Cards, TheCardNumberCannotBeChanged) {
    // Field 22 on the last line: End goes to field 24, two steps back to 22.
    Run("text АО Восток\nkeys End C-Left C-Left\ntext 7\nkeys Enter\n"
        "expect 20 17 000001  \n"
        "keys Enter\ntext 3112199\nkeys Enter\nexpect 20 36 20122026\nkeys F2\n",
        NewCard);
    std::vector<CardRecord> cards = StoredCards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].number, 1);
    EXPECT_EQ(cards[0].entered, 20122026) << "a date of seven digits is refused and the stored one shown";
}

TEST_F(Cards, ChecksOfCodesAndDates) {
    struct Code {
        const char* text;
        uint16_t code;  // 0: refused (and emptied)
    } codes[] = {{"01001", 1001}, {"1001", 1001}, {"09004", 9004}, {"00005", 0}, {"99001", 0},
                 {"65535", 0},    {"01099", 0},   {"12", 0},       {"", 0}};
    Start("");
    for (const Code& c : codes) {
        SCOPED_TRACE(c.text);
        std::string text = c.text;
        uint16_t code = 0;
        EXPECT_EQ(CheckBusinessCode(text, code), c.code != 0);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(text, c.code ? c.text : "");
    }
    struct Date {
        const char* text;
        bool ok;
    } dates[] = {{"20122026", true}, {"31021900", true}, {"01012100", true}, {"00012026", false},
                 {"32012026", false}, {"01132026", false}, {"01011899", false}, {"01012101", false},
                 {"0101202", false},  {"010120260", false}, {"", false}};
    for (const Date& d : dates) {
        SCOPED_TRACE(d.text);
        std::string text = d.text;
        EXPECT_EQ(CheckFullDate(text), d.ok);
        EXPECT_EQ(text, d.ok ? d.text : "");
    }
}

TEST_F(Cards, ACityCodeWithAPointIsRefusedNotFatal) {
    inst_.write("DAT\\City.DOC", Cp("  Города\r\n" + std::string(20, '-') + "\r\n 001 : Москва\r\n 1.5 : Полгорода\r\n"));
    // Field 9: F1 on the empty field picks " 1.5 :"; leaving it is refused; 001 is taken.
    Run("text ТОО Город\nkeys Enter Enter Enter Enter Enter Enter Enter Enter F1 Down Enter\n"
        "expect 7 18 1.5\nkeys Enter\ntext 001\nkeys F2\n",
        NewCard);
    std::vector<CardRecord> cards = StoredCards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0].city, 1);
    EXPECT_EQ(Messages(), 1);
}

TEST_F(Cards, CorrectingTheFoundCards) {
    std::vector<CardRecord> before = {test::SampleCard(1, "АО Первый"), test::SampleCard(2, "АО Второй"), test::SampleCard(3, "АО Третий")};
    PutCards(before);
    // Every card found; on the first: the telephone emptied (kept), the first free line emptied
    // (cleared); F2. On the second: the name typed over, then ESC: the walk ends there.
    Run("keys F2\nexpect 19 22 Найдено 3  записей\nkeys Enter\n"
        "keys Enter Enter Enter Enter Enter Enter Enter Enter Enter BS Enter Enter Enter Enter Enter Enter BS Enter F2\n"
        "text Другое имя\nkeys Esc\n",
        CorrectCards);
    std::vector<CardRecord> after = StoredCards();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0].phone, before[0].phone);
    EXPECT_EQ(after[0].lines[0], "");
    EXPECT_EQ(after[0].lines[1], before[0].lines[1]);
    EXPECT_EQ(after[0].changed, 20122026);
    EXPECT_EQ(after[0].entered, before[0].entered);
    EXPECT_EQ(PackCard(after[1]), PackCard(before[1]));
    EXPECT_EQ(PackCard(after[2]), PackCard(before[2]));
    EXPECT_EQ(inst_.read(kSelectionFile), "<missing>") << "the selection is erased after the walk";
}

TEST_F(Cards, ViewingChangesNothing) {
    std::vector<CardRecord> before = {test::SampleCard(1, "АО Первый"), test::SampleCard(2, "АО Второй")};
    PutCards(before);
    std::string bytes = inst_.read("BASE\\VBASE.DTB");
    Run("keys F2 Enter\nexpect 5 7 АО Первый\ntext Иначе\nkeys F2\nexpect 5 7 АО Второй\nkeys F2\n", ViewCards);
    EXPECT_EQ(inst_.read("BASE\\VBASE.DTB"), bytes);
}

TEST_F(Cards, AFailedSaveKeepsTheFileAndTheCounter) {
    PutCards({test::SampleCard(1, "АО Первый")});
    std::string bytes = inst_.read("BASE\\VBASE.DTB");
    ASSERT_EQ(pc::dos_set_attributes(inst_.path("BASE\\VBASE.DTB"), pc::kAttrReadOnly), 0);
    Run("text АО Новый\nkeys F2\n", NewCard);
    EXPECT_EQ(Messages(), 1);
    // The cards of a file that may only be read are viewed; a correction saved fails at the write.
    Run("keys F2 Enter\nexpect 5 7 АО Первый\nkeys F2\n", ViewCards);
    Run("keys F2 Enter\ntext АО Другой\nkeys F2\n", CorrectCards);
    EXPECT_EQ(Messages(), 1) << "the failed rewrite";
    pc::dos_set_attributes(inst_.path("BASE\\VBASE.DTB"), 0);
    EXPECT_EQ(inst_.read("BASE\\VBASE.DTB"), bytes);
    EXPECT_EQ(inst_.read("BASE\\vsk.inf"), std::string("\x02\0\0\0", 4)) << "the number is not used up";
    EXPECT_EQ(CardCounter, 2);
}

// Whatever write of a correction fails (the card's, again when it is put back, the journal's,
// the sync), the card is the old one afterwards: at once, or at the next opening of the file
// when not even the old card could be written back then.
TEST_F(Cards, AFailedCorrectionLeavesTheOldCard) {
    const struct {
        pc::DosOp op;
        const char* name;
        int times;
    } failures[] = {
        {pc::DosOp::kWrite, "VBASE.DTB", 1},  // half the new card written
        {pc::DosOp::kWrite, "VBASE.DTB", 0},  // and every write after it
        {pc::DosOp::kFsync, "VBASE.DTB", 1},
        {pc::DosOp::kWrite, "VBASE.UND", 1},  // the journal
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(f.times));
        PutCards({test::SampleCard(1, "АО Первый"), test::SampleCard(2, "АО Второй")});
        const std::string bytes = inst_.read("BASE\\VBASE.DTB");
        pc::dos_fail_nth(f.op, f.name, 1, 29, f.times);
        Run("keys F2 Enter\ntext АО Новое длинное имя предприятия\nkeys F2 Esc\n", CorrectCards);
        pc::dos_fail_clear();
        EXPECT_GE(Messages(), 1);
        if (f.times == 0) {
            // nothing could be written back (a failing write writes half its bytes: the old
            // card's first half, over the new one's): the journal stays for the next opening
            EXPECT_NE(inst_.read("BASE\\VBASE.UND"), "<missing>");
            CloseScan(OpenCardsForScan());
        }
        EXPECT_EQ(inst_.read("BASE\\VBASE.DTB"), bytes);
        EXPECT_EQ(inst_.read("BASE\\VBASE.UND"), "<missing>");
    }
    // and a correction that works leaves no journal
    Run("keys F2 Enter\ntext АО Новое\nkeys F2 Esc\n", CorrectCards);
    EXPECT_EQ(StoredCards()[0].name, Cp("АО Новое"));
    EXPECT_EQ(inst_.read("BASE\\VBASE.UND"), "<missing>");
}

// A new card whose save fails at the card file or at the counter (read, write, or the number
// put back after the card's write failed) is said in the box, the program goes on, and both
// files are as they were; the next save works and takes the counter's number.
TEST_F(Cards, ANewCardThatCannotBeSavedLeavesTheFiles) {
    const struct {
        pc::DosOp op;
        const char* name;
        int nth, times;
    } failures[] = {
        {pc::DosOp::kWrite, "VBASE.DTB", 1, 1},  // half the card written
        {pc::DosOp::kWrite, "vsk.inf", 1, 1},    // half the next number written
        {pc::DosOp::kRead, "vsk.inf", 1, 1},
        {pc::DosOp::kWrite, "vsk.inf", 1, 0},    // nor can the number be put back
        {pc::DosOp::kWrite, "*.*", 2, 0},        // the card, then the number put back
    };
    PutCards({test::SampleCard(1, "АО Первый")});
    const std::string cards = inst_.read("BASE\\VBASE.DTB");
    const std::string counter = inst_.read("BASE\\vsk.inf");
    for (const auto& f : failures) {
        SCOPED_TRACE(std::string(f.name) + " " + std::to_string(f.nth) + " " + std::to_string(f.times));
        pc::dos_fail_nth(f.op, f.name, f.nth, 29, f.times);
        Run("text АО Новый\nkeys F2\n", NewCard);
        pc::dos_fail_clear();
        EXPECT_GE(Messages(), 1);
        EXPECT_EQ(inst_.read("BASE\\VBASE.DTB"), cards);
        if (f.times == 1) {
            EXPECT_EQ(inst_.read("BASE\\vsk.inf"), counter);
        }
    }
    // a counter that could not be read at the start is said too, and the save reads it again
    pc::dos_fail_nth(pc::DosOp::kRead, "vsk.inf", 1, 29);
    Run("", OpenCounter);
    pc::dos_fail_clear();
    EXPECT_EQ(Messages(), 1);
    Run("text АО Новый\nkeys F2\n", NewCard);
    std::vector<CardRecord> after = StoredCards();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1].name, Cp("АО Новый"));
    EXPECT_EQ(after[1].number, 2);
    EXPECT_EQ(Messages(), 0);
}

TEST_F(Cards, PrintingTheFormEndsAPageAtACaret) {
    inst_.write("DAT\\form01.dat", Cp("Имя #__________\r\n#_ #_ #_ #_ #_ #_ #_ #_\r\n^ #_ #_ #_ #_ #_ #_\r\n"
                                      "#_ #_ #_ #_ #_ #_\r\n#_______ #_______ #_______"));
    test::FilePrinter printer(inst_);
    Run("text ООО Ромашка\nkeys F7 Enter Enter Esc\n", NewCard);
    std::string title = Cp(" Мед. карточка ");
    title.resize(40, ' ');
    auto header = [&](int page) {
        return "\r\n    " + title + " " + Cp(" Страница - ") + std::to_string(page) + "\r\n\r\n";
    };
    EXPECT_EQ(printer.Printed(), header(1) + Cp("Имя ООО Ромашка\r\n") + std::string(23, ' ') + "\r\n^" +
                                     std::string(18, ' ') + "\r\n\f" + header(2) + std::string(17, ' ') +
                                     "\r\n00000001 20122026 20122026\r\n\f");
    EXPECT_EQ(inst_.read("BASE\\VBASE.DTB"), "<missing>") << "ESC after printing discards the card";
}

}  // namespace
}  // namespace vaskorn

// The search: criteria and how they combine, the search dialog with its repetition, and the
// printed list with its pages, paper prompts and ESC, on paper as well.
#include "vaskorn/app/search.h"

#include <gtest/gtest.h>

#include "platform/paper/paper.h"
#include "platform/paper/pdf_testkit.h"
#include "vaskorn/app/card_testkit.h"
#include "vaskorn/app/printer_testkit.h"
#include "vaskorn/app/textnum.h"

namespace vaskorn {
namespace {

using Search = test::CardCommands;
std::string Cp(std::string_view utf8) { return pc::utf8_to_cp866(utf8); }

// Three cards: 1 and 2 share a code, 1 and 3 a city; 2 writes its first line in lower case; 3
// has another first line and was entered on 20.12.2026 and changed on 21.12.2026.
std::vector<CardRecord> ThreeCards() {
    std::vector<CardRecord> cards = {test::SampleCard(1, "АО Первый"), test::SampleCard(2, "АО Второй"),
                                     test::SampleCard(3, "АО Третий")};
    cards[1].city = 2;
    cards[1].lines[0] = Cp("экспорт станков");
    cards[2].codes[0] = 3007;
    cards[2].lines[0] = Cp("Монтаж оборудования");
    cards[2].entered = 20122026;
    cards[2].changed = 21122026;
    return cards;
}

TEST(SearchCriteria, HowCriteriaCombine) {
    std::vector<CardRecord> cards = ThreeCards();
    auto selected = [&](const SearchCriteria& c) {
        std::string out;
        for (const CardRecord& card : cards) out += CardMatches(c, card) ? '1' : '0';
        return out;
    };
    SearchCriteria none;
    EXPECT_EQ(selected(none), "111");
    SearchCriteria c;
    c.code = 1001;
    EXPECT_EQ(selected(c), "110");
    c.city = 1;
    EXPECT_EQ(selected(c), "100") << "code and city must both match";
    c = {};
    c.text = Cp("Экспорт");
    EXPECT_EQ(selected(c), "100") << "capitals do not match lower case";
    c.text = Cp("станков");
    EXPECT_EQ(selected(c), "110");
    c = {};
    c.enteredFrom = 20122026;
    EXPECT_EQ(selected(c), "001") << "entered on the day itself";
    c.enteredFrom = 21122026;
    EXPECT_EQ(selected(c), "000");
    c = {};
    c.changedFrom = 21122026;
    EXPECT_EQ(selected(c), "001");
    c.changedFrom = 1011995;  // 01.01.1995: dates compare by year first
    EXPECT_EQ(selected(c), "111");
    c = {};
    c.number = 2;
    EXPECT_EQ(selected(c), "010");
    CardRecord undated = cards[0];
    undated.entered = 0;
    c = {};
    c.enteredFrom = 1011900;
    EXPECT_FALSE(CardMatches(c, undated)) << "a card without a date is never on or after one";
}

TEST_F(Search, TheSearchDialog) {
    struct Case {
        const char* name;
        const char* script;
        bool result;
        std::vector<int32_t> selection;  // {-1}: no selection file
    } cases[] = {
        {"no criteria: every card in file order", "keys F2\nexpect 19 22 Найдено 3  записей\nkeys Enter\n", true, {0, 1, 2}},
        {"code and city", "text 01001\nkeys Enter\ntext 001\nkeys F2 Enter\n", true, {0}},
        // "Д": the form again with the criteria shown; the code emptied removes its criterion.
        {"again with a criterion removed",
         "text 01001\nkeys Enter\ntext 001\nkeys F2\ntext Д\nexpect 9 24 1001 \nexpect 9 48 1  \n"
         "keys BS F2 Enter\n", true, {0, 2}},
        {"an extended key accepts", "keys Enter Enter\ntext Экспорт\nkeys F2 F1\n", true, {0}},
        {"entered from the day", "keys Enter Enter Enter Enter\ntext 20122026\nkeys F2 Enter\n", true, {2}},
        {"a card number", "keys Enter Enter Enter\ntext 2\nkeys F2 Enter\n", true, {1}},
        {"nothing found", "keys Enter Enter Enter\ntext 3\nkeys Enter\ntext 01012027\nkeys F2\n", true, {}},
        {"ESC in the form", "text 01001\nkeys Esc\n", false, {-1}},
        {"ESC after a repetition", "keys F2\ntext д\nkeys Esc\n", false, {-1}},
    };
    PutCards(ThreeCards());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst_.remove(kSelectionFile);
        bool result = !c.result;
        Run(c.script, [&] { result = SearchCards(); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Selection(), c.selection);
    }
}

TEST_F(Search, CriteriaThatAreRefused) {
    PutCards(ThreeCards());
    // A card number beyond the counter, a code of no dictionary, a city of none: each refused
    // (the code emptied, the city's previous criterion shown again) before F2 goes through.
    Run("keys Enter Enter Enter\ntext 9\nkeys Enter\nkeys BS\ntext 1\nkeys Home\n"
        "text 01099\nkeys Enter\nkeys Enter\ntext 099\nkeys Enter\nexpect 9 48    \nkeys F2 Enter\n",
        [] { EXPECT_TRUE(SearchCards()); });
    EXPECT_EQ(Messages(), 3);
    EXPECT_EQ(Selection(), (std::vector<int32_t>{0}));
}

// The list lines of a card as the list prints them.
std::vector<std::string> ListLines(const CardRecord& c) {
    std::vector<std::string> l = {std::string(79, '-'),
                                  Cp("Предприятие : ") + c.name,
                                  Cp("Адрес : ") + c.address,
                                  Cp("Телефон : ") + c.phone,
                                  Cp("Телекс : ") + c.telex,
                                  Cp("Факс : ") + c.fax,
                                  Cp("Директор : ") + c.director + " " + c.director2,
                                  ""};
    for (const std::string& line : c.lines) l.push_back(line);
    l.push_back(Cp("Номер : ") + ZeroPad(c.number, 8) + Cp(" Дата ввода : ") + ZeroPad(c.entered, 8) +
                Cp(" Дата изменений : ") + ZeroPad(c.changed, 8));
    return l;
}

std::string PageHeader(int page) {
    return Cp("         Страница  - ") + std::to_string(page) + " - \r\n\r\n";
}

TEST_F(Search, ListsFillPagesOf58Lines) {
    std::vector<CardRecord> cards = ThreeCards();
    cards.push_back(test::SampleCard(4, "АО Четвертый"));
    PutCards(cards);
    std::vector<std::string> lines;
    for (const CardRecord& c : cards)
        for (const std::string& l : ListLines(c)) lines.push_back(l + "\r\n");
    ASSERT_EQ(lines.size(), 60u);
    // A page holds 58 lines with its header: 56 list lines, then a form feed, the paper prompt
    // and the next page's header; no form feed after the last page.
    std::string page1 = PageHeader(1), page2 = "\f" + PageHeader(2);
    for (int k = 0; k < 56; ++k) page1 += lines[k];
    for (int k = 56; k < 60; ++k) page2 += lines[k];
    struct Case {
        const char* keys;
        std::string printed;
    } cases[] = {
        {"keys F2 Enter Enter Enter\n", page1 + page2},
        {"keys F2 Enter Esc\n", "<missing>"},     // ESC in the first paper prompt
        {"keys F2 Enter Enter Esc\n", page1 + "\f"},  // ESC in the second
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        test::FilePrinter printer(inst_);
        Run(c.keys, FormLists);
        EXPECT_EQ(printer.Printed(), c.printed);
        EXPECT_EQ(inst_.read(kSelectionFile), "<missing>") << "the selection is erased";
    }
    // To a pdf: printer the list is one PDF of two pages, each as printed.
    paper::paper_connect();
    std::string pdf = inst_.host() + "/LIST.PDF";
    setenv("PC_LPT1", ("pdf:" + pdf).c_str(), 1);
    pc::printer_reset_for_tests();
    Run(cases[0].keys, FormLists);
    unsetenv("PC_LPT1");
    pc::printer_reset_for_tests();
    EXPECT_EQ(paper::testkit::pdf_info(pdf, "Pages"), "2");
    auto pages = paper::testkit::printout_pages(page1 + page2);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(paper::testkit::pdf_pages(pdf, 7.2), pages);
}

}  // namespace
}  // namespace vaskorn

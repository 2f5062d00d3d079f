// The code dictionaries: code checks, meanings, the picker (choice, ESC, editing, printing) and
// the F1 procedures of the code fields, on small dictionaries in a scratch installation.
#include "vaskorn/app/dictionaries.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/cp866.h"
#include "platform/machine.h"
#include "vaskorn/app/printer_testkit.h"
#include "vaskorn/app/test_support.h"
#include "vaskorn/app/textnum.h"
#include "vaskorn/textlib/def.h"

namespace vaskorn {
namespace {

using test::Cells;

// Lines joined as a text file joins them: CR LF between, none after the last.
std::string Lines(std::initializer_list<std::string_view> lines) {
    std::string out;
    bool first = true;
    for (std::string_view l : lines) {
        if (!first) out += "\r\n";
        out += l;
        first = false;
    }
    return out;
}

std::string Cp(std::string_view utf8) { return pc::utf8_to_cp866(utf8); }

const std::string kRule(40, '\xC4');

// A master list of three sections and the dictionary of section 3.
std::string MasterList() {
    return Lines({"  Справочник разделов деятельности"_cp, "", kRule, "  Код : Раздел"_cp, kRule,
                  " 01 : Промышленность"_cp, " 02 : Строительство"_cp, " 03 : Транспорт и связь"_cp});
}

std::string Section3() {
    return Lines({"", "   Транспорт и связь"_cp, kRule, "  Код : Наименование"_cp, kRule,
                  " 001 : Железнодорожный транспорт"_cp, "       и перевозки грузов"_cp, " 002 : Автомобильный транспорт"_cp,
                  " 003 : Морской и речной транспорт"_cp, " 004 : Авиационный транспорт"_cp, " 005 : Почтовая связь"_cp,
                  " 006 : Телефонная и телеграфная связь"_cp, " 007 : Радио и телевидение"_cp});
}

class Dictionaries : public ::testing::Test {
protected:
    void SetUp() override {
        Start("");
        ASSERT_EQ(pc::dos_mkdir(inst_.path("DAT")), 0);
        inst_.write("DAT\\All.doc", MasterList());
        inst_.write("DAT\\Voc03.DOC", Section3());
        ASSERT_EQ(pc::dos_chdir(inst_.dos()), 0);
    }
    void TearDown() override { pc::dos_chdir(pc::dos_from_host(::testing::TempDir())); }
    template <class F>
    static void Guard(F f) {
        try {
            f();
        } catch (const pc::ExpectFailed& e) {
            ADD_FAILURE() << e.message;
        }
    }
    void Start(const std::string& script) {
        pc::machine_start_headless(script);
        def::InitDef();
    }
    // The number of message boxes shown so far (each rings eight falling tones from 892 Hz).
    static int Messages() {
        std::string tones = pc::headless_tones();
        int n = 0;
        for (std::size_t at = 0; (at = tones.find(" 892\n", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    test::Installation inst_;
};

TEST_F(Dictionaries, CodesCompareAsNumbersWithOrWithoutAPoint) {
    inst_.write("DAT\\Voc12.DOC", Lines({"", "   Связь"_cp, kRule, " 005 : Почта"_cp, " 1.5 : Полтора"_cp,
                                         "  7 : с пробелом перед кодом"_cp, "08 : без пробела"_cp}));
    struct Case {
        const char* code;
        bool found;
    } cases[] = {{"5", true}, {"005", true}, {"05", true}, {"1.5", true}, {"1.50", true}, {"1", false},
                 {"15", false}, {"7", false}, {"8", false}, {"6", false}, {"x", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CodeInDictionary(c.code, "Dat\\Voc12.DOC"), c.found);
    }
    // The code 12005 is looked up as 5, whether the dictionary writes 005 or 5.
    inst_.write("DAT\\Voc11.DOC", Lines({"   Связь"_cp, " 5 : Почта"_cp}));
    EXPECT_TRUE(CodeInDictionary("5", "Dat\\Voc11.DOC"));
    EXPECT_TRUE(CodeInDictionary("5", "")) << "no dictionary for the field: any code";
    EXPECT_FALSE(CodeInDictionary("5", "Dat\\Voc13.DOC"));
    EXPECT_EQ(inst_.read("DAT\\Voc13.DOC"), "<missing>") << "a lookup creates nothing";
}

TEST_F(Dictionaries, EntryLinesGiveTheMeaningAndItsContinuation) {
    LinePtr lines = EntryLines("1", "Dat\\Voc03.DOC");
    ASSERT_TRUE(lines);
    EXPECT_EQ(ListCount(lines.get()), 2);
    EXPECT_EQ(lines->text, Cp("   Железнодорожный транспорт"));
    EXPECT_EQ(lines->next->text, Cp("         и перевозки грузов"));
    // The meaning ends at the first empty line (kept) and before the next entry.
    inst_.write("DAT\\City.DOC", Lines({"  Города"_cp, kRule, " 001 : Москва :: "_cp, "  столица  ", "", "  после",
                                        " 002 : Тверь"_cp}));
    lines = EntryLines("001", "DAT\\City.DOC");
    ASSERT_TRUE(lines);
    ASSERT_EQ(ListCount(lines.get()), 3);
    EXPECT_EQ(lines->text, Cp("   Москва"));
    EXPECT_EQ(lines->next->text, "    столица");
    EXPECT_EQ(lines->next->next->text, "  ");
    EXPECT_EQ(Messages(), 0);

    struct Case {
        const char* code;
        const char* file;
        int messages;
    } failures[] = {{"9", "DAT\\City.DOC", 1}, {"1", "", 1}, {"1", "DAT\\None.DOC", 1}, {"a", "DAT\\City.DOC", 0}};
    for (const Case& c : failures) {
        SCOPED_TRACE(std::string(c.code) + " " + c.file);
        int before = Messages();
        EXPECT_FALSE(EntryLines(c.code, c.file));
        EXPECT_EQ(Messages() - before, c.messages);
    }
}

TEST_F(Dictionaries, MeaningOfAFilledField) {
    Start("expect 6 3          Коду 7 - соответствует\n"
          "expect 7 3    Радио и телевидение\n"
          "expect 9 3  Для редактирования поля используйте клавиши -\n"
          "keys Esc\n");
    std::string field = "03007";
    BusinessCodeHelp(field);
    EXPECT_EQ(field, "03007");
    EXPECT_EQ(Messages(), 0);
    // Section 0 has no dictionary; a section without one reports the missing file.
    for (const char* text : {"00007", "7", "09001"}) {
        SCOPED_TRACE(text);
        Start("");
        field = text;
        BusinessCodeHelp(field);
        EXPECT_EQ(Messages(), 1);
        EXPECT_EQ(field, text);
    }
}

// The picker window's first text row: screen row 9 from column 5 (0-based 8, 4).
TEST_F(Dictionaries, PickingASectionThenAnEntryFillsTheField) {
    Start("expect 8 4   Справочник разделов деятельности\n"
          "expect 18 7 ESC - выход, Enter - выбор, F7 - Печать, F4 - Редактирование\n"
          "keys Down Down Enter\n"
          "expect 9 4    Транспорт и связь\n"
          "keys Down Down Down Down Down Down Enter\n");
    std::string field;
    Guard([&] { BusinessCodeHelp(field); });
    EXPECT_EQ(field, "03007");
    EXPECT_EQ(Cells(7, 3, 3), "   ") << "the picker is closed";

    struct Case {
        const char* keys;
        const char* field;
    } cases[] = {
        {"Esc", ""},                  // ESC in the master list
        {"Down Down Enter Esc", ""},  // ESC in the section's dictionary
        {"Enter Enter", ""},          // section 1 has no dictionary: nothing to pick from
        {"Down Down Enter Enter", "03001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Start(std::string("keys ") + c.keys + "\n");
        field.clear();
        BusinessCodeHelp(field);
        EXPECT_EQ(field, c.field);
    }
    EXPECT_EQ(inst_.read("DAT\\Voc01.DOC"), "<missing>");
}

TEST_F(Dictionaries, CityPickerAndItsHelp) {
    inst_.write("DAT\\City.DOC", Lines({"  Справочник городов"_cp, kRule, " 001 : Москва"_cp, " 002 : Тверь"_cp}));
    Start("keys F1\nexpect 6 3   Как пользоваться технологическим справочником\n"
          "expect 9 3  используйте клавиши ↑, ↓, PageUp, PageDown\n"
          "keys Esc Down Enter\n");
    std::string field;
    CityCodeHelp(field);
    EXPECT_EQ(field, "002");
}

TEST_F(Dictionaries, ADictionaryWithoutEntriesGivesAnEmptyChoice) {
    // Emptied by its users: the picker shows a message instead of ending the program.
    inst_.write("DAT\\Voc03.DOC", Lines({"", "   Транспорт и связь"_cp, kRule, "  нет кодов"_cp}));
    Start("keys Down Down Enter\n");
    std::string field;
    BusinessCodeHelp(field);
    EXPECT_EQ(field, "");
    EXPECT_EQ(Messages(), 1);
    inst_.write("DAT\\City.DOC", "");
    Start("");
    CityCodeHelp(field);
    EXPECT_EQ(field, "");
    EXPECT_EQ(Messages(), 1);
}

TEST_F(Dictionaries, EditingInThePickerKeepsLongLinesWhole) {
    const std::string longLine = " 008 : " + std::string(293, 'W');
    inst_.write("DAT\\City.DOC", Lines({"  Справочник городов"_cp, kRule, " 001 : Москва"_cp, longLine, " 002 : Тверь"_cp}));
    Start("keys F4\nexpect 6 25  Редактирование справочника \n"
          "keys Down Down End\ntext  (центр)\nkeys Esc Down Enter\n");
    std::string field;
    Guard([&] { CityCodeHelp(field); });
    EXPECT_EQ(inst_.read("DAT\\City.DOC"),
              Lines({"  Справочник городов"_cp, kRule, " 001 : Москва (центр)"_cp, longLine, " 002 : Тверь"_cp}));
    EXPECT_EQ(field, "008") << "the blocks are divided again over the edited text";
    EXPECT_TRUE(DictionaryEdited());

    // An edit that removes the last entry closes the picker with an empty choice.
    inst_.write("DAT\\City.DOC", Lines({"  Города"_cp, " 001 : Москва"_cp}));
    Start("keys F4 Down C-Y Esc\n");
    field.clear();
    CityCodeHelp(field);
    EXPECT_EQ(field, "");
    EXPECT_EQ(inst_.read("DAT\\City.DOC"), Cp("  Города"));
}

TEST_F(Dictionaries, EditingTheMasterListMakesTheNewSectionsDictionary) {
    Start("keys F4 C-PgDn End Enter\ntext  04 : Торговля\nkeys Esc Esc\n");
    std::string field;
    BusinessCodeHelp(field);
    EXPECT_EQ(field, "");
    // The master list's last line is read with the blank the reader gives at the end of a file.
    EXPECT_EQ(inst_.read("DAT\\Voc04.DOC"), "\r\n\r\n\r\n" + Cp("    Торговля \r\n") + kRule + Cp("\r\n  Код : Раздел\r\n") +
                                                 kRule + "\r\n 001 : \r\n");
    EXPECT_EQ(inst_.read("DAT\\Voc03.DOC"), Section3());
}

// The printout of a dictionary: page header with the title and the three table-header lines,
// 51 dictionary lines a page, a form feed after each page and at the end.
std::string PageHeader(const std::string& title, int page, const std::string rules[3]) {
    std::string t = title;
    t.resize(std::max<std::size_t>(40, t.size()), ' ');
    return "\r\n    " + t + " " + Cp(" Страница - ") + std::to_string(page) + "\r\n\r\n" + rules[0] + "\r\n" +
           rules[1] + "\r\n" + rules[2] + "\r\n\r\n";
}

TEST_F(Dictionaries, PrintingFromThePicker) {
    std::string body;
    std::string city = Lines({"  Справочник городов России"_cp, "", kRule, "  Код : Город"_cp, kRule});
    for (int n = 1; n <= 52; ++n) {
        char entry[32];
        std::snprintf(entry, sizeof entry, " %03d : ", n);
        city += "\r\n" + std::string(entry) + Cp("Город ") + std::to_string(n);
    }
    inst_.write("DAT\\City.DOC", city);
    test::FilePrinter printer(inst_);
    Start("keys F7 Enter Enter Esc\n");
    std::string field;
    CityCodeHelp(field);
    EXPECT_EQ(field, "");
    const std::string rules[3] = {kRule, Cp("  Код : Город"), kRule};
    std::string want = PageHeader(Cp("  Справочник городов России"), 1, rules);
    for (int n = 1; n <= 51; ++n) want += " " + ZeroPad(n, 3) + Cp(" : Город ") + std::to_string(n) + "\r\n";
    want += "\f" + PageHeader(Cp("  Справочник городов России"), 2, rules) + " 052" + Cp(" : Город 52") + "\r\n\f";
    EXPECT_EQ(printer.Printed(), want);

    // A dictionary that fills its last page exactly: no header for an empty page after it.
    inst_.write("DAT\\City.DOC", city.substr(0, city.rfind("\r\n")));
    test::FilePrinter again(inst_);
    Start("keys F7 Enter Esc\n");
    CityCodeHelp(field);
    EXPECT_EQ(again.Printed(), want.substr(0, want.find("\f") + 1) + "\f");
}

const std::string kCityRules[3] = {kRule, Cp("  Код : Город"), kRule};

TEST_F(Dictionaries, PrintHeadersAndTheirFaults) {
    struct Case {
        const char* name;
        std::string text;
        std::string printed;  // "" = nothing printed (a message instead)
    } cases[] = {
        // A separator as the first non-empty line: the title is "  Справочник ".
        {"separator first", Lines({"", kRule, "  Код : Город"_cp, kRule, " 001 : Москва"_cp}),
         PageHeader(Cp("  Справочник "), 1, kCityRules) + Cp(" 001 : Москва\r\n\f")},
        {"no title within five lines", Lines({"", "", "", "", "", "  Города"_cp, kRule, " 001 : Москва"_cp}), ""},
        {"no table header within ten lines",
         Lines({"  Города"_cp, "", "", "", "", "", "", "", "", "", kRule, " 001 : Москва"_cp}), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inst_.write("DAT\\City.DOC", c.text);
        test::FilePrinter printer(inst_);
        Start(c.printed.empty() ? "keys F7 Esc\n" : "keys F7 Enter Esc\n");
        std::string field;
        CityCodeHelp(field);
        EXPECT_EQ(printer.Printed(), c.printed.empty() ? "<missing>" : c.printed);
        EXPECT_EQ(Messages(), c.printed.empty() ? 1 : 0);
    }
}

TEST_F(Dictionaries, PrintingToASwitchedOffPrinterStopsAtEsc) {
    inst_.write("DAT\\City.DOC", Lines({"  Города"_cp, kRule, "", "", " 001 : Москва"_cp}));
    test::FilePrinter printer(inst_, "no such dir/PRINTED.PRN");
    // F7, the paper prompt, ESC in the printer's state window, then ESC in the picker.
    Start("keys F7 Enter\nexpect 15 12 Включите принтер\nkeys Esc\nexpect 8 4   Города\nkeys Esc\n");
    std::string field;
    Guard([&] { CityCodeHelp(field); });
    EXPECT_EQ(field, "");
    EXPECT_EQ(pc::headless_printer_output(0), "");
}

}  // namespace
}  // namespace vaskorn

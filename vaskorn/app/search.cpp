// The search form, the scan of the card file into the selection file, the result window and the
// printed list of the selected cards.
#include "vaskorn/app/search.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/app/cardform.h"
#include "vaskorn/app/dictionaries.h"
#include "vaskorn/app/fieldhelp.h"
#include "vaskorn/app/printer.h"
#include "vaskorn/app/state.h"
#include "vaskorn/app/textnum.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/editform.h"
#include "vaskorn/textlib/locationtext.h"
#include "vaskorn/textlib/message.h"
#include "vaskorn/textlib/textwindow.h"

namespace vaskorn {

// Runs a card search from form to result. The form's field checks store accepted values straight
// into the shared Criteria, SelectCards tests the card file against it block by block and writes
// the positions of the matches to the selection file, and AcceptResult decides whether the form
// comes up again. FormLists starts with that search and then reads the selected cards back by
// position for ListPrinter. The selection file is thus the only link between searching and
// printing, and a position means a card's place in file order.
SearchCriteria Criteria;

namespace {

constexpr uint8_t kBlack = 0, kCyan = 3, kRed = 4, kLightCyan = 11, kLightRed = 12, kWhite = 15;
constexpr int kTemplateBuffer = 8192;

void Say(std::string_view text) { ShowMessage(text, true); }

// Zero means "not set" in the criteria, so it becomes an empty field, which the checks in turn
// read back as zero.
std::string Plain(int64_t n) { return n == 0 ? std::string() : std::to_string(n); }
// Padding restores the leading zero of the day that the integer loses: 1011995 gives "01011995".
std::string DateText(int32_t date) { return date == 0 ? std::string() : ZeroPad(date, 8); }

// A date DD*1000000 + MM*10000 + YYYY as YYYYMMDD, so that dates compare in time order.
int32_t DateKey(int32_t d) { return d % 10000 * 10000 + d / 10000 % 100 * 100 + d / 1000000; }

bool CodeCriterion(std::string& text) {
    if (text.empty()) {
        Criteria.code = 0;
        return true;
    }
    uint16_t code = 0;
    // On refusal Criteria.code keeps its earlier value, because the result goes into a local
    // first.
    if (!CheckBusinessCode(text, code)) return false;
    Criteria.code = code;
    return true;
}

// A refused entry is replaced in the field by the criterion still in force, so the form and
// Criteria agree; with none set the field becomes empty.
bool CityCriterion(std::string& text) {
    if (text.empty()) {
        Criteria.city = 0;
        return true;
    }
    if (!CodeInDictionary(text, "DAT\\City.DOC")) {
        Say("Нет такого номера в справочнике"_cp);
        text = Plain(Criteria.city);
        return false;
    }
    int64_t city = 0;
    // Criteria.city has 16 bits; a larger number would wrap to another city's code in the cast
    // below.
    if (!ParseWhole(text, city) || city < 0 || city > 65535) {
        Say("Ошибка преобразования !!!"_cp);
        text = Plain(Criteria.city);
        return false;
    }
    Criteria.city = static_cast<uint16_t>(city);
    return true;
}

// Empty text passes and clears the criterion, since CardMatches skips an empty string.
bool TextCriterion(std::string& text) {
    if (text.size() > 50) {
        Say("Недопустимое значение"_cp);
        return false;
    }
    Criteria.text = text;
    return true;
}

bool NumberCriterion(std::string& text) {
    if (text.empty()) {
        Criteria.number = 0;
        return true;
    }
    int64_t n = 0;
    if (!ParseWhole(text, n)) {
        Say("Нечисловое значение"_cp);
        return false;
    }
    // The upper limit is the card counter: with a counter of 3, the entry 9 is refused before any
    // scan. Zero is refused too, as it would mean "not set"; the field is emptied for that.
    if (n < 1 || n > CardCounter) {
        Say("Недопустимое значение"_cp);
        return false;
    }
    Criteria.number = static_cast<int32_t>(n);
    return true;
}

// Runs the search form once over the criteria: true after F2, false after ESC (or when the
// template is missing).
bool RunSearchForm() {
    TextWindow w(5, 8, 75, 23, kBlack, kLightCyan);
    w.Shadow(kCyan, kBlack);
    w.Frame(1, 1, 70, 15, 1, 0xCD);
    w.WriteText(3, 15, " F2 - поиск, ESC - выход без поска "_cp);
    // The template is opened once just to see that it is there, so a missing file gets its own
    // message and Init is not tried.
    int h = pc::dos_open("DAT\\form02.dat", pc::kDosRead);
    if (h >= 0) pc::dos_close(h);
    std::unique_ptr<LocationText> stream = h >= 0 ? LocationText::Init(kTemplateBuffer, "DAT\\form02.dat") : nullptr;
    if (!stream) {
        Say("Отсутствует файл DAT\\form02.dat"_cp);
        return false;
    }
    bool run = false;
    {
        EditForm f(w, *stream);
        f.SetFrame(true, true);
        f.SetFieldColour(kLightRed);
        auto any = [&w] { PrepareAnyField(w); };
        auto digits = [&w] { PrepareDigitsField(w); };
        for (int n : {1, 2, 4, 5, 6}) f.SetPrepare(n, digits);
        f.SetPrepare(3, any);
        f.SetHelp(1, BusinessCodeHelp);
        f.SetHelp(2, CityCodeHelp);
        f.SetHelp(3, [](std::string&) { RussianLettersHelp(); });
        f.SetHelp(4, [](std::string&) { DigitsHelp(); });
        f.SetHelp(5, [](std::string&) { DateHelp(); });
        f.SetHelp(6, [](std::string&) { DateHelp(); });
        f.SetCheck(1, CodeCriterion);
        f.SetCheck(2, CityCriterion);
        f.SetCheck(3, TextCriterion);
        f.SetCheck(4, NumberCriterion);
        f.SetCheck(5, [](std::string& t) { return CheckDate(t, Criteria.enteredFrom); });
        f.SetCheck(6, [](std::string& t) { return CheckDate(t, Criteria.changedFrom); });
        // The fields start from Criteria, so a repeated search shows the previous values, and
        // emptying a field drops its criterion.
        f.SetLineEdit(1, Plain(Criteria.code));
        f.SetLineEdit(2, Plain(Criteria.city));
        f.SetLineEdit(3, Criteria.text);
        f.SetLineEdit(4, Plain(Criteria.number));
        f.SetLineEdit(5, DateText(Criteria.enteredFrom));
        f.SetLineEdit(6, DateText(Criteria.changedFrom));
        run = f.Control_Inf();
    }
    stream->Done();
    stream->TakeError();
    return run;
}

// "Found N cards; search again?" True when the user accepts the result.
bool AcceptResult(int32_t count) {
    TextWindow w(20, 19, 60, 23, kRed, kWhite);
    w.SetTextColour(kWhite + 128);
    w.Frame(1, 1, 40, 4, 1, 0xC4);
    w.SetTextColour(kWhite);
    w.WriteText(4, 2, std::string(std::string_view("Найдено "_cp)) + std::to_string(count) +
                          std::string(std::string_view("  записей"_cp)));
    w.WriteText(4, 3, "Повторить поиск ( Д / [ Н ] ) ? "_cp);
    w.Show();
    def::FlushKeys();
    char c = def::ReadKey();
    bool again = false;
    if (c == 0) {
        def::ReadKey();  // an extended key accepts
    } else {
        // ESC, L, Y and Д in either case ask for another search; L sits on the same key as Д in
        // the Russian layout. Any other key accepts, Enter included.
        static constexpr std::string_view kAgain = "\x1BLlYyДд"_cp;
        again = kAgain.find(c) != std::string_view::npos;
    }
    def::FlushKeys();
    w.Close();
    return !again;
}

// The printed list: its page state and the lines of one card.
struct ListPrinter {
    int line = 0, page = 1;
    bool stop = false;

    void Line(const std::string& text) {
        if (stop) return;
        // The header counts as 2 lines, so 56 list lines bring the counter to 58 and the next one
        // starts a new page. The break waits for that next line, so a list that ends on a full
        // page gets no trailing form feed. Cards may be split across pages.
        if (line > 57) {
            PrintText("\f", stop);
            line = 0;
            ++page;
        }
        if (line == 0) {
            // ESC at the prompt sets stop, which the print calls below receive as well; on the
            // first page nothing is printed then.
            stop = PaperPrompt();
            PrintLine(std::string(std::string_view("         Страница  - "_cp)) + std::to_string(page) + " - ", stop);
            PrintLine("", stop);
            line += 2;
        }
        PrintLine(text, stop);
        ++line;
    }

    void Card(const CardRecord& c) {
        auto cp = [](std::string_view s) { return std::string(s); };
        Line(std::string(79, '-'));
        Line(cp("Предприятие : "_cp) + c.name);
        Line(cp("Адрес : "_cp) + c.address);
        Line(cp("Телефон : "_cp) + c.phone);
        Line(cp("Телекс : "_cp) + c.telex);
        Line(cp("Факс : "_cp) + c.fax);
        Line(cp("Директор : "_cp) + c.director + " " + c.director2);
        Line("");
        for (const std::string& l : c.lines) Line(l);
        Line(cp("Номер : "_cp) + ZeroPad(c.number, 8) + cp(" Дата ввода : "_cp) + ZeroPad(c.entered, 8) +
             cp(" Дата изменений : "_cp) + ZeroPad(c.changed, 8));
    }
};

}  // namespace

// The criteria are joined with AND, and with none set every card matches. A business code needs to
// equal just one of the card's codes.
bool CardMatches(const SearchCriteria& c, const CardRecord& card) {
    bool match = true;
    if (c.number != 0) match = card.number == c.number;
    if (c.code != 0) {
        bool any = false;
        for (uint16_t code : card.codes) any = any || code == c.code;
        match = match && any;
    }
    if (c.city != 0) match = match && card.city == c.city;
    if (c.enteredFrom != 0) match = match && DateKey(card.entered) >= DateKey(c.enteredFrom);
    if (c.changedFrom != 0) match = match && DateKey(card.changed) >= DateKey(c.changedFrom);
    // The text is looked for only while the other criteria hold, so assigning found cannot revive
    // a card already rejected. It must lie within a single line.
    if (match && !c.text.empty()) {
        bool found = false;
        for (const std::string& l : card.lines) found = found || l.find(c.text) != std::string::npos;
        match = found;
    }
    return match;
}

int32_t SelectCards() {
    int cards = OpenCardsForScan();
    if (cards < 0) return -1;
    SelectionWriter selection;
    if (!selection.Create()) {
        CloseScan(cards);
        return -1;
    }
    std::vector<CardRecord> block;
    int32_t position = 0;
    while (!selection.Failed() && ScanCards(cards, block) > 0) {
        for (const CardRecord& card : block) {
            if (CardMatches(Criteria, card)) selection.Add(position);
            // Counts every card, matching or not, because the selection holds zero-based places in
            // the card file: if only the third card matches, 2 is written.
            ++position;
        }
    }
    int32_t count = selection.Finish();
    CloseScan(cards);
    return count;
}

bool SearchCards() {
    // Cleared once per search and not per round, so that a repetition can refine the earlier
    // criteria.
    Criteria = SearchCriteria{};
    for (;;) {
        if (!RunSearchForm()) {
            // A selection of an earlier round of this search is no result.
            if (pc::dos_get_attributes(kSelectionFile) >= 0) pc::dos_delete(kSelectionFile);
            return false;
        }
        int32_t count = SelectCards();
        if (count < 0) return false;
        // No match still counts as a completed search: the result is true with an empty selection,
        // and the form is not offered again.
        if (count == 0) {
            Say("Нет записей в базе по установленным признакам"_cp);
            return true;
        }
        if (AcceptResult(count)) return true;
    }
}

void FormLists() {
    if (!SearchCards()) return;
    ListPrinter list;
    // The callback reports back through position, where -1 stands for a stop or a failure. A stop
    // can come in the middle of a card, so it is tested again after printing, once the card file
    // has been closed.
    ForEachSelected([&list](int32_t& position) {
        if (list.stop) {
            position = -1;
            return;
        }
        CardFile file;
        CardRecord card;
        // ReadCard takes position by reference; a negative value afterwards means there is no card
        // to print.
        file.ReadCard(position, card);
        if (position < 0) return;
        list.Card(card);
        file.Close(position);
        if (list.stop) position = -1;
    });
    EndPrintout();
}

}  // namespace vaskorn

// The card form: its window, the fields filled from and stored into the current card, the
// checks, the printout of the form, and the new / correct / view commands.
#include "vaskorn/app/cardform.h"

#include <memory>
#include <string>
#include <string_view>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/app/dictionaries.h"
#include "vaskorn/app/fieldhelp.h"
#include "vaskorn/app/printer.h"
#include "vaskorn/app/search.h"
#include "vaskorn/app/state.h"
#include "vaskorn/app/textnum.h"
#include "vaskorn/textlib/editform.h"
#include "vaskorn/textlib/locationtext.h"
#include "vaskorn/textlib/message.h"
#include "vaskorn/textlib/textwindow.h"

namespace vaskorn {

// Shows one global card record in a numbered form window and lets three menu commands create,
// correct or view cards with it. The form's field checks write into that record as the user moves
// along, so what was typed is already there when the form closes, and the command then decides
// whether it goes to the card file. New cards are prepared in the record before the form is built;
// cards found by a search are read in one by one and copied to the fields by Fill. The date and
// business code checks also stand alone for other forms.
CardRecord CurrentCard;

namespace {

constexpr uint8_t kBlack = 0, kBlue = 1, kCyan = 3, kLightGrey = 7, kYellow = 14, kWhite = 15;
constexpr int kF7 = 65;
constexpr int kTemplateBuffer = 8192;

// The card module's message box blinks its text.
void Say(std::string_view text) { ShowMessage(text, true); }

// A date of the card as its field shows it; a card without the date shows an empty field, which
// the field's check accepts as "no date".
std::string DateText(int32_t date) { return date == 0 ? std::string() : ZeroPad(date, 8); }

// A text for a field of the card that holds at most `limit` characters; a longer one is refused
// (the form's field may be wider than what the card keeps).
bool Fits(const std::string& text, std::size_t limit) {
    // Texts here are CP866, one byte to a character, so the byte size is the character count. A
    // refused text stays in the field for the user to shorten.
    if (text.size() <= limit) return true;
    Say("Недопустимое значение"_cp);
    return false;
}

// F2 runs this check too, so a card without a name cannot be saved; ESC still leaves the form.
bool CheckName(std::string& text) {
    if (text.empty()) {
        Say(" Введите название предприятия / организации "_cp);
        return false;
    }
    if (!Fits(text, 60)) return false;
    CurrentCard.name = text;
    return true;
}

// Stores a business code in one of seven slots, where 0 means empty. CheckBusinessCode accepts
// nothing below 1000, so empty slots cannot count as duplicates. With 1001 in slot 0, typing 01001
// in slot 1 is refused: the text stays, and slot 1 keeps its former code.
bool CheckDeel(int slot, std::string& text) {
    if (text.empty()) {
        CurrentCard.codes[slot] = 0;
        return true;
    }
    uint16_t code = 0;
    if (!CheckBusinessCode(text, code)) return false;
    for (int k = 0; k < 7; ++k) {
        if (k != slot && CurrentCard.codes[k] == code) {
            Say("Это значение уже было задано"_cp);
            return false;
        }
    }
    CurrentCard.codes[slot] = code;
    return true;
}

bool CheckCity(std::string& text) {
    if (text.empty()) {
        CurrentCard.city = 0;
        return true;
    }
    if (!CodeInDictionary(text, "DAT\\City.DOC")) {
        Say("Нет такого номера в справочнике"_cp);
        // The kept city comes back into the field, while the two refusals further down empty it.
        // None of them touches the stored city.
        text = CurrentCard.city == 0 ? std::string() : ZeroPad(CurrentCard.city, 3);
        return false;
    }
    // An entry such as " 1.5 :" passes the lookup but is no city code the card can keep.
    int64_t city = 0;
    if (!ParseWhole(text, city) || city < 0) {
        Say("Нечисловое значение"_cp);
        text.clear();
        return false;
    }
    // The card keeps the city in 16 bits; without this test 65536 would be cut to 0, which means
    // no city.
    if (city > 65535) {
        Say("Недопустимое значение"_cp);
        text.clear();
        return false;
    }
    CurrentCard.city = static_cast<uint16_t>(city);
    return true;
}

// The field can be left only with the card's own number in it. Numbers are compared, not texts, so
// for card 1 both 1 and 00000001 pass, while 7 is refused and 000001 is put back.
bool CheckNumber(std::string& text) {
    int64_t n = 0;
    bool number = ParseWhole(text, n) && n >= INT32_MIN && n <= INT32_MAX;
    if (number && n == CurrentCard.number) return true;
    Say(number ? "Это значение запрещается изменять"_cp : "Нечисловое значение"_cp);
    text = ZeroPad(CurrentCard.number, 6);
    return false;
}

// Fields 10-15 keep the card's value when emptied; the free lines take whatever is typed.
bool StoreIfNotEmpty(std::string& text, std::string& into, std::size_t limit) {
    // Accepting without storing means that an emptied telephone field leaves the old telephone in
    // the card.
    if (text.empty()) return true;
    if (!Fits(text, limit)) return false;
    into = text;
    return true;
}

bool StoreAlways(std::string& text, std::string& into) {
    if (!Fits(text, 60)) return false;
    into = text;
    return true;
}

void Russian(std::string&) { RussianLettersHelp(); }
void Digits(std::string&) { DigitsHelp(); }
void Date(std::string&) { DateHelp(); }

// The card form over the current card, open while the object lives.
class CardForm {
public:
    CardForm();
    ~CardForm();
    // Must be asked after construction: without the template there is no form, and Fill and Run
    // would go through a null pointer.
    bool Ready() const { return form_ != nullptr; }
    void Fill();
    bool Run() { return form_->Control_Inf(); }

private:
    void Bind();
    void Print();
    TextWindow window_{5, 3, 75, 23, kBlue, kYellow};
    std::unique_ptr<LocationText> stream_;
    std::unique_ptr<EditForm> form_;
};

CardForm::CardForm() {
    window_.Shadow(kCyan, kBlack);
    window_.Frame(1, 1, 70, 20, 1, 0xCD);
    uint8_t saved = window_.attribute;
    // The low four bits hold the text colour and the next ones the background: 15 + 16 * 0 gives
    // white on black for the key line. The window's own colours are put back after it.
    window_.attribute = static_cast<uint8_t>(kWhite + 16 * kBlack);
    window_.WriteText(3, 20, " F2 - запись, ESC - выход без записи, F7 - печать "_cp);
    window_.attribute = saved;
    // A template that is gone is not made anew (a stream would create it empty).
    int h = pc::dos_open("DAT\\form01.dat", pc::kDosRead);
    if (h >= 0) pc::dos_close(h);
    // When the file did not open, the stream stays null, so the test below catches both a missing
    // template and a failed Init.
    if (h >= 0) stream_ = LocationText::Init(kTemplateBuffer, "DAT\\form01.dat");
    if (!stream_) {
        Say("Отсутствует файл DAT\\form01.dat"_cp);
        return;
    }
    form_ = std::make_unique<EditForm>(window_, *stream_);
    form_->SetFrame(true, true);
    form_->SetFieldColour(kLightGrey);
    form_->SetKey(kF7, [this] { Print(); });
    Bind();
    // Number and dates are shown here because a new card is run without Fill. The record must
    // therefore hold them before the form is constructed.
    form_->SetLineEdit(22, ZeroPad(CurrentCard.number, 8));
    form_->SetLineEdit(23, DateText(CurrentCard.entered));
    form_->SetLineEdit(24, DateText(CurrentCard.changed));
}

CardForm::~CardForm() {
    // The form was built over the stream and the window, so it goes first, then the stream, then
    // the window.
    form_.reset();
    if (stream_) {
        stream_->Done();
        stream_->TakeError();
    }
    window_.Close();
}

void CardForm::Bind() {
    EditForm& f = *form_;
    TextWindow& w = window_;
    // These procedures outlive Bind inside the form. They refer to the window member and the
    // global card, not to anything local to this call.
    auto any = [&w] { PrepareAnyField(w); };
    auto digits = [&w] { PrepareDigitsField(w); };
    auto anyField = [&](int n, EditForm::CheckProc check) {
        f.SetPrepare(n, any);
        f.SetHelp(n, Russian);
        f.SetCheck(n, std::move(check));
    };
    anyField(1, CheckName);
    for (int slot = 0; slot < 7; ++slot) {
        f.SetPrepare(2 + slot, digits);
        f.SetHelp(2 + slot, BusinessCodeHelp);
        // The slot is captured by value, since the loop variable is gone when the check runs.
        f.SetCheck(2 + slot, [slot](std::string& t) { return CheckDeel(slot, t); });
    }
    f.SetPrepare(9, digits);
    f.SetHelp(9, CityCodeHelp);
    f.SetCheck(9, CheckCity);
    CardRecord& c = CurrentCard;
    anyField(10, [&c](std::string& t) { return StoreIfNotEmpty(t, c.phone, 20); });
    anyField(11, [&c](std::string& t) { return StoreIfNotEmpty(t, c.address, 60); });
    anyField(12, [&c](std::string& t) { return StoreIfNotEmpty(t, c.telex, 20); });
    anyField(13, [&c](std::string& t) { return StoreIfNotEmpty(t, c.fax, 20); });
    anyField(14, [&c](std::string& t) { return StoreIfNotEmpty(t, c.director, 40); });
    anyField(15, [&c](std::string& t) { return StoreIfNotEmpty(t, c.director2, 20); });
    for (int k = 0; k < 6; ++k) anyField(16 + k, [&c, k](std::string& t) { return StoreAlways(t, c.lines[k]); });
    f.SetPrepare(22, digits);
    f.SetHelp(22, Digits);
    f.SetCheck(22, CheckNumber);
    f.SetPrepare(23, digits);
    f.SetHelp(23, Date);
    f.SetCheck(23, [&c](std::string& t) { return CheckDate(t, c.entered); });
    f.SetPrepare(24, digits);
    f.SetHelp(24, Date);
    f.SetCheck(24, [&c](std::string& t) { return CheckDate(t, c.changed); });
}

// Copies a stored card into the fields, with zero codes and a zero city shown as empty and code
// 1001 as 01001. Field 22 is left out, as the constructor has set it.
void CardForm::Fill() {
    EditForm& f = *form_;
    const CardRecord& c = CurrentCard;
    f.SetLineEdit(1, c.name);
    for (int k = 0; k < 7; ++k) f.SetLineEdit(2 + k, c.codes[k] ? ZeroPad(c.codes[k], 5) : std::string());
    f.SetLineEdit(9, c.city ? ZeroPad(c.city, 3) : std::string());
    // The order must follow fields 10 to 15, as bound in Bind.
    const std::string* texts[] = {&c.phone, &c.address, &c.telex, &c.fax, &c.director, &c.director2};
    for (int k = 0; k < 6; ++k) f.SetLineEdit(10 + k, *texts[k]);
    for (int k = 0; k < 6; ++k) f.SetLineEdit(16 + k, c.lines[k]);
    f.SetLineEdit(23, DateText(c.entered));
    // Repeated after the constructor because WalkSelection sets a new change date between the two.
    f.SetLineEdit(24, DateText(c.changed));
}

// F7: the template with the field values, page by page; a template line that begins with "^"
// ends its page.
void CardForm::Print() {
    EditForm& f = *form_;
    bool stop = false;
    // The field index only moves forward through the template, so fields must be numbered in the
    // order of their lines.
    int page = 1, line = 1, field = 1;
    for (int32_t n = 1; n <= stream_->LineCount() && !stop; ++n) {
        if (line == 1) {
            stop = PaperPrompt();
            PrintLine("", stop);
            std::string title(" Мед. карточка "_cp);
            title.resize(std::max<std::size_t>(40, title.size()), ' ');
            PrintText("    " + title + " ", stop);
            PrintLine(std::string(std::string_view(" Страница - "_cp)) + std::to_string(page), stop);
            PrintLine("", stop);
            ++page;
            // The count goes from 1 to 6, and a page is ended once it passes 58, so a page without
            // a caret takes 53 template lines.
            line += 5;
        }
        stream_->SetLineNumber(n);
        std::string text;
        if (stream_->TakeError() == 0) stream_->GetLine(text);
        if (stream_->TakeError() != 0) break;
        // Decided before the values are laid in, so a value beginning with a caret cannot end the
        // page. The caret itself is printed unless a field covers it.
        const bool pageEnd = !text.empty() && text[0] == '^';
        for (; field <= f.FieldCount() && f.FieldAt(field).line == n; ++field) {
            const EditForm::Field& fd = f.FieldAt(field);
            std::string value = f.GetFullLineEdit(field);
            // Columns count from 1: a field at column 5 overwrites the text from offset 4 on. A
            // line too short for the value is first padded with blanks.
            std::size_t at = static_cast<std::size_t>(fd.column - 1);
            if (text.size() < at + value.size()) text.resize(at + value.size(), ' ');
            text.replace(at, value.size(), value);
        }
        PrintLine(text, stop);
        if (++line > 58 || pageEnd) {
            PrintChar('\f', stop);
            line = 1;
        }
    }
    PrintChar('\f', stop);
    EndPrintout();
}

bool EnoughDiskSpace() {
    uint64_t freeBytes = 0, total = 0;
    // When the host cannot tell, nothing is known to be short.
    if (pc::dos_free_space(0, &freeBytes, &total) < 0 || freeBytes >= 4096) return true;
    Say(" Нет свободного места на диске "_cp);
    return false;
}

// Goes through the selected cards with the form; `save` writes each card left with F2.
void WalkSelection(bool save) {
    // Each call handles one card with its own CardFile; setting the position to -1 ends the walk.
    ForEachSelected([save](int32_t& position) {
        CardFile file;
        file.ReadCard(position, CurrentCard, save);
        if (file.Busy()) return;  // on to the next card
        if (position < 0) return;
        bool saved = false;
        {
            // The inner block closes the form's window and template before the card file is
            // written or closed.
            CardForm form;
            if (!form.Ready()) {
                file.Close(position);
                position = -1;
                return;
            }
            if (save) CurrentCard.changed = WorkDate;
            form.Fill();
            saved = form.Run();
        }
        // F2 while viewing fails this test, closes the file and leaves the position alone, so the
        // next card follows. After ESC the edits exist only in CurrentCard, never in the file.
        if (saved && save) {
            file.RewriteCard(position, CurrentCard);
            return;
        }
        file.Close(position);
        if (!saved) position = -1;  // ESC ends the walk
    });
}

}  // namespace

// Each refusal empties the text, so a caller wanting the former date back must restore it, as
// CheckDate does.
bool CheckFullDate(std::string& text) {
    auto fail = [&text](std::string_view message) {
        Say(message);
        text.clear();
        return false;
    };
    if (text.size() != 8) return fail("Ошибка формата ввода даты"_cp);
    int64_t n = 0;
    if (!ParseWhole(text, n) || n < 0) return fail("Нечисловое значение"_cp);
    // 20122026 splits into day 20, month 12 and year 2026. The day is not matched against the
    // month, so 31021900 is accepted.
    int day = std::stoi(text.substr(0, 2)), month = std::stoi(text.substr(2, 2)), year = std::stoi(text.substr(4, 4));
    if (day < 1 || day > 31) return fail("Неверно указан день ( формат ДДММГГГГ )"_cp);
    if (month < 1 || month > 12) return fail("Неверно указан месяц ( формат ДДММГГГГ )"_cp);
    if (year < 1900 || year > 2100) return fail("Неверно указан год ( формат ДДММГГГГ )"_cp);
    return true;
}

bool CheckDate(std::string& text, int32_t& date) {
    if (text.empty()) {
        date = 0;
        return true;
    }
    if (!CheckFullDate(text)) {
        text = DateText(date);
        return false;
    }
    int64_t n = 0;
    ParseWhole(text, n);
    // The largest accepted date, 31122100, fits 32 bits. A leading zero is lost, 01012026 being
    // kept as 1012026, and DateText pads it back to eight digits.
    date = static_cast<int32_t>(n);
    return true;
}

// Splits the number into section and entry: 03007 gives section 3 and entry 7, looked up as "7". A
// refusal empties the text and leaves `code` as it was.
bool CheckBusinessCode(std::string& text, uint16_t& code) {
    auto fail = [&text](std::string_view message) {
        Say(message);
        text.clear();
        return false;
    };
    int64_t n = 0;
    if (!ParseWhole(text, n) || n < 0) return fail("Нечисловое значение"_cp);
    // The card keeps a code in 16 bits: a larger one is refused, never cut into another code.
    if (n / 1000 < 1 || n / 1000 > 99 || n > 65535) return fail("Недопустимое значение"_cp);
    if (!CodeInDictionary(std::to_string(n % 1000), SectionDictionary(static_cast<int>(n / 1000))))
        return fail("Код отсутствует в справочнике"_cp);
    code = static_cast<uint16_t>(n);
    return true;
}

void NewCard() {
    if (!EnoughDiskSpace()) return;
    CurrentCard = CardRecord{};
    // The counter is only read here, so leaving with ESC does not use up the number.
    CurrentCard.number = CardCounter;
    CurrentCard.entered = CurrentCard.changed = WorkDate;
    bool saved = false;
    {
        CardForm form;
        if (!form.Ready()) return;
        saved = form.Run();
    }
    // Reached after the form has closed, with the checked values already in CurrentCard.
    if (saved) SaveNewCard(CurrentCard);
}

void CorrectCards() {
    if (SearchCards()) WalkSelection(true);
}

// The checks still change CurrentCard while viewing, but with `save` false the record is not
// written back.
void ViewCards() {
    if (SearchCards()) WalkSelection(false);
}

}  // namespace vaskorn

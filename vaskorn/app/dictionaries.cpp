// The code dictionaries (format in dictionaries.h): code checks, meanings, the picker with its
// editing and printing, and the section dictionaries made from the master list.
#include "vaskorn/app/dictionaries.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/app/fieldhelp.h"
#include "vaskorn/app/printer.h"
#include "vaskorn/app/textnum.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/linelist.h"
#include "vaskorn/textlib/locationtext.h"
#include "vaskorn/textlib/message.h"
#include "vaskorn/textlib/texteditor.h"
#include "vaskorn/textlib/textwindow.h"
#include "vaskorn/textlib/viewtext.h"

namespace vaskorn {
namespace {

constexpr uint8_t kBlack = 0, kBlue = 1, kLightGrey = 7, kWhite = 15;
constexpr int kStreamBuffer = 4096;
constexpr int kF1 = 59, kF4 = 62, kF7 = 65;

// A dictionary without a single entry line: the picker has nothing to offer.
constexpr std::string_view kNoEntries = "В справочнике нет ни одного кода"_cp;

bool g_edited = false;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool SecondIsDigit(std::string_view line) { return line.size() > 1 && IsDigit(line[1]); }

// An entry line as the picker divides blocks: longer than five characters, a blank, a digit.
bool IsEntryLine(std::string_view line) { return line.size() > 5 && line[0] == ' ' && IsDigit(line[1]); }

bool StartsWithSeparator(std::string_view line) {
    static constexpr std::string_view kSeparators = "-_─═"_cp;
    return !line.empty() && kSeparators.find(line[0]) != std::string_view::npos;
}

bool FileOpens(std::string_view name) {
    int h = pc::dos_open(name, pc::kDosRead);
    if (h < 0) return false;
    pc::dos_close(h);
    return true;
}

// A dictionary as a text stream with this module's error messages; nullptr when it cannot be
// opened (a missing file is never created by looking into it).
std::unique_ptr<LocationText> OpenDictionary(std::string_view file) {
    if (!FileOpens(file)) return nullptr;
    std::unique_ptr<LocationText> stream = LocationText::Init(kStreamBuffer, file);
    if (stream) stream->SetErrorHandler(DictionaryStreamError);
    return stream;
}

// Reads the current line of `stream` and moves on; false at the end or after a failure.
bool NextLine(LocationText& stream, std::string& line) {
    if (stream.Exhausted()) return false;
    stream.GetLine(line);
    return stream.TakeError() == 0;
}

bool HasEntryLine(LocationText& stream) {
    stream.SetLineNumber(1);
    if (stream.TakeError() != 0) return false;
    std::string line;
    while (NextLine(stream, line))
        if (IsEntryLine(line)) return true;
    return false;
}

// The entry code of a picked block's first line: after its leading blanks, the run of digits
// and points; none when the line is shorter than five characters.
std::string BlockCode(const std::string& first) {
    if (first.size() < 5) return std::string();
    std::string_view s = TrimLeft(first);
    std::size_t end = 0;
    while (end < s.size() && (IsDigit(s[end]) || s[end] == '.')) ++end;
    return std::string(s.substr(0, end));
}

void PickerHelp() {
    ListFree(HelpList());
    for (std::string_view line :
         {std::string_view(""), "  Как пользоваться технологическим справочником"_cp, std::string_view(""),
          " Для перемещения активной ( выделенной ) строки"_cp, " используйте клавиши ↑, ↓, PageUp, PageDown"_cp,
          std::string_view(""), " Для того, чтобы выбрать необходимый блок"_cp,
          " нажмите клавишу Enter когда активная строка"_cp, " будет находиться на этом блоке"_cp,
          std::string_view(""), " Для отказа от выбора нажмите   ESC"_cp, std::string_view(""),
          " Нажмите Enter или ESC для выхода из подсказки "_cp})
        AddListText(HelpList(), std::string(line));
    ShowHelp();
}

// The title and the three table-header lines of a dictionary, and the line its body starts on.
struct PrintHeader {
    std::string title;
    std::string rules[3];
    int32_t bodyLine = 0;
};

bool FindPrintHeader(LocationText& stream, PrintHeader& h) {
    stream.SetLineNumber(1);
    if (stream.TakeError() != 0) return false;
    std::vector<std::string> head;
    std::string line;
    while (head.size() < 12 && NextLine(stream, line)) head.push_back(line);
    std::size_t title = 0;
    while (title < std::min<std::size_t>(5, head.size()) && head[title].empty()) ++title;
    if (title >= std::min<std::size_t>(5, head.size())) {
        ShowMessage("Ошибка в заголовке справочника"_cp);
        return false;
    }
    std::size_t rule = title;
    if (StartsWithSeparator(head[title])) {
        h.title = std::string("  Справочник "_cp);
    } else {
        h.title = head[title];
        for (rule = title + 1; rule < std::min<std::size_t>(10, head.size()); ++rule)
            if (StartsWithSeparator(head[rule])) break;
        if (rule >= std::min<std::size_t>(10, head.size())) {
            ShowMessage("Ошибка в заголовке таблицы справочника"_cp);
            return false;
        }
    }
    for (std::size_t k = 0; k < 3; ++k) h.rules[k] = rule + k < head.size() ? head[rule + k] : std::string();
    h.bodyLine = static_cast<int32_t>(rule + 4);
    return true;
}

// The picker: the block viewer over one dictionary with its help, editing and printing keys.
class Picker : public ViewBlockText {
public:
    Picker(TextWindow& window, LocationText& stream) : ViewBlockText(window, stream) {
        SetFrame(true, true);
        stream.SetErrorHandler(DictionaryStreamError);
        readKey = [this] { return leave_ ? static_cast<char>(27) : def::ReadKey(); };
        SetKey(kF1, PickerHelp);
        SetKey(kF4, [this] { Edit(); });
        SetKey(kF7, [this] { Print(); });
    }

private:
    void Edit();
    void Print();
    bool leave_ = false;  // the dictionary lost its last entry: the picker closes
};

void Picker::Edit() {
    TextWindow w(2, 7, 78, 25, kLightGrey, kBlue);
    w.Frame(1, 1, 77, 19, 1, 0xC4);
    w.SetTextColour(kWhite);
    w.WriteText(25, 1, " Редактирование справочника "_cp);
    w.SetTextColour(kBlue);
    w.WriteText(3, 19, " ESC - завершение "_cp);
    w.SetTextColour(kBlack);
    stream->SetLineNumber(1);
    stream->TakeError();
    {
        TextEditor editor(w, *stream);
        editor.SetFrame(true, false);
        editor.SetLineLimit(72);
        editor.SetKey(kF1, TextEditorHelp);
        editor.Run();
    }
    stream->SetErrorHandler(DictionaryStreamError);
    w.Close();
    g_edited = true;
    // The blocks are divided again over the edited text; a text left without any entry has
    // nothing to pick from.
    if (!HasEntryLine(*stream)) {
        ShowMessage(kNoEntries);
        leave_ = true;
        return;
    }
    MarkBlock();
    Reset();
}

void Picker::Print() {
    PrintHeader h;
    if (!FindPrintHeader(*stream, h)) return;
    bool stop = false;
    int page = 1, line = 1;
    if (h.bodyLine <= stream->LineCount()) stream->SetLineNumber(h.bodyLine);
    bool more = h.bodyLine <= stream->LineCount() && stream->TakeError() == 0;
    std::string text;
    // The first page is printed whatever follows; a later one only when lines are left for it.
    for (bool first = true; !stop && (first || (more && !stream->Exhausted())); first = false) {
        if (line == 1) {
            stop = PaperPrompt();
            PrintLine("", stop);
            std::string title = h.title;
            if (title.size() < 40) title.resize(40, ' ');
            PrintText("    " + title + " ", stop);
            PrintLine(std::string(std::string_view(" Страница - "_cp)) + std::to_string(page), stop);
            ++page;
            PrintLine("", stop);
            for (const std::string& r : h.rules) PrintLine(r, stop);
            PrintLine("", stop);
            line += 7;
        }
        if (!more || !NextLine(*stream, text)) break;
        PrintLine(text, stop);
        if (++line > 58) {
            PrintChar('\f', stop);
            line = 1;
        }
    }
    PrintChar('\f', stop);
    EndPrintout();
}

// The first "  " + line of an entry's meaning: the text after the first ":".
std::string MeaningLine(std::string_view line, bool first) {
    std::string_view s = TrimRight(line, " :");
    if (first) {
        std::size_t colon = s.find(':');
        s = colon == std::string_view::npos ? std::string_view() : s.substr(colon + 1);
    }
    return "  " + std::string(s);
}

bool SameNumber(std::string_view a, std::string_view b) {
    double x = 0, y = 0;
    return ParseCode(a, x) && ParseCode(b, y) && x == y;
}

// ---- section dictionaries -----------------------------------------------------------------

// The section number from the line's second character on; 0 when it is none.
int SectionNumber(const std::string& line) {
    int n = 0;
    for (std::size_t i = 1; i < line.size() && IsDigit(line[i]) && n < 1000; ++i) n = n * 10 + (line[i] - '0');
    return n;
}

// A new dictionary of one section; a failure is shown and leaves no empty file behind.
void CreateDictionary(const std::string& name, const std::string& title, const std::vector<std::string>& header) {
    int h = pc::dos_create(name);
    if (h < 0 || pc::dos_write(h, "\r\n", 2) != 2) {
        if (h >= 0) {
            pc::dos_close(h);
            pc::dos_delete(name);
        }
        ShowMessage("Ошибка при создании нового справочника"_cp);
        return;
    }
    pc::dos_close(h);
    LinePtr lines;
    AddListText(lines, "");
    AddListText(lines, title);
    for (const std::string& l : header) AddListText(lines, l);
    AddListText(lines, std::string(" 001 : "));
    AddListText(lines, "");
    std::unique_ptr<LocationText> stream = LocationText::Init(kStreamBuffer, name);
    bool failed = !stream;
    if (stream) {
        stream->SetErrorHandler(DictionaryStreamError);
        stream->AddLines(ListCount(lines.get()), lines.get());
        failed = stream->TakeError() != 0;
        stream->Done();
        failed = stream->TakeError() != 0 || failed;
    }
    if (!failed) return;
    // A dictionary cut short would be taken as made at the next start: it goes, to be made again.
    pc::dos_delete(name);
    ShowMessage("Ошибка создания нового справочника"_cp);
}

void BringSectionInLine(const std::string& line, const std::vector<std::string>& header) {
    int nn = SectionNumber(line);
    std::size_t colon = line.find(':');
    // A section line without ":" has no title: a format error like a bad number.
    if (nn < 1 || nn > 99 || colon == std::string::npos) {
        ShowMessage("Ошибка в формате справочника "_cp);
        return;
    }
    std::string title = "   " + line.substr(colon + 1);
    std::string name = SectionDictionary(nn);
    int h = pc::dos_open(name, pc::kDosRead);
    if (h >= 0) {
        if (pc::dos_close(h) < 0) ShowMessage("Ошибка дисковой операции"_cp);
        return;
    }
    CreateDictionary(name, title, header);
}

}  // namespace

std::string SectionDictionary(int section) { return "Dat\\Voc" + ZeroPad(section, 2) + ".DOC"; }

bool DictionaryEdited() { return g_edited; }
void ClearDictionaryEdited() { g_edited = false; }

bool CodeInDictionary(std::string_view code, std::string_view file) {
    if (file.empty()) return true;
    double wanted = 0;
    bool wantedOk = ParseCode(code, wanted);
    bool wantedPoint = code.find('.') != std::string_view::npos;
    def::TextOpen(file);
    if (def::TextError() != 0) return false;
    bool found = false;
    std::string line;
    while (!found && !def::TextEof()) {
        def::TextReadLine(line);
        if (def::TextError() != 0) break;
        if (line.size() < 2 || line[0] != ' ' || !IsDigit(line[1])) continue;
        std::string entry;
        for (char c : std::string_view(line).substr(0, line.find(':')))
            if (IsDigit(c) || c == '.') entry += c;
        double value = 0;
        found = wantedOk && ParseCode(entry, value) && value == wanted &&
                wantedPoint == (entry.find('.') != std::string::npos);
    }
    def::TextClose();
    def::TextError();
    return found;
}

LinePtr EntryLines(std::string_view code, std::string_view file) {
    if (file.empty()) {
        ShowMessage("Нет файла подсказки для этой графы"_cp);
        return nullptr;
    }
    std::unique_ptr<LocationText> stream = OpenDictionary(file);
    if (!stream) {
        ShowMessage("Ошибка открытия файла подсказки"_cp);
        return nullptr;
    }
    double value = 0;
    if (!ParseCode(code, value)) {
        stream->Done();
        stream->TakeError();
        return nullptr;
    }
    stream->SetLineNumber(1);
    stream->TakeError();
    std::string line;
    bool found = false;
    while (!found && NextLine(*stream, line)) {
        std::size_t at = line.find(code, 1), colon = line.find(':');
        if (at == std::string::npos || colon == std::string::npos || at >= colon) continue;
        std::size_t end = line.find_first_of(" :", 1);
        found = SameNumber(std::string_view(line).substr(1, end - 1), code);
    }
    LinePtr lines;
    if (found) {
        AddListText(lines, MeaningLine(line, true));
        while (NextLine(*stream, line) && !SecondIsDigit(line)) {
            AddListText(lines, MeaningLine(line, false));
            if (TrimRight(line, " :").empty()) break;
        }
    }
    stream->Done();
    stream->TakeError();
    if (!found) ShowMessage("Нет подсказки по данному номеру в справочнике"_cp);
    return lines;
}

void ShowCodeMeaning(std::string_view code, std::string_view file) {
    LinePtr lines = EntryLines(code, file);
    if (!lines) return;
    ListFree(HelpList());
    AddListText(HelpList(), "");
    AddListText(HelpList(), std::string(std::string_view("         Коду "_cp)) + std::string(code) +
                                std::string(std::string_view(" - соответствует"_cp)));
    AddListLine(HelpList(), lines);
    AddCommonFieldHelp();
    ShowHelp();
}

std::string PickCode(std::string_view file, int x, int y, uint8_t background, uint8_t text) {
    if (file.empty()) {
        ShowMessage("Нет файла подсказки для этой графы"_cp);
        return " ";
    }
    std::unique_ptr<LocationText> stream = OpenDictionary(file);
    if (!stream) {
        ShowMessage("Ошибка открытия файла подсказки"_cp);
        return " ";
    }
    // A dictionary emptied of its entries (users edit these files) offers nothing to pick.
    if (!HasEntryLine(*stream)) {
        stream->Done();
        stream->TakeError();
        ShowMessage(kNoEntries);
        return " ";
    }
    TextWindow w(x, y, x + 68, y + 12, background, text);
    w.Shadow(kBlack, kBlack);
    w.Frame(1, 1, 68, 12, 1, 0xC4);
    w.attribute = static_cast<uint8_t>(kBlue + 16 * kLightGrey);
    w.WriteText(4, 12, " ESC - выход, Enter - выбор, F7 - Печать, F4 - Редактирование "_cp);
    w.SetTextColour(text);
    std::string code;
    {
        Picker picker(w, *stream);
        picker.MarkBlock();
        int32_t first = picker.Run();
        if (first > 0) code = BlockCode(picker.GetLineText(first));
    }
    stream->Done();
    stream->TakeError();
    w.Close();
    return code;
}

void BusinessCodeHelp(std::string& field) {
    std::string_view text = TrimRight(field);
    if (!text.empty()) {
        int64_t number = 0;
        if (!ParseWhole(text, number) || number < 0) return;
        int64_t section = number / 1000;
        if (section == 0) {
            ShowMessage("Нет такого номера по справочникам"_cp);
            return;
        }
        ShowCodeMeaning(std::to_string(number % 1000), "Dat\\Voc" + ZeroPad(section, 2) + ".DOC");
        return;
    }
    ClearDictionaryEdited();
    std::string chosen = PickCode("Dat\\All.doc", 4, 8, kLightGrey, kBlack);
    if (DictionaryEdited()) CreateSectionDictionaries();
    int64_t section = 0;
    if (!ParseWhole(chosen, section) || section < 1 || section > 98) return;
    std::string entry = PickCode(SectionDictionary(static_cast<int>(section)), 4, 8, kBlack, kWhite);
    // ESC in the section's picker leaves the field empty, as in the master list's.
    if (TrimLeft(entry).empty()) return;
    field = ZeroPad(section, 2) + entry;
}

void CityCodeHelp(std::string& field) {
    std::string_view text = TrimRight(field);
    if (!text.empty()) {
        ShowCodeMeaning(text, "DAT\\City.DOC");
        return;
    }
    std::string chosen = PickCode("DAT\\City.DOC", 4, 8, kBlack, kWhite);
    field = TrimLeft(chosen).empty() ? std::string() : chosen;
}

void DictionaryStreamError(int code) {
    switch (code) {
        case 1: ShowMessage(" Ошибка чтения файла текстового потока "_cp); return;
        case 2: ShowMessage(" Ошибка записи файла текстового потока "_cp); return;
        case 4: ShowMessage(" Ошибка номера прямого доступа в поток "_cp); return;
        case 5: ShowMessage(" Дисковая ошибка при отсечении части потока "_cp); return;
        case 6: ShowMessage(" Ошибка размещения в хипе элементов потока "_cp); return;
        default: ShowMessage(std::string(std::string_view("Ошибка текстового потока # "_cp)) + std::to_string(code));
    }
}

void CreateSectionDictionaries() {
    def::TextOpen("Dat\\All.doc");
    if (def::TextError() != 0) {
        ShowMessage("Ошибка чтения справочника Dat\\All.doc "_cp);
        return;
    }
    std::vector<std::string> header;
    bool inSections = false;
    std::string line;
    while (!def::TextEof()) {
        def::TextReadLine(line);
        if (def::TextError() != 0) {
            ShowMessage("Ошибка чтения справочника Dat\\All.doc "_cp);
            break;
        }
        if (!SecondIsDigit(line)) {
            if (!inSections) header.push_back(line);
            continue;
        }
        if (!inSections) {
            // The master list's own title lines are not part of a section's header.
            header.erase(header.begin(), header.begin() + std::min<std::size_t>(2, header.size()));
            inSections = true;
        }
        BringSectionInLine(line, header);
    }
    def::TextClose();
    if (def::TextError() != 0) ShowMessage("Ошибка дисковой операции"_cp);
}

}  // namespace vaskorn

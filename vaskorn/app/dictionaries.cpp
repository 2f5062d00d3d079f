// Bringing the section dictionaries in line with the master list (format in dictionaries.h).
#include "vaskorn/app/dictionaries.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/linelist.h"
#include "vaskorn/textlib/locationtext.h"
#include "vaskorn/textlib/message.h"

namespace vaskorn {
namespace {

bool IsSectionLine(const std::string& line) { return line.size() > 1 && line[1] >= '0' && line[1] <= '9'; }

// The section number from the line's second character on; 0 when it is none.
int SectionNumber(const std::string& line) {
    int n = 0;
    for (std::size_t i = 1; i < line.size() && line[i] >= '0' && line[i] <= '9' && n < 1000; ++i)
        n = n * 10 + (line[i] - '0');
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
    std::unique_ptr<LocationText> stream = LocationText::Init(4096, name);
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
    if (nn < 1 || nn > 99) {
        ShowMessage("Ошибка в формате справочника "_cp);
        return;
    }
    // A section line without ":" has an empty title.
    std::size_t colon = line.find(':');
    std::string title = "   " + (colon == std::string::npos ? std::string() : line.substr(colon + 1));
    char name[32];
    std::snprintf(name, sizeof name, "Dat\\Voc%02d.DOC", nn);
    int h = pc::dos_open(name, pc::kDosRead);
    if (h >= 0) {
        if (pc::dos_close(h) < 0) ShowMessage("Ошибка дисковой операции"_cp);
        return;
    }
    CreateDictionary(name, title, header);
}

}  // namespace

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
        if (!IsSectionLine(line)) {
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

// EditForm: template parsing, field values and the edit loop.
#include "vaskorn/textlib/editform.h"

#include <algorithm>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "vaskorn/textlib/editline.h"
#include "vaskorn/textlib/message.h"

using namespace pc::key;  // the names of the keys the switches below take

namespace vaskorn {

// Runs an entry form on top of a scrolling text view. The constructor scans the template once into
// the fields vector, and later calls find their place in it through current, a 1-based field
// number. Control_Inf has EditCurrent edit one field at a time: a trimmed copy goes to EditLine
// and comes back padded, then the exit key decides which field follows. ScrollTo shifts top so
// that the field's line is in view before the next repaint, and PaintOver lays the stored values
// over the template.
EditForm::EditForm(TextWindow& w, LocationText& s) : ViewText(w, s), fieldColour(w.textColour) { Parse(); }

void EditForm::Fatal(std::string_view text) { ObjectFatal("EditForm", text); }

void EditForm::Parse() {
    long hashes = 0, fieldChars = 0;
    for (int32_t n = 1; n <= lineCount; ++n) {
        std::string l = GetLineText(n);
        int ordinal = 0;
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (l[i] == '_') ++fieldChars;
            if (l[i] != '#') continue;
            ++hashes;
            ++fieldChars;
            // A run stops at 79 cells; a further "_" stays plain template text but still counts
            // towards fieldChars.
            int width = 1;
            while (i + 1 < l.size() && l[i + 1] == '_' && width < 79) ++width, ++i, ++fieldChars;
            // The inner loop has left i on the last cell of the run, so the start is counted back:
            // for "ab #__" i is 5 and width 3, which gives column 4.
            fields.push_back({static_cast<int>(i) + 2 - width, n, width, ++ordinal, std::string(width, ' '),
                              nullptr, nullptr, nullptr});
        }
    }
    if (hashes == 0) Fatal("В предлагаемом шаблоне нет полей для редактирования"_cp);
    if (hashes >= 255) Fatal("Слишком много полей в шаблоне редактирования "_cp);
    if (fieldChars > 32768) Fatal("Слишком много места для полей редактирования "_cp);
    Reset();
}

EditForm::Field& EditForm::At(int n) {
    if (n < 1 || n > FieldCount()) Fatal("Недопустимый номер поля в  SetLineEdit"_cp);
    return fields[n - 1];
}

// Keeps value exactly width characters long, cutting or padding with blanks, because PaintOver
// indexes it up to width.
void EditForm::SetLineEdit(int n, std::string_view text) {
    Field& f = At(n);
    f.value = std::string(text.substr(0, f.width));
    f.value.resize(f.width, ' ');
}

// Drops trailing blanks only, so a blank field gives an empty string and leading blanks survive.
std::string EditForm::GetLineEdit(int n) const {
    if (n < 1 || n > static_cast<int>(fields.size())) ObjectFatal("EditForm", "Недопустимый номер поля в  GetLineEdit"_cp);
    std::string v = fields[n - 1].value;
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

std::string EditForm::GetFullLineEdit(int n) const {
    if (n < 1 || n > 255 || n > static_cast<int>(fields.size()))
        ObjectFatal("EditForm", "Недопустимый номер редактируемой строки в GetFullLineEdit "_cp);
    return fields[n - 1].value;
}

void EditForm::PaintOver() {
    uint8_t attr = static_cast<uint8_t>(fieldColour + 16 * window->background);
    for (const Field& f : fields) {
        if (f.line < top || f.line >= top + rows) continue;
        int x = OriginX() + f.column - left, y = OriginY() + static_cast<int>(f.line - top);
        // Clipping is done cell by cell, so a field partly scrolled out sideways still shows its
        // visible part.
        for (int i = 0; i < f.width; ++i)
            if (x + i >= OriginX() && x + i < OriginX() + columns)
                window->PutCell(x + i, y, static_cast<uint8_t>(f.value[i]), attr);
    }
}

void EditForm::ScrollTo(int32_t line) {
    if (line < top) top = line;
    if (line > top + rows - 1) top = line - rows + 1;
}

void EditForm::EditRight() {
    if (current < 1) Fatal("Номер редактируемого поля = 0 в EditRight"_cp);
    if (current < FieldCount()) ++current;
    ScrollTo(fields[current - 1].line);
}

void EditForm::EditLeft() {
    if (current > FieldCount()) Fatal("Номер редактируемого поля больше допустимого в EditLeft"_cp);
    if (current > 1) --current;
    ScrollTo(fields[current - 1].line);
}

void EditForm::Line_Down() {
    if (current < 1) Fatal("Номер редактируемого поля = 0 в Line_Down"_cp);
    const Field& f = fields[current - 1];
    int i = current;  // index of the first field after the current one
    while (i < FieldCount() && fields[i].line == f.line) ++i;
    if (i >= FieldCount()) return;
    int32_t next = fields[i].line;
    // Looks for the same ordinal on the next line that has fields, and settles for its last field:
    // ordinal 3 lands on the second of two.
    int pick = i;
    while (pick + 1 < FieldCount() && fields[pick + 1].line == next && fields[pick].ordinal < f.ordinal) ++pick;
    current = pick + 1;
    ScrollTo(next);
}

void EditForm::Line_Up() {
    if (current > FieldCount()) Fatal("Номер редактируемого поля больше допустимого в Line_Up"_cp);
    const Field& f = fields[current - 1];
    int i = current - 2;
    while (i >= 0 && fields[i].line == f.line) --i;
    if (i < 0) return;
    int32_t prev = fields[i].line;
    // The backward walk ends on the last field of the upper line, so its first field must be found
    // before ordinals are compared.
    int first = i;
    while (first > 0 && fields[first - 1].line == prev) --first;
    int pick = first;
    while (pick < i && fields[pick].ordinal < f.ordinal) ++pick;
    current = pick + 1;
    ScrollTo(prev);
}

void EditForm::EditCurrent(int& exitKey) {
    Field& f = fields[current - 1];
    // Runs before the value is read, so a preparation that calls SetLineEdit on this field takes
    // effect at once.
    if (f.prepare) f.prepare();
    std::string text = GetLineEdit(current);
    for (;;) {
        ScrollTo(f.line);
        Show();
        int x = OriginX() + f.column - left, y = OriginY() + static_cast<int>(f.line - top);
        uint8_t savedText = window->textColour;
        window->SetTextColour(fieldColour);
        EditLine(x, y, exitKey, f.width, text, *window);
        window->SetTextColour(savedText);
        if (exitKey == F(1) >> 8) {
            if (f.help) f.help(text);
            continue;
        }
        // Esc skips the check, yet the text typed so far is stored below; other exit keys must
        // pass it.
        if (exitKey != 27 && f.check && !f.check(text)) continue;
        break;
    }
    SetLineEdit(current, text);
}

bool EditForm::Control_Inf() {
    current = 1;
    for (;;) {
        int exitKey = 0;
        EditCurrent(exitKey);
        Show();
        switch (exitKey) {
            case ascii::Esc: return false;
            case F(2) >> 8: return true;
            case ascii::Enter: case CtrlRight >> 8: EditRight(); break;
            case CtrlLeft >> 8: EditLeft(); break;
            // Setting top here shows the template's start; EditCurrent scrolls on if the first
            // field lies lower.
            case Home >> 8: current = 1; top = 1; break;
            case End >> 8: current = FieldCount(); top = std::max(1, lineCount - rows + 1); break;
            case Up >> 8: Line_Up(); break;
            case Down >> 8: Line_Down(); break;
            // Counts lines that have fields, not screen lines, and stops changing anything at the
            // first one.
            case PgUp >> 8: for (int i = 0; i < rows / 2; ++i) Line_Up(); break;
            case PgDn >> 8: for (int i = 0; i < rows / 2; ++i) Line_Down(); break;
            default: {
                int key = exitKey;
                // Keys without a meaning here go to the bound procedures; afterwards the loop
                // edits the current field again.
                if (key != (CtrlEnter & 0xFF)) Dispatch(key);
                break;
            }
        }
    }
}

}  // namespace vaskorn

// The search below the cursor (F7): a text of the current column's type is sought by the
// column's index when the search is by the field's beginning and the column has one, else
// record by record forwards from the record under the cursor.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/commands/commands_internal.h"
#include "tavo/engine/date.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/ndx.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

using namespace commands;

namespace {

constexpr int kSearchChars = 40;
constexpr int kAnywhere = 1, kFromStart = 2;

// The search memory: the last text and the column it belongs to.
struct SearchMemory {
    std::string text = std::string(kSearchChars, ' ');
    int column = -1;
} memory;

void show_not_found(int row, std::string_view text) {
    const Window* w = win_record(win_current());
    int col = w ? (w->width - static_cast<int>(text.size())) / 2 : 0;
    win_write_attr(row, col, text.data(), static_cast<int>(text.size()), palette(11));
    pc::clock_delay_ms(1000);
}

// The answer entered in the box: "Y"/"N" for logicals, the trimmed text otherwise; false on Esc.
bool ask_text(const FieldDesc& f, std::string* answer) {
    std::string_view sample = f.type == 'D' ? "01.01.92"_cp : f.type == 'L' ? "Y"_cp
                              : (f.type == 'N' || f.type == 'F') ? "33"_cp : "Самара"_cp;
    std::string hint = std::string("Введите искомый текст, например: "_cp) + std::string(sample);
    win_write_attr(3, 1, hint.c_str(), static_cast<int>(hint.size()), palette(2));
    std::string_view find = "Найти :"_cp;
    win_write_attr(1, 1, find.data(), static_cast<int>(find.size()), palette(2));
    std::string buffer = memory.text;
    buffer.resize(std::max<int>(kSearchChars, f.length) + 2, ' ');
    int16_t logical = buffer[0] == 'Y' ? 1 : 0;
    entry_release(1);
    entry_delimiters(' ', ' ');
    switch (f.type) {
        case 'D':
            if (!std::all_of(buffer.begin(), buffer.begin() + 8, [](char ch) { return ch >= '0' && ch <= '9'; }))
                buffer.replace(0, 8, 8, ' ');
            entry_date(1, 10, buffer.data());
            entry_picture("DD.MM.YY");
            break;
        case 'L':
            entry_logical(1, 10, &logical);
            entry_picture("Y");
            break;
        case 'N':
        case 'F':
            buffer.assign(f.length + 1, ' ');
            buffer[f.length] = '\0';
            if (f.decimals > 0 && f.length > f.decimals) buffer[f.length - f.decimals - 1] = '.';
            entry_numeric(1, 10, buffer.data());
            entry_width(f.length, f.length);
            break;
        default: {
            int length = f.length < kSearchChars ? f.length : kSearchChars;
            buffer[length] = '\0';
            entry_char(1, 10, buffer.data());
            entry_width(length, std::min(length, 34));
            break;
        }
    }
    entry_attribute(palette(7));
    if (entry_read() == ascii::Esc) return false;
    if (f.type == 'L') {
        *answer = logical ? "Y" : "N";
    } else if (f.type == 'D') {
        *answer = buffer.substr(0, 8);
    } else {
        *answer = trimmed(std::string_view(buffer.c_str()), true);
    }
    memory.text = *answer;
    memory.text.resize(kSearchChars, ' ');
    return true;
}

// The stored characters of the field against the text. Numbers are compared without the
// blanks that right-align them, since the text entered is the number's own digits.
bool matches(const FieldDesc& f, const std::string& text, int how) {
    std::string_view field(dbf_record() + f.offset, f.length);
    if (f.type == 'L') return (std::string_view("YyTt").find(field[0]) != std::string_view::npos) == (text == "Y");
    if (f.type == 'N' || f.type == 'F')
        while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    if (how == kAnywhere) return field.find(text) != std::string_view::npos;
    return field.substr(0, text.size()) == text;
}

// The record found by the index, 0 when none (after the message).
int32_t seek_by_index(int ndx, const std::string& text) {
    ndx_select(ndx);
    int rc;
    if (ndx_key_type(ndx) == 'N') {
        double v = text_to_double(text.c_str(), static_cast<int>(text.size()));
        rc = nav_seek(&v);
    } else {
        rc = nav_seek(text.c_str());
    }
    if (rc < 0 || rc > 2) {
        show_not_found(2, "Не найдено"_cp);
        return 0;
    }
    return dbf_recno();
}

// The first record from `from` on whose field matches, 0 when none (after the message).
int32_t seek_by_scan(const FieldDesc& f, int32_t from, const std::string& text, int how) {
    int rc = nav_go(from);
    while (rc == 0 && filter_test() == 1) rc = nav_skip(1);
    for (; rc == 0; rc = nav_skip(1))
        if (matches(f, text, how)) return dbf_recno();
    show_not_found(3, " Не найдено "_cp);
    return 0;
}

}  // namespace

void search_command(int slot) {
    Table* t = project_table(slot);
    if (!t || !t->has_cache || t->columns.empty() || !dbf_database(t->database)) return;
    shell_discard_keys();
    int c = t->current_column;
    if (memory.column != c) memory = SearchMemory{std::string(kSearchChars, ' '), c};
    const FieldDesc f = column_field(*t, c);
    browse_flush(slot);
    int32_t under = browse_current_record(slot);
    if (box_open(8, 17, 5, 47, " ПОИСК НИЖЕ КУРСОРА "_cp.data()) != 0) return;
    std::string text;
    int32_t found = 0;
    bool by_index = false;
    if (ask_text(f, &text)) {
        int how = kFromStart;
        if (f.type == 'C') {
            int choice = popup_menu(9, 36, {std::string(" Поиск любого вхождения "_cp), std::string("  Поиск по началу поля  "_cp)});
            how = choice < 0 ? 0 : choice + 1;
        }
        DatabaseScope scope(t->database);
        int ndx = t->columns[c].index;
        by_index = how == kFromStart && ndx >= 0;
        if (by_index)
            found = seek_by_index(ndx, text);
        else if (how != 0 && under > 0)
            found = seek_by_scan(f, under, text, how);
    }
    box_close();
    // The index sought becomes the order of the view.
    if (found > 0 || by_index) browse_goto(slot, found > 0 ? found : under);
    redraw(slot);
}

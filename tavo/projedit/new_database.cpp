// The new database: the number of fields, then each field's name, type, width and decimals
// entered in a scrolling table, a second pass for corrections when wanted, the directory and
// the name of the file, and the file created with one blank record.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keys.h"
#include "tavo/engine/dbf.h"
#include "tavo/projedit/projedit.h"
#include "tavo/projedit/projedit_internal.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/chooser.h"
#include "tavo/shell/shell.h"

namespace {

using namespace pc::key;
constexpr int kMaxFields = 190;
// A field name fills at most 10 of the 11 bytes of its header entry, the last being its end.
constexpr int kNameChars = 10;
constexpr int kTableCol = 3;
constexpr int kFirstRow = 4, kLastRow = 21;  // the field rows and the closing line below them
constexpr int kNameCol = 5, kTypeCol = 20, kWidthCol = 25, kDecimalsCol = 35;

// One entry of the field list: name, type letter, length, decimals.
struct NewField {
    char name[kNameChars + 1] = {};
    char type = 'C';
    int length = 1;
    int decimals = 0;
    bool entered = false;  // entered once: the correction pass shows its values
};

struct Form {
    std::vector<NewField> fields;
    int first = 0;  // the field shown on the first field row
};

void put(int row, int col, std::string_view text) {
    win_write(row, col, text.data(), static_cast<int>(text.size()));
}

void show_remaining(int n) {
    win_clear(0);
    put(0, 1, "Незаполнено полей: "_cp);
    win_write_int(0, 20, static_cast<int16_t>(n), 3);
}

void show_field(const Form& form, int i, int row) {
    put(row, kTableCol, "│             │     │        │        │"_cp);
    const NewField& f = form.fields[i];
    put(row, kNameCol, std::string_view(f.name, strnlen(f.name, kNameChars)));
    put(row, kTypeCol, std::string_view(&f.type, 1));
    win_write_int(row, kWidthCol, static_cast<int16_t>(f.length), 4);
    win_write_int(row, kDecimalsCol, static_cast<int16_t>(f.decimals), 2);
}

// Shows fields `first` ... `last` with the closing line under them; the list moves up by one
// when field `last` would fall below the box.
int show_list(Form& form, int last) {
    int capacity = kLastRow - kFirstRow;  // field rows above the closing line
    if (last - form.first >= capacity) form.first = last - capacity + 1;
    if (last < form.first) form.first = last;
    int row = kFirstRow;
    for (int i = form.first; i <= last; ++i) show_field(form, i, row++);
    put(row, kTableCol, "└─────────────┴─────┴────────┴────────┘"_cp);
    if (row + 1 <= kLastRow) win_clear(row + 1);
    return kFirstRow + (last - form.first);
}

void show_header() {
    put(1, kTableCol, "┌─────────────┬─────┬────────┬────────┐"_cp);
    put(2, kTableCol, "│ ИМЯ ПОЛЯ    │ ТИП │ ШИРИНА │ ДЕСЯТ. │"_cp);
    put(3, kTableCol, "╞═════════════╪═════╪════════╪════════╡"_cp);
}

// The pick list of the field types, opening on `current` (its items are longer than the
// one-letter field, so the list would not find it by the field's text).
int type_list(char current) {
    static const std::string_view kTypes[] = {"C - символьное "_cp, "N - числовое   "_cp, "D - поле даты  "_cp,
                                              "L - логическое "_cp, "M - MEMO поле  "_cp};
    int form = win_current();
    int m = win_define(0, 0, 0, 0);
    if (m < 0) return -1;
    win_border(kFrameSingle.data(), palette(7));
    menu_colours(palette(7), palette(3));
    for (std::string_view t : kTypes) {
        int item = menu_item(t.data());
        menu_item_key(static_cast<unsigned char>(t[0]), 1, 0);
        if (t[0] == current) menu_start_item(item);
    }
    win_select(form);
    return m;
}

// One number entered under a picture at (row, col); false on Esc. The entry starts blank, so
// that a number typed never mixes with the digits of the one before; left blank it gives the
// value the field had when it was entered before (`keep`, the corrections pass), else 0.
bool ask_number(int row, int col, const char* picture, int places, const char* help, bool keep, int* value) {
    char buffer[8];
    std::memset(buffer, ' ', sizeof buffer);
    buffer[places] = 0;
    entry_release(1);
    entry_char(row, col, buffer);
    entry_picture(picture);
    entry_width(places, places);
    if (help) entry_help(help);
    if (entry_read() == ascii::Esc) return false;
    bool blank = std::all_of(buffer, buffer + places, [](char c) { return c == ' '; });
    if (!blank || !keep) *value = std::atoi(buffer);
    return true;
}

// The name, type, width and decimals of field i on `row`; false on Esc.
bool ask_field(Form& form, int i, int row) {
    NewField& f = form.fields[i];
    char name[kNameChars + 1];
    std::memset(name, ' ', kNameChars);
    std::memcpy(name, f.name, strnlen(f.name, kNameChars));
    name[kNameChars] = 0;
    entry_release(1);
    entry_char(row, kNameCol, name);
    entry_picture("NNNNNNNNNN");
    entry_width(kNameChars, kNameChars);
    if (entry_read() == ascii::Esc) return false;
    std::string text(name, kNameChars);
    text.erase(text.find_last_not_of(' ') + 1);
    text.erase(0, text.find_first_not_of(' '));
    text = upper_name(text);
    std::memset(f.name, 0, sizeof f.name);
    std::memcpy(f.name, text.data(), text.size());
    show_field(form, i, row);

    char type[2] = {f.type, 0};
    entry_release(1);
    entry_char(row, kTypeCol, type);
    entry_picture("A");
    entry_width(1, 1);
    // The list is made for this entry and closed after it, so it never stays on the screen.
    int pick = type_list(f.type);
    if (pick >= 0) {
        entry_key_hook(pick_hook, pick);
        entry_pick_lists(win_current());
    }
    int key = entry_read();
    if (pick >= 0) win_close(pick);
    if (key == ascii::Esc) return false;
    char t = upper_name(std::string(1, type[0]))[0];
    f.type = std::string_view("CNDLM").find(t) == std::string_view::npos ? 'C' : t;
    switch (f.type) {
        case 'D': f.length = 8; f.decimals = 0; break;
        case 'L': f.length = 1; f.decimals = 0; break;
        case 'M': f.length = 10; f.decimals = 0; break;
        case 'C':
            if (!ask_number(row, kWidthCol, "999", 3, nullptr, f.entered, &f.length)) return false;
            f.length = std::clamp(f.length, 1, 254);
            f.decimals = 0;
            break;
        case 'N': {
            static const std::string_view kWidthHelp = "Количество десятичных знаков 1-17"_cp;
            if (!ask_number(row, kWidthCol, "99", 2, kWidthHelp.data(), f.entered, &f.length)) return false;
            f.length = std::clamp(f.length, 1, 17);
            if (f.length >= 3) {
                static std::string help;
                help = std::string("Длина мантиссы 0-"_cp) + std::to_string(f.length - 2);
                show_field(form, i, row);
                if (!ask_number(row, kDecimalsCol, "99", 2, help.c_str(), f.entered, &f.decimals)) return false;
                f.decimals = std::clamp(f.decimals, 0, f.length - 2);
            } else {
                f.decimals = 0;
            }
            break;
        }
    }
    f.entered = true;
    show_field(form, i, row);
    return true;
}

// Runs the entry over every field from the first; false on Esc.
bool enter_fields(Form& form) {
    int n = static_cast<int>(form.fields.size());
    form.first = 0;
    for (int i = 0; i < n; ++i) {
        show_remaining(n - i);
        show_header();
        int row = show_list(form, i);
        if (!ask_field(form, i, row)) return false;
    }
    show_remaining(0);
    show_header();
    show_list(form, n - 1);
    return true;
}

// Names that the file cannot hold: empty or repeated.
std::string names_fault(const Form& form) {
    std::set<std::string> seen;
    for (std::size_t i = 0; i < form.fields.size(); ++i) {
        std::string name(form.fields[i].name, strnlen(form.fields[i].name, kNameChars));
        if (name.empty()) return std::string("Нет имени у поля "_cp) + std::to_string(i + 1);
        if (!seen.insert(name).second) return std::string("Два поля с именем "_cp) + name;
    }
    return {};
}

// 0 yes, 1 no, -1 Esc.
int ask_corrections() {
    if (box_open(3, 12, 8, 36, nullptr) != 0) return 1;
    win_write_centred(2, "Хотите сделать исправления ?"_cp);
    int answer = ask_yes_no(5, 8, 13);
    box_close();
    return answer;
}

// The file's full path: empty on Esc. The box stays open for the result.
std::string ask_file() {
    win_write_centred(0, "Укажите каталог в котором хотите"_cp);
    win_write_centred(1, "создать файл Базы данных"_cp);
    std::string chosen = shell.start_directory;
    int rc = choose_file("*.*", chosen, 0, 46, 24, ChooserStart::PastParent);
    if (rc < 0) return {};
    std::string directory = rc == 0 ? directory_of_path(chosen) : shell.start_directory;
    for (;;) {
        put(2, 1, "Имя файла: "_cp);
        char name[9];
        std::memset(name, ' ', 8);
        name[8] = 0;
        entry_release(1);
        entry_char(2, 12, name);
        entry_picture("NNNNNNNN");
        entry_width(8, 8);
        if (entry_read() == ascii::Esc) return {};
        std::string text(name, 8);
        text.erase(text.find_last_not_of(' ') + 1);
        text.erase(0, text.find_first_not_of(' '));
        if (!text.empty()) return join_path(directory, upper_name(text) + ".DBF");
    }
}

bool create(const Form& form, const std::string& path) {
    std::vector<FieldDesc> fields;
    for (const NewField& f : form.fields) fields.push_back(field_desc(f.name, f.type, f.length, f.decimals));
    // With the safety flag an existing file of that name is an error (100) and stays as it was.
    if (dbf_create(path, static_cast<int>(fields.size()), fields.data(), true) < 0) return false;
    std::memset(dbf_record(), ' ', dbf_reclen());
    bool ok = dbf_write(-1) == 0;
    return dbf_close() == 0 && ok;
}

int run(Form& form) {
    int count = 0;
    put(0, 1, "Введите количество полей: "_cp);
    if (!ask_number(0, 27, "999", 3, nullptr, false, &count) || count <= 0) return -1;
    form.fields.resize(std::min<int>(count, kMaxFields));
    bool entered = enter_fields(form);
    for (int answer = entered ? ask_corrections() : -1; entered; answer = ask_corrections()) {
        if (answer < 0) entered = false;
        if (answer != 0) break;
        entered = enter_fields(form);
    }
    if (!entered) return -1;
    std::string fault = names_fault(form);
    if (!fault.empty()) {
        win_message(" ОШИБКА "_cp.data(), {fault, "База данных не создана."_cp});
        return -1;
    }
    if (box_open(3, 5, 8, 36, nullptr) != 0) return -1;
    std::string path = ask_file();
    int rc = -1;
    if (!path.empty()) {
        bool ok = create(form, path);
        if (ok)
            win_write_attr(2, 23, "СОЗДАН"_cp.data(), 6, palette(0));
        else
            win_write_attr(2, 23, "ОШИБКА"_cp.data(), 6, palette(11));
        rc = ok ? 0 : -1;
        pc::clock_delay_ms(200);
    }
    shell_restore_start_directory();
    box_close();
    return rc;
}

}  // namespace

int new_database() {
    static const std::string kTitle = std::string("СОЗДАНИЕ  СТРУКТУРЫ  DBF-файла"_cp);
    if (box_open(0, 1, 23, 46, kTitle.c_str()) != 0) return -1;
    win_attribute(0x70);
    win_clear(0);
    Form form;
    int rc = run(form);
    shell_restore_start_directory();
    box_close();
    return rc;
}

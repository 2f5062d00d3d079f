// The project editor: one field record of a project file at a time, its caption, dictionary,
// index, index expression, child project and the three switches entered in a form, saved when
// the user moves to another record or leaves.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "tavo/engine/dbf.h"
#include "tavo/project/project_file.h"
#include "tavo/projedit/projedit.h"
#include "tavo/projedit/projedit_internal.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/chooser.h"
#include "tavo/shell/shell.h"

namespace {

using namespace pc::key;
constexpr int kFirstFieldRecord = 3;

// The edited members: field number in the project file, and its help text on row 24.
struct EditedField {
    int field;
    std::string_view help;
};
const EditedField kEdited[] = {
    {2, " Имя поля-столбца для подмены внутреннего представления"_cp},
    {3, " Имя файла-словаря (если нужен)"_cp},
    {4, " Имя файла индексов (если по полю нужна индексация)"_cp},
    {5, " Выражение для файла индексов"_cp},
    {6, " Имя файла проекта баз данных связанной с основной"_cp},
    {9, " Способ вызова словаря: Y - безусловно, N - через F1"_cp},
    {10, " Поле предназначено для хранения: Y - программы, N - данных"_cp},
    {11, " По полю применимо суммирование"_cp},
};
// The text members whose trailing blanks are cut before the record is written.
constexpr int kTrimmed[] = {2, 3, 4, 5, 6};

void label(int row, int col, std::string_view text) {
    win_write_attr(row, col, text.data(), static_cast<int>(text.size()), palette(2));
}
// A value cut at the box's edge (the window would wrap it onto the next row).
void value(int row, int col, std::string_view text) {
    const Window* w = win_record(win_current());
    int room = w ? std::max(w->width - col, 0) : 0;
    win_write_attr(row, col, text.data(), std::min(static_cast<int>(text.size()), room), palette(0));
}

void show_record_head(const std::string& name, int32_t r) {
    label(1, 2, "ПРОЕКТ: "_cp);
    value(1, 10, name);
    const char* original = field_ptr(dbf_field(1));
    std::string shown(original, kLenOriginal);
    for (char& c : shown)
        if (c == 0) c = ' ';
    label(6, 2, "ИМЯ ПОЛЯ: "_cp);
    value(6, 12, shown);
    label(6, 24, "НОМЕР ПОЛЯ: "_cp);
    win_write_int(6, 37, static_cast<int16_t>(r - 2), 3);
}

// The form over the record buffer, one member a row from row 8.
int read_form() {
    entry_release(1);
    EntryHelpPlace was = entry_help_place();
    entry_help_at(24, 3);
    for (int i = 0; i < static_cast<int>(std::size(kEdited)); ++i) {
        int32_t ref = dbf_field(kEdited[i].field);
        entry_db_field(8 + i, 2, ref);
        if (field_type(ref) == 'L') entry_picture("Y");
        entry_help(kEdited[i].help.data());
    }
    int key = entry_read();
    entry_help_at(was.row, was.col);
    return key;
}

// Trailing blanks become NULs, as a new record holds them; a text that fills its member keeps
// its last character (the member has no room for a terminator of its own).
void trim_member(int32_t ref) {
    char* p = field_ptr(ref);
    for (int n = field_len(ref); n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0); --n) p[n - 1] = 0;
}

int save_record(int32_t r) {
    for (int f : kTrimmed) trim_member(dbf_field(f));
    return dbf_write(r);
}

}  // namespace

int edit_project_records(const std::string& name) {
    int32_t last = dbf_reccount();
    int32_t r = kFirstFieldRecord;
    if (last < r) return 0;
    if (dbf_go(r) != 0) return -1;
    for (;;) {
        show_record_head(name, r);
        int key = read_form();
        if (key == F(1)) {
            if (dbf_go(r) != 0) return -1;
            continue;
        }
        if (key != ascii::Esc && key != PgUp && key != PgDn) continue;
        if (save_record(r) != 0) return -1;
        if (key == ascii::Esc) return 0;
        if (key == PgUp && r > kFirstFieldRecord) --r;
        if (key == PgDn && r < last) ++r;
        if (dbf_go(r) != 0) return -1;
    }
}

std::string upper_name(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

std::string file_part(const std::string& path) {
    std::size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

int edit_project() {
    if (box_open(1, 1, 22, 47, nullptr) != 0) return -1;
    std::string path = shell.start_directory;
    int rc = choose_file("*.prj", path, 0, 46);
    if (rc != 0) {
        box_close();
        return -1;
    }
    int db = dbf_open(path);
    if (db < 0) {
        box_close();
        return -1;
    }
    // Writing field records into a table that is no project would damage its data.
    std::string fault = project_layout_fault(db);
    int result = 0;
    if (!fault.empty()) {
        win_message(" ОШИБКА "_cp.data(), {fault});
        result = -1;
    } else if (dbf_reccount() > 2) {
        ProjectHeader h;
        if (project_read_header(&h) == 0) {
            label(2, 2, "База даных: "_cp);
            value(3, 4, h.database);
            label(4, 2, "Каталог словарей: "_cp);
            value(5, 4, h.dictionaries);
            result = edit_project_records(upper_name(file_part(path)));
        } else {
            result = -1;
        }
    }
    dbf_select(db);
    dbf_close();
    box_close();
    shell_restore_start_directory();
    return result;
}

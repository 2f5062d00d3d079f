// The new project: a name, the database it describes and the directory of its dictionaries
// are chosen, the project file is created in the start directory with one field record per
// database field, the editor runs over those records, and the display widths are set from the
// fields and the captions entered.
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
constexpr int kNameChars = 8;

void step_line(int row, std::string_view text) {
    win_write_attr(row, 1, "■"_cp.data(), 1, palette(2));
    win_write_attr(row, 2, text.data(), static_cast<int>(text.size()), palette(2));
}

// A path on its row, cut at the box's edge (the window would wrap it onto the next row).
void show_value(int row, const std::string& text) {
    const Window* w = win_record(win_current());
    int room = w ? std::max(w->width - 4, 0) : 0;
    win_write_attr(row, 4, text.data(), std::min(static_cast<int>(text.size()), room), palette(0));
}

// A name of letters, digits and '_' only, so that it stays a file in the start directory.
bool plain_name(const std::string& name) {
    if (name.empty()) return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        bool ok = (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' || u >= 0x80;
        if (!ok) return false;
    }
    return true;
}

// The project's name: empty on Esc.
std::string ask_name() {
    for (;;) {
        step_line(1, "Имя проекта: "_cp);
        char buffer[kNameChars + 1];
        std::memset(buffer, ' ', kNameChars);
        buffer[kNameChars] = 0;
        entry_release(1);
        entry_char(1, 21, buffer);
        entry_width(kNameChars, kNameChars);
        if (entry_read() == ascii::Esc) return {};
        std::string name(buffer, kNameChars);
        name.erase(name.find_last_not_of(' ') + 1);
        name.erase(0, name.find_first_not_of(' '));
        name = upper_name(name);
        if (name.empty()) return {};
        if (plain_name(name)) return name + ".PRJ";
        win_message(" ОШИБКА "_cp.data(), {"Имя проекта - буквы и цифры,"_cp, "без точки, пробелов и каталогов."_cp});
    }
}

bool has_dbf_extension(const std::string& path) {
    std::string name = upper_name(file_part(path));
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && name.substr(dot + 1) == "DBF";
}

// The database: empty on Esc.
std::string ask_database() {
    step_line(2, "Выберете файл БАЗЫ ДАННЫХ для которого"_cp);
    win_write_attr(3, 2, "Вы хотите создать ПРОЕКТ"_cp.data(), 24, palette(2));
    for (;;) {
        std::string path = shell.start_directory;
        if (choose_file("*.*", path, 0, 46) != 0) return {};
        if (has_dbf_extension(path)) return path;
        win_message(" ОШИБКА "_cp.data(), {" Нужно найти в каталогах текущего дисковода нужный"_cp,
                                          "файл базы данных с расширением .DBF и, указав на него"_cp,
                                          "курсором, нажать ВВОД."_cp, ""_cp, "Нажмите клавишу..."_cp});
    }
}

void refuse(const std::string& why) { win_message(" ОШИБКА "_cp.data(), {why, ""_cp, "Нажмите клавишу..."_cp}); }

// The field records of a new project for the open database `db`: each field's name, "N" in the
// three switches, and a first display width that the editor's captions may widen.
bool describe_fields(int db, NewProject* setup) {
    const Database* d = dbf_database(db);
    if (!d) return false;
    for (int i = 0; i < d->field_count; ++i) {
        ProjectField f;
        f.original = d->fields[i].name;
        f.width = std::min<int>(std::max<int>(d->fields[i].length, static_cast<int>(f.original.size())), kMaxColumnWidth);
        setup->fields.push_back(f);
    }
    return true;
}

// After editing: the width of each field record becomes the largest of the field's length, its
// name's and its caption's, at most 77.
int set_widths(int project, int db) {
    const Database* d = dbf_database(db);
    dbf_select(project);
    for (int i = 0; d && i < d->field_count; ++i) {
        if (dbf_go(i + 3) != 0) return -1;
        ProjectField f = project_parse_field(dbf_record());
        std::size_t wide = std::max<std::size_t>({static_cast<std::size_t>(d->fields[i].length),
                                                  std::strlen(d->fields[i].name), f.user_name.size()});
        dbf_record()[kOffLenField] = static_cast<char>(std::min<std::size_t>(wide, kMaxColumnWidth));
        if (dbf_write(i + 3) != 0) return -1;
    }
    return 0;
}

int make_project(const std::string& name, const std::string& database, const std::string& dictionaries) {
    int db = dbf_open_readonly(database);
    if (db < 0) return -1;
    NewProject setup;
    setup.database = database;
    setup.dictionaries = dictionaries;
    describe_fields(db, &setup);
    // The record count is one signed byte and the paths live in 76 bytes: what does not fit is
    // refused rather than stored wrapped or cut.
    std::string fault = project_new_fault(setup);
    if (!fault.empty()) {
        refuse(fault);
        dbf_select(db);
        dbf_close();
        return -1;
    }
    std::string path = join_path(shell.start_directory, name);
    // An existing project of that name is never overwritten: the engine reports it (100).
    if (project_create(path, setup, true) != 0) {
        win_write_attr(6, 23, "ОШИБКА"_cp.data(), 6, palette(11));
        dbf_select(db);
        dbf_close();
        return -1;
    }
    win_repeat(1, 0, ' ', 45);  // the editor's head takes the name's row
    int project = dbf_open(path);
    int rc = project < 0 ? -1 : edit_project_records(name);
    if (project >= 0 && rc == 0) rc = set_widths(project, db);
    if (project >= 0) {
        dbf_select(project);
        dbf_close();
    }
    dbf_select(db);
    dbf_close();
    return rc;
}

}  // namespace

int new_project() {
    if (box_open(1, 1, 22, 47, nullptr) != 0) return -1;
    int rc = -1;
    std::string name = ask_name();
    std::string database = name.empty() ? std::string() : ask_database();
    if (!database.empty()) {
        win_clear(2);
        win_clear(3);
        step_line(2, "База данных:"_cp);
        show_value(3, database);
        step_line(4, "Каталог словарей: "_cp);
        std::string chosen = shell.start_directory;
        if (choose_file("*.*", chosen, 0, 46, 24, ChooserStart::PastParent) == 0) {
            std::string dictionaries = directory_of_path(chosen);
            show_value(5, dictionaries);
            rc = make_project(name, database, dictionaries);
        }
    }
    box_close();
    shell_restore_start_directory();
    return rc;
}

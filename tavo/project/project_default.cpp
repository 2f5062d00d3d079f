// The default project of a table named on the command line (project_default.h). Its file is
// the table's base name in the given folder; a project of that name made for another table
// gives way to the next free name with a digit.
#include "tavo/project/project_default.h"

#include <cstring>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/project/project_file.h"

namespace {

// Creates every missing directory of `path` (a DOS path).
void make_folders(const std::string& path) {
    for (std::size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
        std::string part = path.substr(0, at);
        if (pc::dos_get_attributes(part) < 0) pc::dos_mkdir(part);
        if (at == std::string::npos) break;
    }
}

// The table the project file `path` names, or "" when there is none to read.
std::string project_table_of(const std::string& path) {
    int previous = dbf_select(-1);
    int db = dbf_open_readonly(path);
    std::string table;
    ProjectHeader h;
    if (db >= 0 && project_layout_fault(db).empty() && project_read_header(&h) == 0) table = h.database;
    if (db >= 0) {
        dbf_select(db);
        dbf_close();
    }
    if (previous >= 0) dbf_select(previous);
    return table;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

}  // namespace

int project_default(std::string_view table_in, std::string_view folder_in, std::string* project, std::string* fault) {
    std::string table = upper(table_in), folder = upper(folder_in);
    int db = dbf_open_readonly(table);
    if (db < 0) {
        *fault = std::string("Таблица не открывается: "_cp) + table;
        return -1;
    }
    NewProject setup;
    setup.database = table;
    setup.dictionaries = folder;
    for (int i = 1; i <= dbf_field_count(); ++i) {
        const FieldDesc* f = field_desc(dbf_field(i));
        ProjectField p;
        p.original = p.user_name = f->name;
        p.width = std::min<int>(std::max<int>(f->length, static_cast<int>(std::strlen(f->name))), 76);
        setup.fields.push_back(p);
    }
    dbf_close();
    *fault = project_new_fault(setup);
    if (!fault->empty()) return -1;
    make_folders(folder);
    std::string base = file_base_name(table, false, false).substr(0, 7);
    for (int n = 0; n < 10; ++n) {
        std::string name = folder + "\\" + base + (n ? std::to_string(n) : "") + ".PRJ";
        if (pc::dos_get_attributes(name) >= 0) {
            if (upper(project_table_of(name)) != table) continue;
            *project = name;
            return 0;
        }
        if (project_create(name, setup, true) != 0) break;
        *project = name;
        return 0;
    }
    *fault = std::string("Проект не создаётся в каталоге "_cp) + folder;
    return -1;
}

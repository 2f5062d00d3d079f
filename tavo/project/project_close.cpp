// Closing a project: the row cache's pending rows written, changed settings saved after
// asking, the open flag cleared, the database and its indexes closed, and the indexes given
// their database's date and time (the mark that they belong to it as it now is).
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/dbf.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/project/project_internal.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

namespace {

TableFlushHook flush_hook = nullptr;

bool ask_save(const Table& t) {
    if (box_open(7, 22, 8, 33, nullptr) != 0) return false;
    const Window* w = win_record(win_current());
    int width = w ? w->width : 32;
    win_write_centred(1, std::string("ПРОЕКТ  "_cp) + t.name + std::string(" изменен."_cp));
    win_repeat(2, 0, "─"_cp[0], width);
    win_write_centred(3, "Сохранить изменения ?"_cp);
    bool yes = ask_yes_no(5, 7, 14) == 0;
    box_close();
    return yes;
}

// Widths and substitution codes into the field records that exist, flags and classifier into
// record 1.
void save_settings(Table& t, int slot) {
    dbf_select(t.project);
    int32_t count = dbf_reccount();
    for (std::size_t i = 0; i < t.columns.size() && static_cast<int32_t>(i) + 3 <= count; ++i) {
        int32_t r = static_cast<int32_t>(i) + 3;
        if (dbf_go(r) != 0) return;
        char* rec = dbf_record();
        rec[kOffLenField] = static_cast<char>(t.columns[i].width);
        std::memcpy(rec + kOffReplace, t.columns[i].replace, kReplaceBytes);
        if (dbf_write(r) != 0) return;
    }
    if (dbf_go(1) != 0) return;
    char* rec = dbf_record();
    rec[kHeaderFlagsByte] = static_cast<char>(t.flags);
    if (slot == 0) std::memcpy(rec + kHeaderClassifierByte, project_classifier, 4);
    dbf_write(1);
}

void clear_open_flag(Table& t) {
    dbf_select(t.project);
    if (dbf_go(1) != 0) return;
    dbf_record()[kHeaderFlagsByte] &= static_cast<char>(~kFlagOpen);
    dbf_write(1);
}

bool database_shared(const Table& t) {
    for (Table* other : shell.tables)
        if (other && other != &t && other->database == t.database) return true;
    return false;
}

// The indexes were kept with every write of the database in this run: they get its stamp.
void stamp_indexes(const Table& t) {
    for (const std::string& path : t.index_paths) stamp_index_like(path, t.database_path);
}

}  // namespace

bool stamp_index_like(const std::string& index_path, const std::string& database_path) {
    FileStamp db = file_stamp(database_path);
    if (!db.exists) return false;
    int h = pc::dos_open(index_path, pc::kDosReadWrite);
    if (h < 0) return false;
    bool ok = pc::dos_set_file_time(h, db.date, db.time) == 0;
    return pc::dos_close(h) >= 0 && ok;
}

void project_set_flush_hook(TableFlushHook hook) { flush_hook = hook; }

int close_project(int slot) {
    Table* t = project_table(slot);
    if (!t) return -1;
    if (flush_hook) flush_hook(slot);
    int project = t->project;
    if (t->settings_changed && project >= 0 && ask_save(*t)) {
        save_settings(*t, slot);
        t->project = -1;
    }
    if (project >= 0) {
        clear_open_flag(*t);
        dbf_select(project);
        dbf_close();
    }
    if (t->window >= 0) {
        win_deactivate(t->window);
        win_close(t->window);
    }
    bool shared = database_shared(*t);
    if (!shared && dbf_database(t->database)) {
        dbf_select(t->database);
        dbf_close();
        stamp_indexes(*t);
    }
    shell.tables[slot] = nullptr;
    if (shell.current_table == slot) shell.current_table = 0;
    delete t;
    return 0;
}

void close_all_projects() {
    for (int i = 0; i < kTableSlots; ++i) close_project(i);
}

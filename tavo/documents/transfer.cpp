// Selection export and record import.
//
// Memo fields hold block numbers of their own table's ".DBT" file, so a memo is never copied as
// its number: the text is read from the source's memo file and stored anew in the target's.
#include "tavo/documents/transfer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/table_view.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/nav.h"
#include "tavo/project/project.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/chooser.h"
#include "tavo/shell/shell.h"

namespace {

using namespace pc::key;

int32_t field_ref(int db, int index) { return static_cast<int32_t>(db) << 16 | index; }

// Stores the memo texts of the source record's memo fields as the memos of the target's
// record r (the record just appended). `pairs` holds (target field, source field) indexes.
int copy_memos(int source, int target, int32_t r, const std::vector<std::pair<int, int>>& pairs) {
    if (pairs.empty()) return 0;
    std::vector<char> text(kMemoMaxText + 1);
    int32_t from = dbf_database(source)->recno;
    for (auto [t, s] : pairs) {
        int n = memo_read(s, source, from, text.data(), static_cast<int>(text.size()));
        if (n < 0) return -1;
        if (n > 0 && memo_write(t, target, r, text.data(), n) < 0) return -1;
    }
    return 0;
}

// Appends the target's record buffer and then its memos; -1 on a failed write, -2 when a
// unique index refuses the record (it is left out).
int append_with_memos(int source, int target, const std::vector<std::pair<int, int>>& memos) {
    dbf_select(target);
    int rc = dbf_write(-1);
    if (rc < 0) return rc;
    return copy_memos(source, target, dbf_recno(), memos);
}

std::string trimmed(const char* text, int n) {
    std::string s(text, static_cast<size_t>(n));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// A letter (Latin or Cyrillic), a digit, '_' or '-': what the name of the new file may hold.
bool name_character(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xF1);
}

// Leaving the name field: a name of other characters (a blank inside, a dot, a path) is
// refused with the reason, and the field keeps the cursor.
int check_export_name(EntryField* f) {
    std::string name = trimmed(static_cast<const char*>(f->variable), f->length);
    if (std::all_of(name.begin(), name.end(), [](char c) { return name_character(static_cast<unsigned char>(c)); }))
        return 0;
    win_message(" ОШИБКА "_cp.data(), {"В имени файла допустимы только"_cp, "буквы, цифры и знаки _ -"_cp});
    return 1;
}

// The new file's name: the start directory, "\", the name and ".DBF".
std::string export_path(const std::string& name) {
    std::string dir = shell.start_directory;
    if (dir.empty() || dir.back() != '\\') dir += '\\';
    return dir + name + ".DBF";
}

// Copies the accepted records of `source` in order into the new table `target`. 0, -1 on a failed write.
int copy_selection(int source, int target) {
    Database* src = dbf_database(source);
    std::vector<std::pair<int, int>> memos;
    for (int i = 0; i < src->field_count; ++i)
        if (src->fields[i].type == 'M') memos.emplace_back(i, i);
    const Window* box = win_record(win_current());
    int shown = std::min<int>(src->reclen, box ? box->width - 2 : 40);
    dbf_select(source);
    for (int rc = nav_top(); rc == 0; rc = nav_skip(1)) {
        src = dbf_database(source);
        Database* dst = dbf_database(target);
        std::memcpy(dst->record, src->record, src->reclen);
        for (auto [t, s] : memos)  // the memo numbers belong to the source's memo file
            std::memset(dst->record + dst->fields[t].offset, ' ', dst->fields[t].length);
        win_write_attr(5, 1, src->record, shown, palette(4));
        int w = append_with_memos(source, target, memos);
        dbf_select(source);
        if (w == -1) return -1;
    }
    return 0;
}

// The table read again around record `at` (its count too) and drawn.
void refresh(int slot, int32_t at) {
    browse_goto(slot, at > 0 ? at : 1);
    if (Table* t = project_table(slot)) browse_draw(slot, t->first_column);
}

void export_command(int slot) {
    Table* t = project_table(slot);
    if (!t) return;
    browse_flush(slot);
    int32_t at = browse_current_record(slot);
    int was = dbf_select(t->database);
    selection_export();
    dbf_select(was);
    refresh(slot, at);
}

void import_command(int slot) {
    Table* t = project_table(slot);
    if (!t) return;
    browse_flush(slot);
    int32_t at = browse_current_record(slot);
    int was = dbf_select(t->database);
    records_import();
    dbf_select(was);
    refresh(slot, at);  // the table shows the appended records and their count
}

// True when `path` names a database that is open now.
bool already_open(const std::string& path) {
    for (int db = 0; db < 256; ++db) {
        const Database* d = dbf_database(db);
        if (d && d->name && pc::dos_same_path(path, d->name)) return true;
    }
    return false;
}

}  // namespace

int selection_export() {
    shell_discard_keys();
    int source = dbf_current_number();
    Database* src = dbf_database(source);
    if (!src) return 0;
    std::vector<FieldDesc> fields;
    for (int i = 0; i < src->field_count; ++i) {
        const FieldDesc& f = src->fields[i];
        fields.push_back(field_desc(trimmed(f.name, static_cast<int>(strnlen(f.name, sizeof f.name))), f.type,
                                    f.length, f.decimals));
    }
    static const std::string title(" Создание выборки "_cp);
    if (box_open(7, 15, 7, 45, title.c_str()) < 0) return 0;
    win_write_string(0, 1, "Создание DBF файла с идентичной структурой"_cp);
    win_write_string(1, 1, "и копирование в него выборки из текущей БД."_cp);
    win_write_string(3, 7, "Имя файла : "_cp);
    // Cyrillic letters too: the DOS view gives the host file their UTF-8 name.
    char name[9] = "        ";
    entry_char(3, 21, name);
    entry_valid(check_export_name);
    int key = entry_read();
    entry_release(1);
    std::string base = trimmed(name, 8);
    if (key == ascii::Enter && !base.empty()) {
        std::string path = export_path(base);
        // Never over an existing file: its name gives error 100 and nothing is copied.
        int target = dbf_create(path, static_cast<int>(fields.size()), fields.data(), true);
        if (target >= 0) {
            int rc = copy_selection(source, target);
            dbf_select(target);
            dbf_close();
            if (rc < 0) {  // a half-made copy is not left behind
                pc::dos_delete(path);
                pc::dos_delete(file_base_name(path, true, false) + ".DBT");
            }
        }
        dbf_select(source);
    }
    box_close();
    return 0;
}

int records_copy(int source, int target) {
    Database* s = dbf_database(source);
    Database* t = dbf_database(target);
    if (!s || !t) return -1;
    dbf_select(source);
    if (dbf_top() != 0) {
        dbf_select(target);
        return -1;
    }
    // The partner of each target field: the first source field of its name and type.
    std::vector<int> partner(t->field_count, -1);
    std::vector<std::pair<int, int>> memos;
    bool any = false;
    for (int i = 0; i < t->field_count; ++i) {
        for (int j = 0; j < s->field_count && partner[i] < 0; ++j)
            if (std::strncmp(t->fields[i].name, s->fields[j].name, sizeof t->fields[i].name) == 0 &&
                t->fields[i].type == s->fields[j].type)
                partner[i] = j;
        if (partner[i] >= 0 && t->fields[i].type == 'M') memos.emplace_back(i, partner[i]);
        any |= partner[i] >= 0;
    }
    // A source memo file that cannot be read (missing or damaged) is reported before
    // anything is appended.
    if (!memos.empty() && memo_open(source) < 0) {
        dbf_select(target);
        return -1;
    }
    int count = 0;
    for (int rc = 0; any && rc == 0; rc = dbf_skip(1)) {
        s = dbf_database(source);
        t = dbf_database(target);
        std::memset(t->record, ' ', t->reclen);
        for (int i = 0; i < t->field_count; ++i) {
            if (partner[i] < 0) continue;
            const FieldDesc& tf = t->fields[i];
            const FieldDesc& sf = s->fields[partner[i]];
            char* to = t->record + tf.offset;
            if (tf.type == 'M') continue;  // stored with the record, below
            if (tf.type == 'N') {
                const char* text = double_to_text(field_num(field_ref(source, partner[i])), tf.length, tf.decimals);
                std::memcpy(to, text, std::min<size_t>(tf.length, std::strlen(text)));
            } else {
                std::memcpy(to, s->record + sf.offset, std::min(tf.length, sf.length));
            }
            for (int k = 0; k < tf.length; ++k)
                if (to[k] == '\0') to[k] = ' ';
        }
        int w = append_with_memos(source, target, memos);
        if (w == -1) break;
        if (w == 0) ++count;
        dbf_select(source);
    }
    dbf_select(target);
    return count;
}

int records_import() {
    shell_discard_keys();
    int target = dbf_current_number();
    Database* t = dbf_database(target);
    if (!t) return -1;
    std::string dir = pc::dos_full_path(t->name);
    std::size_t cut = dir.rfind('\\');
    dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
    if (choose_file("*.DBF", dir, 2, 40, 20) != 0) return -1;
    if (already_open(dir)) {
        static const std::string title(" ОШИБКА "_cp);
        win_message(title.c_str(), {"Этот файл уже открыт программой"_cp, "(это рабочая база данных или"_cp,
                                    "база данных проекта)."_cp, "Импорт из него невозможен."_cp});
        return -1;
    }
    int source = dbf_open(dir, kDbfReadOnly);
    if (source < 0) {
        dbf_select(target);
        return -1;
    }
    // Whole-table work: the source as of one moment, the target alone (refused, with the
    // engine's message, while another program has it open).
    dbf_select(source);
    bool locked = dbf_lock(-1, true) == 0;
    dbf_select(target);
    locked = locked && dbf_lock(-1, true) == 0;
    int n = locked ? records_copy(source, target) : -1;
    dbf_select(target);
    if (dbf_unlock(-1) < 0) n = -1;
    dbf_select(source);
    dbf_close();
    dbf_select(target);
    return n;
}

void transfer_connect() {
    browse_set_command(AltF(6), export_command);
    browse_set_command(AltF(7), import_command);
}

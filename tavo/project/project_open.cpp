// Opening a project into a table slot: the project file, its database, the TABLE object with
// its row cache, the columns from the field records, the indexes (opened, or built when they
// are not usable), the dictionaries and the child projects. Each step writes a progress line
// into the current window with "Ok!" or the engine's error text at column 51.
//
// Index validity goes by the DOS date and time of the files. Closing a project gives every
// index of the project the date and time of its database (project_close.cpp), so an index
// whose stamp equals its database's is the one kept with it; a database stamped later was
// written by a program that did not keep the index, and the index is built again; an index
// stamped later belongs to another database (a message says so) and is built again too.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/error.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/dictionary.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/project/project_internal.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

char project_classifier[4] = {' ', ' ', ' ', 0};
std::string project_calendar_directory;

namespace {

constexpr int kResultCol = 51;
constexpr int kFailurePauseMs = 1000;
const std::string_view kOpening = "Открываю ─>"_cp;
const std::string_view kOk = "Ok!"_cp;

int cache_budget = 0xF800;

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
}

// The progress lines of one opening, in the window current when it started.
struct Progress {
    int row = 1;

    int height() const {
        const Window* w = win_record(win_current());
        return w ? w->height : 0;
    }
    // A label and a path, the path cut from the left so the line stays before the result.
    void line(int col, std::string_view label, std::string_view path = {}) {
        std::string text(label);
        std::size_t room = kResultCol - 1 - col;
        if (text.size() + path.size() > room && room > text.size() + 3)
            text += "..." + std::string(path.substr(path.size() - (room - text.size() - 3)));
        else
            text += path;
        win_write_string(row, col, text.substr(0, room));
    }
    // The result at column 51; a longer one (an error text) ends at the window's right edge
    // instead of wrapping onto the next line.
    void result(std::string_view text) {
        const Window* w = win_record(win_current());
        int width = w ? w->width : 80;
        int col = kResultCol;
        if (col + static_cast<int>(text.size()) > width) col = std::max(0, width - static_cast<int>(text.size()));
        win_write_string(row, col, text.substr(0, std::min<std::size_t>(text.size(), width)));
        next();
    }
    void failed() { result(engine_last_error()); }
    void next() {
        if (++row >= height()) {
            win_scroll(1);
            row = std::max(height() - 1, 0);
        }
    }
};

int free_slot() {
    for (int i = 0; i < kTableSlots; ++i)
        if (!shell.tables[i]) return i;
    return -1;
}

int slot_named(const std::string& name) {
    for (int i = 0; i < kTableSlots; ++i)
        if (shell.tables[i] && shell.tables[i]->name == name) return i;
    return -1;
}

// The index name must be letters, digits and '_' within its first 9 characters.
bool index_name_valid(const std::string& name) {
    for (std::size_t i = 0; i < std::min<std::size_t>(name.size(), 9); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

std::string directory_of(const std::string& path) {
    std::size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The opening in progress: the project's table and what its steps share.
struct Opening {
    Table* t;
    Progress& p;
    bool rebuild_all;
    FileStamp db_stamp;
    std::map<std::string, int> indexes;  // index files handled in this opening
};

// True when another program has the current table open: whole-table work, such as an index
// rebuild, would be refused. Asked quietly.
bool table_open_elsewhere() {
    EngineErrorReporter before = engine_set_error_reporter(
        [](int, std::string_view, std::initializer_list<std::string_view>) { return 0; });
    bool alone = dbf_lock(-1, true) == 0;
    if (alone) dbf_unlock(-1);
    engine_set_error_reporter(before);
    return !alone;
}

// Opens the field's index, or builds it when it is missing, not usable or fails to open.
// An index whose time only disagrees with its table's while another program has the table open
// is opened as it is: that program keeps it current, and a rebuild would be refused.
int open_or_build_index(Opening& o, const std::string& path, const std::string& expression) {
    auto known = o.indexes.find(path);
    if (known != o.indexes.end()) return known->second;
    dbf_select(o.t->database);
    FileStamp ndx = file_stamp(path);
    IndexState state = o.rebuild_all ? IndexState::Stale : index_state(o.db_stamp, ndx);
    if (state == IndexState::Foreign) {
        std::string title(engine_last_error());
        win_message(title.c_str(), {"Индексный файл"_cp, path, "назначен для нескольких баз данных."_cp,
                                    " Это недопустимо !"_cp});
    }
    int handle = -1;
    if (state == IndexState::Stale && !o.rebuild_all && ndx.exists && ndx.size > 10 && table_open_elsewhere())
        state = IndexState::Usable;
    if (state == IndexState::Usable) {
        o.p.line(1, kOpening, path);
        handle = ndx_open(path);
        if (handle >= 0)
            o.p.result(kOk);
        else
            o.p.failed();
    }
    if (handle < 0) {
        o.p.line(1, "Создаю : "_cp, path);
        o.p.next();
        o.p.line(7, "Это займет какое-то время"_cp);
        handle = ndx_create(path, expression, false, false);
        if (handle >= 0)
            o.p.result(kOk);
        else
            o.p.failed();
    }
    dbf_select(o.t->database);
    o.indexes[path] = handle;
    if (handle >= 0) o.t->index_paths.push_back(path);
    return handle;
}

int open_child(const std::string& name, bool open_children) {
    int known = slot_named(name);
    if (known >= 0 || !open_children) return known;
    std::string path = shell.start_directory;
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    std::string title = name.substr(0, name.rfind('.'));
    bool boxed = box_open(7, 10, 10, 60, title.c_str()) == 0;
    int child = open_project(path, false, open_children);
    if (boxed) box_close();
    return child;
}

// Applies field record j (field j - 2). False when the reading of field records stops here.
bool apply_field_record(Opening& o, int32_t j, bool open_children, const ProjectHeader& h) {
    dbf_select(o.t->project);
    if (dbf_go(j) != 0) return false;
    ProjectField f = project_parse_field(dbf_record());
    Column& c = o.t->columns[j - 3];
    if (!f.user_name.empty()) c.caption = f.user_name.substr(0, kCaptionChars);
    std::memcpy(c.replace, f.replace, kReplaceBytes);
    c.width = static_cast<int16_t>(std::min(f.width, kMaxColumnWidth));
    if (!f.help_file.empty()) {
        std::string dir = h.dictionaries;
        if (!dir.empty() && dir.back() != '\\') dir += '\\';
        c.dictionary = static_cast<int16_t>(dictionary_slot(upper(dir + f.help_file)));
    }
    if (!f.index_file.empty()) {
        if (!index_name_valid(f.index_file)) return false;
        std::string path = upper(directory_of(o.t->database_path) + f.index_file + ".NDX");
        std::string expression = f.index_lval;
        if (expression.empty()) {
            Database* d = dbf_database(o.t->database);
            expression = std::string(d->fields[j - 3].name, strnlen(d->fields[j - 3].name, 11));
        }
        c.index = static_cast<int16_t>(open_or_build_index(o, path, expression));
    }
    c.menu = f.menu;
    c.formula = f.formula;
    if (!f.child_prj.empty()) c.child = static_cast<int16_t>(open_child(upper(f.child_prj + ".PRJ"), open_children));
    return true;
}

// Sets the open flag in record 1 and commits the project file, so a run that does not close
// the project properly leaves it set.
void mark_open(Table* t) {
    dbf_select(t->project);
    if (dbf_go(1) != 0) return;
    dbf_record()[kHeaderFlagsByte] = static_cast<char>(t->flags);
    if (dbf_write(1) == 0 && dbf_flush() == 0) pc::dos_commit(dbf_current()->handle);
}

void fail_pause() { pc::clock_delay_ms(kFailurePauseMs); }

// Opens the memo file of a database with memo fields, so that a missing, cut or damaged one is
// said at opening (its error box and the progress line) rather than at the first memo.
void open_memo(Progress& p, int db) {
    Database* d = dbf_database(db);
    if (!d || std::none_of(d->fields, d->fields + d->field_count, [](const FieldDesc& f) { return f.type == 'M'; }))
        return;
    p.line(1, kOpening, memo_file_name(db));
    if (memo_open(db) >= 0)
        p.result(kOk);
    else
        p.failed();
}

}  // namespace

FileStamp file_stamp(const std::string& path) {
    pc::DosFind f;
    FileStamp s;
    if (pc::dos_find_first(path, pc::kAttrReadOnly | pc::kAttrHidden | pc::kAttrSystem | pc::kAttrArchive, &f) != 0)
        return s;
    s.exists = true;
    s.date = f.date;
    s.time = f.time;
    s.size = f.size;
    return s;
}

IndexState index_state(const FileStamp& db, const FileStamp& ndx) {
    if (!ndx.exists || !db.exists || ndx.size <= 10) return IndexState::Stale;
    if (ndx.date != db.date) return IndexState::Stale;
    if (ndx.time > db.time) return IndexState::Foreign;
    return ndx.time == db.time ? IndexState::Usable : IndexState::Stale;
}

void project_set_cache_budget(int budget) { cache_budget = budget; }

int row_cache_budget(int free_paragraphs, int threshold) { return free_paragraphs > threshold ? 0xF800 : 0x7C00; }

bool row_cache_size(int fields, int reclen, int budget, CacheSize* out) {
    long c = reclen % 2 ? reclen + 1 : reclen + 2;
    long room = static_cast<long>(budget) - 84 - (54L * fields + 2) - 2000;
    // A budget the header and columns already use up leaves no rows at all.
    long e = room > 0 ? room / (c + 12) : 0;
    if (e < 9) return false;
    int r = 3;
    for (int k = 1; 9 + 3 * k <= e && r < 18; ++k) ++r;
    out->entries = static_cast<int>(e);
    out->rows = r;
    out->read_ahead = e > 80 ? 27 : r + 1;
    out->last_row = std::min(r + 5, 23);
    out->bytes = 84 + (54L * fields + 2) + 12 * e + c * e + 80L * (r + 5);
    return true;
}

Table* project_table(int slot) { return slot >= 0 && slot < kTableSlots ? shell.tables[slot] : nullptr; }

int open_project(std::string_view path_in, bool row_cache, bool open_children) {
    Progress p;
    int slot = free_slot();
    if (slot < 0) {
        win_write_string(0, 0, " ОШИБКА!  СЛИШКОМ МНОГО ОБЬЕКТОВ"_cp);
        fail_pause();
        return -1;
    }
    std::string path = upper(path_in);
    p.line(1, kOpening, path);
    int prj = dbf_open(path);
    if (prj < 0) {
        p.failed();
        return -1;
    }
    std::string fault = project_layout_fault(prj);
    ProjectHeader h;
    if (fault.empty() && project_read_header(&h) != 0) fault = std::string(engine_last_error());
    if (!fault.empty()) {
        p.result(fault.substr(0, 28));
        win_message(" ОШИБКА "_cp.data(), {path, fault});
        dbf_select(prj);
        dbf_close();
        return -1;
    }
    p.result(kOk);
    open_memo(p, prj);
    if (slot == 0) {
        project_classifier[0] = h.classifier[0];
        project_classifier[1] = h.classifier[1];
        project_classifier[2] = ' ';
    }
    std::string db_path = upper(h.database);
    FileStamp db_stamp = file_stamp(db_path);

    p.line(1, kOpening, db_path);
    // A table without write permission, or of a kind the engine does not write, is shown
    // read-only, and said so once.
    int attributes = pc::dos_get_attributes(db_path);
    int db = dbf_open(db_path, attributes >= 0 && (attributes & 0x01) ? kDbfReadOnly : kDbfReadWrite);
    if (db >= 0 && !dbf_writable(*dbf_database(db)))
        win_message(""_cp.data(), {db_path, "Таблица другого вида: только для чтения"_cp});
    if (db < 0) {
        p.failed();
        fail_pause();
        dbf_select(prj);
        dbf_close();
        return -1;
    }
    p.result(kOk);
    if (std::string fault = dbf_header_fault(db); !fault.empty())
        win_message(" ВНИМАНИЕ "_cp.data(), {db_path, fault, "Таблица открыта только для чтения"_cp});
    open_memo(p, db);

    p.line(7, "Создаю обьект TABLE: "_cp);
    Database* d = dbf_database(db);
    CacheSize cache;
    if (row_cache && !row_cache_size(d->field_count, d->reclen, cache_budget, &cache)) {
        p.result("Мало памяти"_cp);
        fail_pause();
        dbf_select(db);
        dbf_close();
        dbf_select(prj);
        dbf_close();
        return -1;
    }
    auto* t = new Table;
    t->has_cache = row_cache;
    t->cache = cache;
    if (row_cache) t->ring.assign(cache.entries, RingEntry{0, false, std::string(d->reclen, ' ')});
    t->database = db;
    t->database_path = db_path;
    dbf_select(db);
    t->record_count = std::max<int32_t>(dbf_reccount(), 0);
    d = dbf_database(db);
    t->columns.resize(d->field_count);
    for (int i = 0; i < d->field_count; ++i) t->columns[i].width = static_cast<int16_t>(std::min<int>(d->fields[i].length, 70));
    p.result(kOk);

    std::size_t cut = path.find_last_of("\\:");
    t->name = cut == std::string::npos ? path : path.substr(cut + 1);
    t->project = prj;
    t->flags = h.flags | kFlagOpen;
    shell.tables[slot] = t;
    bool was_open = (h.flags & kFlagOpen) != 0;
    mark_open(t);

    Opening o{t, p, was_open, db_stamp, {}};
    dbf_select(prj);
    int32_t last = std::min<int32_t>({h.count, static_cast<int32_t>(t->columns.size()) + 2, dbf_reccount()});
    for (int32_t j = 3; j <= last; ++j)
        if (!apply_field_record(o, j, open_children, h)) break;

    shell_restore_start_directory();
    // The records are shown in the file's order until the user chooses an index.
    dbf_select(db);
    ndx_deselect();
    if (slot == 0) {
        std::string dir = (t->flags & kFlagSeparateDiary) ? directory_of(db_path) : shell.program_directory;
        project_calendar_directory = dir;
    }
    return slot;
}

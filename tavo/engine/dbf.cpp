// DBF tables: create, open and close, the open-database chain and the files' locks; reading
// and navigation are in dbf_record.cpp, writing, packing and range removal in dbf_write.cpp.
//
// The file (dBASE III layout, numbers little-endian):
//   header, 32 bytes:
//     0  version: 0x83 with a memo field, else 0x03 (ignored when read)
//     1  year of last update - 1900, 2 month, 3 day (rewritten at close after a later write)
//     4  record count, 32-bit (a table whose count is not its file's whole records is opened
//        for reading only; see dbf_open)
//     8  header length = 32 * (fields + 1) + 1, 16-bit: start of record 1, at most 32767
//    10  record length = 1 + sum of field lengths, 16-bit (recomputed from the fields)
//    12  17 zero bytes; 29 the language driver (0x26, CP866, as created); 30 two zero bytes
//   field descriptors, 32 bytes each, from offset 32:
//     0  name, 11 bytes, upper case, NUL-padded    11 type letter C N F D L M
//    16  length; 17 decimals (for C, bytes 16-17 are one 16-bit length, decimals 0)
//     other bytes zero
//   0x0D ends the descriptors. A new file is the header, the descriptors, 0x0D and 0x1A.
//   records: record r at header length + (r - 1) * record length; byte 0 the deletion flag
//   (blank live, `*` deleted), the fields as text; one 0x1A after the last record.
// A table with memo fields gets its DBT file beside it (header from memo_new_header).
#include "tavo/engine/dbf.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/codepage.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf_internal.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/lock.h"
#include "tavo/engine/memo.h"

DbfIndexHooks dbf_index_hooks{};

using namespace dbf_internal;

namespace {

// Appends are never lost at a normal end of the program, also one through a fatal error.
void flush_all_at_exit() {
    for (int db = engine.newest; db >= 0;) {
        Database* d = dbf_database(db);
        if (!d) break;
        flush_pending(*d);
        db = d->links.prev;
    }
}

void forget_last_database() {
    engine.last_db = -1;
    engine.last = nullptr;
}

void free_descriptor(int db) {
    Database* d = dbf_database(db);
    if (!d) return;
    mem_free(d->name);
    mem_free(d->saved);
    mem_free(d->fields);
    mem_free(d->cache);
    mem_free(d->pending);
    mem_free(d->blocks);
    std::memset(reinterpret_cast<char*>(d) + sizeof(PoolLinks), 0, sizeof(Database) - sizeof(PoolLinks));
    forget_last_database();
    int neighbour = pool_free(engine.databases, db);
    if (engine.newest == db) engine.newest = neighbour;
}

// The header and descriptors a new table is written with, from the callers' definitions.
struct NewTable {
    std::string bytes;
    bool memo = false;
    int64_t reclen = 1;
};

NewTable build_table(int n, const FieldDesc* fields) {
    NewTable t;
    t.bytes.assign(32 * n + 34, '\0');
    auto* b = reinterpret_cast<uint8_t*>(t.bytes.data());
    for (int i = 0; i < n; ++i) {
        uint8_t* f = b + 32 * (i + 1);
        const FieldDesc& in = fields[i];
        for (int k = 0; k < 10; ++k) {
            char c = in.name[k];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) break;
            f[k] = static_cast<uint8_t>(c);
        }
        char type = in.type >= 'a' && in.type <= 'z' ? static_cast<char>(in.type - 32) : in.type;
        if (!std::strchr("DLNMF", type) || type == '\0') type = 'C';
        int len = std::max<int>(1, in.length), dec = in.decimals;
        if (type == 'L') len = 1;
        if (type == 'D') len = 8;
        if (type == 'M') len = 10, t.memo = true;
        if (type == 'N' || type == 'F') {
            len = std::min(len, 19);
            if (len <= 2) dec = 0;
            else if (dec >= len - 1) dec = len - 2;
        } else {
            dec = 0;
        }
        f[11] = static_cast<uint8_t>(type);
        if (type == 'C') put16(f + 16, len);
        else f[16] = static_cast<uint8_t>(len), f[17] = static_cast<uint8_t>(dec);
        t.reclen += len;
    }
    char today[9];
    date_today(today);
    b[0] = t.memo ? 0x83 : 0x03;
    b[1] = static_cast<uint8_t>(text_to_long(today, 4) - 1900);
    b[2] = static_cast<uint8_t>(text_to_long(today + 4, 2));
    b[3] = static_cast<uint8_t>(text_to_long(today + 6, 2));
    put16(b + 8, 32 * (n + 1) + 1);
    put16(b + 10, static_cast<uint32_t>(std::min<int64_t>(t.reclen, 0xFFFF)));
    b[29] = 0x26;  // the language driver of CP866, so other readers decode the letters as shown
    b[32 * n + 32] = 0x0D;
    b[32 * n + 33] = kEof;
    return t;
}

// Writes the whole buffer to a file made by file_open; on failure the file is removed.
bool write_new_file(const std::string& name, int mode, const void* bytes, int n) {
    int h = file_open(name, mode);
    if (h < 0) return false;
    bool ok = pc::dos_write(h, bytes, n) == n;
    ok = pc::dos_close(h) >= 0 && ok;
    if (!ok) {
        engine_error(160, {name});
        pc::dos_delete(name);
    }
    return ok;
}

// Reads the header and descriptors of an open file into the descriptor. Returns 0, or the
// error code to report (200 not a table, 260 record too long); nothing is written.
int read_layout(Database& d, FieldDesc** fields_out, int* count_out, int32_t* reclen_out) {
    uint8_t head[10];
    if (io_read(d, 0, head, 10) != 10) return 200;
    int hlen = get16(head + 8);
    if (hlen > kMaxHeader || hlen < 33) return 200;
    std::string header(hlen, '\0');
    if (io_read(d, 0, header.data(), hlen) != hlen) return 200;
    auto* h = reinterpret_cast<const uint8_t*>(header.data());
    int o = 32;
    while (o + 32 <= hlen && h[o] != 0x0D) o += 32;
    if (o < hlen && h[o] != 0x0D) return 200;  // a descriptor would end past the header
    int n = o / 32 - 1;
    auto* fields = static_cast<FieldDesc*>(mem_alloc(sizeof(FieldDesc) * std::max(n, 1)));
    int64_t offset = 1;
    for (int i = 0; i < n; ++i) {
        const uint8_t* f = h + 32 * (i + 1);
        FieldDesc& fd = fields[i];
        std::memcpy(fd.name, f, 11);
        fd.type = static_cast<char>(f[11]);
        fd.length = fd.type == 'C' ? get16(f + 16) : f[16];
        fd.decimals = fd.type == 'C' ? 0 : f[17];
        fd.offset = static_cast<uint16_t>(std::min<int64_t>(offset, 0xFFFF));
        offset += fd.length;
        if (offset > kMaxHeader) {
            mem_free(fields);
            return 260;
        }
    }
    d.version = head[0];
    d.language = h[29];
    d.year = head[1];
    d.month = head[2];
    d.day = head[3];
    d.header_count = get32(head + 4);
    d.header_length = static_cast<uint16_t>(hlen);
    *fields_out = fields;
    *count_out = n;
    *reclen_out = static_cast<int32_t>(offset);
    return 0;
}

}  // namespace

Database* dbf_database(int db) {
    if (db == engine.last_db && db >= 0) return engine.last;
    Database* d = pool_get<Database>(engine.databases, db);
    if (!d || !d->name) return nullptr;
    engine.last_db = db;
    engine.last = d;
    return d;
}

Database* dbf_current() { return dbf_database(engine.current); }

int dbf_current_number() { return engine.current; }

int dbf_select(int db) {
    int previous = engine.current;
    if (db != previous && dbf_database(db)) engine.current = db;
    return previous;
}

int dbf_find(std::string_view name) {
    std::string_view key = name.substr(0, name.find(' '));
    for (int db = engine.newest; db >= 0;) {
        Database* d = dbf_database(db);
        if (!d) break;
        if (key == d->name) return db;
        db = d->links.prev;
    }
    return -1;
}

namespace {

// Opens or creates the file and takes its share of it (the bytes before kLockBase, shared by
// every program that has it open, lock.h). A file replaced while this waited (a pack elsewhere
// renames the new table over the old) is opened again, so the share always holds the file the
// name stands for.
int open_locked(const std::string& n, int mode) {
    // An existing file that is to be emptied is emptied only while no other program has it
    // open: its share is taken alone for that, then shared like any other.
    bool empty_it = mode == 2 && pc::dos_get_attributes(n) >= 0;
    for (int attempt = 0;; ++attempt) {
        int h = mode == 1                ? pc::dos_create_new(n, 0)
                : mode == 2 && !empty_it ? pc::dos_create(n, 0)
                : pc::dos_open(n, (mode == 3 ? pc::kDosRead : pc::kDosReadWrite) | 0x40);
        if (h < 0) return h;
        LockResult got = lock_take(h, 0, kLockBase, !empty_it, true, n);
        if (got == kLocked && (attempt >= 3 || pc::dos_same_file(h, n))) {
            if (empty_it && (pc::dos_set_size(h, 0) < 0 || lock_take(h, 0, kLockBase, true, false, n) != kLocked)) {
                pc::dos_close(h);
                return -pc::kErrAccessDenied;
            }
            return h;
        }
        pc::dos_close(h);
        if (got != kLocked) return -pc::kErrSharingViolation;
    }
}

}  // namespace

int file_open(std::string_view name, int mode) {
    std::string n(name);
    int h = open_locked(n, mode);
    if (h == -pc::kErrFileExists && mode == 1) {
        engine_error(100, {n});
        return -1;
    }
    if (h == -pc::kErrSharingViolation) {
        engine_error(mode == 0 || mode == 3 ? 120 : 100, {n, "Файл занят другой программой"_cp});
        return -1;
    }
    // A file that may only be read is said to be one, so the user knows what to change.
    if (h == -pc::kErrAccessDenied && mode == 0 && pc::dos_get_attributes(n) >= 0) {
        engine_error(120, {n, "Файл только для чтения"_cp});
        return -1;
    }
    if (h < 0) {
        engine_error(mode == 0 || mode == 3 ? 120 : 100, {n});
        return -1;
    }
    return h;
}

namespace {

// Removes TVxxxxxx.`ext` files in `dir` that no program holds locked: what stopped runs left.
void remove_leftovers(const std::string& dir, std::string_view ext) {
    pc::DosFind f;
    std::vector<std::string> names;
    std::string mask = dir + "TV??????." + std::string(ext);
    for (int rc = pc::dos_find_first(mask, pc::kAttrArchive, &f); rc == 0; rc = pc::dos_find_next(&f))
        names.push_back(dir + f.name);
    for (const std::string& n : names) {
        int h = pc::dos_open(n, pc::kDosReadWrite);
        if (h < 0) continue;
        bool stale = pc::dos_lock_file(h, false, 0) == 0;
        pc::dos_close(h);
        if (stale) pc::dos_delete(n);
    }
}

}  // namespace

int file_temporary(std::string_view beside, std::string_view ext, std::string* temp_name) {
    std::string n(beside);
    std::size_t cut = n.find_last_of("\\/:");
    std::string dir = cut == std::string::npos ? "" : n.substr(0, cut + 1);
    remove_leftovers(dir, ext);
    static unsigned counter = 0;
    unsigned seed = static_cast<unsigned>(std::time(nullptr)) ^ (static_cast<unsigned>(getpid()) << 8);
    for (unsigned k = 0; k < 4096; ++k) {
        char temp[16];
        std::snprintf(temp, sizeof temp, "TV%06X.", (seed + (counter++) * 7919u) & 0xFFFFFFu);
        std::string name = dir + temp + std::string(ext);
        int h = pc::dos_create_new(name);
        if (h == -pc::kErrFileExists) continue;
        if (h < 0) break;
        pc::dos_lock_file(h, false, 0);  // new and ours: no one else can hold it yet
        *temp_name = name;
        return h;
    }
    engine_error(100, {n});
    return -1;
}

int dbf_create(std::string_view name, int n, const FieldDesc* fields, bool safety) {
    engine_init_default();
    std::string norm = file_name_ext(name, ".DBF");
    if (n < 0) n = 0;
    if (32 * static_cast<int64_t>(n) + 34 > kMaxHeader) {
        engine_error(100, {"Too Many Fields", norm});
        return -1;
    }
    // A table that is open is never emptied under its user, whatever the safety flag says.
    if (dbf_find(norm) >= 0) {
        engine_error(100, {norm});
        return -1;
    }
    NewTable t = build_table(n, fields);
    if (t.reclen > kMaxHeader) {
        engine_error(260, {norm});
        return -1;
    }
    int mode = safety ? 1 : 2;
    if (!write_new_file(norm, mode, t.bytes.data(), static_cast<int>(t.bytes.size()))) return -1;
    if (t.memo) {
        std::string dbt = file_base_name(norm, true, false) + ".DBT";
        uint8_t head[kMemoHeaderBytes];
        memo_new_header(norm, head);
        if (!write_new_file(dbt, mode, head, sizeof head)) {
            pc::dos_delete(norm);
            return -1;
        }
    }
    // A new table that cannot be opened (a failing read) is not left behind, nor its memo file.
    int db = dbf_open(norm);
    if (db < 0) {
        pc::dos_delete(norm);
        if (t.memo) pc::dos_delete(file_base_name(norm, true, false) + ".DBT");
    }
    return db;
}

bool dbf_writable(const Database& d) {
    for (int i = 0; i < d.field_count; ++i) {
        char t = d.fields[i].type;
        if (!std::strchr("CNFDLM", t) || t == '\0') return false;
        if (t == 'M' && memo_kind_of_version(d.version) == kMemoFox) return false;
    }
    return true;
}

int dbf_open(std::string_view name, DbfAccess access) {
    engine_init_default();
    std::string norm = file_name_ext(name, ".DBF");
    int found = dbf_find(norm);
    if (found >= 0) return found;
    bool read_only = access == kDbfReadOnly;
    int h = file_open(norm, read_only ? 3 : 0);
    if (h < 0) return -1;
    // The header and the length are read under the append position, so never in the middle
    // of another program's append.
    if (lock_take(h, kLockAppend, 1, true, true, norm) != kLocked) {
        pc::dos_close(h);
        engine_error(400, {norm, "Ожидание прервано"_cp});
        return -1;
    }
    Database probe{};
    probe.handle = static_cast<int16_t>(h);
    probe.read_only = read_only;
    probe.file_pos = -1;
    FieldDesc* fields = nullptr;
    int count = 0;
    int32_t reclen = 0;
    int err = read_layout(probe, &fields, &count, &reclen);
    int64_t length = err ? 0 : pc::dos_file_size(h);
    lock_release(h, kLockAppend, 1);
    if (!err && length < 0) {
        pc::dos_close(h);
        mem_free(fields);
        engine_error(950, {norm});
        return -1;
    }
    probe.file_length = length;
    probe.reclen = static_cast<uint16_t>(reclen);
    probe.field_count = static_cast<int16_t>(count);
    if (!err) {
        int64_t whole = length <= probe.header_length ? 0 : (length - probe.header_length) / reclen;
        probe.whole_records = static_cast<uint32_t>(std::min<int64_t>(whole, UINT32_MAX));
        // Opening never writes; a header that disagrees with the file makes the table
        // read-only, so nothing ever rewrites the count to fit a damaged header.
        probe.header_disagrees = whole != probe.header_count || !layout_sound(probe);
        if (probe.header_disagrees) probe.read_only = true;
    }
    if (err) {
        pc::dos_close(h);
        mem_free(fields);
        engine_error(err, {norm});
        return -1;
    }
    forget_last_database();  // the pool may move
    int db = pool_alloc(engine.databases, engine.newest);
    if (db < 0) {
        pc::dos_close(h);
        mem_free(fields);
        return -1;
    }
    Database* d = pool_get<Database>(engine.databases, db);
    PoolLinks links = d->links;
    *d = probe;
    d->links = links;
    d->name = static_cast<char*>(mem_alloc(norm.size() + 1));
    std::memcpy(d->name, norm.c_str(), norm.size() + 1);
    d->fields = fields;
    d->field_count = static_cast<int16_t>(count);
    d->locked_record = 0;
    d->lock_state = 0;
    d->memo_handle = -1;
    d->codec = codepage_codec(codepage_of_table(norm, d->language));
    if (!dbf_writable(*d)) d->read_only = true;
    d->first_index = d->selected_index = d->filter_head = d->relation_head = -1;
    d->saved = static_cast<char*>(mem_alloc(2 * static_cast<size_t>(reclen) + 1));
    std::memset(d->saved, ' ', 2 * static_cast<size_t>(reclen));
    d->record = d->saved + reclen;
    d->cache = static_cast<char*>(mem_alloc(static_cast<size_t>(cache_records(*d)) * reclen));
    d->cache_first = d->cache_count = 0;
    d->pending = static_cast<char*>(mem_alloc(static_cast<size_t>(cache_records(*d)) * reclen + 1));
    d->pending_first = d->pending_count = 0;
    d->blocks = nullptr;
    d->block_next = 0;
    cache_drop(*d);
    static bool exit_hook = false;
    if (!exit_hook) exit_hook = std::atexit(flush_all_at_exit) == 0;
    d->recno = 0;
    engine.newest = db;
    engine.current = db;
    return db;
}

std::string dbf_header_fault(int db) {
    Database* d = dbf_database(db);
    if (!d || !d->header_disagrees) return {};
    return std::string("Заголовок не согласуется с файлом: записей в заголовке "_cp) +
           number_text(d->header_count) + std::string(", в файле "_cp) + number_text(d->whole_records);
}

int dbf_check_writable(int db) {
    Database* d = dbf_database(db);
    if (!d) {
        engine_error(240, {});
        return -1;
    }
    return ready_to_write(*d) ? 0 : -1;
}

int dbf_close() {
    Database* d = current_or_report();
    if (!d) return -1;
    int db = engine.current;
    int rc = flush_pending(*d) ? 0 : -1;
    if (for_each_index(*d, [](int ndx) { return dbf_index_hooks.close(ndx); }) < 0) rc = -1;
    d = dbf_database(db);
    std::string name = d->name;
    if (d->memo_handle >= 0) pc::dos_close(d->memo_handle);
    dbf_lock(0, true);
    uint8_t date[3];
    if (io_read(*d, 1, date, 3) != 3) {
        engine_error(140, {name});
        rc = -1;
    } else if ((d->year << 16 | d->month << 8 | d->day) > (date[0] << 16 | date[1] << 8 | date[2])) {
        uint8_t mine[3] = {d->year, d->month, d->day};
        if (!io_write(*d, 1, mine, 3)) {
            engine_error(160, {name});
            rc = -1;
        }
    }
    dbf_unlock(-1);
    d = dbf_database(db);
    if (pc::dos_close(d->handle) < 0) {
        engine_error(180, {name});
        rc = -1;
    }
    filter_release(db);
    free_descriptor(db);
    engine.current = engine.newest;
    return rc;
}

int dbf_close_all() {
    while (engine.newest >= 0) {
        engine.current = engine.newest;
        if (dbf_close() < 0) return -1;
    }
    return 0;
}

// DBF tables: create, open and close, the open-database chain, buffered file access, record
// reading, navigation, writing, packing and range removal.
//
// The file (dBASE III layout, numbers little-endian):
//   header, 32 bytes:
//     0  version: 0x83 with a memo field, else 0x03 (ignored when read)
//     1  year of last update - 1900, 2 month, 3 day (rewritten at close after a later write)
//     4  record count, 32-bit (made to agree with the file's whole records at open)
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
#include "tavo/engine/date.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/progress.h"
#include "tavo/engine/error.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/memo.h"

DbfIndexHooks dbf_index_hooks{};

namespace {

constexpr int kMaxHeader = 32767;
constexpr int kCacheBytes = 64 * 1024;
constexpr char kEof = 0x1A;

uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
void put16(uint8_t* p, uint32_t v) { p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF; }
void put32(uint8_t* p, uint32_t v) { put16(p, v & 0xFFFF), put16(p + 2, v >> 16); }

std::string number_text(int64_t v) { return std::to_string(v); }

Database* current_or_report() {
    Database* d = dbf_current();
    if (!d) engine_error(240, {});
    return d;
}

void blank_record(Database& d) {
    std::memset(d.record, ' ', d.reclen);
    d.record[d.reclen] = '\0';
}

int64_t record_pos(const Database& d, int32_t r) {
    return d.header_length + static_cast<int64_t>(r - 1) * d.reclen;
}

int cache_records(const Database& d) { return std::max(1, kCacheBytes / d.reclen); }

// Reads at a position in one call, leaving the handle where it was; writes through the kept
// handle position. A write keeps the file length and the cached records and blocks up to date,
// so no cache ever shows stale bytes.
int io_read(Database& d, int64_t pos, void* buf, int n) {
    return pc::dos_read_at(d.handle, pos, buf, n);
}

char* block_slot(const Database& d, int i) {
    return d.blocks + static_cast<int64_t>(i) * (kDbfBlockBytes + d.reclen);
}

// Copies the written bytes [pos, pos + n) into a cached range [c0, c0 + length).
void refresh(char* cached, int64_t c0, int64_t length, int64_t pos, const void* buf, int n) {
    int64_t a = std::max(c0, pos), b = std::min(c0 + length, pos + n);
    if (a < b) std::memcpy(cached + (a - c0), static_cast<const char*>(buf) + (a - pos), b - a);
}

bool io_write(Database& d, int64_t pos, const void* buf, int n) {
    if (d.file_pos != pos && pc::dos_seek(d.handle, pos, 0) != pos) {
        d.file_pos = -1;
        return false;
    }
    int put = pc::dos_write(d.handle, buf, n);
    d.file_pos = put >= 0 ? pos + put : -1;
    if (put > 0) d.file_length = std::max(d.file_length, pos + put);
    if (d.cache_count > 0 && put > 0)
        refresh(d.cache, record_pos(d, d.cache_first), static_cast<int64_t>(d.cache_count) * d.reclen, pos, buf, put);
    if (d.blocks && put > 0)
        for (int i = 0; i < kDbfBlockSlots; ++i)
            if (d.block_start[i] >= 0) refresh(block_slot(d, i), d.block_start[i], d.block_bytes[i], pos, buf, put);
    return put == n;
}

void cache_drop(Database& d) {
    d.cache_count = 0;
    d.last_read = 0;
    for (int64_t& start : d.block_start) start = -1;
    for (int64_t& b : d.block_touched) b = -1;
}

// Every write starts here: a table opened for reading only refuses it, and the header's count
// is made to agree with the file's whole records before anything else changes.
bool ready_to_write(Database& d) {
    if (d.read_only) {
        engine_error(160, {d.name, "Файл открыт только для чтения"_cp});
        return false;
    }
    int64_t whole = d.file_length <= d.header_length ? 0 : (d.file_length - d.header_length) / d.reclen;
    if (whole == d.header_count || whole > UINT32_MAX) return true;
    uint8_t bytes[4];
    put32(bytes, static_cast<uint32_t>(whole));
    if (!io_write(d, 4, bytes, 4)) {
        engine_error(280, {d.name});
        return false;
    }
    d.header_count = static_cast<uint32_t>(whole);
    return true;
}

int32_t reccount_of(const Database& d);

// Reads record r from a kept table block, or into one: a block is kept once a second record
// of it is asked for while the first is still remembered, so runs of nearby records (an index
// that follows the physical order in places) cost one read per block, and scattered records
// one small read each. False when r is not read this way; then the caller reads just r.
bool read_from_blocks(Database& d, int32_t r, char* out) {
    int64_t pos = record_pos(d, r);
    if (d.blocks)
        for (int i = 0; i < kDbfBlockSlots; ++i)
            if (d.block_start[i] >= 0 && pos >= d.block_start[i] && pos + d.reclen <= d.block_start[i] + d.block_bytes[i]) {
                std::memcpy(out, block_slot(d, i) + (pos - d.block_start[i]), d.reclen);
                return true;
            }
    int64_t number = pos / kDbfBlockBytes;
    int64_t& touched = d.block_touched[number % 32];
    if (touched != number) {
        touched = number;
        return false;
    }
    if (!d.blocks) {
        d.blocks = static_cast<char*>(mem_alloc(static_cast<size_t>(kDbfBlockSlots) * (kDbfBlockBytes + d.reclen)));
        for (int64_t& start : d.block_start) start = -1;
    }
    int i = d.block_next;
    d.block_next = static_cast<uint8_t>((i + 1) % kDbfBlockSlots);
    d.block_start[i] = -1;
    int64_t start = number * kDbfBlockBytes;
    // The slot reaches a record length past the block, so every record that starts in it fits.
    int64_t want = std::min<int64_t>(kDbfBlockBytes + d.reclen, d.file_length - start);
    int got = want > 0 ? io_read(d, start, block_slot(d, i), static_cast<int>(want)) : -1;
    if (got < pos - start + d.reclen) return false;
    d.block_start[i] = start;
    d.block_bytes[i] = got;
    std::memcpy(out, block_slot(d, i) + (pos - start), d.reclen);
    return true;
}

// Reads record r into `out` (reclen bytes). A read that continues a scan (the record after or
// before the last one read) loads a large block of records ahead of r, or behind it when the
// scan moves backwards, into the read cache; any other read takes r from the kept table blocks
// or reads just r, so a seek or a walk in index order never reads a block to return one record.
bool read_record(Database& d, int32_t r, char* out) {
    if (r >= d.cache_first && r < d.cache_first + d.cache_count) {
        std::memcpy(out, d.cache + static_cast<int64_t>(r - d.cache_first) * d.reclen, d.reclen);
        d.last_read = r;
        return true;
    }
    bool forward = d.last_read > 0 && r == d.last_read + 1, backward = d.last_read > 0 && r == d.last_read - 1;
    d.last_read = r;
    if (!forward && !backward) {
        if (read_from_blocks(d, r, out)) return true;
        return io_read(d, record_pos(d, r), out, d.reclen) == d.reclen;
    }
    int per = cache_records(d);
    int32_t count = reccount_of(d);
    int32_t first = backward ? std::max<int32_t>(1, r - per + 1) : r;
    int32_t n = std::min<int32_t>(per, count - first + 1);
    d.cache_count = 0;
    if (n < 1) return false;
    int got = io_read(d, record_pos(d, first), d.cache, n * d.reclen);
    if (got < 0) return false;
    d.cache_first = first;
    d.cache_count = got / d.reclen;
    if (r >= first + d.cache_count) return false;
    std::memcpy(out, d.cache + static_cast<int64_t>(r - d.cache_first) * d.reclen, d.reclen);
    return true;
}

int32_t reccount_of(const Database& d) {
    int64_t n = d.file_length <= d.header_length ? 0 : (d.file_length - d.header_length) / d.reclen;
    return static_cast<int32_t>(std::min<int64_t>(n + d.pending_count, INT32_MAX));
}

// Whether r is one of the records 1 .. reccount_of(d), without its division: navigation asks
// this on every step of a scan. The gathered appends follow the records in the file.
bool holds_record(const Database& d, int64_t r) {
    if (r < 1 || r > INT32_MAX) return false;
    int64_t in_file = r - d.pending_count;
    return in_file <= 0 || d.header_length + in_file * d.reclen <= d.file_length;
}

void undo_index_updates_of_appends(Database& d, int32_t first, int32_t n);
template <class F>
int for_each_index(const Database& d, F f);
// After a write was taken back: the indexes write their (restored) state whole, so that they
// are not left refused by the report that follows (which may end the program).
void settle_indexes(Database& d);

// Writes the gathered appends: the records and the end marker in one write, then the count.
// A failure cuts the file back to its old length, bytes and count, and takes the appended
// records' keys out of the indexes, before it is reported: the appends are all lost together,
// never a torn record or one the count or an index does not agree with.
bool flush_pending(Database& d) {
    if (d.pending_count == 0) return true;
    int32_t first = d.pending_first, n = d.pending_count;
    d.pending_count = 0;
    int bytes = n * d.reclen;
    d.pending[bytes] = kEof;
    int64_t start = record_pos(d, first), old_length = d.file_length;
    // An index that took these records and stops short of writing them is refused, not wrong.
    for_each_index(d, [](int ndx) { return dbf_index_hooks.unsettle(ndx); });
    std::string tail(static_cast<size_t>(std::clamp<int64_t>(old_length - start, 0, d.reclen)), '\0');
    bool ok = tail.empty() || io_read(d, start, tail.data(), static_cast<int>(tail.size())) == static_cast<int>(tail.size());
    ok = ok && io_write(d, start, d.pending, bytes + 1);
    uint8_t count[4];
    put32(count, static_cast<uint32_t>(first + n - 1));
    bool counted = ok && io_write(d, 4, count, 4);
    if (counted) {
        d.header_count = static_cast<uint32_t>(first + n - 1);
        return true;
    }
    uint8_t old_count[4];
    put32(old_count, d.header_count);
    pc::dos_set_size(d.handle, start);
    if (!tail.empty()) io_write(d, start, tail.data(), static_cast<int>(tail.size()));
    io_write(d, 4, old_count, 4);
    d.file_length = std::min(old_length, start + static_cast<int64_t>(tail.size()));
    cache_drop(d);
    d.file_pos = -1;
    undo_index_updates_of_appends(d, first, n);
    settle_indexes(d);
    if (ok) engine_error(160, {d.name, "Record Count Bytes."});
    else engine_error(160, {d.name, "Номер записи:"_cp, number_text(first)});
    return false;
}

// Appends are never lost at a normal end of the program, also one through a fatal error.
void flush_all_at_exit() {
    for (int db = engine.newest; db >= 0;) {
        Database* d = dbf_database(db);
        if (!d) break;
        flush_pending(*d);
        db = d->links.prev;
    }
}

void set_today(Database& d) {
    char today[9];
    date_today(today);
    d.year = static_cast<uint8_t>(text_to_long(today, 4) - 1900);
    d.month = static_cast<uint8_t>(text_to_long(today + 4, 2));
    d.day = static_cast<uint8_t>(text_to_long(today + 6, 2));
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

// Indexes of a database, newest first.
template <class F>
int for_each_index(const Database& d, F f) {
    int rc = 0;
    for (int ndx = d.first_index; ndx >= 0 && dbf_index_hooks.next;) {
        int next = dbf_index_hooks.next(ndx);
        if (f(ndx) < 0) rc = -1;
        ndx = next;
    }
    return rc;
}

void settle_indexes(Database& d) {
    if (dbf_index_hooks.unlock) for_each_index(d, [](int ndx) { return dbf_index_hooks.unlock(ndx); });
}

// The index module evaluates keys on its own database's record buffer, whichever database is
// current; the database pool does not move while indexes work, so `d` stays valid.
void undo_index_updates_of_appends(Database& d, int32_t first, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        std::string rec(d.pending + static_cast<int64_t>(k) * d.reclen, d.reclen);
        for_each_index(d, [&](int ndx) { return dbf_index_hooks.remove(ndx, first + k, rec.data()); });
    }
}

const char* index_name(int ndx) {
    return dbf_index_hooks.file_name ? dbf_index_hooks.file_name(ndx) : "";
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

int g_lock_wait_ms = 3000;

// Opens or creates the file and takes its lock. A file replaced while this waited for the
// lock (a pack elsewhere renames the new table over the old) is opened again, so the lock
// always guards the file the name stands for.
int open_locked(const std::string& n, int mode) {
    // An existing file that is to be emptied is emptied only once the lock is ours: never
    // under another program that has it open.
    bool empty_it = mode == 2 && pc::dos_get_attributes(n) >= 0;
    for (int attempt = 0;; ++attempt) {
        int h = mode == 1                ? pc::dos_create_new(n, 0)
                : mode == 2 && !empty_it ? pc::dos_create(n, 0)
                : pc::dos_open(n, (mode == 3 ? pc::kDosRead : pc::kDosReadWrite) | 0x40);
        if (h < 0) return h;
        int locked = pc::dos_lock_file(h, mode == 3, g_lock_wait_ms);
        if (locked == 0 && (attempt >= 3 || pc::dos_same_file(h, n))) {
            if (empty_it && pc::dos_set_size(h, 0) < 0) {
                pc::dos_close(h);
                return -pc::kErrAccessDenied;
            }
            return h;
        }
        pc::dos_close(h);
        if (locked < 0) return locked;
    }
}

}  // namespace

void dbf_set_lock_wait(int milliseconds) { g_lock_wait_ms = std::max(0, milliseconds); }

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
    return dbf_open(norm);
}

int dbf_open(std::string_view name, DbfAccess access) {
    engine_init_default();
    std::string norm = file_name_ext(name, ".DBF");
    int found = dbf_find(norm);
    if (found >= 0) return found;
    bool read_only = access == kDbfReadOnly;
    int h = file_open(norm, read_only ? 3 : 0);
    if (h < 0) return -1;
    Database probe{};
    probe.handle = static_cast<int16_t>(h);
    probe.read_only = read_only;
    probe.file_pos = -1;
    FieldDesc* fields = nullptr;
    int count = 0;
    int32_t reclen = 0;
    int err = read_layout(probe, &fields, &count, &reclen);
    int64_t length = err ? 0 : pc::dos_file_size(h);
    if (!err && length < 0) {
        pc::dos_close(h);
        mem_free(fields);
        engine_error(950, {norm});
        return -1;
    }
    probe.file_length = length;
    probe.reclen = static_cast<uint16_t>(reclen);
    // The count in the header is made to follow the whole records the file holds (no record
    // is cut and none is invented), at the first write: opening never writes.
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

int dbf_flush() {
    Database* d = current_or_report();
    return d && flush_pending(*d) ? 0 : -1;
}

int dbf_scan_blocks(int32_t first, void (*block)(void* context, const char* records, int32_t r, int32_t count),
                    void* context) {
    Database* d = current_or_report();
    if (!d || !flush_pending(*d)) return -1;
    const int32_t count = reccount_of(*d);
    const int per = cache_records(*d);
    for (int32_t r = std::max<int32_t>(first, 1); r <= count;) {
        int32_t n = std::min<int32_t>(per, count - r + 1);
        // Straight through the read cache, which then holds the last block read.
        d->cache_count = 0;
        int got = io_read(*d, record_pos(*d, r), d->cache, n * d->reclen);
        if (got != n * d->reclen) {
            engine_error(140, {d->name, "Запись: "_cp, number_text(r + std::max(got, 0) / d->reclen)});
            return -1;
        }
        d->cache_first = r;
        d->cache_count = n;
        block(context, d->cache, r, n);
        d = dbf_current();
        r += n;
    }
    return 0;
}

int dbf_forget_appends() {
    Database* d = current_or_report();
    if (!d) return -1;
    d->pending_count = 0;
    if (d->recno > reccount_of(*d)) d->recno = 0;
    return 0;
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

int32_t dbf_reccount() {
    Database* d = current_or_report();
    return d ? reccount_of(*d) : -1;
}

int32_t dbf_recno() {
    Database* d = dbf_current();
    return d && d->recno >= 1 ? d->recno : 0;
}

namespace {

// Reads record r, which lies in the file, into the record buffer; the gathered appends reach
// the file first.
int read_into_buffer(Database& d, int32_t r) {
    if (d.pending_count > 0 && !flush_pending(d)) return -1;
    if (d.lock_state != 1) d.locked_record = r;  // dbf_lock(r): bookkeeping only
    d.recno = r;
    if (!read_record(d, r, d.record)) {
        engine_error(140, {d.name, "Запись: "_cp, number_text(r)});
        return -1;
    }
    return 0;
}

}  // namespace

int dbf_go(int32_t r) {
    Database* d = current_or_report();
    if (!d) return -1;
    if (!holds_record(*d, r)) {
        blank_record(*d);
        return 1;
    }
    return read_into_buffer(*d, r);
}

namespace {

// Reads the record of the selected index's current key; a key whose record is not in the
// file is error 335.
int go_index_record(Database& d) {
    int ndx = d.selected_index;
    int rc = dbf_go(dbf_index_hooks.key_record(ndx));
    if (rc == 1) {
        engine_error(335, {index_name(ndx)});
        return -1;
    }
    return rc;
}

int at_end(Database& d) {
    blank_record(d);
    d.recno = -1;
    return 3;
}

int top_or_bottom(bool bottom) {
    Database* d = current_or_report();
    if (!d) return -1;
    if (d->selected_index >= 0) {
        int ndx = d->selected_index;
        int rc = bottom ? dbf_index_hooks.bottom(ndx) : dbf_index_hooks.top(ndx);
        if (rc < 0) return -1;
        if (rc == 3) return at_end(*d);
        return go_index_record(*d);
    }
    int32_t count = reccount_of(*d);
    if (count < 1) return at_end(*d);
    return dbf_go(bottom ? count : 1);
}

}  // namespace

int dbf_top() { return top_or_bottom(false); }
int dbf_bottom() { return top_or_bottom(true); }

int dbf_skip(int32_t n) {
    Database* d = current_or_report();
    if (!d) return -1;
    int db = engine.current;
    int64_t steps = n;
    if (d->recno == 0 || d->recno == -1) {
        bool from_end = d->recno == -1;
        int rc = from_end ? dbf_bottom() : dbf_top();
        if (rc != 0) return rc;
        if (from_end) ++steps;
        d = dbf_database(db);
    }
    if (steps == 0) return 0;
    if (d->selected_index >= 0) {
        int ndx = d->selected_index;
        // A walk in index order reads records all over the table.
        pc::dos_read_view(d->handle);
        if (dbf_index_hooks.key_record(ndx) != d->recno && dbf_index_hooks.reposition(ndx) < 0)
            return -1;
        if (dbf_index_hooks.skip(ndx, static_cast<int32_t>(steps)) == steps) return go_index_record(*d);
    } else {
        int64_t target = d->recno + steps;
        if (holds_record(*d, target)) return read_into_buffer(*d, static_cast<int32_t>(target));
    }
    if (steps < 0) {
        int rc = dbf_top();
        return rc == 0 ? 1 : rc;
    }
    return at_end(*d);
}

int dbf_deleted() {
    Database* d = current_or_report();
    return d ? d->record[0] == '*' : -1;
}

namespace {

// Takes back the index changes of writing record r: for an append its keys leave the indexes,
// for a rewrite the old record's keys come back. `done` indexes (in chain order) had taken the
// write, the next one may have taken part of it. Best effort: the write is already failing.
void undo_index_updates(Database& d, int32_t r, bool append, int done) {
    int db = engine.current;
    std::string fresh(d.record, d.reclen), old(d.saved, d.reclen);
    int k = 0;
    for_each_index(d, [&](int ndx) {
        if (k++ > done) return 0;
        Database* cur = dbf_database(db);
        if (append) return dbf_index_hooks.remove(ndx, r, fresh.data());
        std::memcpy(cur->record, old.data(), cur->reclen);
        int rc = dbf_index_hooks.update(ndx, r, fresh.data(), false);
        std::memcpy(dbf_database(db)->record, fresh.data(), cur->reclen);
        return rc;
    });
}

}  // namespace

// The indexes take a write before the table does, so that a failing index (a damaged one, a
// full disk) leaves the table as it was; a failing table write takes the index changes back.
int dbf_write(int32_t r) {
    Database* d = current_or_report();
    if (!d || !ready_to_write(*d)) return -1;
    int db = engine.current;
    int32_t count = reccount_of(*d);
    bool append = r < 1 || r > count;
    if (append) {
        dbf_lock(0, true);
        r = count + 1;
    } else if (d->pending_count > 0 && !flush_pending(*d)) {
        return -1;
    }
    if (!append) {
        if (!read_record(*d, r, d->saved)) {
            engine_error(140, {d->name, "Запись: "_cp, number_text(r)});
            return -1;
        }
        if (d->first_index >= 0 && std::memcmp(d->saved, d->record, d->reclen) == 0) return 0;
    }
    if (dbf_index_hooks.check_unique) {
        int bad = 0;
        for_each_index(*d, [&](int ndx) {
            if (bad == 0) bad = dbf_index_hooks.check_unique(ndx, r);
            return 0;
        });
        if (bad < 0) {
            if (append) dbf_unlock(0);
            return bad == -2 ? -2 : -1;
        }
        d = dbf_database(db);
    }
    if (!append) dbf_lock(r, true);
    d->recno = r;
    int done = 0;
    bool indexed = true;
    for_each_index(*d, [&](int ndx) {
        if (!indexed) return 0;
        Database* cur = dbf_database(db);
        indexed = dbf_index_hooks.update(ndx, r, append ? nullptr : cur->saved, append) >= 0;
        done += indexed;
        return 0;
    });
    d = dbf_database(db);
    if (!indexed) {
        undo_index_updates(*d, r, append, done);
        if (append) dbf_unlock(0);
        return -1;
    }
    if (append) {
        if (d->pending_count == 0) d->pending_first = r;
        std::memcpy(d->pending + static_cast<int64_t>(d->pending_count) * d->reclen, d->record, d->reclen);
        ++d->pending_count;
        bool ok = d->pending_count < cache_records(*d) || flush_pending(*d);
        dbf_unlock(0);
        if (!ok) return -1;
    } else {
        for_each_index(*d, [](int ndx) { return dbf_index_hooks.unsettle(ndx); });
        d = dbf_database(db);
        if (!io_write(*d, record_pos(*d, r), d->record, d->reclen)) {
            // The old record goes back in place of a partly written one.
            io_write(*d, record_pos(*d, r), d->saved, d->reclen);
            undo_index_updates(*d, r, false, INT32_MAX - 1);
            settle_indexes(*dbf_database(db));
            engine_error(160, {d->name, "Номер записи:"_cp, number_text(r)});
            return -1;
        }
    }
    d = dbf_database(db);
    // Gathered appends take the date once per block: asking the clock costs more than a record.
    if (!append || d->pending_count <= 1) set_today(*d);
    return 0;
}

namespace {

int mark(int32_t r, char flag) {
    int rc = dbf_go(r);
    if (rc != 0) return rc;
    dbf_current()->record[0] = flag;
    return dbf_write(r) < 0 ? -1 : 0;
}

// Shared end of pack and range removal: end marker, count, file length, indexes rebuilt.
int truncate_to(Database& d, int32_t c) {
    int db = engine.current;
    int rc = 0;
    int64_t end = record_pos(d, c + 1);
    char eof = kEof;
    uint8_t bytes[4];
    put32(bytes, static_cast<uint32_t>(c));
    if (!io_write(d, end, &eof, 1) || !io_write(d, 4, bytes, 4)) {
        engine_error(160, {d.name});
        rc = -1;
    } else if (pc::dos_set_size(d.handle, end + 1) < 0) {
        engine_error(280, {d.name});
        rc = -1;
    } else {
        d.file_length = end + 1;
        d.header_count = static_cast<uint32_t>(c);
    }
    cache_drop(d);
    d.file_pos = -1;
    if (for_each_index(d, [](int ndx) { return dbf_index_hooks.reindex(ndx); }) < 0) rc = -1;
    Database* cur = dbf_database(db);
    cur->recno = 0;
    blank_record(*cur);
    dbf_unlock(-1);
    return rc;
}

// Moves records within the file: `keep` decides which of first..count are written, in order,
// to the positions from `to` on. Writes are gathered in blocks. Returns the next free
// position, or -1 after reporting a failed read or write as error `code` with the name.
int32_t compact(Database& d, int32_t first, int32_t to, bool (*keep)(const char*), int code) {
    int32_t count = reccount_of(d);
    std::string out;
    int per = cache_records(d);
    int32_t out_first = to;
    std::string rec(d.reclen, ' ');
    auto flush = [&] {
        if (out.empty()) return true;
        bool ok = io_write(d, record_pos(d, out_first), out.data(), static_cast<int>(out.size()));
        out_first += static_cast<int32_t>(out.size() / d.reclen);
        out.clear();
        return ok;
    };
    for (int32_t r = first; r <= count; ++r) {
        engine_progress(d.name, r - first + 1, count - first + 1);
        bool ok = read_record(d, r, rec.data());
        if (ok && keep(rec.data())) {
            out += rec;
            if (static_cast<int>(out.size() / d.reclen) >= per) ok = flush();
        }
        if (!ok) {
            engine_error(code, {d.name});
            return -1;
        }
    }
    if (!flush()) {
        engine_error(code, {d.name});
        return -1;
    }
    return out_first;
}

// Whether the header agrees with the file as far as moving every record needs: the stored
// record length is the fields' sum, the descriptors end with their terminator inside the
// header, and the file holds whole records (and the end marker). One flipped bit in the
// header length or a field length breaks one of these; moving records under such a header
// would drop live ones.
bool layout_sound(Database& d) {
    uint8_t head[12], terminator = 0;
    int64_t end_of_fields = 32 * (static_cast<int64_t>(d.field_count) + 1);
    if (io_read(d, 0, head, 12) != 12 || get16(head + 10) != d.reclen) return false;
    if (end_of_fields >= d.header_length || io_read(d, end_of_fields, &terminator, 1) != 1 ||
        terminator != 0x0D)
        return false;
    int64_t body = d.file_length - d.header_length;
    return body >= 0 && body % d.reclen <= 1;
}

// The start of pack and range removal: the appends reach the file, the header is sound.
bool ready_to_move(Database& d) {
    if (!flush_pending(d)) return false;
    if (!layout_sound(d)) {
        engine_error(200, {d.name});
        return false;
    }
    return ready_to_write(d);
}

}  // namespace

int dbf_delete(int32_t r) { return mark(r, '*'); }
int dbf_recall(int32_t r) { return mark(r, ' '); }

namespace {

// Writes the header and the live records of `d` to the new file `h`, in blocks, then the end
// marker; syncs it. The number of records kept, or -1 with the error to report in `*code`
// (reported by the caller once the new file is gone).
int32_t write_packed(Database& d, int h, int* code) {
    std::string out(d.header_length, '\0');
    *code = 140;
    if (io_read(d, 0, out.data(), d.header_length) != d.header_length) return -1;
    int32_t count = reccount_of(d), kept = 0;
    int per = cache_records(d);
    std::string rec(d.reclen, ' ');
    bool ok = true;
    auto flush = [&] {
        ok = ok && pc::dos_write(h, out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size());
        out.clear();
    };
    for (int32_t r = 1; r <= count && ok; ++r) {
        engine_progress(d.name, r, count);
        if (!read_record(d, r, rec.data())) return -1;
        if (rec[0] != ' ') continue;
        out += rec;
        ++kept;
        if (static_cast<int>(out.size() / d.reclen) >= per) flush();
    }
    out += kEof;
    flush();
    uint8_t bytes[4];
    put32(bytes, static_cast<uint32_t>(kept));
    ok = ok && pc::dos_seek(h, 4, 0) == 4 && pc::dos_write(h, bytes, 4) == 4 && pc::dos_commit(h) >= 0;
    *code = 160;
    return ok ? kept : -1;
}

}  // namespace

int dbf_pack() {
    Database* d = current_or_report();
    if (!d || !ready_to_move(*d)) return -1;
    int db = engine.current;
    dbf_lock(-1, true);
    d = dbf_database(db);
    std::string temp;
    int h = file_temporary(d->name, "DBF", &temp);
    if (h < 0) {
        dbf_unlock(-1);
        return -1;
    }
    int code = 0;
    int32_t kept = write_packed(*d, h, &code);
    // The indexes are made unusable before the table changes: a stop from here until their
    // rebuild leaves them refused, never naming the old records.
    bool ok = kept >= 0;
    if (ok && for_each_index(*d, [](int ndx) { return dbf_index_hooks.invalidate(ndx); }) < 0) ok = false, code = 0;
    d = dbf_database(db);
    if (ok && pc::dos_replace(temp, d->name) < 0) ok = false, code = 160;
    if (!ok) {
        // The table is as it was; indexes made unusable are rebuilt from it, before the
        // report (which may end the program).
        bool invalidated = kept >= 0;
        pc::dos_close(h);
        pc::dos_delete(temp);
        cache_drop(*d);
        d->file_pos = -1;
        if (invalidated) for_each_index(*d, [](int ndx) { return dbf_index_hooks.reindex(ndx); });
        d = dbf_database(db);
        if (code) engine_error(code, {d->name});
        d = dbf_database(db);
        dbf_unlock(-1);
        return -1;
    }
    pc::dos_close(d->handle);
    d->handle = static_cast<int16_t>(h);
    d->file_length = record_pos(*d, kept + 1) + 1;
    d->header_count = static_cast<uint32_t>(kept);
    cache_drop(*d);
    d->file_pos = -1;
    int rc = for_each_index(*d, [](int ndx) { return dbf_index_hooks.reindex(ndx); });
    d = dbf_database(db);
    d->recno = 0;
    blank_record(*d);
    if (dbf_unlock(-1) < 0) rc = -1;
    return rc;
}

int dbf_remove_range(int32_t first, int32_t last) {
    Database* d = current_or_report();
    if (!d || !ready_to_move(*d)) return -1;
    dbf_lock(-1, true);
    d = dbf_current();
    int32_t count = reccount_of(*d);
    last = std::min(last, count);
    first = std::max<int32_t>(first, 1);
    if (last >= first) {
        int32_t next = compact(*d, last + 1, first, [](const char*) { return true; }, 140);
        if (next < 0) {
            dbf_unlock(-1);
            return -1;
        }
        count = next - 1;
    }
    return truncate_to(*d, count);
}

// Locks are bookkeeping only: this system is single-user, and the primitives take no lock.
// dbf_unlock(-1) is also where the indexes write out their changes.
int dbf_lock(int32_t what, bool /*wait*/) {
    Database* d = current_or_report();
    if (!d) return -1;
    if (d->lock_state == 1) return 0;
    if (what <= -1) {
        dbf_unlock(-1);
        d = dbf_current();
        d->lock_state = 1;
    } else if (what == 0) {
        d->lock_state = 2;
    } else {
        d->locked_record = what;
    }
    return 0;
}

int dbf_unlock(int32_t what) {
    Database* d = current_or_report();
    if (!d) return -1;
    int rc = 0;
    if (what == -1) {
        if (!flush_pending(*d)) rc = -1;
        int db = engine.current;
        if (dbf_index_hooks.unlock)
            if (for_each_index(*d, [](int ndx) { return dbf_index_hooks.unlock(ndx); }) < 0) rc = -1;
        d = dbf_database(db);
        d->lock_state = 0;
        d->locked_record = 0;
    } else if (what == 0) {
        if (d->lock_state == 2) d->lock_state = 0;
    } else if (d->locked_record == what) {
        d->locked_record = 0;
    }
    return rc;
}

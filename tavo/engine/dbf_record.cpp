// DBF tables: reading records (the read cache of a scan and the kept table blocks of scattered
// reads) and navigation in record or index order. The file's layout is described in dbf.cpp.
#include "tavo/engine/dbf.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/codepage.h"
#include "tavo/engine/dbf_internal.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"

using namespace dbf_internal;

namespace dbf_internal {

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

}  // namespace dbf_internal

namespace {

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

}  // namespace

namespace dbf_internal {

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

}  // namespace dbf_internal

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
    d.recno = r;
    if (!read_record(d, r, d.record)) {
        engine_error(140, {d.name, "Запись: "_cp, number_text(r)});
        return -1;
    }
    if (d.codec) codepage_decode_record(d, d.record);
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

const char* index_name(int ndx) {
    return dbf_index_hooks.file_name ? dbf_index_hooks.file_name(ndx) : "";
}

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

// Ends an access to the indexes of a database in shared use when it goes out of scope.
struct AccessEnd {
    int db;
    ~AccessEnd() {
        if (Database* d = dbf_database(db)) end_access(*d);
    }
};

int at_end(Database& d) {
    blank_record(d);
    d.recno = -1;
    return 3;
}

int top_or_bottom(bool bottom) {
    Database* d = current_or_report();
    if (!d) return -1;
    if (d->selected_index >= 0) {
        AccessEnd done{engine.current};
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
    AccessEnd done{engine.current};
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

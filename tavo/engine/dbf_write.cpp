// DBF tables: the write path (gathered appends, rewrites, each with its index steps and the
// undo of a failing one), deletion marks, packing and range removal.
// The file's layout is described in dbf.cpp.
#include "tavo/engine/dbf.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/date.h"
#include "tavo/engine/codepage.h"
#include "tavo/engine/dbf_internal.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/progress.h"

using namespace dbf_internal;

namespace {

// Copies the written bytes [pos, pos + n) into a cached range [c0, c0 + length).
void refresh(char* cached, int64_t c0, int64_t length, int64_t pos, const void* buf, int n) {
    int64_t a = std::max(c0, pos), b = std::min(c0 + length, pos + n);
    if (a < b) std::memcpy(cached + (a - c0), static_cast<const char*>(buf) + (a - pos), b - a);
}

}  // namespace

namespace dbf_internal {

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

// Every write starts here: a table opened for reading only, or whose header disagreed with
// its file at open, refuses it; then the append position is taken (the count re-read under it
// when it matters: an append, or a record beyond the count known).
bool ready_to_write(Database& d, bool reread) {
    if (d.read_only) {
        engine_error(160, {d.name, d.header_disagrees ? "Заголовок не согласуется с файлом"_cp
                                                      : "Файл открыт только для чтения"_cp});
        return false;
    }
    return hold_append(d, true, reread);
}

void settle_indexes(Database& d) {
    if (dbf_index_hooks.unlock) for_each_index(d, [](int ndx) { return dbf_index_hooks.unlock(ndx); });
}

}  // namespace dbf_internal

namespace {

// The index module evaluates keys on its own database's record buffer, whichever database is
// current; the database pool does not move while indexes work, so `d` stays valid.
void undo_index_updates_of_appends(Database& d, int32_t first, int32_t n) {
    for (int32_t k = 0; k < n; ++k) {
        std::string rec(d.pending + static_cast<int64_t>(k) * d.reclen, d.reclen);
        for_each_index(d, [&](int ndx) { return dbf_index_hooks.remove(ndx, first + k, rec.data()); });
    }
}

}  // namespace

namespace dbf_internal {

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
    // An index that took these records and stops short of writing them is refused, not wrong;
    // one that cannot be marked so fails the appends before the table changes.
    bool marked = for_each_index(d, [](int ndx) { return dbf_index_hooks.unsettle(ndx); }) == 0;
    std::string tail(static_cast<size_t>(std::clamp<int64_t>(old_length - start, 0, d.reclen)), '\0');
    bool ok = marked && (tail.empty() || io_read(d, start, tail.data(), static_cast<int>(tail.size())) == static_cast<int>(tail.size()));
    ok = ok && io_write(d, start, d.pending, bytes + 1);
    uint8_t count[4];
    put32(count, static_cast<uint32_t>(first + n - 1));
    bool counted = ok && io_write(d, 4, count, 4);
    if (counted) {
        d.header_count = static_cast<uint32_t>(first + n - 1);
        end_access(d);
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
    end_access(d);
    // A failed mark was reported by its index.
    if (marked && ok) engine_error(160, {d.name, "Record Count Bytes."});
    else if (marked) engine_error(160, {d.name, "Номер записи:"_cp, number_text(first)});
    return false;
}

}  // namespace dbf_internal

namespace {

void set_today(Database& d) {
    char today[9];
    date_today(today);
    d.year = static_cast<uint8_t>(text_to_long(today, 4) - 1900);
    d.month = static_cast<uint8_t>(text_to_long(today + 4, 2));
    d.day = static_cast<uint8_t>(text_to_long(today + 6, 2));
}

}  // namespace

int dbf_flush() {
    Database* d = current_or_report();
    return d && flush_pending(*d) ? 0 : -1;
}

int dbf_forget_appends() {
    Database* d = current_or_report();
    if (!d) return -1;
    d->pending_count = 0;
    if (d->recno > reccount_of(*d)) d->recno = 0;
    return 0;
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
    if (!d) return -1;
    int db = engine.current;
    // A record another program may hold is locked for the write (before the append position:
    // its holder takes that to write it), unless the caller holds it.
    WriteLocks held{db, 0};
    if (r >= 1 && !d->read_only && d->lock_state != 1 && d->locked_record != r) {
        if (!lock_record(*d, r, true)) return -1;
        held.record = r;
    }
    if (!ready_to_write(*d, r < 1 || r > reccount_of(*d))) return -1;
    int32_t count = reccount_of(*d);
    bool append = r < 1 || r > count;
    if (append) {
        r = count + 1;
    } else if (d->pending_count > 0 && !flush_pending(*d)) {
        return -1;
    }
    if (!append) {
        // Alone with the table, the caches are the file; shared, the record is read afresh.
        bool fresh = d->lock_state == 1 ? read_record(*d, r, d->saved)
                                        : io_read(*d, record_pos(*d, r), d->saved, d->reclen) == d->reclen;
        if (!fresh) {
            engine_error(140, {d->name, "Запись: "_cp, number_text(r)});
            return -1;
        }
    }
    // A table in another code page: the bytes the file gets, and the old record decoded as the
    // indexes filed it (codepage.h).
    std::string coded, stored;
    if (d->codec) {
        if (!append) stored.assign(d->saved, d->reclen);
        if (codepage_encode_record(*d, d->record, append ? nullptr : stored.data(), &coded) != 0) {
            if (append) dbf_unlock(0);
            return -1;
        }
        if (!append) codepage_decode_record(*d, d->saved);
    }
    const char* bytes = d->codec ? coded.data() : d->record;
    if (!append && d->first_index >= 0 && std::memcmp(d->saved, d->record, d->reclen) == 0) return 0;
    if (dbf_index_hooks.check_unique) {
        int bad = 0;
        for_each_index(*d, [&](int ndx) {
            if (bad == 0) bad = dbf_index_hooks.check_unique(ndx, r);
            return 0;
        });
        if (bad < 0) return bad == -2 ? -2 : -1;
        d = dbf_database(db);
    }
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
        return -1;
    }
    if (append) {
        if (d->pending_count == 0) d->pending_first = r;
        std::memcpy(d->pending + static_cast<int64_t>(d->pending_count) * d->reclen, bytes, d->reclen);
        ++d->pending_count;
        // Appends gather in blocks; the append position (and the indexes) stay locked until
        // they reach the file: when the block is full, and at dbf_flush, dbf_unlock(-1), the
        // close and any other operation on the table.
        bool ok = d->pending_count < cache_records(*d) || flush_pending(*d);
        if (!ok) return -1;
    } else {
        // An index that cannot be marked as taking a change has written none of it (its blocks
        // wait for the mark): its change is taken back and the table is not written, so the
        // report that follows is true to both files.
        bool marked = for_each_index(*d, [](int ndx) { return dbf_index_hooks.unsettle(ndx); }) == 0;
        d = dbf_database(db);
        if (!marked) {
            undo_index_updates(*d, r, false, INT32_MAX - 1);
            settle_indexes(*dbf_database(db));
            return -1;
        }
        if (!io_write(*d, record_pos(*d, r), bytes, d->reclen)) {
            // The old record goes back in place of a partly written one.
            io_write(*d, record_pos(*d, r), d->codec ? stored.data() : d->saved, d->reclen);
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

// The record is locked before it is read (unless the caller holds it), so the mark goes on
// the record as it is now.
int mark(int32_t r, char flag) {
    Database* d = dbf_current();
    bool lock_here = d && d->lock_state != 1 && d->locked_record != r && r >= 1 && r <= dbf_reccount();
    if (lock_here && dbf_lock(r, true) < 0) return -1;
    int rc = dbf_go(r);
    if (rc == 0) {
        dbf_current()->record[0] = flag;
        rc = dbf_write(r) < 0 ? -1 : 0;
    }
    if (lock_here) dbf_unlock(r);
    return rc;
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

// How a rewrite copies the table: pack keeps the live records only; insertion keeps every
// record and puts a blank one in front of record `blank_at` (0: none).
struct Rewrite {
    bool live_only = false;
    int32_t blank_at = 0;
};

// Writes the header and the records of `d` as `how` says to the new file `h`, in blocks, then
// the end marker and the count; syncs it. The number of records written, or -1 with the error
// to report in `*code` (reported by the caller once the new file is gone).
int32_t write_rewritten(Database& d, int h, const Rewrite& how, int* code) {
    std::string out(d.header_length, '\0');
    *code = 140;
    if (io_read(d, 0, out.data(), d.header_length) != d.header_length) return -1;
    const int32_t count = reccount_of(d);
    // Blocks of records straight from the file (no record buffer): a few large reads and
    // writes whatever the table's size.
    const int32_t per = std::max<int32_t>(1, (4 * kCacheBytes) / d.reclen);
    std::string block(static_cast<size_t>(per) * d.reclen, ' ');
    int32_t kept = 0;
    bool ok = true;
    auto flush = [&] {
        // (A write of no bytes would set the file's size.)
        if (out.empty()) return;
        ok = ok && pc::dos_write(h, out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size());
        out.clear();
    };
    engine_progress(d.name, 1, count);
    for (int32_t r = 1; r <= count + 1 && ok;) {
        if (r == how.blank_at) out.append(d.reclen, ' '), ++kept;
        if (r > count) break;
        // A block ends before the blank record's place, so it goes in between.
        int32_t n = std::min(per, count - r + 1);
        if (how.blank_at > r) n = std::min(n, how.blank_at - r);
        int bytes = n * d.reclen;
        if (io_read(d, record_pos(d, r), block.data(), bytes) != bytes) return -1;
        if (!how.live_only) {
            out.append(block, 0, bytes);
            kept += n;
        } else {
            for (int32_t i = 0; i < n; ++i)
                if (block[static_cast<size_t>(i) * d.reclen] == ' ') out.append(block, static_cast<size_t>(i) * d.reclen, d.reclen), ++kept;
        }
        // The progress line at its usual steps, which a block may step over.
        int64_t step = (r + n - 1) / kProgressStep * kProgressStep;
        if (r + n - 1 == count) engine_progress(d.name, count, count);
        else if (step >= r) engine_progress(d.name, step, count);
        r += n;
        flush();
    }
    out += kEof;
    flush();
    uint8_t bytes[4];
    put32(bytes, static_cast<uint32_t>(kept));
    ok = ok && pc::dos_seek(h, 4, 0) == 4 && pc::dos_write(h, bytes, 4) == 4 && pc::dos_commit(h) >= 0;
    *code = 160;
    return ok ? kept : -1;
}

// The table rewritten into a new file beside it, synced and renamed over it, so a stop or a
// failure at any moment leaves the old table or the finished one, never a torn record. The
// indexes are made unusable before the rename and rebuilt after it (also after a failure, from
// the old table). 0 done; 1 done, but an index could not be rebuilt (it stays refused by every
// opening until rebuilt, never wrong); -1 nothing changed.
int rewrite_table(const Rewrite& how) {
    Database* d = current_or_report();
    if (!d || dbf_lock(-1, true) < 0) return -1;
    int db = engine.current;
    d = dbf_database(db);
    if (!ready_to_move(*d)) {
        dbf_unlock(-1);
        return -1;
    }
    std::string temp;
    int h = file_temporary(d->name, "DBF", &temp);
    if (h < 0) {
        dbf_unlock(-1);
        return -1;
    }
    int code = 0;
    int32_t kept = write_rewritten(*d, h, how, &code);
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
    int rc = for_each_index(*d, [](int ndx) { return dbf_index_hooks.reindex(ndx); }) < 0 ? 1 : 0;
    d = dbf_database(db);
    d->recno = 0;
    blank_record(*d);
    if (dbf_unlock(-1) < 0) rc = 1;
    set_today(*dbf_database(db));
    return rc;
}

}  // namespace

int dbf_pack() {
    Rewrite how;
    how.live_only = true;
    return rewrite_table(how);
}

int dbf_insert(int32_t k) {
    Database* d = current_or_report();
    if (!d || !flush_pending(*d)) return -1;
    int db = engine.current;
    Rewrite how;
    int32_t count = reccount_of(*d);
    how.blank_at = std::clamp<int32_t>(k, 1, count + 1);
    // A unique index that holds the blank record's key already refuses it (340) before the
    // table changes: its rebuild would fail after the rename.
    std::string held(d->record, d->reclen);
    blank_record(*d);
    int bad = 0;
    if (dbf_index_hooks.check_unique)
        for_each_index(*d, [&](int ndx) {
            if (bad == 0) bad = dbf_index_hooks.check_unique(ndx, count + 1);
            return 0;
        });
    std::memcpy(dbf_database(db)->record, held.data(), held.size());
    return bad < 0 ? -1 : rewrite_table(how);
}

int dbf_remove_range(int32_t first, int32_t last) {
    Database* d = current_or_report();
    if (!d || dbf_lock(-1, true) < 0) return -1;
    d = dbf_current();
    if (!ready_to_move(*d)) {
        dbf_unlock(-1);
        return -1;
    }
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

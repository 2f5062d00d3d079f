// DBF tables: the locks of a table shared with other programs (the regions: lock.h). Record,
// append and whole-file locks are host byte-range locks and the descriptor's bookkeeping
// follows them; the end of each access lets go of what it took.
#include "tavo/engine/dbf.h"

#include <time.h>

#include <cstdint>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/dbf_internal.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/lock.h"

using namespace dbf_internal;

namespace {

void report_busy(const Database& d, LockResult got, int32_t what) {
    if (got == kLockStopped) engine_error(400, {d.name, "Ожидание прервано"_cp});
    else if (what > 0) engine_error(400, {d.name, "Запись занята другим пользователем"_cp, "Запись: "_cp, number_text(what)});
    else if (what == 0) engine_error(400, {d.name, "Добавление занято другим пользователем"_cp});
    else engine_error(400, {d.name, "Таблица открыта другим пользователем"_cp});
}

// Re-reads the header's count and the file's length (the append position held): what other
// programs appended becomes part of the table, and the read caches go when the file changed.
bool reread_length(Database& d) {
    uint8_t count[4];
    int64_t length = pc::dos_file_size(d.handle);
    if (length < 0 || io_read(d, 4, count, 4) != 4) {
        engine_error(140, {d.name});
        return false;
    }
    if (length != d.file_length || get32(count) != d.header_count) cache_drop(d);
    d.file_length = length;
    d.header_count = get32(count);
    return true;
}

// Locks the whole table: alone (no other program has it open: the share of the file is
// taken exclusively, at once or never), then the whole-file region. A table opened for
// reading only takes the append position shared instead: a consistent view, with nothing
// changed by anyone while it is held and the records others edit still readable.
bool lock_whole(Database& d, bool wait) {
    if (d.read_only) {
        LockResult got = lock_take(d.handle, kLockAppend, 1, true, wait, d.name);
        if (got != kLocked) {
            report_busy(d, got, 0);
            return false;
        }
    } else {
        LockResult got = lock_take(d.handle, 0, kLockBase, false, false, d.name);
        if (got == kLocked) got = lock_take(d.handle, kLockWhole, kLockBase, false, wait, d.name);
        if (got != kLocked) {
            lock_take(d.handle, 0, kLockBase, true, false, d.name);
            report_busy(d, got == kLockStopped ? got : kLockBusy, -1);
            return false;
        }
    }
    d.lock_state = 1;
    d.append_held = true;
    return reread_length(d);
}

void unlock_whole(Database& d) {
    if (d.read_only) {
        lock_release(d.handle, kLockAppend, 1);
    } else {
        // Back to a share like every other program's, then everything from kLockBase on (a
        // packed file's handle holds its whole length as the temporary file did).
        lock_take(d.handle, 0, kLockBase, true, false, d.name);
        lock_release(d.handle, kLockBase, INT64_MAX - kLockBase);
    }
}

}  // namespace

namespace dbf_internal {

bool lock_record(Database& d, int32_t r, bool wait) {
    LockResult got = lock_take(d.handle, lock_record_offset(r), 1, false, wait, d.name);
    if (got != kLocked) report_busy(d, got, r);
    return got == kLocked;
}

void release_record(Database& d, int32_t r) { lock_release(d.handle, lock_record_offset(r), 1); }

// The append position for a change (exclusive) or a read of the header (shared, a table
// opened for reading only); the count is re-read under it when the caller needs it.
bool hold_append(Database& d, bool wait, bool reread) {
    if (d.lock_state == 1 || d.append_held) return true;
    LockResult got = lock_take(d.handle, kLockAppend, 1, d.read_only, wait, d.name);
    if (got != kLocked) {
        report_busy(d, got, 0);
        return false;
    }
    d.append_held = true;
    return !reread || reread_length(d);
}

// The end of one access of a database in shared use: unless the caller holds a lock on
// purpose or appends still gather, the indexes write their changes and let their locks go,
// then the append position goes. Index changes are in their files before another program
// can take the append position.
void end_access(Database& d) {
    if (d.lock_state != 0 || d.pending_count > 0) return;
    int db = engine.current;
    settle_indexes(d);
    Database* cur = dbf_database(db);
    if (cur && cur->append_held) {
        lock_release(cur->handle, kLockAppend, 1);
        cur->append_held = false;
    }
}

WriteLocks::~WriteLocks() {
    Database* d = dbf_database(db);
    if (!d) return;
    end_access(*d);
    if (record > 0 && d->locked_record != record && d->lock_state != 1) release_record(*d, record);
}

}  // namespace dbf_internal

// Record, append and whole-file locks are host locks on the regions of lock.h; the bookkeeping
// follows them. dbf_unlock(-1) is also where the indexes write out their changes.
int dbf_lock(int32_t what, bool wait) {
    Database* d = current_or_report();
    if (!d) return -1;
    if (d->lock_state == 1) return 0;
    if (what <= -1) {
        if (dbf_unlock(-1) < 0) return -1;
        d = dbf_current();
        return lock_whole(*d, wait) ? 0 : -1;
    }
    if (what == 0) {
        if (!hold_append(*d, wait)) return -1;
        d->lock_state = 2;
        return 0;
    }
    if (d->locked_record == what) return 0;
    if (d->locked_record > 0 && !d->read_only) release_record(*d, d->locked_record);
    d->locked_record = 0;
    if (!d->read_only) {
        if (!lock_record(*d, what, wait)) return -1;
        cache_drop(*d);  // the record is read afresh: what others wrote is what gets edited
    }
    d->locked_record = what;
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
        if (d->lock_state == 1) {
            unlock_whole(*d);
        } else {
            if (d->locked_record > 0 && !d->read_only) release_record(*d, d->locked_record);
            if (d->append_held) lock_release(d->handle, kLockAppend, 1);
        }
        d->append_held = false;
        d->lock_state = 0;
        d->locked_record = 0;
    } else if (what == 0) {
        if (d->lock_state == 2) {
            d->lock_state = 0;
            end_access(*d);
        }
    } else if (d->locked_record == what) {
        if (d->lock_state != 1 && !d->read_only) release_record(*d, what);
        d->locked_record = 0;
    }
    return rc;
}

int dbf_refresh() {
    Database* d = current_or_report();
    if (!d) return -1;
    // Alone with the table, changing it, or with appends still gathering: nothing to look at.
    if (d->lock_state != 0 || d->append_held || d->pending_count > 0) return 0;
    if (lock_take(d->handle, kLockAppend, 1, true, false, d->name) != kLocked) return 0;
    int64_t stamp = pc::dos_file_stamp(d->handle), length = pc::dos_file_size(d->handle);
    uint8_t count[4];
    bool ok = stamp >= 0 && length >= 0 && io_read(*d, 4, count, 4) == 4;
    lock_release(d->handle, kLockAppend, 1);
    if (!ok) {
        engine_error(140, {d->name});
        return -1;
    }
    bool changed = stamp != d->stamp || length != d->file_length || get32(count) != d->header_count;
    if (changed) {
        cache_drop(*d);
        d->file_length = length;
        d->header_count = get32(count);
    }
    // The host's clock of file times moves in ticks: a write in the tick of this look would
    // leave the time as it is, so a time that recent is looked at again.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    int64_t now_ns = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    d->stamp = now_ns - stamp < 100000000 ? -1 : stamp;
    return changed ? 1 : 0;
}

int dbf_settle() {
    Database* d = current_or_report();
    if (!d) return -1;
    end_access(*d);
    return 0;
}

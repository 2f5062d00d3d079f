// Index files as the databases see them: opening, creating, closing and selecting indexes,
// the key of a record, the services that record writes and indexed navigation call, and
// dbf_seek.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/lock.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx.h"
#include "tavo/engine/ndx_internal.h"

using namespace ndx;

namespace {

// Every open index is a pooled descriptor, chained to the database that was current when it was
// taken and known by its normalised name. Opening and creating both take the descriptor first and
// then fill in the handle, header and compiled key, so a failure after that point ends in discard
// or ndx_close. Once open, an index serves seeks and key evaluation through its number, and code
// refetches its descriptor after steps such as compiling. Record writes and table navigation
// arrive through the hook table filled at the end, which works on the record buffer of the index's
// own database.
IndexDesc& desc(int i) { return *ndx_desc(i); }
// Descriptor access for records that are not (yet, or any longer) named.
IndexDesc& desc_raw(int i) { return *pool_get<IndexDesc>(ndx_pool(), i); }

// Call it before discard, which frees the name passed on here.
int report(int code, int i) {
    engine_error(code, {desc(i).name});
    return -1;
}

// The open index of that normalised name, in any database; -1.
int find_open(const std::string& name) {
    Pool& pool = ndx_pool();
    for (int i = 0; i < pool_capacity(pool); ++i) {
        IndexDesc* x = ndx_desc(i);
        // The comparison is exact, so the name must have gone through file_name_ext, as in
        // ndx_open and ndx_create.
        if (x && name == x->name) return i;
    }
    return -1;
}

// A descriptor at the head of the current database's index chain.
int take_descriptor(const std::string& name) {
    // A current database is required; both callers check for one before they come here.
    Database* d = dbf_current();
    int i = pool_alloc(ndx_pool(), d->first_index);
    d = dbf_current();
    d->first_index = static_cast<int16_t>(i);
    IndexDesc& x = desc_raw(i);
    x.db = static_cast<int16_t>(dbf_current_number());
    // No file yet: discard closes only handles of 0 and up, so a failed file_open leaves nothing
    // to close.
    x.handle = -1;
    x.path_top = x.kept_oldest = x.kept_newest = -1;
    x.kept_limit = kNdxKeptLimit;
    x.torn = false;
    x.self = static_cast<int16_t>(i);
    x.name = static_cast<char*>(mem_alloc(name.size() + 1));
    std::memcpy(x.name, name.c_str(), name.size() + 1);
    return i;
}

// Releases the descriptor and its file without writing anything.
void discard(int i) {
    image_forget(i);
    kept_forget(i);
    IndexDesc& x = desc_raw(i);
    if (x.handle >= 0) pc::dos_close(x.handle);
    mem_free(x.name);
    mem_free(x.key);
    // Looked up now because the wipe below clears x.db.
    Database* d = dbf_database(x.db);
    // The leading pool links are left out of the wipe, so they are still intact when pool_free
    // unlinks the slot.
    std::memset(reinterpret_cast<char*>(&x) + sizeof(PoolLinks), 0, sizeof(IndexDesc) - sizeof(PoolLinks));
    int neighbour = pool_free(ndx_pool(), i);
    // If the head of the chain goes, its neighbour takes over; a selection of this index is
    // dropped so that no database keeps the number of a freed slot.
    if (d && d->first_index == i) d->first_index = static_cast<int16_t>(neighbour);
    if (d && d->selected_index == i) d->selected_index = -1;
}

// Evaluates the compiled key on a blank record of its database: type and length.
int probe_key_type(int i, char* type, int* length) {
    IndexDesc& x = desc(i);
    Database* d = dbf_database(x.db);
    std::string saved(d->record, d->reclen);
    // Blanks make the probed type and length independent of whichever record happens to be in the
    // buffer.
    std::memset(d->record, ' ', d->reclen);
    const char* r = expr_eval(x.key);
    d = dbf_database(desc(i).db);
    // Restored before the result is tested, so a failed evaluation also gives the record back.
    std::memcpy(d->record, saved.data(), d->reclen);
    if (!r) return -1;
    *type = expr_type();
    *length = expr_length();
    return 0;
}

// Holds the result of ndx_key_of_record; a later call overwrites it, so callers must copy a key
// they want to keep.
uint8_t g_key[kNdxMaxKey + 8];

}  // namespace

namespace ndx {

int compile_key(int i) {
    IndexDesc& x = desc(i);
    mem_free(x.key);
    // Cleared at once, so that a failed compile leaves no freed pointer for discard to free again.
    x.key = nullptr;
    // One byte more than the header field: an expression of the full 256 characters has no NUL of
    // its own.
    char text[257] = {};
    std::memcpy(text, x.header + 24, 256);
    char* code = nullptr;
    if (expr_compile(text, &code) < 0) return -1;
    desc(i).key = code;
    return 0;
}

int key_probe(int i, char* type, int* length) { return probe_key_type(i, type, length); }

int eval_key(int i, uint8_t* out) {
    IndexDesc& x = desc(i);
    const char* r = expr_eval(x.key);
    if (!r) return -1;
    int len = key_length(desc(i));
    char t = expr_type();
    if (t == 'C') {
        // Text is fitted to the key length: with length 10, "B" becomes B and nine blanks, and a
        // longer result is cut.
        int n = std::min(expr_length(), len);
        std::memcpy(out, r, n);
        std::memset(out + n, ' ', len - n);
        return 0;
    }
    // Numbers are stored as the eight raw bytes of a double, so they must be compared as numbers
    // and not as bytes.
    if (t == 'N' || t == 'F') {
        std::memcpy(out, r, 8);
        return 0;
    }
    if (t == 'D') {
        char date[9] = {};
        std::memcpy(date, r, 8);
        double day;
        // A date such as 20260230 ends here with error 515, and the caller gets no key.
        if (date_to_julian(date, &day) == -1) {
            engine_error(515, {std::string_view(date, 8)});
            return -1;
        }
        std::memcpy(out, &day, 8);
        return 0;
    }
    engine_error(350, {desc(i).name});
    return -1;
}

}  // namespace ndx

// --- opening and closing ----------------------------------------------------------------

int ndx_open(std::string_view file) {
    engine_init_default();
    std::string name = file_name_ext(file, "NDX");
    int i = find_open(name);
    // An index that is already open is returned as it stands: it stays with its own database and
    // the selection does not change.
    if (i >= 0) return i;
    if (!dbf_current()) {
        engine_error(240);
        return -1;
    }
    bool read_only = dbf_current()->read_only;
    i = take_descriptor(name);
    int handle = file_open(name, read_only ? 3 : 0);
    if (handle < 0) {
        discard(i);
        return -1;
    }
    desc_raw(i).handle = static_cast<int16_t>(handle);
    uint8_t* h = desc_raw(i).header;
    // Read under the index's lock (shared), so never while another program changes it.
    if (lock_take(handle, kLockBase, 1, true, true, name) != kLocked) {
        engine_error(400, {name, "Ожидание прервано"_cp});
        discard(i);
        return -1;
    }
    bool read = pc::dos_seek(handle, 0, 0) == 0 && pc::dos_read(handle, h, kNdxHeaderBytes) == kNdxHeaderBytes;
    // Taken under the same lock as the header, so header_fault compares the next block with the
    // file length of the same moment.
    int64_t size = pc::dos_file_size(handle);
    lock_release(handle, kLockBase, 1);
    if (!read) {
        report(140, i);
        discard(i);
        return -1;
    }
    if (header_fault(h, size)) {
        report(320, i);
        discard(i);
        return -1;
    }
    char type;
    int length;
    if (compile_key(i) != 0 || probe_key_type(i, &type, &length) != 0) {
        discard(i);
        return -1;
    }
    IndexDesc& x = desc(i);
    int code = 0;
    // The index must fit the table it is opened over. A text index built with key length 10 gets
    // error 360 where the expression now yields 12 characters; for numbers and dates only the
    // numeric flag is compared. Logical keys are refused with 350.
    if (type == 'L')
        code = 350;
    else if (type == 'C' ? numeric(x) || length != key_length(x) : !numeric(x))
        code = 360;
    if (code) {
        report(code, i);
        discard(i);
        return -1;
    }
    // F and N keys are stored alike, so one letter stands for both from here on.
    x.key_type = type == 'F' ? 'N' : type;
    // Cached blocks count as current while the file still shows this counter.
    x.change_seen = change_counter(x);
    ndx_select(i);
    return i;
}

// Walks the open databases from the newest back, testing table and memo names, then the open
// indexes of all databases. Paths are compared with dos_same_path, not as plain strings as in
// find_open.
bool ndx_name_taken(std::string_view file) {
    for (int db = engine.newest; db >= 0;) {
        Database* d = dbf_database(db);
        if (!d) break;
        if (pc::dos_same_path(file, d->name) || pc::dos_same_path(file, memo_file_name(db))) return true;
        db = d->links.prev;
    }
    Pool& pool = ndx_pool();
    for (int i = 0; i < pool_capacity(pool); ++i)
        if (IndexDesc* x = ndx_desc(i); x && pc::dos_same_path(file, x->name)) return true;
    return false;
}

int ndx_create(std::string_view file, std::string_view key_expression, bool unique_key, bool safety) {
    engine_init_default();
    std::string name = file_name_ext(file, "NDX");
    int i = find_open(name);
    if (i >= 0) {
        if (safety) {
            engine_error(100, {name});
            return -1;
        }
        // The index may belong to another database, so that one is selected for the close and the
        // caller's is selected again afterwards.
        int db = dbf_select(-1);
        dbf_select(desc(i).db);
        ndx_close(i);
        dbf_select(db);
    }
    // Refused even without safety, because the build would replace a file that is open as a table,
    // memo or index.
    if (!dbf_current() || ndx_name_taken(name)) {
        engine_error(100, {name});
        return -1;
    }
    i = take_descriptor(name);
    IndexDesc& x = desc_raw(i);
    // This is the high byte of the 16-bit flag at offset 22, which then reads as 256; unique()
    // only asks whether it is non-zero.
    x.header[23] = unique_key ? 1 : 0;
    // The expression fills at most the 256 bytes of its header field (a NUL ends a shorter one).
    std::size_t n = std::min<std::size_t>(key_expression.size(), 256);
    std::memcpy(x.header + 24, key_expression.data(), n);
    // An existing index is not emptied first: the build replaces it whole.
    bool exists = pc::dos_get_attributes(name) >= 0;
    int handle = file_open(name, safety ? 1 : exists ? 0 : 2);
    if (handle < 0) {
        discard(i);
        return -1;
    }
    desc_raw(i).handle = static_cast<int16_t>(handle);
    // Only the unique flag and the expression are set so far; the key geometry, the root and the
    // blocks come from this build.
    if (ndx_reindex(i) != 0) {
        // Unlike discard alone, ndx_close also drops cached blocks and the lock the build may have
        // left.
        ndx_close(i);
        return -1;
    }
    ndx_select(i);
    return i;
}

int ndx_close(int i) {
    IndexDesc* x = ndx_desc(i);
    if (!x) return -1;
    Database* d = dbf_database(x->db);
    bool chained = false;
    // The step count is bounded by the pool capacity, so a chain that loops cannot hold the walk
    // forever.
    for (int j = d ? d->first_index : -1, n = 0; j >= 0 && n <= pool_capacity(ndx_pool()); j = desc(j).links.prev, ++n)
        if (j == i) chained = true;
    if (!chained) {
        engine_error(310);
        return -1;
    }
    // Changed blocks must be written while the file is open and before the lock goes. The
    // descriptor is released even if this fails; the failure shows only in the result.
    int rc = drop_cache(i);
    if (ndx_unlock(i) != 0) rc = -1;
    discard(i);
    return rc;
}

// --- selection ------------------------------------------------------------------------------

int ndx_select(int i) {
    Database* d = dbf_current();
    if (!d) return -1;
    int previous = d->selected_index;
    if (previous >= 0 && ndx_desc(previous)) ndx_unlock(previous);
    d = dbf_current();
    d->selected_index = -1;
    // An index of another database, or a number without a descriptor such as -1, leaves nothing
    // selected.
    if (ndx_desc(i) && desc(i).db == dbf_current_number()) d->selected_index = static_cast<int16_t>(i);
    return previous;
}

int ndx_deselect() {
    ndx_select(-1);
    return 0;
}

int ndx_selected() {
    Database* d = dbf_current();
    if (!d) return -1;
    // With nothing selected, seeks fall back to the head of the chain, the index most recently
    // added. ndx_order gives -1 in that case and the table is walked in physical order.
    return d->selected_index >= 0 ? d->selected_index : d->first_index;
}

int ndx_order() {
    Database* d = dbf_current();
    return d ? d->selected_index : -1;
}

char ndx_key_type(int i) { return ndx_desc(i) ? desc(i).key_type : 0; }

const char* ndx_key_of_record(int i) {
    if (!ndx_desc(i) || eval_key(i, g_key) != 0) return nullptr;
    return reinterpret_cast<const char*>(g_key);
}

// --- keys as text and dbf_seek ------------------------------------------------------------

std::string key_to_text(const char* key, char type, int length) {
    if (type == 'C') return std::string(key, std::min(length, 64));
    double v;
    std::memcpy(&v, key, 8);
    if (type == 'D') {
        char date[9];
        return julian_to_date(v, date);
    }
    // Large enough for the greatest double, which needs 309 digits before the point and 16 after
    // it.
    char text[400];
    std::snprintf(text, sizeof text, "%34.16f", v);
    std::string s = text;
    std::size_t dot = s.find('.');
    // Trailing zeros go but the point stays: 12.5 gives "12.5" and 12 gives "12.".
    if (dot != std::string::npos) {
        while (s.size() > dot + 1 && s.back() == '0') s.pop_back();
    }
    std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? s : s.substr(first);
}

// Takes a double for numeric keys and NUL-ended text for the others. Returns 0 for a full match, 1
// when the text matches the start of a key, 2 when positioned on the next greater key, 3 when
// there is none, and -1 on error.
int dbf_seek(const void* value) {
    Database* d = dbf_current();
    if (!d) {
        engine_error(240);
        return -1;
    }
    int i = ndx_selected();
    if (i < 0) {
        engine_error(380, {d->name});
        return -1;
    }
    double day;
    if (desc(i).key_type == 'D') {
        const char* text = static_cast<const char*>(value);
        char date[9] = "        ";
        std::memcpy(date, text, std::min<std::size_t>(8, std::strlen(text)));
        if (date_to_julian(date, &day) == -1) {
            engine_error(515, {"Поиск Даты:"_cp, std::string_view(date, 8)});
            return -1;
        }
        // day is declared outside this block because value points at it until ndx_seek returns.
        value = &day;
    }
    int r = ndx_seek(i, value);
    // Each way out after ndx_seek settles once: here when no record is to be read, otherwise after
    // dbf_go.
    if (r < 0 || r == 3) dbf_settle();
    if (r < 0) return -1;
    d = dbf_current();
    if (r == 3) {
        std::memset(d->record, ' ', d->reclen);
        d->recno = 0;
        return 3;
    }
    int rc = dbf_go(ndx_key_record(i));
    dbf_settle();
    if (rc == 1) {
        engine_error(335, {desc(i).name});
        return -1;
    }
    return rc < 0 ? -1 : r;
}

// --- the services of record writes and indexed navigation ------------------------------------

namespace {

int reposition(int i) {
    uint8_t key[kNdxMaxKey + 8];
    if (eval_key(i, key) != 0) return -1;
    Database* d = dbf_database(desc(i).db);
    int32_t recno = d->recno;
    int r = ndx_find_entry(i, reinterpret_cast<const char*>(key), recno);
    if (r == 0) return 0;
    // A missing entry is reported with its key and record number; a negative result is passed on
    // with no report added here.
    if (r > 0) {
        char number[16];
        std::snprintf(number, sizeof number, "%7d", static_cast<int>(recno));
        engine_error(330, {desc(i).name, "Ключ:"_cp, key_to_text(reinterpret_cast<const char*>(key), desc(i).key_type, key_length(desc(i))),
                           "Номер записи:"_cp, number});
    }
    return -1;
}

// Returns 0 when the write may go on, -1 on failure and -2 for a duplicate. The record's own entry
// is no conflict, so rewriting it with the same key passes.
int check_unique(int i, int32_t r) {
    if (!unique(desc(i))) return 0;
    uint8_t key[kNdxMaxKey + 8];
    if (eval_key(i, key) != 0) return -1;
    int taken = key_taken(i, reinterpret_cast<const char*>(key), r);
    if (taken <= 0) return taken;
    engine_error(340, {desc(i).name, "Ключ:"_cp,
                       key_to_text(reinterpret_cast<const char*>(key), desc(i).key_type, key_length(desc(i)))});
    return -2;
}

// The key of index `i` for another record than the one in the buffer: the record is put in the
// buffer for the evaluation and the buffer given back afterwards.
int eval_key_of_record(int i, const char* record, uint8_t* key) {
    static std::string held;  // the buffer's own record meanwhile; kept to spare an allocation a write
    Database* d = dbf_database(desc(i).db);
    held.assign(d->record, d->reclen);
    std::memcpy(d->record, record, d->reclen);
    int rc = eval_key(i, key);
    d = dbf_database(desc(i).db);
    std::memcpy(d->record, held.data(), d->reclen);
    return rc;
}

// The buffer holds the new record and old_record the previous bytes. Both keys are evaluated
// before the index is touched, so a key that cannot be evaluated leaves it unchanged.
int update(int i, int32_t r, const char* old_record, bool appended) {
    uint8_t fresh[kNdxMaxKey + 8], old[kNdxMaxKey + 8];
    if (eval_key(i, fresh) != 0) return -1;
    const char* key = reinterpret_cast<const char*>(fresh);
    if (appended || !old_record) return ndx_key_add(i, key, r) < 0 ? -1 : 0;
    if (eval_key_of_record(i, old_record, old) != 0) return -1;
    int len = key_length(desc(i));
    // An unchanged key needs no index write, however much the other fields changed.
    if (std::memcmp(fresh, old, len) == 0) return 0;
    // Only a negative result stops the update: an old entry that was not found still lets the new
    // key be added.
    if (ndx_key_remove(i, reinterpret_cast<const char*>(old), r) < 0) return -1;
    return ndx_key_add(i, key, r) < 0 ? -1 : 0;
}

int remove_entry(int i, int32_t r, const char* record) {
    uint8_t key[kNdxMaxKey + 8];
    if (eval_key_of_record(i, record, key) != 0) return -1;
    return ndx_key_remove(i, reinterpret_cast<const char*>(key), r) < 0 ? -1 : 0;
}

int next_in_chain(int i) { return ndx_desc(i) ? desc(i).links.prev : -1; }
const char* file_name(int i) { return ndx_desc(i) ? desc(i).name : ""; }
int unlock_hook(int i) { return ndx_unlock(i); }

// The value is unused; initialising it during static initialisation is what fills the hooks
// through which the table code reaches the indexes.
const bool g_installed = [] {
    dbf_index_hooks.top = ndx_top;
    dbf_index_hooks.bottom = ndx_bottom;
    dbf_index_hooks.skip = ndx_skip;
    dbf_index_hooks.key_record = ndx_key_record;
    dbf_index_hooks.reposition = reposition;
    dbf_index_hooks.check_unique = check_unique;
    dbf_index_hooks.update = update;
    dbf_index_hooks.remove = remove_entry;
    dbf_index_hooks.unsettle = ndx_unsettle;
    dbf_index_hooks.reindex = ndx_reindex;
    dbf_index_hooks.invalidate = invalidate_file;
    dbf_index_hooks.close = ndx_close;
    dbf_index_hooks.unlock = unlock_hook;
    dbf_index_hooks.next = next_in_chain;
    dbf_index_hooks.file_name = file_name;
    return true;
}();

}  // namespace

// What the three files of the DBF table module (dbf.cpp: opening and creating, dbf_record.cpp:
// reading and navigation, dbf_write.cpp: the write path) share among themselves: the header's
// number fields, the file access of one table with its caches, and the walk over its indexes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "tavo/engine/dbf.h"

namespace dbf_internal {

constexpr int kMaxHeader = 32767;
constexpr int kCacheBytes = 64 * 1024;
constexpr char kEof = 0x1A;

inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p) { return get16(p) | static_cast<uint32_t>(get16(p + 2)) << 16; }
inline void put16(uint8_t* p, uint32_t v) { p[0] = v & 0xFF, p[1] = (v >> 8) & 0xFF; }
inline void put32(uint8_t* p, uint32_t v) { put16(p, v & 0xFFFF), put16(p + 2, v >> 16); }

inline std::string number_text(int64_t v) { return std::to_string(v); }

// The current database, or error 240 reported and nullptr.
Database* current_or_report();
// Blanks the record buffer.
void blank_record(Database& d);
// The file position of record r.
int64_t record_pos(const Database& d, int32_t r);
// How many records the read cache and the gathered appends hold.
int cache_records(const Database& d);
int io_read(Database& d, int64_t pos, void* buf, int n);
bool io_write(Database& d, int64_t pos, const void* buf, int n);
char* block_slot(const Database& d, int i);
// Forgets the read cache and the kept table blocks.
void cache_drop(Database& d);
bool ready_to_write(Database& d, bool reread = true);
bool read_record(Database& d, int32_t r, char* out);
// The records of the table: those in the file and the gathered appends.
int32_t reccount_of(const Database& d);
bool holds_record(const Database& d, int64_t r);
// Whether the header's record length, descriptor terminator and the file's tail fit the
// descriptors (the table's own reads, nothing else).
bool layout_sound(Database& d);
bool flush_pending(Database& d);
void settle_indexes(Database& d);

// Locks (dbf_lock.cpp). The append position for a change (exclusive, the count re-read under
// it) or a read (shared, a table opened for reading only); record r's lock; each reports a
// lock it cannot have as 400.
bool hold_append(Database& d, bool wait, bool reread = true);
bool lock_record(Database& d, int32_t r, bool wait);
void release_record(Database& d, int32_t r);
// The end of one access of a database in shared use: unless the caller holds a lock on
// purpose or appends still gather, the indexes write their changes and let their locks go,
// then the append position goes.
void end_access(Database& d);
// The locks of one write, let go when it ends: the indexes' and the append position (unless
// kept), and a record lock the write took itself.
struct WriteLocks {
    int db;
    int32_t record;
    ~WriteLocks();
};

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

}  // namespace dbf_internal

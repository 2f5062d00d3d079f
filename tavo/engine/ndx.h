// Indexes: .NDX files that order the records of one database by a key expression and find
// records by key (file layout described in ndx.cpp). An open index is named by its index
// number; the indexes of a database form a chain whose head is the database's first index,
// and one of them may be the selected index, which sets the order of dbf_top, dbf_bottom and
// dbf_skip and is used by dbf_seek.
//
// Keys: character text compared byte by byte (unsigned) over the key length; numbers and
// dates (as day numbers, the blank date 1.0e100) as 8-byte doubles. Search values are a
// NUL-terminated text for character indexes, the address of a double otherwise.
//
// Results follow the engine: -1 after a reported failure. Seek results: 0 found, 1 found by a
// shorter search text, 2 not found and positioned on the next greater key, 3 greater than
// every key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavo/engine/pool.h"

constexpr int kNdxBlock = 512;
constexpr int kNdxHeaderBytes = 280;
constexpr int kNdxMaxKey = 100;
// Blocks kept per index, off its position path, before the rotation moves on.
constexpr int kNdxKeptLimit = 20;

// One open index: a record of the index pool.
struct IndexDesc {
    PoolLinks links;  // chain of the database's indexes, newest first (walked by prev)
    int16_t handle;
    int16_t locked;  // 0, 1 for searches (shared), 2 for changes (exclusive)
    int16_t db;
    char* name;  // normalised file name, mem_alloc'd
    char* key;   // compiled key expression, mem_alloc'd
    // Block buffers (block pool): the path from the root to the current block (path_top is
    // the current block, each buffer's prev its parent) and the kept blocks, oldest first.
    int16_t path_top;
    int16_t kept_oldest, kept_newest, kept_count, kept_limit;
    char key_type;  // C N D
    uint16_t change_seen;  // change counter as last written or read
    // The file's header is, until the changes are written whole, one no opening accepts
    // (ndx_unsettle).
    bool unsettled;
    // A write of the file failed: what it holds may be torn, so its header stays the refused one
    // until the index is built again (no later write settles it).
    bool torn;
    uint8_t header[kNdxHeaderBytes];
    int16_t self;  // this descriptor's index number (the kept blocks are found by it)
};

// One cached block: a record of the block pool.
struct BlockBuf {
    PoolLinks links;
    int16_t changed;
    int16_t pos;  // current entry
    int32_t number;
    uint8_t data[kNdxBlock];
};

// The index pool and the block pool, created on first use from the engine's capacities.
Pool& ndx_pool();
Pool& ndx_block_pool();
IndexDesc* ndx_desc(int ndx);  // null for a number that names no open index

// An index is never created over a file the engine has open: an open table, its memo file, or
// an open index of another table (100).
// Before the first write of an index's changes, and before its table takes a write the index
// has already taken, the file's header is made one that no opening accepts (keys per block 0);
// the true header is written after all changed blocks, at unlock. A program stopped in between
// leaves an index that is refused (320) until rebuilt, never one that disagrees with its
// table. Does nothing without unwritten changes or when already done. 0; -1 after 160.
int ndx_unsettle(int ndx);
int ndx_create(std::string_view name, std::string_view key_expression, bool unique, bool safety);
// True when `name` is the file of an open table, of its memo file or of an open index, under
// any spelling.
bool ndx_name_taken(std::string_view name);
// A new, empty file beside `name` (same directory) under a temporary name TVxxxxxx.NDX taken
// exclusively, with its lock held. Leftovers of earlier runs that were stopped (such files that
// no program holds) are removed first. Returns the handle and the name; -1 after reporting 100.
int ndx_temporary_file(std::string_view name, std::string* temp_name);
int ndx_open(std::string_view name);
int ndx_close(int ndx);
int ndx_select(int ndx);
int ndx_deselect();
int ndx_selected();
// The index that orders the current database's navigation, or -1 in physical order (unlike
// ndx_selected, which falls back on the first index for seeks). Saving and restoring an order
// takes this one.
int ndx_order();
int ndx_reindex(int ndx);
char ndx_key_type(int ndx);
// Key of the current database's record buffer (text, or 8 bytes of a double); null on failure.
// Lies in a shared buffer until the next call.
const char* ndx_key_of_record(int ndx);
int ndx_seek(int ndx, const void* value);
int32_t ndx_skip(int ndx, int32_t k);
int ndx_top(int ndx);
int ndx_bottom(int ndx);
// 0 added; 1 not added (a unique index has the key); 2 the entry exists; -1.
int ndx_key_add(int ndx, const char* key, int32_t record);
// 0 removed; 1 no such entry; -1.
int ndx_key_remove(int ndx, const char* key, int32_t record);
// Locks for a search or a move (shared with other programs) or for a change (exclusive); see
// ndx.cpp. 0, or -1 after reporting 140/320 (the header) or 400 (the wait was stopped).
int ndx_lock_for(int ndx, bool change);
int ndx_lock(int ndx);  // for a search or a move
int ndx_unlock(int ndx);  // -1: every index of the current database
// Record number of the current key; 0 when the index is not on a key.
int32_t ndx_key_record(int ndx);
// Bytes of a stored key: the key length of a character index, 8 for numbers and dates; 0 for
// a number that names no open index.
int ndx_key_length(int ndx);
// True for an index that refuses a second record with the same key.
bool ndx_unique(int ndx);
// Copies the stored key of the current entry (ndx_key_length bytes, no terminator) into `out`,
// which holds kNdxMaxKey bytes. Returns the number of bytes, 0 when the index is not on a key.
int ndx_current_key(int ndx, char* out);
// Finds the entry (key, record): 0 positioned on it; 1 the key exists without this record;
// 2 the key does not exist (on the next greater key); 3 greater than every key; 4 the key
// exists without this record and the walk reached the end; -1.
int ndx_find_entry(int ndx, const char* key, int32_t record);

// Seek in the selected index of the current database and read the record found: a text (for
// a date index CCYYMMDD) or, for a numeric index, the address of a double.
int dbf_seek(const void* value);

// Printable text of a key: character keys as they are (at most 64 characters), dates as
// CCYYMMDD, numbers with their decimals and no trailing zeros ("12.").
std::string key_to_text(const char* key, char key_type, int key_length);

// The sort buffer of an index build: its size in bytes (0: the default, 16 MiB). Smaller
// buffers make more runs.
void ndx_set_sort_buffer(std::size_t bytes);

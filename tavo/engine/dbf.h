// DBF tables: the set of open databases, the current database and its current record, the
// record buffer through which field values are read and written, and navigation in physical
// (or selected index) order. The file layout is described in dbf.cpp.
//
// Operations return 0 (or a count, a number) on success and a negative value after the
// failure was reported through engine_error. Navigation states: 1 beginning reached or
// outside the file, 3 end or empty. Record number -1 is "after the last record", 0 "none".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavo/engine/pool.h"

// A field as it is described in the file and as callers define fields for dbf_create (the
// offset is then ignored). Offset 0 of a record is the deletion flag.
struct FieldDesc {
    char name[11];  // upper case, NUL-padded
    char type;      // C N F D L M
    uint16_t length;
    uint16_t decimals;
    uint16_t offset;
};

// A field description for dbf_create. At most 10 characters of the name fit the header; a
// caller that takes names from outside refuses longer ones before it gets here.
FieldDesc field_desc(std::string_view name, char type, int length, int decimals = 0);

// A database descriptor: one record of the database pool.
struct Database {
    PoolLinks links;
    char* name;  // normalised file name (upper case, with extension), mem_alloc'd
    int16_t handle;
    bool read_only;  // opened for reading only: every write is refused (160)
    // The header disagreed with the file at open (dbf_header_fault): the table is read-only.
    bool header_disagrees;
    uint32_t whole_records;  // the whole records the file held at open
    int32_t locked_record;
    int16_t lock_state;  // 0 none, 1 whole file, 2 append position
    bool append_held;    // the host lock on the append position is held (lock.h)
    int64_t stamp;       // the file's change time at the last dbf_refresh, -1 look again
    int16_t memo_handle;  // -1 until the memo file is opened
    uint16_t memo_block_size;  // as the DBT header holds it: up to 65535
    // The converter of the table's text when it is not CP866 (codepage.h), else null.
    const struct TableCodec* codec;
    int32_t recno;  // r >= 1 a record, 0 none, -1 after the last
    uint16_t reclen;
    char* saved;   // saved record, then the record buffer, then a NUL (2 * reclen + 1)
    char* record;  // the record buffer: saved + reclen
    int16_t field_count;
    FieldDesc* fields;
    int16_t first_index;
    int16_t selected_index;  // -1 physical order
    int16_t filter_head;
    int16_t relation_head;
    // First 10 bytes of the header as read at open; the date is the in-memory last update.
    uint8_t version, year, month, day;
    uint8_t language;  // the language driver byte (header offset 29)
    uint32_t header_count;
    uint16_t header_length;
    // Kept file length (this program is the file's only writer) and a read cache of whole
    // records [cache_first, cache_first + cache_count), so a scan costs one read per block.
    int64_t file_length;
    int32_t cache_first, cache_count;
    char* cache;
    int64_t file_pos;  // position of the DOS handle, -1 unknown
    // Appended records not yet in the file: records [pending_first, pending_first +
    // pending_count), followed in the buffer by room for the end marker.
    char* pending;
    int32_t pending_first, pending_count;
    // Reads that do not continue a scan (index order, seeks): the last record read, and a few
    // table blocks kept for runs of nearby records (see read_record in dbf.cpp).
    int32_t last_read;
    char* blocks;  // kDbfBlockSlots slots of kDbfBlockBytes + reclen bytes, made on first use
    int64_t block_start[8];  // file offset of each slot's bytes, -1 empty
    int32_t block_bytes[8];
    int64_t block_touched[32];  // block numbers read from lately, one record each
    uint8_t block_next;  // the slot filled next
};
constexpr int kDbfBlockSlots = 8;
constexpr int kDbfBlockBytes = 4096;

// Services of the index module that record writes and index-order navigation call. The index
// module installs them when it is linked in; until then no database has an index and the
// table never calls them.
struct DbfIndexHooks {
    int (*top)(int ndx);                      // 0, 3 empty, -1
    int (*bottom)(int ndx);                   // 0, 3 empty, -1
    int32_t (*skip)(int ndx, int32_t n);      // keys moved (sign of n)
    int32_t (*key_record)(int ndx);           // record number of the current key, 0 none
    int (*reposition)(int ndx);               // on the entry of the current record; 0 or -1
    // -2 (reported) when record r's new key exists for another record of a unique index.
    int (*check_unique)(int ndx, int32_t r);
    // After a write: add the key of the record buffer, or replace the key of `old_record`.
    int (*update)(int ndx, int32_t r, const char* old_record, bool appended);
    // Takes the entry of record r with the key of `record` (a record image) out of the index;
    // 0 also when there is none, -1.
    int (*remove)(int ndx, int32_t r, const char* record);
    int (*reindex)(int ndx);
    // Before the table takes a write the index already took: the index file is made one that
    // no opening accepts until its changes are written whole. 0 or -1.
    int (*unsettle)(int ndx);
    // Makes the index file one that no opening accepts until its rebuild (before a pack
    // replaces the table). 0 or -1.
    int (*invalidate)(int ndx);
    int (*close)(int ndx);
    int (*unlock)(int ndx);
    int (*next)(int ndx);                     // the next index of the database's chain, -1
    const char* (*file_name)(int ndx);
};
extern DbfIndexHooks dbf_index_hooks;

// Appends are gathered and reach the file in blocks, in the file's order: the records, then
// the end marker, then the count. Every operation that reads or rewrites the file, closing,
// dbf_unlock(-1) and the end of the program write them out first; dbf_flush does it on
// demand (for code that reads the file itself). While appends gather, the append position and
// the indexes stay locked against other programs: a program that appends and then waits for
// its user flushes first. 0, or -1 after reporting a failed write.
int dbf_flush();
// Drops the gathered appends of the current database without writing them (a caller taking
// back what it appended, after a failure). 0, or -1 without a current database.
int dbf_forget_appends();

// The records from `first` to the last, in physical order and in large blocks, as stored:
// `block` gets `count` consecutive records starting with record `r`. The gathered appends reach
// the file first. For whole-table work that needs no record buffer (sums, checks). 0, or -1
// after reporting a failed read (140).
int dbf_scan_blocks(int32_t first, void (*block)(void* context, const char* records, int32_t r, int32_t count),
                    void* context);

int dbf_create(std::string_view name, int n, const FieldDesc* fields, bool safety);
// A table is opened for reading and writing, or for reading only (a table on a read-only
// disk or without write permission, and commands that only read). Any number of programs
// open a table at once; each holds its share of the file (lock.h), and the header is read
// under the append position. While another program does whole-table work on it (a pack),
// the open waits (dbf_set_lock_wait, or the program's waiter), then fails with 120 and the
// context "Файл занят другой программой". Its indexes and memo file open the same way.
enum DbfAccess : int { kDbfReadWrite = 0, kDbfReadOnly = 1 };
//
// A table whose header disagrees with its file (the header's record count is not the number
// of whole records the file holds, the header's record length is not the fields' sum, the
// descriptors run into the records, or the file ends inside a record) is opened for reading
// only, whatever was asked: such a header is damaged or the file was cut, and no write may
// shrink or grow the table to fit it. Its writes are refused (160) with the reason. So is a
// table the engine cannot write whole (a field of a type other than C N F D L M, or memos in
// an FPT file: dbf_writable tells).
int dbf_open(std::string_view name, DbfAccess access = kDbfReadWrite);
// True when the engine writes every field of the open database and its memo file.
bool dbf_writable(const Database& d);
// What disagrees in the header of an open table, as a line for a message (CP866: the counts
// of the header and of the file), or an empty text when the header agrees with the file.
std::string dbf_header_fault(int db);
// 0 when the database may be written; else -1 after reporting 160 with the reason (opened for
// reading only, or a header that disagrees with the file).
int dbf_check_writable(int db);
inline int dbf_open_readonly(std::string_view name) { return dbf_open(name, kDbfReadOnly); }
// How long the engine waits for another program's lock when the program installed no waiter
// (lock.h), in milliseconds (3000 at start).
void dbf_set_lock_wait(int milliseconds);
int dbf_close();
int dbf_close_all();
int dbf_select(int db);
Database* dbf_current();
Database* dbf_database(int db);  // the descriptor of an open database, or null
int dbf_current_number();

int dbf_go(int32_t r);
int dbf_skip(int32_t n);
int dbf_top();
int dbf_bottom();
int dbf_write(int32_t r);
int dbf_delete(int32_t r);
int dbf_recall(int32_t r);
int dbf_deleted();
// Pack writes the live records to a new file beside the table, syncs it and renames it over
// the table, so a stop or a failure at any moment leaves the old table or the packed one; the
// indexes are made unusable before the rename and rebuilt after it. The memo file is not
// touched. 0 done; 1 packed, but an index could not be rebuilt (it is refused by every
// opening until it is rebuilt, never wrong); -1 after reporting, the table as it was.
int dbf_pack();
// Inserts a blank record in front of record k (1 .. count + 1; k beyond is clamped): the
// records from k on move one place down. Done as pack is, through a new file renamed over the
// table, so no failure leaves a torn or doubled record; results as dbf_pack's.
int dbf_insert(int32_t k);
int dbf_remove_range(int32_t first, int32_t last);
int32_t dbf_reccount();
int32_t dbf_recno();
// Locks of a table shared with other programs (the regions and their rules: lock.h): what r >= 1
// record r, 0 the append position, -1 the whole file. A lock held elsewhere is waited for
// (wait) or refused at once; either failure is reported as 400 with what is busy ("Запись
// занята другим пользователем", "Таблица открыта другим пользователем" when whole-table work
// finds the table open elsewhere, "Ожидание прервано" when the wait was stopped). A write takes
// the locks it needs itself and lets go of those it took; locking a record first (the record
// is then read afresh by dbf_go) keeps it for the caller until dbf_unlock.
int dbf_lock(int32_t what, bool wait);
int dbf_unlock(int32_t what);
// The end of an access in shared use (navigation and writes call it themselves): the indexes
// write their changes and release their locks, unless a lock is held on purpose. 0 or -1.
int dbf_settle();
// For a screen that shows a table others change: looks whether the file changed since the
// last look (its length, its count, the time of its last write), without waiting for anyone.
// When it did, the count follows the file and the read caches are dropped. 1 changed, 0 not
// (or another program is changing it just now: the next look tells), -1.
int dbf_refresh();

char* dbf_record();
int dbf_reclen();
int dbf_field_count();
int32_t dbf_field(int n);
int32_t dbf_field_by_name(std::string_view name);
// Looks up an open database by its normalised name; -1 when none.
int dbf_find(std::string_view name);

const FieldDesc* field_desc(int32_t ref);
char* field_ptr(int32_t ref);
int field_len(int32_t ref);
int field_dec(int32_t ref);
char field_type(int32_t ref);
const char* field_str(int32_t ref);
double field_num(int32_t ref);
int field_true(int32_t ref);
// The value as suits the field: C a NUL-terminated text, D an 8-character date text, N/F a
// double, L an int16_t. 0; -2 bad date; -3 number too wide; -4 null value; -5 memo field.
int field_assign(int32_t ref, const void* value);

// Normalised name: trailing blanks dropped, upper case, `ext` appended when the last
// component has no extension.
std::string file_name_ext(std::string_view name, std::string_view ext);
std::string file_base_name(std::string_view name, bool keep_directory, bool keep_extension);
// 0 open, 1 create a new file (error if it exists), 2 create or truncate, 3 open for reading
// only. The handle holds the host lock dbf_open describes (shared for mode 3, else
// exclusive). Handle or -1.
int file_open(std::string_view name, int mode);
// A new, empty file in the directory of `beside` under a temporary name TVxxxxxx.`ext` taken
// exclusively, with its exclusive lock held (file_open's lock). Leftovers of earlier runs that
// were stopped (such files that no program holds) are removed first. Handle and name; -1
// after reporting 100.
int file_temporary(std::string_view beside, std::string_view ext, std::string* temp_name);

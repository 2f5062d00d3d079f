// Memo texts of M fields: the database's .DBT or .FPT file (layouts described in memo.cpp). A
// memo field holds the first block number of its text; the text lives in the memo file.
//
// Database-level operations act on a given open database and leave the current database as
// it was. A field index counts from 0, as in the low half of a field reference.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Longest memo text.
constexpr int kMemoMaxText = 32767;
// Bytes of the DBT header that dbf_create writes.
constexpr int kMemoHeaderBytes = 24;

// The 24-byte header of a new DBT file for the DBF named `dbf_name`: first free area 1, the
// DBF's base name (upper case, at most 8 characters), block size 512.
void memo_new_header(std::string_view dbf_name, uint8_t out[kMemoHeaderBytes]);

// The forms of memo file a table's version byte asks for: dBASE III texts ended by 1A 1A
// (0x83 and every version not named below), dBASE IV blocks (0x8B, 0xCB, 0x7B, 0xFB), FoxPro's
// FPT file (0xF5, 0x30, 0x31, 0x32; read only).
enum MemoKind : uint8_t { kMemoDbase3 = 0, kMemoDbase4 = 1, kMemoFox = 2 };
MemoKind memo_kind_of_version(uint8_t version);

// The memo file name of a database: the DBF's directory and base name, upper case, ".DBT".
// The memo file name of a database: the DBF's directory and base name, upper case, ".DBT" (or
// ".FPT" for FoxPro's versions).
std::string memo_file_name(int db);
// The memo file handle, opened on first use and kept in the database descriptor; -1.
int memo_open(int db);
// Text of the memo of record `r` into `buffer` (NUL-terminated, at most size - 1 characters).
// Returns its length; 0 when the record lies outside the file or has no memo; -1.
int memo_read(int field, int db, int32_t r, char* buffer, int size);
// Stores `text` as the memo of record r, puts its block number into the field and writes the
// record. Returns the length; -1 (field and record unchanged).
int memo_write(int field, int db, int32_t r, const char* text, int length);
// 1 when the memo field's number is above 0, else 0.
int memo_present(int field, int db);

// The free chain of the database's DBT as the file holds it (a store leaves out the areas it
// cannot trust, see memo.cpp): `area` is called with
// the first block and the number of blocks of each free area in chain order; the last call has
// blocks = -1 for the unlimited area at the end of the file. 0; -1 after reporting 140 (a chain
// that does not advance) or the open's error.
int memo_free_areas(int db, void (*area)(void* context, int64_t block, int64_t blocks), void* context);

// The file-level work, on an open memo file handle with its block size; `dbt_name` is for messages.
// Reads the memo at `block` as memo_read does. Returns the length placed in the buffer or -1.
int memo_block_read(int handle, int block_size, int32_t block, char* buffer, int size,
                    std::string_view dbt_name, MemoKind kind = kMemoDbase3);
// Returns the memo at `old_block` (0 none) to the free chain and places `text` (length 0: no
// memo) in the first free area that fits. Returns the new block number (0 for an empty
// text), or -1 with the free chain as it was. A dBASE III memo file takes no text that holds
// 1A, since that form ends its texts there (160); FPT files are not written (160).
int32_t memo_block_store(int handle, int block_size, int32_t old_block, const char* text,
                         int length, std::string_view dbt_name, MemoKind kind = kMemoDbase3);

// Record pools and zero-filled memory of the engine.
//
// A pool is one contiguous block: an 8-byte header (first free record, capacity, record size,
// growth step, 16-bit each), then `capacity` records of `record size` bytes. Every record starts
// with two 16-bit links, next and previous, that chain it to other records of the same pool by
// record number (-1 ends a chain); the rest belongs to its user and is zero when handed out.
// Free records are chained through their first word. The whole block never exceeds 65,504
// bytes (0xFFE0). The block moves when the pool grows, so callers keep record numbers and get
// a record's address afresh (`pool_get`) after any call that may allocate.
//
// All open databases, indexes, index block buffers, filters, windows, entry fields and menu
// items live in pools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// Largest block a pool may use, header included.
constexpr int kPoolMaxBytes = 0xFFE0;
constexpr int kPoolHeaderBytes = 8;

// The two links at the start of every record. A record type kept in a pool begins with them.
struct PoolLinks {
    int16_t next;
    int16_t prev;
};

// The pool variable: the block (null until `pool_create`).
struct Pool {
    uint8_t* block = nullptr;
};

// Creates the pool (capacity and growth below 1 become 1; a record holds at least its links). A block that would
// exceed 0xFFE0 bytes is error 920 "pool_create()" (the program ends). Returns 0.
int pool_create(Pool& pool, int capacity, int record_size, int growth);
// Takes a free record, growing the pool by its step when full, and links it after `after`
// (-1: a new chain of one). Returns its number; a pool that cannot grow is error 920.
int pool_alloc(Pool& pool, int after);
// Unlinks the record and puts it on the free list. Returns its previous neighbour if it had
// one, else its next one, else -1. A number outside the pool is error 950 (the program ends).
int pool_free(Pool& pool, int record);
// Frees every record of the chain that holds `record`.
void pool_free_chain(Pool& pool, int record);
// As pool_free, but the record stays taken; its links become -1.
int pool_unlink(Pool& pool, int record);
// Links r after a; with `before` (and a >= 0) r takes a's place, just before it. Returns r.
int pool_link(Pool& pool, int a, int r, bool before = false);
// Releases the whole block (end of run, tests).
void pool_destroy(Pool& pool);

bool pool_exists(const Pool& pool);
int pool_capacity(const Pool& pool);
int pool_record_size(const Pool& pool);
int pool_growth(const Pool& pool);
int pool_first_free(const Pool& pool);
// Number of the records handed out and not freed (walks the free list).
int pool_used(const Pool& pool);

// Address of a record, or null for a number outside the pool. Valid until the next call that
// may grow the pool.
uint8_t* pool_record(const Pool& pool, int record);
PoolLinks* pool_links(const Pool& pool, int record);

// Typed record access: T starts with PoolLinks and fits in the pool's record size.
template <class T>
T* pool_get(const Pool& pool, int record) {
    static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>,
                  "pool records are moved bytewise when the pool grows");
    static_assert(alignof(T) <= 8, "records are 8-byte aligned at most");
    int size = pool_record_size(pool);
    if (size < static_cast<int>(sizeof(T)) || size % alignof(T) != 0) return nullptr;
    return reinterpret_cast<T*>(pool_record(pool, record));
}

// Zero-filled memory; never null: when none can be had, error 900 ends the program.
void* mem_alloc(std::size_t size);
// Zero-filled memory or null, nothing reported.
void* mem_try_alloc(std::size_t size);
// Frees what mem_alloc / mem_try_alloc gave; null is ignored.
void mem_free(void* p);

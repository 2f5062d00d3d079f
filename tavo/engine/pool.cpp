// Record pools and zero-filled memory (the block layout is described in pool.h).
#include "tavo/engine/pool.h"

#include <cstdlib>
#include <cstring>

#include "platform/cp866.h"
#include "tavo/engine/error.h"

namespace {

// These 8 bytes sit at the front of the block, so they move with the records when the block is
// replaced. `first_free == capacity` means that the free list is empty. Signed 16-bit links are
// wide enough: a record takes at least 4 bytes, so a block holds at most (65,504 - 8) / 4 = 16,374
// records.
struct Header {
    uint16_t first_free, capacity, record_size, growth;
};
static_assert(sizeof(Header) == kPoolHeaderBytes);

Header* header(const Pool& pool) { return reinterpret_cast<Header*>(pool.block); }

// Checks no range, so a record number given by a caller must pass in_pool first.
PoolLinks* links_of(const Pool& pool, int record) {
    const Header* h = header(pool);
    return reinterpret_cast<PoolLinks*>(pool.block + kPoolHeaderBytes +
                                        static_cast<std::size_t>(record) * h->record_size);
}

bool in_pool(const Pool& pool, int record) {
    return pool.block && record >= 0 && record < header(pool)->capacity;
}

// Chains records first..last-1 into a free list ending at `last` (the "full" mark).
void chain_free(const Pool& pool, int first, int last) {
    // With first 2 and last 7, records 2 to 6 get the next links 3 to 7, and 7 is the capacity of
    // the grown pool.
    for (int r = first; r < last; ++r) {
        PoolLinks* l = links_of(pool, r);
        l->next = static_cast<int16_t>(r + 1);
        l->prev = -1;
    }
}

long block_bytes(long capacity, long record_size) { return capacity * record_size + kPoolHeaderBytes; }

// The pool cannot have a block of this size: error 920, which ends the program.
[[noreturn]] void refuse_size() {
    engine_error(kErrAllocation, {"pool_create()"});
    std::abort();  // not reached: engine_error does not return for 920
}

// Joins the neighbours of `record` and returns the one the caller walks to next.
int detach(const Pool& pool, int record) {
    PoolLinks* l = links_of(pool, record);
    int next = l->next, prev = l->prev;
    if (prev >= 0) links_of(pool, prev)->next = static_cast<int16_t>(next);
    if (next >= 0) links_of(pool, next)->prev = static_cast<int16_t>(prev);
    l->next = l->prev = -1;
    return prev >= 0 ? prev : next;
}

// Overwrites the links of `r` without reading them, so `r` must already be out of its former
// chain. An `a` outside the pool, such as -1, makes `r` a chain of one.
void link_after(const Pool& pool, int a, int r) {
    PoolLinks* lr = links_of(pool, r);
    if (!in_pool(pool, a)) {
        lr->next = lr->prev = -1;
        return;
    }
    PoolLinks* la = links_of(pool, a);
    lr->prev = static_cast<int16_t>(a);
    lr->next = la->next;
    // The old successor is reached through `la->next`, so it is updated before that link changes.
    if (la->next >= 0) links_of(pool, la->next)->prev = static_cast<int16_t>(r);
    la->next = static_cast<int16_t>(r);
}

// Called only when the free list is empty, so restarting the list at the first new record loses
// none. A pool of 2 with growth 5 becomes 7, with records 2 to 6 free.
void grow(Pool& pool) {
    const Header old = *header(pool);
    long capacity = old.capacity + old.growth;
    long bytes = block_bytes(capacity, old.record_size);
    if (bytes > kPoolMaxBytes) refuse_size();
    auto* block = static_cast<uint8_t*>(mem_alloc(static_cast<std::size_t>(bytes)));
    std::memcpy(block, pool.block, static_cast<std::size_t>(block_bytes(old.capacity, old.record_size)));
    mem_free(pool.block);
    pool.block = block;
    Header* h = header(pool);
    h->capacity = static_cast<uint16_t>(capacity);
    h->first_free = old.capacity;
    chain_free(pool, old.capacity, static_cast<int>(capacity));
}

}  // namespace

int pool_create(Pool& pool, int capacity, int record_size, int growth) {
    if (capacity < 1) capacity = 1;
    // Every record holds its two links, so a record is never smaller than they are.
    if (record_size < static_cast<int>(sizeof(PoolLinks))) record_size = sizeof(PoolLinks);
    if (growth < 1) growth = 1;
    // Growth is kept as a 16-bit header word; a larger step could never be used anyway.
    if (growth > 0xFFFF) growth = 0xFFFF;
    // The size is checked before the values are narrowed: within the limit, capacity and record
    // size both fit in 16 bits.
    long bytes = block_bytes(capacity, record_size);
    if (bytes > kPoolMaxBytes) refuse_size();
    mem_free(pool.block);
    pool.block = static_cast<uint8_t*>(mem_alloc(static_cast<std::size_t>(bytes)));
    *header(pool) = {0, static_cast<uint16_t>(capacity), static_cast<uint16_t>(record_size),
                     static_cast<uint16_t>(growth)};
    chain_free(pool, 0, capacity);
    return 0;
}

int pool_alloc(Pool& pool, int after) {
    if (!pool.block) return -1;
    if (after >= 0 && !in_pool(pool, after)) {
        // An anchor outside the pool would have us write outside the block.
        engine_error(kErrMemoryDamaged, {"pool_alloc"});
        return -1;
    }
    if (header(pool)->first_free >= header(pool)->capacity) grow(pool);
    // The header is fetched after the growth step, which may have replaced the block.
    Header* h = header(pool);
    int r = h->first_free;
    PoolLinks* l = links_of(pool, r);
    // The next free record must be read before link_after overwrites this link.
    h->first_free = static_cast<uint16_t>(l->next);
    // Clears what an earlier user left; the links are skipped because link_after sets both.
    std::memset(reinterpret_cast<uint8_t*>(l) + sizeof(PoolLinks), 0, h->record_size - sizeof(PoolLinks));
    link_after(pool, after, r);
    return r;
}

int pool_free(Pool& pool, int record) {
    if (!in_pool(pool, record)) {
        engine_error(kErrMemoryDamaged, {"POOL_FREE"});
        return -1;
    }
    int neighbour = detach(pool, record);
    Header* h = header(pool);
    // The freed record goes to the front of the list, so it is the next one handed out. Its `prev`
    // is already -1 from detach.
    links_of(pool, record)->next = static_cast<int16_t>(h->first_free);
    h->first_free = static_cast<uint16_t>(record);
    return neighbour;
}

// Any record of the chain can be the start, because pool_free joins the neighbours and prefers the
// previous one: in a, b, c, freeing b gives a, then c, then -1.
void pool_free_chain(Pool& pool, int record) {
    while (record >= 0) record = pool_free(pool, record);
}

int pool_unlink(Pool& pool, int record) {
    if (!in_pool(pool, record)) return -1;
    return detach(pool, record);
}

int pool_link(Pool& pool, int a, int r, bool before) {
    if (!in_pool(pool, r)) return r;
    link_after(pool, a, r);
    // Moves `a` behind `r`: p, a, n becomes p, a, r, n, then p, r, n, then p, r, a, n.
    if (before && in_pool(pool, a)) {
        detach(pool, a);
        link_after(pool, r, a);
    }
    return r;
}

void pool_destroy(Pool& pool) {
    mem_free(pool.block);
    pool.block = nullptr;
}

bool pool_exists(const Pool& pool) { return pool.block != nullptr; }
int pool_capacity(const Pool& pool) { return pool.block ? header(pool)->capacity : 0; }
int pool_record_size(const Pool& pool) { return pool.block ? header(pool)->record_size : 0; }
int pool_growth(const Pool& pool) { return pool.block ? header(pool)->growth : 0; }
int pool_first_free(const Pool& pool) { return pool.block ? header(pool)->first_free : -1; }

int pool_used(const Pool& pool) {
    if (!pool.block) return 0;
    int capacity = header(pool)->capacity, free_count = 0;
    // With capacity 7 and first free record 3 this counts 3, 4, 5 and 6, so 3 are used. The limit
    // on the count ends the walk even if the links form a loop.
    for (int r = header(pool)->first_free; r >= 0 && r < capacity && free_count <= capacity; r = links_of(pool, r)->next)
        ++free_count;
    return capacity - free_count;
}

uint8_t* pool_record(const Pool& pool, int record) {
    return in_pool(pool, record) ? reinterpret_cast<uint8_t*>(links_of(pool, record)) : nullptr;
}

PoolLinks* pool_links(const Pool& pool, int record) {
    return in_pool(pool, record) ? links_of(pool, record) : nullptr;
}

void* mem_alloc(std::size_t size) {
    void* p = mem_try_alloc(size);
    if (!p) engine_error(kErrMemoryExhausted);
    return p;
}

// calloc may return null for size 0, so one byte is requested instead and null keeps meaning that
// no memory was available.
void* mem_try_alloc(std::size_t size) { return std::calloc(size ? size : 1, 1); }

void mem_free(void* p) { std::free(p); }

// Index files: the block cache, locking, search, navigation, insertion and removal.
//
// An .NDX file is a sequence of 512-byte blocks; block n starts at n x 512. Block 0 is the
// header (numbers little-endian):
//     0  4  root block
//     4  4  next block to allocate (= blocks in the file)
//     8  4  zero at creation, otherwise kept as read
//    12  2  key length 1..100
//    14  2  keys per block = 504 / group length
//    16  2  1 for numeric and date keys, 0 for character keys
//    18  2  group length = key length rounded up to even, + 8
//    20  2  change counter, incremented when the index changes
//    22  2  unique: 0x0100 (any non-zero value means unique)
//    24 256 key expression, NUL-terminated
//   280 232 zero
// Every other block is a node: the number of keys n (2 bytes), 2 bytes not interpreted (zero
// from a rebuild), then entries of one group length each: child block (4), record number (4),
// key (padded to the group). In a leaf the children are 0 and entries 0..n-1 carry record
// numbers. In a branch entries 0..n-1 carry a child and that child's greatest key, and entry n
// carries only the child of the rightmost subtree. A block is a leaf when the child of its
// entry 0 is 0. Keys ascend through the tree; a non-unique index repeats equal keys, which
// this engine keeps in record-number order (builds and inserts alike), so that one descent
// finds the entry of a record. Files made elsewhere may order them otherwise: an entry not
// found where the order puts it is then sought through its equal keys. Numeric keys are the 8
// bytes of a double (dates as day numbers, the blank date 1.0e100).
//
// Blocks read from the file are checked before use (key count, child numbers, depth), so a
// damaged file is error 320 and never a read outside a block or an endless descent.
#include "tavo/engine/ndx.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/lock.h"
#include "tavo/engine/ndx_internal.h"
#include "platform/cp866.h"
#include "platform/dos.h"

using namespace ndx;

namespace {

Pool g_indexes;
Pool g_blocks;
int g_rotation = -1;  // where the next search for a block to reuse starts

// A tree deeper than this is damaged: a 32-bit block count gives far fewer levels.
constexpr int kMaxDepth = 40;
// Results of a search inside a block or a seek.
enum { kFound = 0, kFoundShorter = 1, kNextGreater = 2, kBeyond = 3 };

IndexDesc& desc(int ndx) { return *pool_get<IndexDesc>(g_indexes, ndx); }
// A buffer number that names no block buffer means the chains are damaged in memory.
[[noreturn]] void lost_block() {
    engine_error(kErrMemoryDamaged, {"block_get"});
    std::abort();  // not reached: the report ends the program
}

BlockBuf& buf(int b) {
    BlockBuf* p = pool_get<BlockBuf>(g_blocks, b);
    if (!p) lost_block();
    return *p;
}

int fail(int code, int ndx) {
    engine_error(code, {desc(ndx).name});
    return -1;
}

// A search value as the comparison needs it: its bytes and how many of them count.
struct Probe {
    const uint8_t* bytes;
    int length;
    bool full;
};

int compare(const IndexDesc& x, const Probe& p, const uint8_t* key) {
    if (numeric(x)) {
        double a, b;
        std::memcpy(&a, p.bytes, 8);
        std::memcpy(&b, key, 8);
        // A key that is not a number sorts as the greatest, as the build's sort puts it.
        if (std::isnan(a)) a = HUGE_VAL;
        if (std::isnan(b)) b = HUGE_VAL;
        return a < b ? -1 : a > b ? 1 : 0;
    }
    return std::memcmp(p.bytes, key, p.length);
}

// --- copies of the file's blocks ----------------------------------------------------------

// The blocks of each index file as last read (once found sound) or written, so that a block
// the pool gave up is not read nor checked again. They never hold a change the file lacks: every write of a
// block goes through block_write, a rebuild starts afresh, and a change counter that moved
// behind the engine's back drops them with the cached blocks.
// Block copies are found through pages of kImagePage slots, made as blocks arrive, so an
// index that is only seeked in costs a few pages and not a slot for every block of its file.
constexpr uint32_t kImagePage = 1024;
using ImagePage = std::array<std::unique_ptr<uint8_t[]>, kImagePage>;
struct FileImage {
    std::vector<std::unique_ptr<ImagePage>> pages;
    std::size_t bytes = 0;
};
std::vector<FileImage> g_images;  // by index number
constexpr std::size_t kImageBytes = 32u << 20;
constexpr uint32_t kImageBlocks = 1u << 22;

void image_put(int ndx, uint32_t number, const uint8_t* data) {
    if (number >= kImageBlocks) return;
    if (g_images.size() <= static_cast<std::size_t>(ndx)) g_images.resize(ndx + 1);
    FileImage& im = g_images[ndx];
    uint32_t page = number / kImagePage;
    if (im.pages.size() <= page) im.pages.resize(page + 1);
    if (!im.pages[page]) im.pages[page] = std::make_unique<ImagePage>();
    std::unique_ptr<uint8_t[]>& slot = (*im.pages[page])[number % kImagePage];
    if (!slot) {
        if (im.bytes + kNdxBlock > kImageBytes) return;
        slot = std::make_unique<uint8_t[]>(kNdxBlock);
        im.bytes += kNdxBlock;
    }
    std::memcpy(slot.get(), data, kNdxBlock);
}

const uint8_t* image_get(int ndx, uint32_t number) {
    if (g_images.size() <= static_cast<std::size_t>(ndx)) return nullptr;
    FileImage& im = g_images[ndx];
    uint32_t page = number / kImagePage;
    if (page >= im.pages.size() || !im.pages[page]) return nullptr;
    return (*im.pages[page])[number % kImagePage].get();
}

// --- the block cache --------------------------------------------------------------------

// Which kept buffer holds a block of an index, by block number (pages made as blocks are
// kept): entering a block never walks the kept chain to learn that it is not there.
using KeptPage = std::array<int16_t, kImagePage>;
std::vector<std::vector<std::unique_ptr<KeptPage>>> g_kept;  // by index number

int16_t* kept_slot(int ndx, int32_t number, bool make) {
    if (ndx < 0 || number < 0 || static_cast<uint32_t>(number) >= kImageBlocks) return nullptr;
    if (g_kept.size() <= static_cast<std::size_t>(ndx)) {
        if (!make) return nullptr;
        g_kept.resize(ndx + 1);
    }
    auto& pages = g_kept[ndx];
    uint32_t page = static_cast<uint32_t>(number) / kImagePage;
    if (pages.size() <= page || !pages[page]) {
        if (!make) return nullptr;
        if (pages.size() <= page) pages.resize(page + 1);
        pages[page] = std::make_unique<KeptPage>();
        pages[page]->fill(-1);
    }
    return &(*pages[page])[static_cast<uint32_t>(number) % kImagePage];
}

void kept_remove(IndexDesc& x, int b) {
    BlockBuf& k = buf(b);
    if (int16_t* slot = kept_slot(x.self, k.number, false); slot && *slot == b) *slot = -1;
    if (x.kept_oldest == b) x.kept_oldest = k.links.next;
    if (x.kept_newest == b) x.kept_newest = k.links.prev;
    pool_unlink(g_blocks, b);
    --x.kept_count;
}

void kept_add(IndexDesc& x, int b) {
    if (int16_t* slot = kept_slot(x.self, buf(b).number, true)) *slot = static_cast<int16_t>(b);
    pool_link(g_blocks, x.kept_newest, b);
    x.kept_newest = static_cast<int16_t>(b);
    if (x.kept_oldest < 0) x.kept_oldest = static_cast<int16_t>(b);
    ++x.kept_count;
}

// The index that follows `ndx` in the rotation: the one before it in its database's chain,
// else the first index of the next older database, wrapping round to the newest.
int rotation_next(int ndx) {
    int prev = desc(ndx).links.prev;
    if (prev >= 0) return prev;
    Database* d = dbf_database(desc(ndx).db);
    int db = d ? d->links.prev : -1;
    for (int tries = 0; tries < 2; ++tries) {
        for (; db >= 0; db = dbf_database(db)->links.prev)
            if (dbf_database(db)->first_index >= 0) return dbf_database(db)->first_index;
        db = engine.newest;
    }
    return ndx;
}

// A buffer linked nowhere: a free record of the block pool, or, when the pool is full, the
// oldest kept block of the index the rotation comes to.
int take_buffer(int ndx) {
    Pool& pool = ndx_block_pool();
    if (pool_first_free(pool) < pool_capacity(pool)) return pool_alloc(pool, -1);
    int start = pool_get<IndexDesc>(g_indexes, g_rotation) && desc(g_rotation).name ? g_rotation : ndx;
    int j = start;
    for (int n = 0; n <= pool_capacity(g_indexes); ++n) {
        IndexDesc& x = desc(j);
        if (x.kept_count > 0) {
            int b = x.kept_oldest;
            if (buf(b).changed && block_write(j, b) != 0) return -1;
            kept_remove(x, b);
            g_rotation = x.kept_count >= x.kept_limit ? j : rotation_next(j);
            return b;
        }
        j = rotation_next(j);
        if (j == start) break;
    }
    return pool_alloc(pool, -1);
}

void path_push(IndexDesc& x, int b) {
    pool_link(g_blocks, x.path_top, b);
    x.path_top = static_cast<int16_t>(b);
}

// Moves the current block off the path into the kept blocks.
void path_pop(IndexDesc& x) {
    int b = x.path_top;
    x.path_top = buf(b).links.prev;
    pool_unlink(g_blocks, b);
    kept_add(x, b);
}

void climb_to_root(IndexDesc& x) {
    while (x.path_top >= 0 && buf(x.path_top).links.prev >= 0) path_pop(x);
}

void forget_position(IndexDesc& x) {
    while (x.path_top >= 0) path_pop(x);
}

bool node_sound(const IndexDesc& x, const uint8_t* data) {
    int n = keys(data);
    if (n > max_keys(x)) return false;
    if (is_leaf(data)) return true;
    for (int k = 0; k <= n; ++k) {
        uint32_t child = get32(data + 4 + k * group(x));
        if (child == 0 || child >= next_block(x)) return false;
    }
    return true;
}

// Puts block `number` on the path as the new current block: a kept block is taken back, any
// other is read (and its copy kept unless `walking`: a walk in key order reads each block once,
// and its copies would only fill memory). The path may not grow beyond the tree's possible
// depth nor revisit a block.
int enter_block(int ndx, uint32_t number, bool from_left, bool walking = false) {
    IndexDesc* x = &desc(ndx);
    int depth = 0;
    for (int b = x->path_top; b >= 0; b = buf(b).links.prev, ++depth)
        if (static_cast<uint32_t>(buf(b).number) == number) return fail(320, ndx);
    if (depth >= kMaxDepth || number == 0 || number >= next_block(*x)) return fail(320, ndx);
    int found = -1;
    if (number < kImageBlocks) {
        const int16_t* slot = kept_slot(ndx, static_cast<int32_t>(number), false);
        found = slot ? *slot : -1;
    } else {
        // Newest first: the blocks just climbed out of are the likeliest to be entered again.
        for (int b = x->kept_newest; b >= 0; b = buf(b).links.prev)
            if (static_cast<uint32_t>(buf(b).number) == number) {
                found = b;
                break;
            }
    }
    if (found >= 0) {
        kept_remove(*x, found);
    } else {
        found = take_buffer(ndx);
        if (found < 0) return -1;
        x = &desc(ndx);
        BlockBuf& k = buf(found);
        k.number = static_cast<int32_t>(number);
        k.changed = 0;
        int64_t at = static_cast<int64_t>(number) * kNdxBlock;
        if (const uint8_t* copy = image_get(ndx, number)) {
            std::memcpy(k.data, copy, kNdxBlock);
        } else if (pc::dos_read_at(x->handle, at, k.data, kNdxBlock) != kNdxBlock) {
            pool_free(g_blocks, found);
            return fail(140, ndx);
        } else if (!node_sound(*x, k.data)) {
            pool_free(g_blocks, found);
            return fail(320, ndx);
        } else if (!walking) {
            image_put(ndx, number, k.data);
        }
    }
    path_push(*x, found);
    BlockBuf& k = buf(found);
    int n = keys(k.data);
    k.pos = static_cast<int16_t>(from_left ? 0 : is_leaf(k.data) ? std::max(n - 1, 0) : n);
    return 0;
}

int ensure_root(int ndx) {
    IndexDesc& x = desc(ndx);
    climb_to_root(x);
    if (x.path_top >= 0) return 0;
    return enter_block(ndx, root(x), true);
}

// Descends from the current block to a leaf through the children at the positions met.
int descend(int ndx, bool from_left, bool walking = false) {
    for (;;) {
        BlockBuf& k = buf(desc(ndx).path_top);
        if (is_leaf(k.data)) return 0;
        uint32_t child = get32(entry(k.data, group(desc(ndx)), k.pos));
        if (enter_block(ndx, child, from_left, walking) != 0) return -1;
    }
}

// Halving search of the current block (see the header of the module for the ordering).
int search_block(const IndexDesc& x, BlockBuf& k, const Probe& p) {
    int n = keys(k.data), g = group(x);
    int lo = -1, hi = n;
    while (hi - 1 > lo) {
        int mid = (lo + hi) / 2;
        int c = compare(x, p, k.data + 4 + mid * g + 8);
        if (c == 0) {
            if (mid == lo + 1) {
                k.pos = static_cast<int16_t>(mid);
                return p.full ? kFound : kFoundShorter;
            }
            hi = mid + 1;
        } else if (c < 0) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    if (lo < n - 1) {
        k.pos = static_cast<int16_t>(hi);
        return kNextGreater;
    }
    k.pos = static_cast<int16_t>(n);
    return kBeyond;
}

// True when some block above the current one has a subtree to the right of the path.
bool more_to_the_right(const IndexDesc& x) {
    for (int b = buf(x.path_top).links.prev; b >= 0; b = buf(b).links.prev)
        if (buf(b).pos < keys(buf(b).data)) return true;
    return false;
}

// Moves from the current leaf to the first key of the next leaf; false at the end.
int next_leaf(int ndx, bool* moved) {
    IndexDesc& x = desc(ndx);
    *moved = false;
    while (buf(x.path_top).links.prev >= 0) {
        path_pop(x);
        BlockBuf& p = buf(x.path_top);
        if (p.pos < keys(p.data)) {
            ++p.pos;
            *moved = true;
            return descend(ndx, true);
        }
    }
    return 0;
}

int seek_probe(int ndx, const Probe& p) {
    if (ndx_lock(ndx) != 0 || ensure_root(ndx) != 0) return -1;
    for (;;) {
        IndexDesc& x = desc(ndx);
        BlockBuf& k = buf(x.path_top);
        int r = search_block(x, k, p);
        if (is_leaf(k.data)) {
            if (r != kBeyond) return r;
            // A branch's key may exceed what its subtree still holds after removals: the
            // next greater key is then in a later leaf.
            if (!more_to_the_right(x)) {
                k.pos = static_cast<int16_t>(keys(k.data) + 1);
                return kBeyond;
            }
            bool moved;
            if (next_leaf(ndx, &moved) != 0) return -1;
            if (!moved) return kBeyond;
            continue;  // search the next leaf
        }
        if (enter_block(ndx, get32(entry(k.data, group(x), k.pos)), true) != 0) return -1;
    }
}

// Equal keys are ordered by record number, so the place of an entry (key, record) is found by
// one descent. Branch entries carry keys only (record number 0, as every reader of the format
// expects), so where a run of equal keys spans several children the child is chosen by the
// first entry of each: a halving search over the children whose first entries it reads.

// (key, record) against a leaf entry: below 0, 0 or above 0.
int compare_entry(const IndexDesc& x, const Probe& p, uint32_t record, const uint8_t* e) {
    int c = compare(x, p, e + 8);
    if (c != 0) return c;
    uint32_t r = get32(e + 4);
    return record < r ? -1 : record > r ? 1 : 0;
}

// The bytes of block `number`, a block below the current one, as the index now has them,
// without putting it on the path: a kept buffer (which may hold changes the file lacks), the
// copy of the file, or the file read into `scratch`. Null after reporting 140 or 320.
const uint8_t* peek_block(int ndx, uint32_t number, uint8_t* scratch) {
    IndexDesc& x = desc(ndx);
    auto refused = [ndx](int code) -> const uint8_t* {
        fail(code, ndx);
        return nullptr;
    };
    if (number == 0 || number >= next_block(x)) return refused(320);
    // A block below the current one is never on the path (in a damaged tree that loops, the
    // depth limit of the caller ends the walk).
    if (const int16_t* slot = kept_slot(ndx, static_cast<int32_t>(number), false); slot && *slot >= 0)
        return buf(*slot).data;
    if (const uint8_t* copy = image_get(ndx, number)) return copy;
    if (pc::dos_read_at(x.handle, static_cast<int64_t>(number) * kNdxBlock, scratch, kNdxBlock) != kNdxBlock)
        return refused(140);
    if (!node_sound(x, scratch)) return refused(320);
    image_put(ndx, number, scratch);
    return scratch;
}

// Whether the first entry of the subtree under `child` lies at or before (key, record): 1 or
// 0; -1 after a reported failure. An empty leaf (only a damaged file has one) counts as before.
int starts_at_or_before(int ndx, uint32_t child, const Probe& p, uint32_t record) {
    uint8_t scratch[kNdxBlock];
    for (int depth = 0; depth < kMaxDepth; ++depth) {
        const uint8_t* data = peek_block(ndx, child, scratch);
        if (!data) return -1;
        if (is_leaf(data)) return keys(data) == 0 || compare_entry(desc(ndx), p, record, data + 4) >= 0;
        child = get32(data + 4);
    }
    return fail(320, ndx);
}

// Sets the position of the current block to the place of (key, record): in a leaf the first
// entry not below it (n when none), in a branch the child that holds it or would take it.
// 0, or -1 after a reported failure.
int place_entry(int ndx, BlockBuf& k, const Probe& p, uint32_t record) {
    const IndexDesc& x = desc(ndx);
    int n = keys(k.data), g = group(x);
    bool leaf = is_leaf(k.data);
    // The first entry whose key is not below the key (in a leaf: not below (key, record)).
    int lo = 0, hi = n;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        const uint8_t* e = k.data + 4 + mid * g;
        if ((leaf ? compare_entry(x, p, record, e) : compare(x, p, e + 8)) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    k.pos = static_cast<int16_t>(lo);
    if (leaf) return 0;
    // Children lo .. last may hold the key: the last of them whose first entry is at or
    // before (key, record) takes it.
    int last = lo;
    while (last < n && compare(x, p, k.data + 4 + last * g + 8) == 0) ++last;
    int first = lo;
    while (first < last) {
        int mid = (first + last + 1) / 2;
        int before = starts_at_or_before(ndx, get32(k.data + 4 + mid * g), p, record);
        if (before < 0) return -1;
        if (before)
            first = mid;
        else
            last = mid - 1;
    }
    k.pos = static_cast<int16_t>(first);
    return 0;
}

// Descends to the place of the entry (key, record) in its leaf, where an insertion keeps the
// order: 1 when the entry there is it, 0 when it is not, -1.
int descend_to_entry(int ndx, const Probe& p, int32_t record) {
    if (ndx_lock(ndx) != 0 || ensure_root(ndx) != 0) return -1;
    uint32_t r = static_cast<uint32_t>(record);
    for (;;) {
        BlockBuf& k = buf(desc(ndx).path_top);
        if (place_entry(ndx, k, p, r) != 0) return -1;
        const IndexDesc& x = desc(ndx);
        const uint8_t* e = entry(k.data, group(x), k.pos);
        if (is_leaf(k.data)) return k.pos < keys(k.data) && compare_entry(x, p, r, e) == 0;
        if (enter_block(ndx, get32(e), true) != 0) return -1;
    }
}

// A whole stored key as a search value.
Probe full_probe(const IndexDesc& x, const char* key) {
    return {reinterpret_cast<const uint8_t*>(key), numeric(x) ? 8 : key_length(x), true};
}

Probe probe_of(const IndexDesc& x, const void* value) {
    if (numeric(x)) return {static_cast<const uint8_t*>(value), 8, true};
    const char* text = static_cast<const char*>(value);
    int n = static_cast<int>(std::strlen(text));
    int len = std::min(n, key_length(x));
    return {reinterpret_cast<const uint8_t*>(text), len, len == key_length(x)};
}

bool on_key(const IndexDesc& x) {
    if (x.path_top < 0) return false;
    const BlockBuf& k = buf(x.path_top);
    return is_leaf(k.data) && k.pos >= 0 && k.pos < keys(k.data);
}

const uint8_t* current_key(const IndexDesc& x) {
    BlockBuf& k = buf(x.path_top);
    return entry(k.data, group(x), k.pos) + 8;
}

int top_or_bottom(int ndx, bool bottom) {
    if (ndx_lock(ndx) != 0 || ensure_root(ndx) != 0) return -1;
    BlockBuf& r = buf(desc(ndx).path_top);
    int n = keys(r.data);
    r.pos = static_cast<int16_t>(!bottom ? 0 : is_leaf(r.data) ? std::max(n - 1, 0) : n);
    if (descend(ndx, !bottom) != 0) return -1;
    return keys(buf(desc(ndx).path_top).data) == 0 ? kBeyond : 0;
}

// --- changing nodes ---------------------------------------------------------------------

// Bytes from entry k to the end of the entries of a block with n keys (a branch also has the
// child of entry n).
int tail_bytes(const uint8_t* data, int g, int k, int n) {
    return (n - k) * g + (is_leaf(data) ? 0 : 4);
}

void insert_into(BlockBuf& k, int g, int pos, const uint8_t* e) {
    int n = keys(k.data);
    uint8_t* at = entry(k.data, g, pos);
    std::memmove(at + g, at, tail_bytes(k.data, g, pos, n));
    std::memcpy(at, e, g);
    put16(k.data, static_cast<uint16_t>(n + 1));
    k.changed = 1;
}

uint32_t allocate_block(IndexDesc& x) {
    uint32_t n = next_block(x);
    put32(x.header + 4, n + 1);
    return n;
}

// Inserts entry `e` at the current position of the current block, splitting full blocks on
// the way up.
int insert_at(int ndx, const uint8_t* e) {
    uint8_t pending[kNdxBlock];
    std::memcpy(pending, e, group(desc(ndx)));
    for (;;) {
        IndexDesc* x = &desc(ndx);
        int g = group(*x), b = x->path_top;
        if (keys(buf(b).data) < max_keys(*x)) {
            insert_into(buf(b), g, buf(b).pos, pending);
            return 0;
        }
        int nb = take_buffer(ndx);
        if (nb < 0) return -1;
        x = &desc(ndx);
        BlockBuf& full = buf(b);
        BlockBuf& low = buf(nb);
        std::memcpy(low.data, full.data, kNdxBlock);
        int n = keys(full.data), v = n / 2, pos = full.pos;
        bool branch = !is_leaf(full.data);
        std::memmove(entry(full.data, g, 0), entry(full.data, g, v), tail_bytes(full.data, g, v, n));
        put16(full.data, static_cast<uint16_t>(n - v));
        full.pos = static_cast<int16_t>(pos - v);
        full.changed = 1;
        low.number = static_cast<int32_t>(allocate_block(*x));
        low.changed = 1;
        put16(low.data, static_cast<uint16_t>(branch ? v - 1 : v));
        uint8_t separator[kNdxBlock];
        std::memcpy(separator, entry(low.data, g, v - 1), g);
        put32(separator, static_cast<uint32_t>(low.number));
        put32(separator + 4, 0);
        if (pos < v)
            insert_into(low, g, pos, pending);
        else
            insert_into(full, g, pos - v, pending);
        kept_add(*x, nb);
        if (full.links.prev >= 0) {
            path_pop(*x);
            std::memcpy(pending, separator, g);
            continue;
        }
        // The root split: a new root above the two halves.
        int rb = take_buffer(ndx);
        if (rb < 0) return -1;
        x = &desc(ndx);
        BlockBuf& r = buf(rb);
        std::memset(r.data, 0, kNdxBlock);
        r.number = static_cast<int32_t>(allocate_block(*x));
        r.changed = 1;
        put16(r.data, 1);
        std::memcpy(entry(r.data, g, 0), separator, g);
        put32(entry(r.data, g, 1), static_cast<uint32_t>(buf(b).number));
        put32(x->header, static_cast<uint32_t>(r.number));
        kept_add(*x, rb);
        return 0;
    }
}

// Deletes the entry at the current position; emptied blocks give up their parent's entry.
void remove_at(int ndx) {
    IndexDesc& x = desc(ndx);
    int g = group(x);
    for (;;) {
        BlockBuf& k = buf(x.path_top);
        int n = keys(k.data), pos = k.pos;
        bool leaf = is_leaf(k.data);
        uint8_t* at = entry(k.data, g, pos);
        // Removing a branch's rightmost pointer makes the entry before it the rightmost.
        if (leaf || pos < n) std::memmove(at, at + g, tail_bytes(k.data, g, pos + 1, n));
        put16(k.data, static_cast<uint16_t>(n > 0 ? n - 1 : 0));
        k.changed = 1;
        if (leaf ? n - 1 > 0 : n > 0) return;
        if (k.links.prev < 0) {
            put16(k.data, 0);
            std::memset(entry(k.data, g, 0), 0, g);
            return;
        }
        path_pop(x);
    }
}

}  // namespace

// --- shared with the other index files ------------------------------------------------------

namespace ndx {

BlockBuf* block(int b) { return pool_get<BlockBuf>(g_blocks, b); }

int block_write(int ndx, int b) {
    if (ndx_unsettle(ndx) != 0) return -1;
    IndexDesc& x = desc(ndx);
    BlockBuf& k = buf(b);
    int64_t at = static_cast<int64_t>(k.number) * kNdxBlock;
    if (pc::dos_seek(x.handle, at, 0) != at || pc::dos_write(x.handle, k.data, kNdxBlock) != kNdxBlock) {
        x.torn = true;
        return fail(160, ndx);
    }
    k.changed = 0;
    image_put(ndx, static_cast<uint32_t>(k.number), k.data);
    return 0;
}

int drop_cache(int ndx) {
    IndexDesc& x = desc(ndx);
    forget_position(x);
    int rc = 0;
    while (x.kept_oldest >= 0) {
        int b = x.kept_oldest;
        if (buf(b).changed && block_write(ndx, b) != 0) rc = -1;
        kept_remove(x, b);
        pool_free(g_blocks, b);
    }
    x.kept_count = 0;
    image_forget(ndx);
    return rc;
}

void kept_forget(int ndx) {
    if (static_cast<std::size_t>(ndx) < g_kept.size()) g_kept[ndx].clear();
}

void image_forget(int ndx) {
    if (static_cast<std::size_t>(ndx) < g_images.size()) g_images[ndx] = FileImage{};
}

const char* header_fault(const uint8_t* h, int64_t file_size) {
    int len = get16(h + 12), per = get16(h + 14), g = get16(h + 18);
    if (len < 1 || len > kNdxMaxKey || g < len + 8 || per < 4 || per > 50 || per * g > 504)
        return "keys";
    uint32_t root = get32(h), next = get32(h + 4);
    if (root == 0 || root >= next) return "root";
    if (file_size < 0 || next > (file_size + kNdxBlock - 1) / kNdxBlock) return "next block";
    if (get16(h + 16) != 0 && len != 8) return "numeric";
    return nullptr;
}

}  // namespace ndx

// --- pools ----------------------------------------------------------------------------------

Pool& ndx_pool() {
    if (!pool_exists(g_indexes)) pool_create(g_indexes, std::max(engine.index_capacity, 1), sizeof(IndexDesc), 5);
    return g_indexes;
}

Pool& ndx_block_pool() {
    if (!pool_exists(g_blocks)) pool_create(g_blocks, std::max(engine.block_capacity, 1), sizeof(BlockBuf), 5);
    return g_blocks;
}

IndexDesc* ndx_desc(int ndx) {
    if (!pool_exists(g_indexes) || ndx < 0 || ndx >= pool_capacity(g_indexes)) return nullptr;
    IndexDesc* x = pool_get<IndexDesc>(g_indexes, ndx);
    return x && x->name ? x : nullptr;
}

// --- locking ----------------------------------------------------------------------------------

// The index's lock is the byte at kLockBase of its file (lock.h): shared while it is searched
// or moved in, exclusive while it changes (the table's append position is then held, so no
// two programs ever wait for each other's index). A database alone with its table takes its
// indexes exclusively at their first use and keeps them until dbf_unlock(-1). Taking the lock
// re-reads the header; a change counter that moved means another program changed the index,
// and every cached block of it is dropped.
int ndx_lock_for(int ndx, bool change) {
    IndexDesc* x = ndx_desc(ndx);
    if (!x) return -1;
    Database* d = dbf_database(x->db);
    bool read_only = d && d->read_only;
    int want = !read_only && (change || (d && d->lock_state == 1)) ? 2 : 1;
    if (x->locked >= want) return 0;
    if (lock_take(x->handle, kLockBase, 1, want == 1, true, x->name) != kLocked) {
        engine_error(400, {x->name, "Ожидание прервано"_cp});
        return -1;
    }
    x = ndx_desc(ndx);
    if (x->locked) {  // held shared until now: nobody changed it meanwhile
        x->locked = static_cast<int16_t>(want);
        return 0;
    }
    uint8_t h[kNdxHeaderBytes];
    if (pc::dos_read_at(x->handle, 0, h, kNdxHeaderBytes) != kNdxHeaderBytes)
        return fail(140, ndx);
    if (header_fault(h, pc::dos_file_size(x->handle))) return fail(320, ndx);
    if (get16(h + 20) != x->change_seen) {
        if (drop_cache(ndx) != 0) return -1;
        x = ndx_desc(ndx);
    }
    std::memcpy(x->header, h, kNdxHeaderBytes);
    x->change_seen = get16(h + 20);
    x->locked = static_cast<int16_t>(want);
    return 0;
}

int ndx_lock(int ndx) { return ndx_lock_for(ndx, false); }

namespace {

int unlock_one(int ndx) {
    IndexDesc& x = desc(ndx);
    // Blocks change only under the lock, and every unlock writes them: nothing to do.
    if (!x.locked) return 0;
    int rc = 0;
    for (int b = x.path_top; b >= 0; b = buf(b).links.prev)
        if (buf(b).changed && block_write(ndx, b) != 0) rc = -1;
    for (int b = x.kept_oldest; b >= 0; b = buf(b).links.next)
        if (buf(b).changed && block_write(ndx, b) != 0) rc = -1;
    // The true header goes last, and only over whole blocks: after a failed block it stays
    // the refused one.
    if (rc == 0 && !x.torn && x.locked && change_counter(x) != x.change_seen) {
        if (pc::dos_seek(x.handle, 0, 0) != 0 ||
            pc::dos_write(x.handle, x.header, kNdxHeaderBytes) != kNdxHeaderBytes) {
            fail(160, ndx);
            rc = -1;
        } else {
            x.change_seen = change_counter(x);
            x.unsettled = false;
        }
    }
    x.locked = 0;
    lock_release(x.handle, kLockBase, 1);
    return rc;
}

}  // namespace

int ndx_unsettle(int ndx) {
    IndexDesc* x = ndx_desc(ndx);
    if (!x) return -1;
    if (x->unsettled || change_counter(*x) == x->change_seen) return 0;
    uint8_t h[kNdxHeaderBytes];
    std::memcpy(h, x->header, kNdxHeaderBytes);
    put16(h + 14, 0);
    if (pc::dos_seek(x->handle, 0, 0) != 0 || pc::dos_write(x->handle, h, kNdxHeaderBytes) != kNdxHeaderBytes)
        return fail(160, ndx);
    x->unsettled = true;
    return 0;
}

int ndx_unlock(int ndx) {
    if (ndx >= 0) return ndx_desc(ndx) ? unlock_one(ndx) : -1;
    Database* d = dbf_current();
    if (!d) return -1;
    int rc = 0;
    for (int i = d->first_index; i >= 0; i = desc(i).links.prev)
        if (unlock_one(i) != 0) rc = -1;
    return rc;
}

// --- navigation -----------------------------------------------------------------------------

int ndx_seek(int ndx, const void* value) {
    IndexDesc* x = ndx_desc(ndx);
    if (!x || !value) return -1;
    return seek_probe(ndx, probe_of(*x, value));
}

int ndx_top(int ndx) { return ndx_desc(ndx) ? top_or_bottom(ndx, false) : -1; }
int ndx_bottom(int ndx) { return ndx_desc(ndx) ? top_or_bottom(ndx, true) : -1; }

int32_t ndx_key_record(int ndx) {
    IndexDesc* x = ndx_desc(ndx);
    if (!x || !on_key(*x)) return 0;
    BlockBuf& k = buf(x->path_top);
    return static_cast<int32_t>(get32(entry(k.data, group(*x), k.pos) + 4));
}

int ndx_key_length(int ndx) {
    IndexDesc* x = ndx_desc(ndx);
    return x ? key_length(*x) : 0;
}

bool ndx_unique(int ndx) {
    IndexDesc* x = ndx_desc(ndx);
    return x && unique(*x);
}

int ndx_current_key(int ndx, char* out) {
    IndexDesc* x = ndx_desc(ndx);
    if (!x || !on_key(*x)) return 0;
    int n = key_length(*x);
    std::memcpy(out, current_key(*x), n);
    return n;
}

int32_t ndx_skip(int ndx, int32_t k) {
    if (!ndx_desc(ndx) || ndx_lock(ndx) != 0) return -1;
    auto failed = [k] { return -k; };
    IndexDesc* x = &desc(ndx);
    int rc = 0;
    if (x->path_top < 0) rc = ndx_top(ndx);
    if (rc == 0 && buf(desc(ndx).path_top).pos >= keys(buf(desc(ndx).path_top).data))
        rc = ndx_bottom(ndx);
    if (rc == 0 && !is_leaf(buf(desc(ndx).path_top).data)) rc = ndx_top(ndx);
    if (rc == kBeyond) return 0;
    if (rc < 0) return failed();
    if (k == 0) return 0;
    int d = k > 0 ? 1 : -1;
    int64_t remaining = k > 0 ? static_cast<int64_t>(k) : -static_cast<int64_t>(k);
    int64_t total = remaining;
    for (;;) {
        x = &desc(ndx);
        BlockBuf& leaf = buf(x->path_top);
        int n = keys(leaf.data);
        int64_t room = n == 0 ? 0 : d > 0 ? n - 1 - leaf.pos : leaf.pos;
        int64_t step = std::min(remaining, std::max<int64_t>(room, 0));
        leaf.pos = static_cast<int16_t>(leaf.pos + d * step);
        remaining -= step;
        if (remaining == 0) return k;
        bool moved = false;
        while (buf(x->path_top).links.prev >= 0) {
            path_pop(*x);
            BlockBuf& p = buf(x->path_top);
            if (d > 0 ? p.pos < keys(p.data) : p.pos > 0) {
                p.pos = static_cast<int16_t>(p.pos + d);
                moved = true;
                break;
            }
        }
        if (!moved) {
            if (d > 0) ++buf(x->path_top).pos;
            return static_cast<int32_t>(d * (total - remaining));
        }
        if (descend(ndx, d > 0, true) != 0) return failed();
        // Arriving on the first (last) key of the next leaf is one step; an empty leaf,
        // which only a damaged file has, is passed over.
        if (keys(buf(desc(ndx).path_top).data) > 0) --remaining;
        if (remaining == 0) return k;
    }
}

namespace {

// The entry (key, record) searched the long way: from the first equal key, one entry at a time
// (an index whose equal keys are out of record order, made by an older build or another
// program). Results as ndx_find_entry's.
int walk_equal_keys(int ndx, const Probe& p, int32_t record) {
    int r = seek_probe(ndx, p);
    if (r != kFound && r != kFoundShorter) return r;
    for (;;) {
        if (ndx_key_record(ndx) == record) return 0;
        int32_t moved = ndx_skip(ndx, 1);
        if (moved < 0) return -1;
        if (moved == 0) return 4;
        if (compare(desc(ndx), p, current_key(desc(ndx))) != 0) return 1;
    }
}

}  // namespace

int ndx_find_entry(int ndx, const char* key, int32_t record) {
    IndexDesc* x = ndx_desc(ndx);
    if (!x) return -1;
    Probe p = full_probe(*x, key);
    int r = descend_to_entry(ndx, p, record);
    if (r != 0) return r < 0 ? -1 : 0;
    return walk_equal_keys(ndx, p, record);
}

namespace ndx {

int key_taken(int i, const char* key, int32_t record) {
    IndexDesc* x = ndx_desc(i);
    if (!x) return -1;
    Probe p = full_probe(*x, key);
    int r = seek_probe(i, p);
    if (r < 0) return -1;
    if (r != kFound) return 0;
    for (;;) {
        if (ndx_key_record(i) != record) return 1;
        int32_t moved = ndx_skip(i, 1);
        if (moved < 0) return -1;
        if (moved == 0 || compare(desc(i), p, current_key(desc(i))) != 0) return 0;
    }
}

}  // namespace ndx

int ndx_key_add(int ndx, const char* key, int32_t record) {
    IndexDesc* x = ndx_desc(ndx);
    if (!x || ndx_lock_for(ndx, true) != 0) return -1;
    x = &desc(ndx);
    Probe p = full_probe(*x, key);
    bool taken = false;
    if (unique(*x)) {
        int r = seek_probe(ndx, p);
        if (r < 0) return -1;
        taken = r == kFound;
    }
    int r = descend_to_entry(ndx, p, record);
    if (r < 0) return -1;
    if (r == 1) return 2;
    if (taken) return 1;
    x = &desc(ndx);
    bump_changes(*x);
    uint8_t e[kNdxBlock] = {};
    put32(e + 4, static_cast<uint32_t>(record));
    std::memcpy(e + 8, key, key_length(*x));
    int rc = insert_at(ndx, e);
    forget_position(desc(ndx));
    return rc;
}

int ndx_key_remove(int ndx, const char* key, int32_t record) {
    IndexDesc* x = ndx_desc(ndx);
    if (!x || ndx_lock_for(ndx, true) != 0) return -1;
    int r = ndx_find_entry(ndx, key, record);
    if (r < 0) return -1;
    if (r != 0) return 1;
    bump_changes(desc(ndx));
    remove_at(ndx);
    forget_position(desc(ndx));
    return 0;
}

// Rebuilding indexes: the keys of every record sorted (sort.h) and the tree built bottom-up.
//
// The build writes a new file beside the index under a temporary name and renames it over the
// index only when it is whole and synced, so the index file is at every moment the old index
// or the new one. In the new file the build first writes a bare header that no opening
// accepts (keys per block 0), and the true header only once the whole tree is written and the
// key count agrees.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/lock.h"
#include "tavo/engine/ndx.h"
#include "tavo/engine/ndx_internal.h"
#include "tavo/engine/progress.h"
#include "tavo/engine/sort.h"

using namespace ndx;

namespace {

// Default sort buffer: 16 MiB of items, 700,000 keys of 20 characters in one run (the sort's
// order takes 28 bytes an item beside it); more keys are merged from runs in the temporary file,
// so a build of millions of keys stays within a few tens of megabytes.
constexpr std::size_t kDefaultSortBytes = 16u << 20;
std::size_t g_sort_bytes = 0;

IndexDesc& desc(int i) { return *ndx_desc(i); }

int report(int code, int i) {
    engine_error(code, {desc(i).name});
    return -1;
}

// Blocks written in number order, gathered into large writes.
class BlockWriter {
public:
    BlockWriter(int handle) : handle_(handle) {}
    uint32_t put(const uint8_t* block) {
        out_.insert(out_.end(), block, block + kNdxBlock);
        uint32_t n = next_++;
        if (out_.size() >= (256u * kNdxBlock)) flush();
        return n;
    }
    bool flush() {
        if (out_.empty()) return ok_;
        int64_t at = static_cast<int64_t>(first_) * kNdxBlock;
        int n = static_cast<int>(out_.size());
        if (!ok_ || pc::dos_seek(handle_, at, 0) != at || pc::dos_write(handle_, out_.data(), n) != n)
            ok_ = false;
        first_ = next_;
        out_.clear();
        return ok_;
    }
    uint32_t next() const { return next_; }
    bool ok() const { return ok_; }

private:
    int handle_;
    uint32_t first_ = 1, next_ = 1;
    std::vector<uint8_t> out_;
    bool ok_ = true;
};

// The bottom-up tree: one block being filled per level, the leaves at level 0.
class TreeBuilder {
public:
    TreeBuilder(int key_length, int group, int max, BlockWriter& out)
        : key_length_(key_length), group_(group), max_(max), out_(out) {
        levels_.emplace_back();
    }

    void add_key(const uint8_t* item) {
        Level& leaf = levels_[0];
        if (leaf.count == max_) flush_leaf();
        uint8_t* e = entry(levels_[0].data, group_, levels_[0].count++);
        std::memcpy(e + 4, item + key_length_, 4);
        std::memcpy(e + 8, item, key_length_);
        ++keys_;
    }

    // Writes what remains and returns the root block.
    uint32_t finish() {
        Entry carry = write_leaf();
        bool pending = true;  // false when the level below overflowed and passed itself up
        for (std::size_t l = 1; l < levels_.size(); ++l) {
            if (pending) add_entry(l, carry);
            Level& lv = levels_[l];
            pending = lv.count > 0;
            if (!pending) continue;
            const uint8_t* last = entry(lv.data, group_, lv.count - 1);
            std::memcpy(carry.key, last + 8, key_length_);
            if (lv.count == 1) {
                carry.child = get32(last);  // a block of one child is not written
            } else {
                put16(lv.data, static_cast<uint16_t>(lv.count - 1));
                carry.child = out_.put(lv.data);
            }
        }
        return carry.child;
    }
    int64_t keys() const { return keys_; }

private:
    struct Level {
        uint8_t data[kNdxBlock] = {};
        int count = 0;  // keys of a leaf; entries (children) of a branch
    };
    struct Entry {
        uint32_t child;
        uint8_t key[kNdxMaxKey];
    };

    Entry write_leaf() {
        Level& leaf = levels_[0];
        put16(leaf.data, static_cast<uint16_t>(leaf.count));
        Entry e{out_.put(leaf.data), {}};
        if (leaf.count > 0) std::memcpy(e.key, entry(leaf.data, group_, leaf.count - 1) + 8, key_length_);
        leaf = Level{};
        return e;
    }
    void flush_leaf() { add_entry(1, write_leaf()); }

    // A level block that overflows keeps the new child as its rightmost pointer, is written
    // and passes itself up.
    void add_entry(std::size_t l, const Entry& e) {
        if (l == levels_.size()) levels_.emplace_back();
        Level& lv = levels_[l];
        uint8_t* at = entry(lv.data, group_, lv.count);
        if (lv.count == max_) {
            put32(at, e.child);
            put16(lv.data, static_cast<uint16_t>(max_));
            Entry up{out_.put(lv.data), {}};
            std::memcpy(up.key, e.key, key_length_);
            levels_[l] = Level{};
            add_entry(l + 1, up);
            return;
        }
        put32(at, e.child);
        std::memcpy(at + 8, e.key, key_length_);
        ++lv.count;
    }

    int key_length_, group_, max_;
    BlockWriter& out_;
    std::vector<Level> levels_;
    int64_t keys_ = 0;
};

// Header fields of the key, from the expression's type and length. 0 or -1 reported.
int set_key_fields(int i) {
    char type;
    int length;
    if (compile_key(i) != 0 || key_probe(i, &type, &length) != 0) return -1;
    IndexDesc& x = desc(i);
    if (type == 'L') return report(350, i);
    bool num = type != 'C';
    int len = num ? 8 : length;
    if (len < 1 || len > kNdxMaxKey) {
        char text[257] = {};
        std::memcpy(text, x.header + 24, 256);
        engine_error(370, {x.name, "Выражение:"_cp, text});
        return -1;
    }
    int g = len + len % 2 + 8;
    if (504 / g <= 3) return report(320, i);
    put16(x.header + 12, static_cast<uint16_t>(len));
    put16(x.header + 14, static_cast<uint16_t>(504 / g));
    put16(x.header + 16, num ? 1 : 0);
    put16(x.header + 18, static_cast<uint16_t>(g));
    x.key_type = type == 'F' ? 'N' : type;
    bump_changes(x);
    return 0;
}

bool same_key(bool num, const uint8_t* a, const uint8_t* b, int len) {
    if (!num) return std::memcmp(a, b, len) == 0;
    double u, v;
    std::memcpy(&u, a, 8);
    std::memcpy(&v, b, 8);
    return u == v;
}

}  // namespace

int ndx::invalidate_file(int i) {
    IndexDesc* x = ndx_desc(i);
    if (!x) return -1;
    drop_cache(i);
    image_forget(i);
    uint8_t block[kNdxBlock] = {};
    std::memcpy(block, x->header, kNdxHeaderBytes);
    put16(block + 14, 0);
    if (pc::dos_seek(x->handle, 0, 0) != 0 || pc::dos_write(x->handle, block, kNdxBlock) != kNdxBlock ||
        pc::dos_commit(x->handle) < 0)
        return report(160, i);
    return 0;
}

namespace {

// Truncates the file to a header that no opening accepts.
int invalidate(int i) {
    IndexDesc& x = desc(i);
    uint8_t block[kNdxBlock] = {};
    std::memcpy(block, x.header, kNdxHeaderBytes);
    put16(block + 14, 0);
    if (pc::dos_set_size(x.handle, kNdxBlock) < 0 || pc::dos_seek(x.handle, 0, 0) != 0 ||
        pc::dos_write(x.handle, block, kNdxBlock) != kNdxBlock)
        return report(160, i);
    return 0;
}

// The sort buffer: the size asked for, halved while memory refuses it, down to one item.
std::unique_ptr<KeySort> make_sort(int i, int len, bool num, std::size_t items) {
    for (;; items /= 2) {
        try {
            return std::make_unique<KeySort>(len, num, items);
        } catch (const std::bad_alloc&) {
            if (items <= 1) break;
        }
    }
    engine_error(300, {desc(i).name, "Требуется больше памяти."_cp});
    return nullptr;
}

int build_one(int i) {
    if (set_key_fields(i) != 0 || invalidate(i) != 0) return -1;
    IndexDesc* x = &desc(i);
    const int len = key_length(*x);
    const bool num = numeric(*x), uniq = unique(*x);
    Database* d = dbf_database(x->db);
    int32_t count = dbf_reccount();
    std::size_t bytes = g_sort_bytes ? g_sort_bytes : kDefaultSortBytes;
    std::size_t items = std::max<std::size_t>(1, std::min<std::size_t>(bytes / (len + 4), std::max(count, 1)));
    std::unique_ptr<KeySort> sorter = make_sort(i, len, num, items);
    if (!sorter) return -1;
    KeySort& sort = *sorter;
    int32_t saved_recno = d->recno;
    uint8_t key[kNdxMaxKey + 8];
    for (int32_t r = 1; r <= count; ++r) {
        engine_progress(x->name, r, count);
        if (dbf_go(r) != 0 || eval_key(i, key) != 0 || sort.add(key, static_cast<uint32_t>(r)) != 0) {
            dbf_database(desc(i).db)->recno = saved_recno;
            return -1;
        }
    }
    dbf_database(desc(i).db)->recno = saved_recno;
    if (sort.finish() != 0) return -1;

    x = &desc(i);
    BlockWriter out(x->handle);
    TreeBuilder tree(len, group(*x), max_keys(*x), out);
    std::vector<uint8_t> previous;
    for (const uint8_t* item; (item = sort.next());) {
        if (uniq && !previous.empty() && same_key(num, previous.data(), item, len))
            return report(340, i);
        previous.assign(item, item + len);
        tree.add_key(item);
    }
    if (sort.failed()) return -1;
    uint32_t root_block = tree.finish();
    if (!out.flush()) return report(160, i);
    if (sort.close() != 0) return -1;
    x = &desc(i);
    put32(x->header, root_block);
    put32(x->header + 4, out.next());
    if (tree.keys() != count && !uniq) {
        char number[16];
        std::snprintf(number, sizeof number, "%d", static_cast<int>(tree.keys()));
        engine_error(950, {"НОМЕР ПЕРЕИНДЕКСИРОВАН:"_cp, number});
        return -1;
    }
    uint8_t header[kNdxBlock] = {};
    std::memcpy(header, x->header, kNdxHeaderBytes);
    if (pc::dos_set_size(x->handle, static_cast<int64_t>(out.next()) * kNdxBlock) < 0 ||
        pc::dos_seek(x->handle, 0, 0) != 0 || pc::dos_write(x->handle, header, kNdxBlock) != kNdxBlock)
        return report(160, i);
    x->change_seen = change_counter(*x);
    return 0;
}

// Builds index i into a temporary file and puts it in the index's place. A failure leaves
// the index's file and header as they were.
int build_replacing(int i) {
    // The new file takes the old one's place: refused while another program has the index
    // open (it would go on with the old file), as whole-table work is.
    if (lock_take(desc(i).handle, 0, kLockBase, false, false, desc(i).name) != kLocked) {
        engine_error(400, {desc(i).name, "Файл индексов открыт другим пользователем"_cp});
        return -1;
    }
    std::string temp;
    int handle = ndx_temporary_file(desc(i).name, &temp);
    if (handle < 0) {
        lock_take(desc(i).handle, 0, kLockBase, true, false, desc(i).name);
        return -1;
    }
    uint8_t saved[kNdxHeaderBytes];
    std::memcpy(saved, desc(i).header, kNdxHeaderBytes);
    int old = desc(i).handle;
    desc(i).handle = static_cast<int16_t>(handle);
    int rc = build_one(i);
    IndexDesc& x = desc(i);
    if (rc == 0 && (pc::dos_commit(handle) < 0 || pc::dos_replace(temp, x.name) < 0)) rc = report(300, i);
    if (rc == 0) {
        pc::dos_close(old);
        x.unsettled = false;
        x.torn = false;
        // The temporary file's handle held all of it alone: now the index's share, as any
        // program that has it open holds it, and no region.
        lock_take(handle, 0, kLockBase, true, false, x.name);
        lock_release(handle, kLockBase, INT64_MAX - kLockBase);
        return 0;
    }
    x.handle = static_cast<int16_t>(old);
    lock_take(old, 0, kLockBase, true, false, x.name);
    std::memcpy(x.header, saved, kNdxHeaderBytes);
    pc::dos_close(handle);
    pc::dos_delete(temp);
    return -1;
}

}  // namespace

int ndx_temporary_file(std::string_view name, std::string* temp_name) {
    return file_temporary(name, "NDX", temp_name);
}

void ndx_set_sort_buffer(std::size_t bytes) { g_sort_bytes = bytes; }

int ndx_reindex(int i) {
    Database* cur = dbf_current();
    if (i >= 0 && !ndx_desc(i)) return -1;
    if (i < 0 && !cur) {
        engine_error(240);
        return -1;
    }
    // Cached blocks of every open index reach the file and are dropped.
    Pool& pool = ndx_pool();
    for (int j = 0; j < pool_capacity(pool); ++j)
        if (ndx_desc(j)) drop_cache(j);
    int previous = dbf_select(-1);
    int db = i >= 0 ? desc(i).db : previous;
    dbf_select(db);
    // A rebuild is whole-table work: refused while another program has the table open.
    bool whole_here = dbf_database(db)->lock_state != 1;
    if (whole_here && dbf_lock(-1, true) < 0) {
        dbf_select(previous);
        return -1;
    }
    int rc = 0;
    std::vector<int> targets;
    if (i >= 0)
        targets.push_back(i);
    else
        for (int j = dbf_database(db)->first_index; j >= 0; j = desc(j).links.prev) targets.push_back(j);
    for (int j : targets) {
        desc(j).locked = 1;  // the header is rewritten whole by the build
        int built = build_replacing(j);
        image_forget(j);
        if (built != 0) {
            // The file is the old index: nothing more is written to it, and the next use
            // re-reads its header.
            desc(j).change_seen = change_counter(desc(j));
            desc(j).locked = 0;
            rc = -1;
        }
        if (ndx_unlock(j) != 0) rc = -1;
    }
    if (whole_here && dbf_unlock(-1) < 0) rc = -1;
    Database* d = dbf_database(db);
    std::memset(d->record, ' ', d->reclen);
    dbf_select(previous);
    return rc;
}

// Memo texts in the database's memo file: a .DBT file (dBASE III and IV tables, and every table
// this system creates) or a .FPT file (FoxPro and Visual FoxPro tables, read only).
//
// The DBT file is a sequence of blocks of the block size kept in its header (512 in files this
// system creates); block n starts at n x block size. Numbers are little-endian.
//
// Header (block 0), 24 bytes as created:
//   0  4  number of the first free area (1 in a new file); other programs keep the next block
//         to append at here, which reads as a chain of one node pointing at the end
//   4  4  0 (the header's size as a free-chain node)
//   8  8  base name of the DBF (upper case, at most 8 characters), NUL-padded; not checked
//         when read, since other programs leave other names or none there
//  16  2  0
//  18  2  0x0102 (not read)
//  20  2  block size (512); 0, as older files leave it, is taken as 512
//  22  2  0
//
// A memo starts on a block boundary, in one of two forms:
//   dBASE III: the text, then 1A 1A; it takes ceil((length + 2) / block size) blocks. Read up
//     to the first 1A. Every reader of dBASE III tables (version byte 0x83) reads this form,
//     so tables with that version get their texts stored so. Such a text cannot hold 1A.
//   dBASE IV: FF FF, the text offset (8, 16-bit), the text length + 8 (32-bit), then the text
//     without terminator; ceil((length + 8) / block size) blocks. Tables of dBASE IV's versions
//     get this form, and so does a text for a dBASE III table that begins with FF FF (which
//     would read as this form's marker). Earlier versions of this system wrote this form into
//     0x83 tables too; it is read and rewritten like any other memo.
//
// Free areas form a chain sorted by block number starting at the header: each area's first
// block begins with an 8-byte node, the next free area (32-bit) and this area's size in blocks
// (32-bit). The last node points at the end of the file; the area from there on has no node
// and counts as unlimited.
//
// A memo field holds the memo's first block number in decimal with leading zeros to the field
// width (other programs pad with blanks); blank or 0 means no memo. Visual FoxPro's memo
// fields of 4 bytes hold it as a 32-bit little-endian number.
//
// The FPT file (big-endian numbers): header of 512 bytes, 0 the next free block (32-bit),
// 6 the block size (16-bit); a memo starts on a block boundary with its type (32-bit: 0
// picture, 1 text, 2 object) and its length (32-bit), then the data.
#include "tavo/engine/memo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/codepage.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/error.h"
#include "tavo/engine/lock.h"

namespace {

constexpr int kDefaultBlockSize = 512;
constexpr int kMemoPrefix = 8;

uint32_t get32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t get32_be(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

int read_at(int handle, int64_t offset, void* buffer, int count) {
    if (pc::dos_seek(handle, offset, 0) != offset) return -1;
    return pc::dos_read(handle, buffer, count);
}
bool write_at(int handle, int64_t offset, const void* buffer, int count) {
    if (pc::dos_seek(handle, offset, 0) != offset) return false;
    return pc::dos_write(handle, buffer, count) == count;
}

// The stored length and text offset come from the file; a memo whose numbers do not fit
// together is damaged and is not read.
bool memo_prefix_sound(const uint8_t* p) {
    uint32_t offset = get16(p + 2), stored = get32(p + 4);
    return offset >= kMemoPrefix && offset <= stored && stored <= kMemoMaxText + kMemoPrefix;
}

// One node of the free chain as the walk of a memo store sees it.
struct FreeNode {
    int64_t block;
    uint32_t next;
    uint32_t size;
    bool end;    // the unlimited area at the end of the file: never written
    bool dirty;
};

// Blocks the file holds (a last block may be partly written).
int64_t blocks_in_file(int handle, int block_size) {
    int64_t size = pc::dos_file_size(handle);
    return size < 0 ? -1 : (size + block_size - 1) / block_size;
}

// Reads the node at `block`; at or past the end of the file it is the unlimited end area.
// A `cautious` read (the store's walk) also takes as the end area, at the end of the file, an
// area it cannot trust: one beyond the end, one that runs past it, an empty one, or one whose
// first block holds a memo header (a damaged chain handing out a live memo). The memo then
// goes to the end of the file, and the doubtful areas leave the chain unused.
int read_node(int handle, int block_size, int64_t block, FreeNode* node, bool cautious = false) {
    uint8_t raw[8];
    *node = FreeNode{block, 0, 0, false, false};
    int64_t end = blocks_in_file(handle, block_size);
    if (end < 0) return -1;
    auto end_area = [&] {
        node->end = true;
        if (cautious) node->block = end;
        return 0;
    };
    if (block >= end) return end_area();
    int n = read_at(handle, block * block_size, raw, 8);
    if (n < 0) return -1;
    if (n < 8) return end_area();
    node->next = get32(raw);
    node->size = get32(raw + 4);
    if (node->next <= block) return 0;  // a chain that does not advance: the walk reports it
    bool memo_header = raw[0] == 0xFF && raw[1] == 0xFF && get16(raw + 2) == kMemoPrefix;
    if (cautious && (memo_header || node->size == 0 || block + node->size > end)) return end_area();
    return 0;
}

bool marked(const uint8_t* p) { return p[0] == 0xFF && p[1] == 0xFF; }

// Blocks taken by the memo at `block`: by its length when it carries the marker; for a dBASE
// III memo, the blocks up to its first 1A (a memo that has none within the longest text takes
// only its first block: a block too few stays unused, one too many would free another memo's).
int memo_blocks_at(int handle, int block_size, int32_t block, int64_t* blocks) {
    std::vector<uint8_t> raw(kMemoMaxText + 2);
    int n = read_at(handle, static_cast<int64_t>(block) * block_size, raw.data(), static_cast<int>(raw.size()));
    if (n < 1) return -1;  // a short dBASE III memo may end the file before 8 bytes
    *blocks = 1;
    if (n >= kMemoPrefix && marked(raw.data()) && memo_prefix_sound(raw.data())) {
        *blocks = std::max<int64_t>(1, (get32(raw.data() + 4) + block_size - 1) / block_size);
    } else if (const void* stop = std::memchr(raw.data(), 0x1A, n)) {
        int64_t end = static_cast<const uint8_t*>(stop) - raw.data() + 1;
        *blocks = std::max<int64_t>(1, (end + block_size - 1) / block_size);
    }
    return 0;
}

int report(int code, std::initializer_list<std::string_view> context) {
    engine_error(code, context);
    return -1;
}

}  // namespace

void memo_new_header(std::string_view dbf_name, uint8_t out[kMemoHeaderBytes]) {
    std::memset(out, 0, kMemoHeaderBytes);
    put32(out, 1);
    std::string base = file_base_name(dbf_name, false, false);
    for (std::size_t i = 0; i < base.size() && i < 8; ++i) {
        char c = base[i];
        out[8 + i] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    out[18] = 0x02;
    out[19] = 0x01;
    out[20] = kDefaultBlockSize & 0xFF;
    out[21] = kDefaultBlockSize >> 8;
}

MemoKind memo_kind_of_version(uint8_t version) {
    switch (version) {
        case 0x8B: case 0xCB: case 0x7B: case 0xFB: return kMemoDbase4;
        case 0xF5: case 0x30: case 0x31: case 0x32: return kMemoFox;
        default: return kMemoDbase3;
    }
}

namespace {

// A memo of an FPT file: its type and length, then the data.
int fox_read(int handle, int64_t at, char* buffer, int size, std::string_view name) {
    uint8_t prefix[kMemoPrefix];
    if (read_at(handle, at, prefix, kMemoPrefix) != kMemoPrefix) return report(140, {name});
    uint32_t stored = get32_be(prefix + 4);
    if (stored > kMemoMaxText) return report(640, {name});
    int length = std::min(static_cast<int>(stored), size - 1);
    if (read_at(handle, at + kMemoPrefix, buffer, length) != length) return report(140, {name});
    buffer[length] = 0;
    return length;
}

}  // namespace

int memo_block_read(int handle, int block_size, int32_t block, char* buffer, int size,
                    std::string_view dbt_name, MemoKind kind) {
    if (size <= 0) return size == 0 ? 0 : -1;
    buffer[0] = 0;
    int64_t at = static_cast<int64_t>(block) * block_size;
    if (kind == kMemoFox) return fox_read(handle, at, buffer, size, dbt_name);
    uint8_t prefix[kMemoPrefix];
    int n = read_at(handle, at, prefix, kMemoPrefix);
    if (n < 0) return report(140, {dbt_name});
    if (n < kMemoPrefix || !marked(prefix)) {
        // Old-style memo: the text runs to the first 1A, as far as the buffer holds.
        n = read_at(handle, at, buffer, size - 1);
        if (n < 0) return report(140, {dbt_name});
        const char* stop = static_cast<const char*>(std::memchr(buffer, 0x1A, n));
        int length = stop ? static_cast<int>(stop - buffer) : n;
        buffer[length] = 0;
        return length;
    }
    if (get32(prefix + 4) > kMemoMaxText + kMemoPrefix) return report(640, {dbt_name});
    if (!memo_prefix_sound(prefix)) return report(140, {dbt_name});
    int length = static_cast<int>(get32(prefix + 4) - get16(prefix + 2));
    length = std::min(length, size - 1);
    n = read_at(handle, at + get16(prefix + 2), buffer, length);
    if (n != length) return report(140, {dbt_name});
    buffer[length] = 0;
    return length;
}

namespace {

constexpr std::string_view kReading = "Чтение Memo файла:"_cp;

// The free chain as a memo store changes it, planned in memory so that nothing reaches the
// file before the text is safely written.
struct StorePlan {
    std::vector<FreeNode> walk;  // the nodes visited, in chain order
    int64_t new_block = 0;
    int32_t returned = 0;  // the old memo's block when it went back into the chain
};

// Links the old memo {old_block, old_blocks} back after node c of the walk.
void plan_return(StorePlan& plan, std::size_t c, int32_t old_block, int64_t old_blocks) {
    FreeNode& node = plan.walk[c];
    // A memo that already lies in a free area (a damaged file) is not linked a second time.
    if (node.block >= old_block) return;
    FreeNode back{old_block, node.next, static_cast<uint32_t>(old_blocks), false, true};
    node.next = static_cast<uint32_t>(old_block);
    node.dirty = true;
    plan.returned = old_block;
    plan.walk.insert(plan.walk.begin() + static_cast<std::ptrdiff_t>(c) + 1, back);
}

// Places `need` blocks at node c of the walk (c > 0: the header has no room): an area of
// exactly that size leaves the chain, a larger one (or the end area) shrinks from its front.
void plan_place(StorePlan& plan, std::size_t c, int64_t need) {
    FreeNode& node = plan.walk[c];
    FreeNode& prev = plan.walk[c - 1];
    plan.new_block = node.block;
    if (!node.end && node.size == need) {
        prev.next = node.next;
        node.dirty = false;  // its block now holds the memo
    } else {
        node.block += need;
        if (!node.end) node.size -= static_cast<uint32_t>(need), node.dirty = true;
        prev.next = static_cast<uint32_t>(node.block);
    }
    prev.dirty = true;
}

// Walks the free chain from the header, returning the old memo when the walk passes its block
// and placing the new one in the first area that fits. 0, or -1 after reporting.
int plan_store(int handle, int block_size, int32_t old_block, int64_t old_blocks, int64_t need,
               StorePlan& plan, std::string_view dbt_name) {
    plan.walk.resize(1);
    if (read_node(handle, block_size, 0, &plan.walk[0]) != 0 || plan.walk[0].end)
        return report(140, {kReading, dbt_name});
    plan.walk[0].size = 0;  // the header holds no free space, whatever the file says
    bool returned = old_block <= 0, placed = need == 0;
    for (std::size_t c = 0;; ++c) {
        if (!returned && !plan.walk[c].end && plan.walk[c].next > static_cast<uint32_t>(old_block)) {
            plan_return(plan, c, old_block, old_blocks);
            returned = true;
        }
        if (!placed && (plan.walk[c].end || plan.walk[c].size >= need)) {
            plan_place(plan, c, need);
            placed = true;
        }
        const FreeNode& node = plan.walk[c];
        if ((placed && returned) || node.end) return 0;  // the end area always fits
        if (c + 1 < plan.walk.size()) continue;  // the returned old memo is visited next
        FreeNode next;
        // A chain that does not advance is damaged: the walk stops instead of going round.
        if (node.next <= node.block || read_node(handle, block_size, node.next, &next, true) != 0)
            return report(140, {kReading, dbt_name});
        plan.walk.push_back(next);
    }
}

bool write_node(int handle, int block_size, const FreeNode& node) {
    uint8_t raw[8];
    put32(raw, node.next);
    put32(raw + 4, node.size);
    return write_at(handle, node.block * block_size, raw, 8);
}

// Writes the changed nodes; the one that links the returned old memo into the chain goes
// last, so that a failure before it leaves the old memo out of the chain. The node written
// over the old memo's first block is written just before the link; when it fails, the memo's
// own first bytes (`old_head`) go back, since the record still names that memo.
bool write_nodes(int handle, int block_size, const StorePlan& plan, const uint8_t* old_head, int old_head_bytes) {
    const FreeNode *link = nullptr, *back = nullptr;
    for (const FreeNode& node : plan.walk) {
        if (!node.dirty || node.end) continue;
        if (plan.returned && node.next == static_cast<uint32_t>(plan.returned))
            link = &node;
        else if (plan.returned && node.block == plan.returned)
            back = &node;
        else if (!write_node(handle, block_size, node))
            return false;
    }
    if (back && !write_node(handle, block_size, *back)) {
        write_at(handle, back->block * block_size, old_head, old_head_bytes);
        return false;
    }
    return !link || write_node(handle, block_size, *link);
}

}  // namespace

namespace {

// The bytes of a memo as its file's form stores it: the dBASE III form (the text, 1A 1A)
// unless the file is dBASE IV's or the text begins with the marker of dBASE IV's form.
std::vector<uint8_t> memo_bytes(const char* text, int length, MemoKind kind) {
    std::vector<uint8_t> memo;
    auto* t = reinterpret_cast<const uint8_t*>(text);
    if (kind == kMemoDbase3 && !(length >= 2 && marked(t))) {
        memo.assign(t, t + length);
        memo.push_back(0x1A);
        memo.push_back(0x1A);
        return memo;
    }
    memo.resize(kMemoPrefix + length);
    memo[0] = memo[1] = 0xFF;
    memo[2] = kMemoPrefix;
    put32(memo.data() + 4, static_cast<uint32_t>(length + kMemoPrefix));
    std::memcpy(memo.data() + kMemoPrefix, text, length);
    return memo;
}

}  // namespace

int32_t memo_block_store(int handle, int block_size, int32_t old_block, const char* text,
                         int length, std::string_view dbt_name, MemoKind kind) {
    if (length < 0 || length > kMemoMaxText) return report(640, {dbt_name});
    if (kind == kMemoFox) return report(160, {"Мемо файл:"_cp, dbt_name, "Файл открыт только для чтения"_cp});
    if (kind == kMemoDbase3 && length > 0 && std::memchr(text, 0x1A, length))
        return report(160, {"Мемо файл:"_cp, dbt_name, "Текст с символом 1Ah не хранится в этом мемо файле"_cp});
    std::vector<uint8_t> memo;
    if (length > 0) memo = memo_bytes(text, length, kind);
    int64_t need = (static_cast<int64_t>(memo.size()) + block_size - 1) / block_size;
    int64_t old_blocks = 0;
    uint8_t old_head[8] = {};
    int old_head_bytes = 0;
    if (old_block > 0 && (memo_blocks_at(handle, block_size, old_block, &old_blocks) != 0 ||
                          (old_head_bytes = read_at(handle, static_cast<int64_t>(old_block) * block_size, old_head, 8)) < 1))
        return report(140, {kReading, dbt_name});
    int64_t old_size = pc::dos_file_size(handle);
    StorePlan plan;
    if (plan_store(handle, block_size, old_block, old_blocks, need, plan, dbt_name) != 0) return -1;
    if (length > 0) {
        if (!write_at(handle, plan.new_block * block_size, memo.data(), static_cast<int>(memo.size()))) {
            // A text begun past the old end would be read as a chain node: the file is cut back.
            if (old_size >= 0 && plan.new_block * block_size >= old_size) pc::dos_set_size(handle, old_size);
            return report(160, {"Мемо файл:"_cp, dbt_name});
        }
    }
    if (!write_nodes(handle, block_size, plan, old_head, old_head_bytes)) return report(160, {"Memo File:"_cp, dbt_name});
    return static_cast<int32_t>(plan.new_block);
}

std::string memo_file_name(int db) {
    Database* d = dbf_database(db);
    if (!d || !d->name) return {};
    bool fox = memo_kind_of_version(d->version) == kMemoFox;
    std::string name = file_base_name(d->name, true, false) + (fox ? ".FPT" : ".DBT");
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return name;
}

int memo_open(int db) {
    Database* d = dbf_database(db);
    if (!d) {
        engine_error(240);
        return -1;
    }
    if (d->memo_handle >= 0) return d->memo_handle;
    std::string name = memo_file_name(db);
    int handle = file_open(name, d->read_only ? 3 : 0);
    if (handle < 0) return -1;
    uint8_t header[kMemoHeaderBytes];
    bool fox = memo_kind_of_version(d->version) == kMemoFox;
    int block_size = 0;
    // The header is read under the memo file's lock, so never while another program changes it.
    bool locked = lock_take(handle, kLockBase, 1, true, true, name) == kLocked;
    int got = locked ? read_at(handle, 0, header, kMemoHeaderBytes) : -1;
    if (locked) lock_release(handle, kLockBase, 1);
    if (got != kMemoHeaderBytes ||
        (block_size = fox ? header[6] << 8 | header[7] : get16(header + 20) ? get16(header + 20) : kDefaultBlockSize) <
            (fox ? 1 : 16)) {
        pc::dos_close(handle);
        return report(140, {"MEMO File: "_cp, name});
    }
    // A first free area beyond the end of the file would make the next store grow the file to
    // there (up to a terabyte). FPT files are only read.
    if (!fox && get32(header) > static_cast<uint64_t>(std::max<int64_t>(1, blocks_in_file(handle, block_size)))) {
        pc::dos_close(handle);
        return report(640, {"MEMO File: "_cp, name, "Файл короче, чем говорит его заголовок"_cp});
    }
    d = dbf_database(db);
    d->memo_handle = static_cast<int16_t>(handle);
    d->memo_block_size = static_cast<uint16_t>(block_size);
    return handle;
}

namespace {

// Selects `db` for the duration of one memo operation and restores the current database.
class SelectFor {
public:
    explicit SelectFor(int db) : previous_(dbf_select(db)) {}
    ~SelectFor() { dbf_select(previous_); }
    SelectFor(const SelectFor&) = delete;
    SelectFor& operator=(const SelectFor&) = delete;

private:
    int previous_;
};

int32_t field_ref(int db, int field) { return static_cast<int32_t>(db) << 16 | field; }

// Record r of the current database locked for one memo write, unless it is already held (by
// the caller, or the whole table).
// The memo file's lock (the byte at kLockBase of the DBT) while its free chain is walked and
// changed: the new text's space taken, the record written, the old memo's space given back.
struct MemoFileHold {
    int handle;
    bool ok;
    MemoFileHold(int h, const std::string& name) : handle(h), ok(lock_take(h, kLockBase, 1, false, true, name) == kLocked) {
        if (!ok) engine_error(400, {name, "Ожидание прервано"_cp});
    }
    ~MemoFileHold() {
        if (ok) lock_release(handle, kLockBase, 1);
    }
};

struct RecordHold {
    bool here, ok;
    int32_t r;
    RecordHold(const Database* d, int32_t record)
        : here(d->lock_state != 1 && d->locked_record != record), ok(true), r(record) {
        if (here) ok = dbf_lock(r, true) == 0;
    }
    ~RecordHold() {
        if (here && ok) dbf_unlock(r);
    }
};
// Gives a memo's blocks back to the free chain where a failure loses nothing but the space
// (they stay unused): without a report, since the write it follows is whole either way.
void free_quietly(int handle, int block_size, int32_t block, std::string_view dbt, MemoKind kind) {
    if (block <= 0) return;
    EngineErrorReporter reporter = engine_set_error_reporter([](int, std::string_view, std::initializer_list<std::string_view>) { return 0; });
    memo_block_store(handle, block_size, block, nullptr, 0, dbt, kind);
    engine_set_error_reporter(reporter);
}

// The block number a memo field holds: decimal text, or in a 4-byte field of Visual FoxPro a
// 32-bit little-endian number.
long field_block(const Database& d, int32_t ref) {
    const char* value = field_ptr(ref);
    int width = field_len(ref);
    if (!value || width <= 0) return 0;
    if (width == 4 && memo_kind_of_version(d.version) == kMemoFox)
        return static_cast<long>(get32(reinterpret_cast<const uint8_t*>(value)) & 0x7FFFFFFF);
    return text_to_long(value, width);
}

}  // namespace

int memo_read(int field, int db, int32_t r, char* buffer, int size) {
    if (!dbf_database(db)) {
        engine_error(240);
        return -1;
    }
    SelectFor select(db);
    int got = dbf_go(r);
    if (got < 0) return -1;
    if (size > 0) buffer[0] = 0;
    if (got == 1) return 0;
    if (size < 0) return -1;
    int32_t ref = field_ref(db, field);
    if (!field_ptr(ref) || size == 0) return 0;
    long block = field_block(*dbf_database(db), ref);
    if (block <= 0) return 0;
    int handle = memo_open(db);
    if (handle < 0) return -1;
    const Database* d = dbf_database(db);
    if (!d->codec)
        return memo_block_read(handle, d->memo_block_size, static_cast<int32_t>(block), buffer, size,
                               memo_file_name(db), memo_kind_of_version(d->version));
    // A text in another code page: read whole, shown in CP866 (UTF-8 takes more bytes).
    std::string stored(kMemoMaxText + 1, '\0');
    int n = memo_block_read(handle, d->memo_block_size, static_cast<int32_t>(block), stored.data(),
                            static_cast<int>(stored.size()), memo_file_name(db), memo_kind_of_version(d->version));
    if (n < 0) return -1;
    std::string shown = codepage_decode(d->codec, std::string_view(stored.data(), n));
    n = std::min(static_cast<int>(shown.size()), size - 1);
    std::memcpy(buffer, shown.data(), n);
    buffer[n] = 0;
    return n;
}

namespace {

// The bytes a memo text of the database takes in its file: the text coded in the table's
// code page. Refused (160) when a character cannot be coded, or when the old memo held
// characters the screen does not show and the text is not the old one as shown; the old one
// unchanged keeps its bytes.
int coded_memo(const Database& d, int handle, long old_block, std::string_view text, std::string* out) {
    char bad = 0;
    if (!codepage_encode(d.codec, text, out, &bad)) return codepage_refuse(d.name, {}, kCodepageCannotCode, bad);
    if (old_block <= 0) return 0;
    std::string stored(kMemoMaxText + 1, '\0');
    int n = memo_block_read(handle, d.memo_block_size, static_cast<int32_t>(old_block), stored.data(),
                            static_cast<int>(stored.size()), memo_file_name(dbf_current_number()),
                            memo_kind_of_version(d.version));
    if (n < 0) return -1;
    bool exact = true;
    std::string shown = codepage_decode(d.codec, std::string_view(stored.data(), n), &exact);
    if (shown == text) out->assign(stored.data(), n);
    else if (!exact) return codepage_refuse(d.name, {}, kCodepageHidden);
    return 0;
}

}  // namespace

int memo_write(int field, int db, int32_t r, const char* text, int length) {
    Database* d = dbf_database(db);
    if (!d) {
        engine_error(240);
        return -1;
    }
    if (dbf_check_writable(db) != 0) return -1;
    SelectFor select(db);
    // Shared with other programs: the record is locked before its memo's block is read (unless
    // the caller holds it), and the memo file's free chain is walked and changed under the memo
    // file's own lock (MemoFileHold), so two programs never take one free area.
    RecordHold hold(d, r);
    if (!hold.ok || dbf_go(r) < 0) return -1;
    int32_t ref = field_ref(db, field);
    char* value = field_ptr(ref);
    int width = field_len(ref);
    if (!value || width <= 0) return -1;
    long old_block = std::max(0L, text_to_long(value, width));
    int handle = memo_open(db);
    if (handle < 0) return -1;
    d = dbf_database(db);
    int block_size = d->memo_block_size;
    std::string dbt = memo_file_name(db);
    MemoKind kind = memo_kind_of_version(d->version);
    // A table of another code page stores the text in its own letters.
    std::string coded;
    const char* stored = text;
    int stored_length = length;
    if (d->codec) {
        if (coded_memo(*d, handle, old_block, std::string_view(text, length), &coded) != 0) return -1;
        if (static_cast<int>(coded.size()) > kMemoMaxText) return report(640, {dbt});
        stored = coded.data();
        stored_length = static_cast<int>(coded.size());
    }
    // The new text takes free space of its own while the old memo stays where the record names
    // it; the old memo's blocks are freed only once the record names the new one. A failing
    // record write gives the new blocks back instead, so no live memo is ever in the free chain.
    MemoFileHold chain(handle, dbt);
    if (!chain.ok) return -1;
    int32_t block = memo_block_store(handle, block_size, 0, stored, stored_length, dbt, kind);
    if (block < 0) return -1;
    std::string digits(width, ' ');
    if (block > 0) {
        std::string number = std::to_string(block);
        if (number.size() < digits.size()) number.insert(0, digits.size() - number.size(), '0');
        digits = number.substr(0, width);
    }
    std::string old_digits(value, width);
    std::memcpy(value, digits.data(), width);
    if (dbf_write(r) != 0) {
        if (char* now = field_ptr(ref)) std::memcpy(now, old_digits.data(), width);
        free_quietly(handle, block_size, block, dbt, kind);
        return -1;
    }
    if (old_block != block) free_quietly(handle, block_size, static_cast<int32_t>(old_block), dbt, kind);
    return length;
}

int memo_free_areas(int db, void (*area)(void* context, int64_t block, int64_t blocks), void* context) {
    int handle = memo_open(db);
    if (handle < 0) return -1;
    int block_size = dbf_database(db)->memo_block_size;
    std::string name = memo_file_name(db);
    FreeNode node;
    if (read_node(handle, block_size, 0, &node) != 0 || node.end) return report(140, {kReading, name});
    for (;;) {
        FreeNode next;
        // the same rule as the store's walk: a chain that does not advance is damaged
        if (node.next <= node.block || read_node(handle, block_size, node.next, &next) != 0)
            return report(140, {kReading, name});
        if (next.end) {
            area(context, next.block, -1);
            return 0;
        }
        area(context, next.block, next.size);
        node = next;
    }
}

int memo_present(int field, int db) {
    const Database* d = dbf_database(db);
    return d && field_block(*d, field_ref(db, field)) > 0 ? 1 : 0;
}

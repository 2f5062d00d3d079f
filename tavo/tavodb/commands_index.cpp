// The commands over indexes, and the check: index, keys, seek and check. Keys are walked with
// the index module's own navigation, which also gives the stored key of the current entry.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/dos.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/lock.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx.h"
#include "tavo/tavodb/tool.h"
#include "tavo/tavodb/values.h"

namespace tavodb {
namespace {

// The key of the entry the index stands on.
std::string current_key(int ndx) {
    char key[kNdxMaxKey];
    return std::string(key, ndx_current_key(ndx, key));
}

// Orders two stored keys as the index does: bytes for text, doubles for numbers and dates.
int compare_keys(const char* a, const char* b, char type, int len) {
    if (type == 'C') return std::memcmp(a, b, len);
    double x, y;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

int cmd_index(const Args& a) {
    open_table(a.pos[0], kDbfReadOnly);
    std::string expr = input_text(a.pos[1], "key expression");
    std::string out = file_name_ext(dos_path(a.pos[2]), "NDX");
    bool unique = a.has("--unique");
    // The table, its memo file or another open file is never overwritten by an index.
    if (ndx_name_taken(out)) throw UsageError(a.pos[2] + " is the table, its memo file or an open index");
    // An index that exists is replaced in one rename, once its successor is whole.
    bool replace = pc::dos_get_attributes(out) >= 0;
    std::string target = out;
    if (replace) {
        int h = ndx_temporary_file(out, &target);
        if (h < 0) throw UsageError("cannot create a temporary index beside " + a.pos[2]);
        pc::dos_close(h);
    }
    cleanup_add(target);
    // the temporary name is ours (created empty above), so only a new target is refused when it exists
    int ndx = ndx_create(target, expr, unique, !replace);
    if (ndx < 0 || ndx_close(ndx) < 0) throw UsageError("the index was not built");
    if (replace) {
        // Held alone while it is replaced: a program that has the old index open would go on
        // with it and never see the new one.
        int held = pc::dos_open(out, pc::kDosReadWrite);
        if (held >= 0 && pc::dos_lock_region(held, 0, kLockBase, false, 0) < 0) {
            pc::dos_close(held);
            throw UsageError(a.pos[2] + " is open in another program");
        }
        int rc = pc::dos_replace(target, out);
        if (held >= 0) pc::dos_close(held);
        if (rc < 0) throw UsageError("cannot replace " + a.pos[2] + " (DOS error " + std::to_string(-rc) + ")");
    }
    cleanup_forget(target);
    return 0;
}

int cmd_keys(const Args& a) {
    const std::string* table = a.value("--dbf");
    if (!table) throw UsageError("keys needs the index's table: --dbf FILE.DBF");
    open_table(*table, kDbfReadOnly);
    int ndx = open_index(a.pos[0]);
    // Every entry, also one whose record number is 0 or outside the table (a damaged index).
    for (bool more = ndx_top(ndx) == 0; more; more = ndx_skip(ndx, 1) == 1) {
        std::string key = key_text(current_key(ndx).data(), ndx_key_type(ndx), ndx_key_length(ndx));
        emit_line(std::to_string(ndx_key_record(ndx)) + "\t" + key);
    }
    return 0;
}

namespace {

// One seek as `seek` prints it: the result, then RECNO<TAB>record unless nothing was found.
// `shown` is the key as given, for messages.
void seek_one(int ndx, const std::string& given, const std::string& shown) {
    std::string key = input_text(given, "key");
    double number = 0;
    const void* value = key.c_str();
    if (ndx_key_type(ndx) == 'N') {
        auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), number);
        if (ec != std::errc() || end != key.data() + key.size()) throw UsageError("not a number: " + shown);
        value = &number;
    }
    int rc = dbf_seek(value);
    if (rc < 0) throw UsageError("seek failed");
    char head[16];
    std::snprintf(head, sizeof head, "%d\n", rc);
    emit(head);
    if (rc <= 2) {
        std::snprintf(head, sizeof head, "%d\t", static_cast<int>(dbf_recno()));
        emit(head);
        emit_line(std::string_view(dbf_record(), dbf_reclen()));
    }
}

// Lines of a keys file, or of standard input for "-": LF or CR LF ends a line.
class KeyLines {
public:
    explicit KeyLines(const std::string& given) {
        if (given == "-") {
            file_ = io().in;
            return;
        }
        handle_ = pc::dos_open(dos_path(given), pc::kDosRead);
        if (handle_ < 0) throw UsageError("cannot open " + given + " (DOS error " + std::to_string(-handle_) + ")");
    }
    ~KeyLines() {
        if (handle_ >= 0) pc::dos_close(handle_);
    }
    bool next(std::string& line) {
        line.clear();
        for (;;) {
            std::size_t nl = buf_.find('\n', pos_);
            if (nl != std::string::npos) {
                line.append(buf_, pos_, nl - pos_);
                pos_ = nl + 1;
                break;
            }
            line.append(buf_, pos_, std::string::npos);
            buf_.clear();
            pos_ = 0;
            if (!fill()) {
                if (line.empty()) return false;
                break;
            }
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

private:
    bool fill() {
        buf_.resize(1 << 16);
        long n = file_ ? static_cast<long>(std::fread(buf_.data(), 1, buf_.size(), file_))
                       : pc::dos_read(handle_, buf_.data(), static_cast<int>(buf_.size()));
        if (n < 0) throw UsageError("cannot read the keys");
        buf_.resize(n);
        return n > 0;
    }
    std::FILE* file_ = nullptr;
    int handle_ = -1;
    std::string buf_;
    std::size_t pos_ = 0;
};

}  // namespace

int cmd_seek(const Args& a) {
    const std::string* keys = a.value("--keys");
    if (keys ? a.pos.size() != 2 : a.pos.size() != 3)
        throw UsageError("usage: tavodb seek FILE.DBF FILE.NDX KEY | --keys FILE");
    open_table(a.pos[0], kDbfReadOnly);
    int ndx = open_index(a.pos[1]);
    if (!keys) {
        seek_one(ndx, a.pos[2], a.pos[2]);
        return 0;
    }
    KeyLines lines(*keys);
    std::string line;
    for (int64_t n = 1; lines.next(line); ++n) seek_one(ndx, line, "line " + std::to_string(n) + ": " + line);
    return 0;
}

namespace {

struct Checker {
    int faults = 0;
    int32_t count = 0;
    void fault(const std::string& text) {
        ++faults;
        emit_line("fault: " + text);
    }
    // A step the engine may have refused with its own report, which counts already: the line
    // says where, and the fault is counted once.
    void failed(const std::string& text, int reports_before) {
        if (io().reported == reports_before) ++faults;
        emit_line("fault: " + text);
    }
};

// The record count as the header holds it, read before the table is opened: opening makes the
// header agree with the file's whole records.
int64_t header_count(const std::string& dos_name) {
    int h = pc::dos_open(dos_name, pc::kDosRead);
    if (h < 0) return -1;
    uint8_t head[8];
    int n = pc::dos_read(h, head, sizeof head);
    pc::dos_close(h);
    if (n != 8) return -1;
    return head[4] | head[5] << 8 | head[6] << 16 | static_cast<int64_t>(head[7]) << 24;
}

void check_table(Checker& c, int64_t stored_count) {
    const Database* d = dbf_current();
    c.count = dbf_reccount();
    if (stored_count >= 0 && stored_count != c.count)
        c.fault("header count " + std::to_string(stored_count) + ", the file holds " +
                std::to_string(c.count) + " records");
    int64_t tail = (d->file_length - d->header_length) - static_cast<int64_t>(c.count) * d->reclen;
    if (d->file_length > d->header_length && tail > 1)
        c.fault("the file ends " + std::to_string(tail) + " bytes into a record after record " +
                std::to_string(c.count));
}

struct MemoUse {
    int64_t block, blocks;
    int32_t record;
};

// The free chain must hand out no block a memo holds: the next memo write would overwrite it.
void check_free_chain(Checker& c, int db, const std::vector<MemoUse>& uses) {
    std::vector<std::pair<int64_t, int64_t>> areas;  // block, blocks (-1: to the end of the file)
    int before = io().reported;
    auto collect = [](void* to, int64_t block, int64_t blocks) {
        static_cast<std::vector<std::pair<int64_t, int64_t>>*>(to)->emplace_back(block, blocks);
    };
    if (memo_free_areas(db, collect, &areas) != 0) {
        c.failed("the free chain of the memo file cannot be walked", before);
        return;
    }
    for (const auto& [block, blocks] : areas)
        for (const MemoUse& u : uses) {
            bool overlaps = u.block + u.blocks > block && (blocks < 0 || u.block < block + blocks);
            if (!overlaps) continue;
            c.fault("the free area at memo block " + std::to_string(block) + " holds the memo of record " +
                    std::to_string(u.record));
            break;
        }
}

void check_memos(Checker& c, int db) {
    std::vector<int32_t> memo_fields;
    for (int i = 1; i <= dbf_field_count(); ++i)
        if (field_type(dbf_field(i)) == 'M') memo_fields.push_back(dbf_field(i));
    std::vector<MemoUse> uses;
    int handle = -1;
    int64_t size = 0;
    std::string buf(kMemoMaxText + 1, '\0');
    for (int32_t r = 1; r <= c.count; ++r) {
        dbf_select(db);
        int before = io().reported;
        if (dbf_go(r) != 0) {
            c.failed("record " + std::to_string(r) + " cannot be read", before);
            continue;
        }
        char flag = dbf_record()[0];
        if (flag != ' ' && flag != '*') c.fault("record " + std::to_string(r) + " has deletion flag byte " + std::to_string(static_cast<unsigned char>(flag)));
        for (int32_t ref : memo_fields) {
            std::string_view raw(field_ptr(ref), field_len(ref));
            std::string where = "record " + std::to_string(r) + " " + field_desc(ref)->name;
            std::size_t a = raw.find_first_not_of(' ');
            if (a == std::string_view::npos) continue;
            std::string_view digits = raw.substr(a, raw.find_last_not_of(' ') - a + 1);
            int64_t block = 0;
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), block);
            if (ec != std::errc() || end != digits.data() + digits.size() || block < 0) {
                c.fault(where + ": memo number \"" + std::string(raw) + "\"");
                continue;
            }
            if (block == 0) continue;
            if (handle < 0) {
                before = io().reported;
                handle = memo_open(db);
                if (handle < 0) {
                    c.failed("the memo file cannot be opened", before);
                    return;
                }
                size = pc::dos_file_size(handle);
            }
            int bs = dbf_database(db)->memo_block_size;
            if (block * bs >= size) {
                c.fault(where + ": memo block " + std::to_string(block) + " lies past the end of the memo file");
                continue;
            }
            before = io().reported;
            int n = memo_read(ref & 0xFFFF, db, r, buf.data(), static_cast<int>(buf.size()));
            if (n < 0) {
                c.failed(where + ": the memo cannot be read", before);
                continue;
            }
            // The fewest blocks the text can take, whichever way its end is marked.
            uses.push_back({block, std::max<int64_t>(1, (n + 1 + bs - 1) / bs), r});
        }
    }
    std::sort(uses.begin(), uses.end(), [](const MemoUse& x, const MemoUse& y) { return x.block < y.block; });
    for (std::size_t i = 1; i < uses.size(); ++i)
        if (uses[i].block < uses[i - 1].block + uses[i - 1].blocks)
            c.fault("the memos of records " + std::to_string(uses[i - 1].record) + " and " +
                    std::to_string(uses[i].record) + " overlap at block " + std::to_string(uses[i].block));
    if (handle >= 0) check_free_chain(c, db, uses);
}

// A 64-bit digest of a key, the same for keys compare_keys finds equal (numbers by value), never
// 0. Two different keys share one with a chance of 2^-64: the check keeps eight bytes a record
// where the keys themselves would take the key length.
uint64_t key_digest(const char* key, char type, int len) {
    double v;
    if (type != 'C') {
        std::memcpy(&v, key, 8);
        if (v == 0) v = 0;                  // -0 as 0
        if (std::isnan(v)) v = std::nan("");  // every NaN alike
        key = reinterpret_cast<const char*>(&v);
        len = 8;
    }
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (int i = 0; i < len; ++i) h = (h ^ static_cast<unsigned char>(key[i])) * 1099511628211ull;
    return h == 0 ? 1 : h;
}

// What the walk of an index found, by record number (records are 1..count): the digest of the
// key a record is filed under, 0 when it has no entry.
struct Filed {
    std::vector<uint64_t> digest;
};

// Walks every entry of the index in order, also entries with record number 0 or one outside
// the table: their order, repeats in a unique index, records filed twice or not in the table.
Filed walk_entries(Checker& c, int ndx, const std::string& name, char type, bool unique) {
    const int len = ndx_key_length(ndx);
    Filed f;
    f.digest.assign(static_cast<std::size_t>(c.count) + 1, 0);
    char key[kNdxMaxKey], prev[kNdxMaxKey];
    int before = io().reported;
    int rc = ndx_top(ndx);
    if (rc < 0) c.failed(name + "the index cannot be walked", before);
    int64_t i = 0;
    for (bool more = rc == 0; more; more = ndx_skip(ndx, 1) == 1) {
        ++i;
        int32_t r = ndx_key_record(ndx);
        ndx_current_key(ndx, key);
        auto at = [&] { return name + "entry " + std::to_string(i) + " (record " + std::to_string(r) + ")"; };
        if (i > 1) {
            int order = compare_keys(prev, key, type, len);
            if (order > 0) c.fault(at() + ": key out of order");
            if (order == 0 && unique) c.fault(at() + ": key repeated in a unique index");
        }
        std::memcpy(prev, key, len);
        if (r < 1 || r > c.count) {
            c.fault(at() + ": no such record");
        } else if (f.digest[r]) {
            c.fault(at() + ": a second entry for the record");
        } else {
            f.digest[r] = key_digest(key, type, len);
        }
    }
    return f;
}

// Whether the key is in the index for some record (a unique index holds a record without an
// entry when another record has its key).
bool key_in_index(int ndx, const char* key, char type, int len) {
    double number;
    std::string text;
    const void* value = key;
    if (type == 'C') {
        text.assign(key, len);
        value = text.c_str();
    } else {
        std::memcpy(&number, key, 8);
        value = &number;
    }
    return ndx_seek(ndx, value) == 0;
}

void check_index(Checker& c, int db, int ndx) {
    // The index's DOS name, in CP866 like every other text of the report.
    std::string name = "index " + std::string(ndx_desc(ndx)->name) + ": ";
    const char type = ndx_key_type(ndx);
    const bool unique = ndx_unique(ndx);
    const int len = ndx_key_length(ndx);
    Filed filed = walk_entries(c, ndx, name, type, unique);
    dbf_select(db);
    for (int32_t r = 1; r <= c.count; ++r) {
        if (dbf_go(r) != 0) continue;
        int before = io().reported;
        const char* key = ndx_key_of_record(ndx);
        if (!key) {
            c.failed(name + "the key of record " + std::to_string(r) + " cannot be made", before);
            continue;
        }
        auto shown = [&] { return key_text(key, type, len); };
        if (filed.digest[r]) {
            if (filed.digest[r] != key_digest(key, type, len))
                c.fault(name + "record " + std::to_string(r) + " is filed under an old key, not " + shown());
        } else if (!unique || !key_in_index(ndx, key, type, len)) {
            c.fault(name + "record " + std::to_string(r) + " has no key (" + shown() + ")");
        }
    }
}

}  // namespace

int cmd_check(const Args& a) {
    std::string table = dos_path(a.pos[0]);
    int64_t stored = header_count(file_name_ext(table, ".DBF"));
    int db = open_table(a.pos[0], kDbfReadOnly);
    std::vector<int> indexes;
    for (std::size_t i = 1; i < a.pos.size(); ++i) indexes.push_back(open_index(a.pos[i]));
    // From here on an engine report is one more fault, and the check goes on.
    io().collect_errors = true;
    Checker c;
    check_table(c, stored);
    check_memos(c, db);
    for (int ndx : indexes) check_index(c, db, ndx);
    int faults = c.faults + io().reported;
    emit_line(faults == 0 ? "ok" : std::to_string(faults) + " fault(s)");
    return faults == 0 ? 0 : 1;
}

}  // namespace tavodb

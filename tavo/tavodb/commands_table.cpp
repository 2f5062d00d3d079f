// The commands over tables, expressions and memos: info, dump, create, import-csv, eval, sum,
// memo, pack, append, set and delete. Every read and write goes through the engine.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "platform/dos.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/pool.h"
#include "tavo/engine/progress.h"
#include "tavo/tavodb/tool.h"
#include "tavo/tavodb/values.h"

namespace tavodb {
namespace {

int field_index(int32_t ref) { return ref & 0xFFFF; }

std::string memo_text(int32_t ref, int32_t r) {
    std::string buf(kMemoMaxText + 1, '\0');
    int n = memo_read(field_index(ref), ref >> 16, r, buf.data(), static_cast<int>(buf.size()));
    buf.resize(n > 0 ? n : 0);
    return buf;
}

void open_indexes(const Args& a) {
    auto it = a.opts.find("--index");
    if (it == a.opts.end()) return;
    for (const std::string& f : it->second) open_index(f);
}

using CompiledCode = std::unique_ptr<char, void (*)(void*)>;

// Installs the --filter of eval and sum on the current table; the compiled code it returns is
// the filter's context and is kept by the command while it navigates.
CompiledCode install_filter(const Args& a) {
    CompiledCode code(nullptr, mem_free);
    const std::string* text = a.value("--filter");
    if (!text) return code;
    char* compiled = nullptr;
    int rc = expr_compile(input_text(*text, "--filter"), &compiled);
    code.reset(compiled);
    if (rc < 0) throw UsageError("bad filter");
    dbf_go(0);  // its type, on a blank record
    if (!expr_eval(code.get())) throw UsageError("bad filter");
    if (expr_type() != 'L') throw UsageError("the filter is not a logical expression");
    filter_add(filter_expression, code.get());
    return code;
}

// A memo text from the command line or a file, refused before anything is written when the
// memo file could not hold it.
std::string memo_value(std::string text, const std::string& where) {
    if (text.size() > static_cast<std::size_t>(kMemoMaxText))
        throw UsageError(where + ": a memo holds at most " + std::to_string(kMemoMaxText) + " characters");
    return text;
}

// Values for the fields of a new record or a changed one: memo texts apart, stored after the
// record is written (a memo needs its record in the file).
struct Values {
    std::vector<std::pair<int32_t, std::string>> memos;
};

void assign_all(const std::vector<std::string>& words, std::size_t from, Values* v) {
    for (std::size_t i = from; i < words.size(); ++i) {
        Assignment as = split_assignment(words[i]);
        int32_t ref = field_named(as.field);
        std::string value = input_text(as.value, as.field);
        if (field_type(ref) == 'M') {
            v->memos.emplace_back(ref, memo_value(std::move(value), as.field));
            continue;
        }
        std::string why = assign_field(ref, value);
        if (!why.empty()) throw UsageError(as.field + ": " + why);
    }
}

void write_memos(const Values& v, int32_t r) {
    for (const auto& [ref, text] : v.memos)
        memo_write(field_index(ref), ref >> 16, r, text.data(), static_cast<int>(text.size()));
}

}  // namespace

int cmd_info(const Args& a) {
    open_table(a.pos[0], kDbfReadOnly);
    const Database* d = dbf_current();
    // A year byte below 80 comes from writers that kept two digits: those years are 20xx.
    int year = d->year < 80 ? 2000 + d->year : 1900 + d->year;
    char line[128];
    emit_host_line(a.pos[0]);
    std::snprintf(line, sizeof line, "records: %d\nupdated: %04d%02d%02d\nrecord length: %d",
                  static_cast<int>(dbf_reccount()), year, d->month, d->day, d->reclen);
    emit_line(line);
    for (int i = 0; i < d->field_count; ++i) {
        const FieldDesc& f = d->fields[i];
        std::snprintf(line, sizeof line, "%-10.10s %c %5d %2d", f.name, f.type, f.length, f.decimals);
        emit_line(line);
    }
    return 0;
}

int cmd_dump(const Args& a) {
    int db = open_table(a.pos[0], kDbfReadOnly);
    bool csv = a.has("--csv"), deleted = a.has("--deleted");
    int n = dbf_field_count();
    if (csv) {
        std::vector<std::string> head;
        if (deleted) head.push_back("DELETED");
        for (int i = 1; i <= n; ++i) head.push_back(field_desc(dbf_field(i))->name);
        emit(csv_row(head));
    }
    int32_t count = dbf_reccount();
    for (int32_t r = 1; r <= count; ++r) {
        dbf_select(db);
        if (dbf_go(r) != 0) break;
        bool gone = dbf_deleted() == 1;
        if (gone && !deleted) continue;
        if (!csv) {
            emit(std::to_string(r) + "\t");
            emit_line(std::string_view(dbf_record(), dbf_reclen()));
            continue;
        }
        std::vector<std::string> cells;
        if (deleted) cells.push_back(gone ? "*" : "");
        for (int i = 1; i <= n; ++i) {
            int32_t ref = dbf_field(i);
            std::string_view raw(field_ptr(ref), field_len(ref));
            char t = field_type(ref);
            if (t == 'M') cells.push_back(memo_text(ref, r));
            else if (t == 'C') cells.emplace_back(trim_right(raw));
            else cells.emplace_back(trim(raw));
        }
        emit(csv_row(cells));
    }
    return 0;
}

namespace {

constexpr int64_t kMaxRecord = 32767;
constexpr std::size_t kMaxFields = (32767 - 34) / 32;  // 1022

FieldDesc parse_field_arg(const std::string& arg) {
    std::vector<std::string> parts;
    for (std::size_t from = 0;;) {
        std::size_t colon = arg.find(':', from);
        parts.push_back(arg.substr(from, colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    auto bad = [&](const std::string& why) { return UsageError("field " + arg + ": " + why); };
    if (parts.size() < 2 || parts.size() > 4) throw bad("expected NAME:TYPE[:LENGTH[:DECIMALS]]");
    FieldDesc f{};
    const std::string& name = parts[0];
    if (name.empty() || name.size() > 10 || !std::isalpha(static_cast<unsigned char>(name[0])))
        throw bad("a name is 1-10 letters, digits or _, starting with a letter");
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') throw bad("a name is letters, digits or _");
        f.name[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (parts[1].size() != 1 || !std::strchr("CNFDLMcnfdlm", parts[1][0])) throw bad("type is C N F D L or M");
    f.type = static_cast<char>(std::toupper(static_cast<unsigned char>(parts[1][0])));
    auto number = [&](const std::string& t) {
        int v = -1;
        auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
        if (ec != std::errc() || end != t.data() + t.size() || v < 0) throw bad("not a length: " + t);
        return v;
    };
    bool sized = f.type == 'C' || f.type == 'N' || f.type == 'F';
    if (!sized && parts.size() > 2) throw bad("a D, L or M field has a fixed length");
    if (sized && parts.size() < 3) throw bad("a length is needed");
    if (f.type == 'C' && parts.size() > 3) throw bad("a C field has no decimals");
    if (sized) f.length = static_cast<uint16_t>(std::min(number(parts[2]), 65535));
    if (parts.size() == 4) f.decimals = static_cast<uint16_t>(number(parts[3]));
    if (f.type == 'C' && (f.length < 1 || f.length > kMaxRecord - 1)) throw bad("C length is 1-32766");
    if ((f.type == 'N' || f.type == 'F') && (f.length < 1 || f.length > 19)) throw bad("N length is 1-19");
    if (f.decimals > 0 && f.decimals + 2 > f.length) throw bad("decimals need the length to hold them, a point and a digit");
    return f;
}

}  // namespace

int cmd_create(const Args& a) {
    // The header (32 bytes a field, and 34 more) and a record (1 byte and the fields) each hold
    // at most 32767 bytes.
    std::size_t given = a.pos.size() - 1;
    if (given > kMaxFields)
        throw UsageError(std::to_string(given) + " fields given: a table holds at most " + std::to_string(kMaxFields));
    std::vector<FieldDesc> fields;
    std::set<std::string> names;
    int64_t reclen = 1;
    for (std::size_t i = 1; i < a.pos.size(); ++i) {
        fields.push_back(parse_field_arg(a.pos[i]));
        if (!names.insert(fields.back().name).second) throw UsageError("field " + a.pos[i] + " given twice");
        const FieldDesc& f = fields.back();
        reclen += f.type == 'D' ? 8 : f.type == 'L' ? 1 : f.type == 'M' ? 10 : f.length;
    }
    if (reclen > kMaxRecord)
        throw UsageError("the fields take " + std::to_string(reclen - 1) + " bytes: a record holds at most " +
                         std::to_string(kMaxRecord - 1));
    if (dbf_create(dos_path(a.pos[0]), static_cast<int>(fields.size()), fields.data(), true) < 0)
        throw UsageError("cannot create " + a.pos[0]);
    return 0;
}

namespace {

// Text of a CSV cell as CP866: as it is, or from UTF-8 (a file that starts with a byte-order
// mark is UTF-8 whatever the mode). Plain ASCII needs no conversion and no copy.
std::string_view cell_text(const std::string& cell, bool utf8, std::string& scratch, std::size_t line) {
    if (!utf8) return cell;
    bool ascii = true;
    for (char ch : cell) ascii &= static_cast<unsigned char>(ch) < 0x80;
    if (ascii) return cell;
    scratch = input_text_utf8(cell, "CSV line " + std::to_string(line));
    return scratch;
}

// Takes the appended rows back: the table ends at `count` records again, with the count in its
// header, and the given indexes are rebuilt for it. Appends not yet written are dropped.
void cut_back(int db, int32_t count) {
    if (!dbf_database(db)) return;
    dbf_select(db);
    dbf_forget_appends();
    dbf_remove_range(count + 1, INT32_MAX);
}

}  // namespace

// One row at a time: each row is parsed straight into the record buffer and appended, so the
// memory taken does not grow with the file. All or nothing: any failure takes every row of
// this import back (the table's old length, count and indexes).
int cmd_import_csv(const Args& a) {
    int db = open_table(a.pos[0]);
    open_indexes(a);
    // Taking every row back is whole-table work: refused while another program has it open.
    if (dbf_lock(-1, true) < 0) throw UsageError("the table is in use by another program");
    std::string csv_name = dos_path(a.pos[1]);
    int h = pc::dos_open(csv_name, pc::kDosRead);
    if (h < 0) throw UsageError("cannot open " + a.pos[1] + " (DOS error " + std::to_string(-h) + ")");
    struct Closer {
        int h;
        ~Closer() { pc::dos_close(h); }
    } closer{h};
    int64_t size = pc::dos_file_size(h);
    CsvReader csv(h, a.pos[1]);
    bool utf8 = io().utf8 || csv.had_bom();
    std::vector<std::string> cells;
    std::size_t n = 0;
    if (!csv.next(cells, n)) throw UsageError("the CSV file has no header row");
    std::vector<int32_t> refs;
    std::vector<std::string> names;
    std::set<int32_t> seen;
    for (std::size_t c = 0; c < n; ++c) {
        std::string name(trim(cells[c]));
        std::string cp866 = utf8 ? input_text_utf8(name, "field name") : name;
        refs.push_back(field_named_cp866(cp866, name));
        names.push_back(name);
        if (!seen.insert(refs.back()).second) throw UsageError("CSV: field " + name + " named twice");
    }
    const int32_t old_count = dbf_reccount();
    set_undo([db, old_count] { cut_back(db, old_count); });
    const std::string table = dbf_current()->name;
    std::string scratch;
    Values v;
    int64_t shown = -1;
    while (csv.next(cells, n)) {
        if (n == 1 && cells[0].empty()) continue;
        std::size_t line = csv.line();
        auto where = [&] { return "CSV line " + std::to_string(line); };
        if (n != refs.size())
            throw UsageError(where() + ": " + std::to_string(n) + " values for " + std::to_string(refs.size()) +
                             " fields");
        dbf_select(db);
        std::memset(dbf_record(), ' ', dbf_reclen());
        v.memos.clear();
        for (std::size_t c = 0; c < n; ++c) {
            std::string_view value = cell_text(cells[c], utf8, scratch, line);
            if (field_type(refs[c]) == 'M') {
                if (!value.empty()) v.memos.emplace_back(refs[c], memo_value(std::string(value), where()));
                continue;
            }
            std::string why = assign_field(refs[c], value);
            if (!why.empty()) throw UsageError(where() + ", " + names[c] + ": " + why);
        }
        if (dbf_write(0) < 0) throw UsageError(where() + ": the row was not appended");
        write_memos(v, dbf_recno());
        if (csv.offset() / kProgressStep != shown) {
            shown = csv.offset() / kProgressStep;
            engine_progress(table, shown * kProgressStep, size);
        }
    }
    dbf_select(db);
    if (dbf_flush() < 0 || dbf_unlock(-1) < 0) throw UsageError("the rows were not written");
    engine_progress(table, size, size);
    set_undo(nullptr);
    return 0;
}

int cmd_eval(const Args& a) {
    open_table(a.pos[0], kDbfReadOnly);
    char* compiled = nullptr;
    if (expr_compile(input_text(a.pos[1], "expression"), &compiled) < 0) throw UsageError("bad expression");
    std::unique_ptr<char, void (*)(void*)> code(compiled, mem_free);
    CompiledCode filter = install_filter(a);
    for (int rc = nav_top(); rc == 0; rc = nav_skip(1)) {
        const char* v = expr_eval(code.get());
        if (!v) break;
        emit_line(result_text(expr_type(), v, expr_length()));
    }
    return 0;
}

int cmd_sum(const Args& a) {
    open_table(a.pos[0], kDbfReadOnly);
    int32_t ref = field_named(a.pos[1]);
    if (field_type(ref) != 'N' && field_type(ref) != 'F') throw UsageError(a.pos[1] + " is not a numeric field");
    auto it = a.opts.find("--index");
    if (it != a.opts.end()) {
        if (it->second.size() != 1) throw UsageError("sum takes one --index");
        open_index(it->second[0]);
    }
    CompiledCode filter = install_filter(a);
    double sum = nav_sum(ref);
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, sum, std::chars_format::fixed, field_dec(ref));
    emit_line(ec == std::errc() ? std::string_view(buf, end - buf) : number_text(sum));
    return 0;
}

int cmd_memo(const Args& a) {
    int db = open_table(a.pos[0], a.has("--set") ? kDbfReadWrite : kDbfReadOnly);
    int32_t ref = field_named(a.pos[1]);
    if (field_type(ref) != 'M') throw UsageError(a.pos[1] + " is not a memo field");
    int32_t r = record_number(a.pos[2]);
    if (const std::string* file = a.value("--set")) {
        std::string text = memo_value(input_text(read_whole_file(*file), *file), *file);
        memo_write(field_index(ref), db, r, text.data(), static_cast<int>(text.size()));
        return 0;
    }
    emit(memo_text(ref, r));
    emit("\n");
    return 0;
}

namespace {

// Pack and insertion rewrite the whole table; the indexes given (from argument `indexes` on)
// are rebuilt.
template <class Rewrite>
int rewrite_command(const Args& a, std::size_t indexes, const char* what, Rewrite rewrite) {
    open_table(a.pos[0]);
    for (std::size_t i = indexes; i < a.pos.size(); ++i) open_index(a.pos[i]);
    int rc = rewrite();
    if (rc < 0) throw UsageError(std::string(what) + " failed");
    if (rc > 0) throw UsageError(std::string(what) + " done, but an index could not be rebuilt: run index with it");
    emit_line("records: " + std::to_string(dbf_reccount()));
    return 0;
}

}  // namespace

int cmd_pack(const Args& a) {
    return rewrite_command(a, 1, "pack", [] { return dbf_pack(); });
}

// A blank record in front of record RECNO.
int cmd_insert(const Args& a) {
    return rewrite_command(a, 2, "insert", [&] { return dbf_insert(record_number(a.pos[1])); });
}

int cmd_append(const Args& a) {
    open_table(a.pos[0]);
    open_indexes(a);
    dbf_go(0);  // a blank record buffer
    Values v;
    assign_all(a.pos, 1, &v);
    if (dbf_write(0) < 0) throw UsageError("the record was not appended");
    int32_t r = dbf_recno();
    write_memos(v, r);
    emit_line(std::to_string(r));
    return 0;
}

int cmd_set(const Args& a) {
    open_table(a.pos[0]);
    open_indexes(a);
    int32_t r = record_number(a.pos[1]);
    // Locked first, so the fields given change the record as it is now, and nobody else's edit.
    if (dbf_lock(r, true) < 0) throw UsageError("record " + a.pos[1] + " is in use by another program");
    if (dbf_go(r) != 0) throw UsageError("record " + a.pos[1] + " cannot be read");
    Values v;
    assign_all(a.pos, 2, &v);
    if (dbf_write(r) < 0) throw UsageError("the record was not written");
    write_memos(v, r);
    dbf_unlock(r);
    return 0;
}

int cmd_delete(const Args& a) {
    open_table(a.pos[0]);
    int32_t r = record_number(a.pos[1]);
    if ((a.has("--recall") ? dbf_recall(r) : dbf_delete(r)) != 0) throw UsageError("the record was not changed");
    return 0;
}

}  // namespace tavodb

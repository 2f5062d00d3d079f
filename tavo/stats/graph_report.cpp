// The report database of the statistics command (its layout is described in graph_report.h):
// the copy of the accepted records, the grouping by argument and the two order indexes.
#include "tavo/stats/graph_report.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/error.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/ndx.h"
#include "tavo/screen/window.h"

namespace {

constexpr int kMaxNumberWidth = 18;
constexpr int kCountWidth = 5;

// The directory part of a table's name, with its separator ("" for a bare name).
std::string directory_of(std::string_view name) {
    std::size_t cut = name.find_last_of("\\:");
    return cut == std::string_view::npos ? std::string() : std::string(name.substr(0, cut + 1));
}

int digits(int32_t n) {
    int d = 1;
    while (n >= 10) n /= 10, ++d;
    return d;
}

void failed_to_create() { win_message(" ОШИБКА "_cp.data(), {"Файл отчета не удалось создать."_cp}); }

// The fields of the report for the source's argument and function fields.
void describe(GraphReport& r, const FieldDesc& arg, const FieldDesc* fn, int32_t source_records) {
    r.argument = field_desc(arg.name, arg.type, arg.length, arg.type == 'N' ? arg.decimals : 0);
    r.counting = fn == nullptr;
    if (fn) {
        char type = fn->type == 'F' ? 'F' : 'N';
        r.function = field_desc(fn->name, type, std::min<int>(fn->length + 3, kMaxNumberWidth), fn->decimals);
    } else {
        // A count must fit its field: five places, more for a table that holds more records.
        int width = std::min(std::max(kCountWidth, digits(source_records)), kMaxNumberWidth);
        r.function = field_desc("FUNCTION_G", 'N', width, 0);
    }
}

// Copies the accepted records of the current (source) database into the report, in order;
// The number copied, or -1.
int32_t copy_records(GraphReport& r, int source_db, int32_t arg_ref, int32_t fn_ref) {
    int32_t copied = 0;
    const int width = r.argument.length;
    int32_t report_arg = (static_cast<int32_t>(r.db) << 16) | 0;
    int32_t report_fn = (static_cast<int32_t>(r.db) << 16) | 1;
    dbf_select(source_db);
    for (int rc = nav_top(); rc == 0; rc = nav_skip(1)) {
        const char* arg = field_ptr(arg_ref);
        double value = fn_ref >= 0 ? field_num(fn_ref) : 0;
        dbf_select(r.db);
        char* rec = dbf_record();
        std::memset(rec, ' ', dbf_reclen());
        char* out = field_ptr(report_arg);
        for (int i = 0; i < width; ++i) out[i] = arg[i] == '\0' ? ' ' : arg[i];
        if (fn_ref >= 0 && field_assign(report_fn, &value) != 0) return -1;
        if (dbf_write(-1) < 0) return -1;
        ++copied;
        dbf_select(source_db);
    }
    dbf_select(r.db);
    return dbf_flush() < 0 ? -1 : copied;
}

std::string index_name(const GraphReport& r, char first) {
    std::string name = directory_of(r.name) + "TMP .NDX";
    name[name.size() - 5] = static_cast<char>(first + r.db);
    return name;
}

// An order index of the report over field `field_name`; the index number, or -1 (100 when
// the name belongs to a file the engine has open).
int make_index(const std::string& name, std::string_view field_name) {
    if (ndx_name_taken(name)) {
        engine_error(100, {name});
        return -1;
    }
    return ndx_create(name, field_name, false, false);
}

// The argument index's key: the field itself; a logical field (which no index takes as a key)
// as the text "T" or "F".
std::string argument_key(const FieldDesc& f) {
    std::string name = f.name;
    return f.type == 'L' ? "IIF(" + name + ",\"T\",\"F\")" : name;
}

}  // namespace

int graph_make_report(int source_db, int argument_field, int function_field, GraphReport* report) {
    GraphReport& r = *report;
    Database* src = dbf_database(source_db);
    if (!src || argument_field < 1 || argument_field > src->field_count || function_field < 0 ||
        function_field > src->field_count)
        return -1;
    r.name = directory_of(src->name) + "GRAPHICS.DBF";
    const FieldDesc arg = src->fields[argument_field - 1];
    const FieldDesc* fn = function_field > 0 ? &src->fields[function_field - 1] : nullptr;
    describe(r, arg, fn, std::max<int32_t>(src->header_count, 0));
    int32_t arg_ref = (static_cast<int32_t>(source_db) << 16) | (argument_field - 1);
    int32_t fn_ref = fn ? ((static_cast<int32_t>(source_db) << 16) | (function_field - 1)) : -1;
    // The report is never made over a table that is open, the browse screen's own least of all.
    if (dbf_find(r.name) >= 0) {
        engine_error(100, {r.name});
        dbf_select(source_db);
        return -1;
    }
    FieldDesc fields[2] = {r.argument, r.function};
    r.db = dbf_create(r.name, 2, fields, false);
    if (r.db < 0) {
        dbf_select(source_db);
        failed_to_create();
        return -1;
    }
    if (copy_records(r, source_db, arg_ref, fn_ref) < 0) {
        graph_discard_report(&r);
        dbf_select(source_db);
        return -1;
    }
    dbf_select(source_db);
    return 0;
}

int graph_group(GraphReport* report) {
    GraphReport& r = *report;
    if (dbf_select(r.db) < 0) return -1;
    const int32_t count = dbf_reccount();
    const int32_t fn_ref = (static_cast<int32_t>(r.db) << 16) | 1;
    // Function values by record, read in one pass in the file's order.
    std::vector<double> values;
    if (!r.counting) {
        values.resize(static_cast<std::size_t>(count) + 1, 0.0);
        for (int32_t rec = 1; rec <= count; ++rec) {
            if (dbf_go(rec) != 0) return -1;
            values[rec] = field_num(fn_ref);
        }
    }
    r.argument_index_name = index_name(r, 'A');
    r.value_index_name = index_name(r, 'E');
    int ix = make_index(r.argument_index_name, argument_key(r.argument));
    if (ix < 0) return -1;
    // Runs of equal arguments in argument order: lead[rec] is the first record of rec's run,
    // group[lead] the run's count or sum.
    std::vector<int32_t> lead(static_cast<std::size_t>(count) + 1, 0);
    std::vector<double> group(static_cast<std::size_t>(count) + 1, 0.0);
    const int key_length = ndx_key_length(ix);
    char key[kNdxMaxKey], previous[kNdxMaxKey];
    int32_t run = 0;
    for (int rc = ndx_top(ix); rc == 0;) {
        int32_t rec = ndx_key_record(ix);
        if (rec < 1 || rec > count || ndx_current_key(ix, key) != key_length) break;
        if (run == 0 || std::memcmp(key, previous, key_length) != 0) {
            run = rec;
            std::memcpy(previous, key, key_length);
        }
        lead[rec] = run;
        group[run] += r.counting ? 1.0 : values[rec];
        if (ndx_skip(ix, 1) != 1) break;
    }
    // The marks are written in the file's order, with no index to keep up.
    ndx_close(ix);
    for (int32_t rec = 1; rec <= count; ++rec) {
        if (dbf_go(rec) != 0) return -1;
        if (lead[rec] == rec) {
            double v = group[rec];
            if (field_assign(fn_ref, &v) != 0) {
                win_message(" ОШИБКА "_cp.data(), {"Итог группы не помещается"_cp, "в поле файла отчета."_cp});
                return -1;
            }
            r.sum += v;
            r.minimum = std::min(r.minimum, v);
            r.maximum = std::max(r.maximum, v);
        } else {
            dbf_record()[0] = '*';
        }
        if (dbf_write(rec) < 0) return -1;
    }
    if (dbf_pack() < 0) return -1;
    r.total = dbf_reccount();
    r.argument_index = make_index(r.argument_index_name, argument_key(r.argument));
    if (r.argument_index < 0) return -1;
    return ndx_select(r.argument_index) < 0 ? -1 : 0;
}

int graph_order(GraphReport* report, bool by_value) {
    GraphReport& r = *report;
    if (dbf_select(r.db) < 0) return -1;
    if (by_value && r.value_index < 0) {
        r.value_index = make_index(r.value_index_name, r.function.name);
        if (r.value_index < 0) return -1;
        ++r.value_index_builds;
    }
    return ndx_select(by_value ? r.value_index : r.argument_index) < 0 ? -1 : 0;
}

void graph_discard_report(GraphReport* report) {
    graph_end_report(report);
    if (!report->name.empty() && pc::dos_get_attributes(report->name) >= 0) pc::dos_delete(report->name);
}

void graph_end_report(GraphReport* report) {
    GraphReport& r = *report;
    if (r.db >= 0 && dbf_select(r.db) >= 0) dbf_close();
    r.db = -1;
    r.argument_index = r.value_index = -1;
    for (const std::string& name : {r.argument_index_name, r.value_index_name})
        if (!name.empty() && pc::dos_get_attributes(name) >= 0) pc::dos_delete(name);
}

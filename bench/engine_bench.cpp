// Benchmark of the table engine: appending 1,000,000 records, scanning them with dbf_skip and
// with nav_sum, evaluating a filter expression on every record and summing, and amount_in_words
// per call. Each figure is read against a reference measured in the same run on the same rows:
// a plain loop that reads the file and sums AMOUNT's digits in place (the floor of the scan;
// whole processes are compared in tavodb_bench.py), and SQLite in the same
// process (the import of the rows, and the filtered sum as one query, on a database file as
// the engine has its table, and in memory for comparison). Every timed part runs
// seven times, each beside its reference, and the best time counts. Prints seconds and
// ratios; asserts nothing.
//
//   engine_bench [records] [host directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/bench_kit.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/documents/words.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/pool.h"

#ifdef HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

constexpr int kRuns = 7;
const char* const kFilter = "CITY = \"MOSCOW\" .AND. AMOUNT > 500";
const char* const kQuery = "SELECT SUM(amount) FROM t WHERE city='MOSCOW' AND amount>500";

using bench::now;

using bench::Timing;


// Creates the table and appends the rows; the open table stays current.
void append_rows(const std::string& table, int records) {
    FieldDesc f[] = {field_desc("NAME", 'C', 20), field_desc("CITY", 'C', 15), field_desc("AMOUNT", 'N', 12, 2),
                     field_desc("DAY", 'D', 8), field_desc("OK", 'L', 1)};
    pc::dos_delete(table);
    if (dbf_create(table, 5, f, false) < 0) std::exit(1);
    int32_t name = dbf_field(1), city = dbf_field(2), amount = dbf_field(3), day = dbf_field(4),
            ok = dbf_field(5);
    for (int i = 1; i <= records; ++i) {
        field_assign(name, bench::sample_name(i).c_str());
        field_assign(city, bench::sample_city(i));
        double a = bench::sample_amount(i);
        field_assign(amount, &a);
        field_assign(day, "20260115");
        int16_t yes = i & 1;
        field_assign(ok, &yes);
        dbf_write(0);
    }
    dbf_flush();
}

double scan_sum() {
    int32_t amount = dbf_field(3);
    double sum = 0;
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) sum += field_num(amount);
    return sum;
}

double filtered_sum(const char* code) {
    int32_t amount = dbf_field(3);
    double sum = 0;
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) {
        const char* r = expr_eval(code);
        int16_t v;
        std::memcpy(&v, r, 2);
        if (v) sum += field_num(amount);
    }
    return sum;
}

// The floor: the file read in large blocks and AMOUNT summed in a plain loop that adds up its
// digits in place (no conversion call, no copy): as fast as a program can read and sum it.
double floor_sum(const std::string& table) {
    constexpr int kHeader = 32 * 6 + 1, kRecord = 1 + 20 + 15 + 12 + 8 + 1, kAmountAt = 36, kWidth = 12;
    static char buf[1 << 16];
    int h = pc::dos_open(table, pc::kDosRead);
    pc::dos_seek(h, kHeader, 0);
    int64_t cents = 0;
    int have = 0, n;
    while ((n = pc::dos_read(h, buf + have, sizeof buf - have)) > 0) {
        have += n;
        int i = 0;
        for (; i + kRecord <= have; i += kRecord) {
            const char* p = buf + i + kAmountAt;
            int64_t v = 0;
            bool minus = false;
            for (int k = 0; k < kWidth; ++k) {
                char c = p[k];
                if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
                else if (c == '-') minus = true;
            }
            cents += minus ? -v : v;
        }
        std::memmove(buf, buf + i, have - i);
        have -= i;
    }
    pc::dos_close(h);
    return static_cast<double>(cents) / 100;
}

// The engine's own whole-table sum (blocks read in place when there is no filter).
double nav_sum_amount() { return nav_sum(dbf_field(3)); }

#ifdef HAVE_SQLITE
// The same rows in an SQLite table, inserted in one transaction, in a new database file (as
// the engine keeps its table; `dos_file` names it for deleting) or in memory (":memory:").
sqlite3* sqlite_import(int records, const std::string& file, const std::string& dos_file = "") {
    if (!dos_file.empty()) pc::dos_delete(dos_file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(name TEXT, city TEXT, amount REAL, day TEXT, ok TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &insert, nullptr);
    for (int i = 1; i <= records; ++i) {
        std::string name = bench::sample_name(i);
        sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, bench::sample_city(i), -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 3, bench::sample_amount(i));
        sqlite3_bind_text(insert, 4, "20260115", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, i & 1 ? "Y" : "N", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    return db;
}

double sqlite_sum(sqlite3* db) {
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, kQuery, -1, &q, nullptr);
    double sum = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_double(q, 0) : -1;
    sqlite3_finalize(q);
    return sum;
}
#endif

void ratio_line(const char* what, double t, const char* ref, double t_ref, const std::string& extra) {
    if (t_ref > 0)
        std::printf("%-18s %8.3f s   %-14s %8.3f s   ratio %.2f  %s\n", what, t, ref, t_ref, t / t_ref,
                    extra.c_str());
    else
        std::printf("%-18s %8.3f s   (%s not measured)  %s\n", what, t, ref, extra.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::string host = argc > 2 ? argv[2] : "/tmp";
    pc::machine_start_headless("");
    std::string table = pc::dos_from_host(host) + "\\ENGBENCH.DBF";

    // The SQLite database file lies beside the table.
    std::string dir = table.substr(0, table.rfind('\\'));
    std::string sqlite_dos = dir + "\\ENGBENCH.SQL", sqlite_file = pc::dos_to_host(sqlite_dos);

    // Each figure and its reference are timed in turn, so a load that changes during the run
    // weighs on both alike.
    Timing append, import;
    for (int i = 0; i < kRuns; ++i) {
        append.add([&] {
            dbf_close_all();
            append_rows(table, records);
        });
#ifdef HAVE_SQLITE
        import.add([&] { sqlite3_close(sqlite_import(records, sqlite_file, sqlite_dos)); });
#endif
    }

    Timing scan, whole, plain;
    double sum = 0, whole_sum = 0, floor_total = 0;
    for (int i = 0; i < kRuns; ++i) {
        scan.add([&] { sum = scan_sum(); });
        whole.add([&] { whole_sum = nav_sum_amount(); });
        plain.add([&] { floor_total = floor_sum(table); });
    }

    char* code = nullptr;
    if (expr_compile(kFilter, &code) < 0) return 1;
    Timing filter, query, query_memory;
    double filtered = 0, query_sum = 0, memory_sum = 0;
#ifdef HAVE_SQLITE
    sqlite3* on_file = sqlite_import(records, sqlite_file, sqlite_dos);
    sqlite3* in_memory = sqlite_import(records, ":memory:");
#endif
    for (int i = 0; i < kRuns; ++i) {
        filter.add([&] { filtered = filtered_sum(code); });
#ifdef HAVE_SQLITE
        query.add([&] { query_sum = sqlite_sum(on_file); });
        query_memory.add([&] { memory_sum = sqlite_sum(in_memory); });
#endif
    }
#ifdef HAVE_SQLITE
    sqlite3_close(on_file);
    sqlite3_close(in_memory);
    pc::dos_delete(sqlite_dos);
#endif
    mem_free(code);
    dbf_close_all();
    pc::dos_delete(table);

    std::string words;
    const int calls = 200000;
    Timing per_call;
    for (int i = 0; i < kRuns; ++i)
        per_call.add([&] {
            for (int k = 0; k < calls; ++k)
                amount_in_words(double_to_text(bench::sample_amount(k) * 1000, 15, 2), words);
        });

    char extra[160];
    std::printf("records            %d (best of %d runs, each beside its reference)\n", records, kRuns);
    ratio_line("append", append.best, "sqlite import", import.best, "");
    std::snprintf(extra, sizeof extra, "sums %.2f / %.2f", sum, floor_total);
    ratio_line("scan (dbf_skip)", scan.best, "floor loop", plain.best, extra);
    std::snprintf(extra, sizeof extra, "sums %.2f / %.2f", whole_sum, floor_total);
    ratio_line("sum (nav_sum)", whole.best, "floor loop", plain.best, extra);
    std::snprintf(extra, sizeof extra, "sums %.2f / %.2f", filtered, query_sum);
    ratio_line("filtered sum", filter.best, "sqlite query", query.best, extra);
    std::snprintf(extra, sizeof extra, "sum %.2f", memory_sum);
    ratio_line("", filter.best, "(in memory)", query_memory.best, extra);
    std::printf("amount_in_words    %8.3f us per call\n", per_call.best / calls * 1e6);
    return 0;
}

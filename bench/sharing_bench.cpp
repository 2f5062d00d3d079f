// Benchmark of what the locks of shared tables cost one user alone: appending records (in one
// run, and one by one as new rows are saved), rewriting records in place (the edit of a row,
// each write its own record lock), and a formula computed over every record of a table (whole-
// table work under the whole-file lock). Each part runs three times and the best time counts.
// The figures are read against the same benchmark built from the code before the locks were
// real (bench/sharing_reference.txt holds those taken on the machine that took the ones in the
// README); prints seconds; asserts nothing.
//
//   sharing_bench [records] [host directory]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_tables.h"
#include "tavo/documents/formula.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

namespace {

using bench::now;
using bench::Timing;
constexpr int kRuns = 3;

void make_table(const char* name, int records) {
    FieldDesc f[] = {field_desc("NAME", 'C', 20), field_desc("CITY", 'C', 15), field_desc("AMOUNT", 'N', 12, 2),
                     field_desc("TAX", 'N', 12, 2)};
    pc::dos_delete(name);
    if (dbf_create(name, 4, f, false) < 0) std::exit(1);
    for (int i = 1; i <= records; ++i) {
        bench::sample_record(i);
        dbf_write(-1);
    }
    dbf_close();
}

// `count` new rows saved one at a time, each reaching the file before the next, as the browse
// screen saves them.
void append_one_by_one(const char* name, int count) {
    if (dbf_open(name) < 0) std::exit(1);
    for (int i = 1; i <= count; ++i) {
        bench::sample_record(i);
        dbf_write(-1);
        dbf_unlock(-1);
    }
    dbf_close();
}

// Every `step`th record read, changed and written back, each write its own: the rows a user
// edits.
void rewrite(const char* name, int records, int step) {
    if (dbf_open(name) < 0) std::exit(1);
    int32_t tax = dbf_field(4);
    for (int r = 1; r <= records; r += step) {
        dbf_go(r);
        double v = r % 1000;
        field_assign(tax, &v);
        dbf_write(r);
        dbf_unlock(-1);
    }
    dbf_close();
}

}  // namespace

int main(int argc, char** argv) {
    int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "tavo-sharing-bench";
    bench::start_in(dir, "wait 2000000000\n");
    std::printf("sharing_bench: %d records\n", records);
    Timing append, single, edit, formula;
    for (int run = 0; run < kRuns; ++run) {
        append.add([&] { make_table("SHARE.DBF", records); });
        single.add([&] { append_one_by_one("SHARE.DBF", 20000); });
        edit.add([&] { rewrite("SHARE.DBF", records, 10); });
    }
    NewProject setup = bench::sample_project("SHARE.DBF", {"NAME", "CITY", "AMOUNT", "TAX"}, 14);
    project_create("SHARE.PRJ", setup, false);
    int slot = open_project("SHARE.PRJ", false, false);
    box_open(9, 10, 6, 60, nullptr);
    formula_save(slot, 3, "AMOUNT*0.2");
    long written = 0;
    for (int run = 0; run < kRuns; ++run)
        formula.add([&] { written = static_cast<long>(formula_run(slot, -1, 0, 1).written); });
    box_close();
    close_all_projects();
    std::printf("  %-38s %8.3f s\n", ("appending " + std::to_string(records) + " records").c_str(), append.best);
    std::printf("  %-38s %8.3f s\n", "20,000 rows appended one by one", single.best);
    std::printf("  %-38s %8.3f s\n", ("rewriting " + std::to_string(records / 10) + " records one by one").c_str(),
                edit.best);
    std::printf("  %-38s %8.3f s (%ld records written)\n", "a formula over every record", formula.best, written);
    win_shutdown();
    engine_shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}

// Benchmark of table printing and formula calculation: 100,000 records printed to a file (a
// framed table of four columns with page totals, about 100,000 lines), and one formula column
// computed over every record. Prints figures; asserts nothing.
//
//   print_bench [records] [host directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "bench/bench_tables.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/documents/formula.h"
#include "tavo/documents/print_table.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/filter.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

namespace {

using bench::now;

void make_table(int records) {
    FieldDesc f[] = {field_desc("NAME", 'C', 20), field_desc("CITY", 'C', 15), field_desc("AMOUNT", 'N', 12, 2),
                     field_desc("TAX", 'N', 12, 2)};
    dbf_create("PRINT.DBF", 4, f, false);
    for (int i = 1; i <= records; ++i) {
        bench::sample_record(i);
        dbf_write(-1);
    }
    dbf_close();
    NewProject setup = bench::sample_project("PRINT.DBF", {"NAME", "CITY", "AMOUNT", "TAX"}, 14);
    setup.flags = kFlagTable | kFlagSum;
    for (ProjectField& pf : setup.fields) pf.issum = 'Y';
    project_create("PRINT.PRJ", setup, false);
}

}  // namespace

int main(int argc, char** argv) {
    int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "tavo-print-bench";
    // Both look at the keyboard between records: the script's wait keeps the headless machine
    // from taking the idle polls for a program waiting on a script without keys.
    bench::start_in(dir, "wait 2000000000\n");
    std::printf("print_bench: %d records\n", records);
    double t0 = now();
    make_table(records);
    std::printf("  making the table              %8.3f s\n", now() - t0);
    int slot = open_project("PRINT.PRJ", false, false);
    box_open(9, 10, 6, 60, nullptr);
    formula_save(slot, 3, "AMOUNT*0.2");
    t0 = now();
    FormulaRun run = formula_run(slot, -1, 0, 1);
    std::printf("  formula over every record     %8.3f s (%ld records written)\n", now() - t0,
                static_cast<long>(run.written));
    int h = pc::dos_create("PRINT.TXT");
    PrintSetup setup;
    setup.flags = kFlagTable | kFlagSum;
    t0 = now();
    table_print_write(slot, h, setup);
    double took = now() - t0;
    int64_t bytes = pc::dos_file_size(h);
    pc::dos_close(h);
    double lines = bytes / 71.0;  // four columns of width 14: 69 characters and CR LF
    std::printf("  printing to a file            %8.3f s (%lld bytes, %.0f lines, %.0f lines a second)\n", took,
                static_cast<long long>(bytes), lines, lines / took);
    box_close();
    close_all_projects();
    win_shutdown();
    engine_shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}

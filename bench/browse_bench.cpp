// Benchmark of the table browse in the headless front end: CPU time per key for Down, PgDn,
// End and PgUp held down, over tables of 10,000, 100,000 and 1,000,000 records shown side by
// side (the cost per key should not grow with the table), and the screen cells a PgDn changes
// (what the terminal front end's diff-based drawing has to send). Prints figures; asserts
// nothing.
//
//   browse_bench [host directory]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_tables.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tavo/browse/table_view.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

namespace {

using namespace pc::key;

// Processor time of the process, so waits for the disk do not count; only the difference of two
// readings is used.
double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

void make_table(int records) {
    FieldDesc f[] = {field_desc("NAME", 'C', 20), field_desc("CITY", 'C', 15), field_desc("AMOUNT", 'N', 12, 2),
                     field_desc("DAY", 'D', 8), field_desc("OK", 'L', 1)};
    dbf_create("BENCH.DBF", 5, f, false);
    for (int i = 1; i <= records; ++i) {
        // Blanks the whole record buffer before it fills fields 1 to 3, so it has to come before
        // fields 4 and 5 are assigned; after them it would wipe both.
        bench::sample_record(i);
        field_assign(dbf_field(4), "20260105");
        int16_t ok = i % 2;
        field_assign(dbf_field(5), &ok);
        dbf_write(-1);
    }
    dbf_close();
    project_create("BENCH.PRJ", bench::sample_project("BENCH.DBF", {"NAME", "CITY", "AMOUNT", "DAY", "OK"}, 12), false);
}

struct Figures {
    double down, pgdn, end, pgup, cells, records;
};

// Compares the screen with an earlier copy place by place. A cell whose character and attribute
// both differ counts once. The copy must hold kScreenRows * kScreenCols cells.
int changed_cells(const std::vector<pc::Cell>& before) {
    int n = 0;
    for (int i = 0; i < pc::kScreenRows * pc::kScreenCols; ++i)
        if (before[i].ch != pc::video_memory()[i].ch || before[i].attr != pc::video_memory()[i].attr) ++n;
    return n;
}

// One run for one table size, from a fresh machine to the shutdown. The key runs build on each
// other: Down starts at the top, where open_browse left the view, PgDn goes on from there, and
// PgUp starts where the last End arrived.
Figures measure(int records) {
    pc::machine_start_headless("");
    win_init(16, 20, 50);
    shell_init();
    make_table(records);
    int slot = bench::open_browse("BENCH.PRJ");
    Table* t = project_table(slot);
    Figures f{};
    f.records = t->record_count;
    const int keys = 3000;
    double t0 = cpu_seconds();
    for (int i = 0; i < keys; ++i) browse_move(slot, Down);
    f.down = (cpu_seconds() - t0) / keys;
    std::vector<pc::Cell> before(pc::video_memory(), pc::video_memory() + pc::kScreenRows * pc::kScreenCols);
    long cells = 0;
    t0 = cpu_seconds();
    for (int i = 0; i < keys; ++i) {
        browse_move(slot, PgDn);
        // Comparing and copying the screen run inside the timed stretch, so they are kept to the
        // first 100 of the 3000 keys. The division by 100.0 below has to match this limit.
        if (i < 100) {
            cells += changed_cells(before);
            before.assign(pc::video_memory(), pc::video_memory() + pc::kScreenRows * pc::kScreenCols);
        }
    }
    f.pgdn = (cpu_seconds() - t0) / keys;
    f.cells = cells / 100.0;
    const int ends = 50;
    double spent = 0;
    for (int i = 0; i < ends; ++i) {
        // Going back to the top stays outside the clock. Without it, each End after the first
        // would start at the end already.
        browse_top(slot);
        t0 = cpu_seconds();
        browse_bottom(slot);
        spent += cpu_seconds() - t0;
    }
    f.end = spent / ends;
    t0 = cpu_seconds();
    for (int i = 0; i < keys; ++i) browse_move(slot, PgUp);
    f.pgup = (cpu_seconds() - t0) / keys;
    close_all_projects();
    win_shutdown();
    engine_shutdown();
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tavo-browse-bench";
    fs::create_directories(dir);
    pc::machine_start_headless("");
    std::string dos = pc::dos_from_host(fs::absolute(dir).string());
    pc::dos_chdir(dos);
    const int sizes[] = {10000, 100000, 1000000};
    Figures f[3];
    for (int i = 0; i < 3; ++i) {
        f[i] = measure(sizes[i]);
        pc::dos_chdir(dos);
    }
    std::printf("CPU per key (microseconds)   %12s %12s %12s\n", "10,000", "100,000", "1,000,000");
    // The pointer to member picks one figure from all three runs. A scale of 1e6 turns seconds
    // into microseconds, so 0.000012 prints as 12.00; a scale of 1 leaves counts as they are.
    auto row = [&](const char* what, double Figures::*m, double scale) {
        std::printf("%-28s %12.2f %12.2f %12.2f\n", what, f[0].*m * scale, f[1].*m * scale, f[2].*m * scale);
    };
    row("records in the table", &Figures::records, 1);
    row("Down (held)", &Figures::down, 1e6);
    row("PgDn (held)", &Figures::pgdn, 1e6);
    row("End", &Figures::end, 1e6);
    row("PgUp (held)", &Figures::pgup, 1e6);
    row("cells changed per PgDn", &Figures::cells, 1);
    // Removes the directory with everything in it, also when it was named on the command line.
    fs::remove_all(dir);
    return 0;
}

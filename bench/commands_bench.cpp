// Benchmark of the browse commands over a large table with two indexes (NAME and AMOUNT):
// inserting a record near the top (the table written anew with the blank record in place and
// renamed over the old one, the indexes rebuilt) beside its reference (a synced copy of the
// table and the rebuilds of both indexes), packing with every tenth record marked, and PgDn under a filter that
// most records pass and under one that none passes (the filter reads the records one by one).
// Prints figures; asserts nothing.
//
//   commands_bench [records] [host directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bench/bench_tables.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/commands/filter_builder.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

namespace {

using namespace pc::key;

using bench::now;

void make_table(int records) {
    FieldDesc f[] = {field_desc("NAME", 'C', 20), field_desc("CITY", 'C', 15), field_desc("AMOUNT", 'N', 12, 2),
                     field_desc("OK", 'L', 1)};
    dbf_create("BENCH.DBF", 4, f, false);
    for (int i = 1; i <= records; ++i) {
        bench::sample_record(i);
        int16_t ok = i % 2;
        field_assign(dbf_field(4), &ok);
        if (i % 10 == 0) dbf_record()[0] = '*';
        dbf_write(-1);
    }
    if (!std::getenv("BENCH_NO_INDEX")) {
        ndx_create("BNAME.NDX", "NAME", false, false);
        ndx_create("BAMOUNT.NDX", "AMOUNT", false, false);
    }
    dbf_close();
    NewProject setup = bench::sample_project("BENCH.DBF", {"NAME", "CITY", "AMOUNT", "OK"}, 12);
    if (!std::getenv("BENCH_NO_INDEX")) {
        setup.fields[0].index_file = "BNAME";
        setup.fields[2].index_file = "BAMOUNT";
    }
    project_create("BENCH.PRJ", setup, false);
}

// One condition on field `field` with relation `relation` and `value`, applied.
void filter_on(int slot, int field, int relation, const std::string& value) {
    filter_reset();
    FilterCondition& c = filter_state.conditions[0];
    c.field = static_cast<int16_t>(field);
    c.relation = static_cast<int16_t>(relation);
    c.value = value;
    c.value.resize(kFilterValueBytes, ' ');
    filter_state.first = 0;
    filter_apply(slot);
    browse_top(slot);
}

double pgdn_ms(int slot, int keys) {
    double t0 = now();
    for (int i = 0; i < keys; ++i) browse_move(slot, PgDn);
    return (now() - t0) * 1000 / keys;
}

}  // namespace

int main(int argc, char** argv) {
    int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "tavo-commands-bench";
    bench::start_in(dir, "");
    std::printf("commands_bench: %d records, indexes on NAME and AMOUNT\n", records);
    double t0 = now();
    make_table(records);
    std::printf("  making the table and indexes  %8.3f s\n", now() - t0);
    int slot = bench::open_browse("BENCH.PRJ");
    // The reference of insertion: a copy of the table, synced, and a rebuild of its indexes.
    t0 = now();
    std::filesystem::copy_file(dir / "BENCH.DBF", dir / "COPY.DBF");
    {
        std::FILE* f = std::fopen((dir / "COPY.DBF").c_str(), "r+b");
        if (f) fsync(fileno(f)), std::fclose(f);
    }
    int was = dbf_select(project_table(slot)->database);
    for (const Column& c : project_table(slot)->columns)
        if (c.index >= 0) ndx_reindex(c.index);
    dbf_select(was);
    double reference = now() - t0;
    std::filesystem::remove(dir / "COPY.DBF");
    std::printf("  copy + index rebuilds (ref.)  %8.3f s\n", reference);
    browse_goto(slot, 2);
    t0 = now();
    insert_command(slot);
    double insert = now() - t0;
    std::printf("  insert at record 2            %8.3f s (%.2fx the reference), now %ld records\n", insert,
                reference > 0 ? insert / reference : 0.0, static_cast<long>(project_table(slot)->record_count));
    t0 = now();
    pack_command(slot);
    std::printf("  pack (every tenth marked)     %8.3f s (with the command's 0.533 s pause), now %ld records\n",
                now() - t0, static_cast<long>(project_table(slot)->record_count));
    filter_on(slot, 3, 4, "Y");  // OK = Y: half the records pass
    std::printf("  PgDn, filter OK (half pass)   %8.3f ms per key\n", pgdn_ms(slot, 2000));
    filter_on(slot, 2, 0, "       0.00");  // AMOUNT >= 0: all pass
    std::printf("  PgDn, filter AMOUNT >= 0      %8.3f ms per key\n", pgdn_ms(slot, 2000));
    t0 = now();
    filter_on(slot, 1, 4, "NOWHERE");  // none passes: the first record is sought through all
    std::printf("  filter none passes, Home      %8.3f ms (\"no record\" shown)\n", (now() - t0) * 1000);
    close_all_projects();
    win_shutdown();
    engine_shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}

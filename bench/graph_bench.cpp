// The statistics command's report: copying the records of a table into "GRAPHICS.DBF",
// grouping it by the argument (its index, the deletion marks, the pack), in count and in sum
// mode, beside a plain in-memory grouping of the same rows as the floor; then the chart
// scrolled through the groups, with the bar places redrawn per key. Prints seconds; asserts
// nothing.
//   graph_bench [records] [argument values] [host directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "bench/bench_kit.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/stats/graph_chart.h"
#include "tavo/stats/graph_report.h"

namespace {

using bench::now;

// KEY C 6 ("K00042", the values spread over the file) and AMOUNT N 10 2.
void make_table(const std::string& name, int records, int values) {
    FieldDesc f[2] = {field_desc("KEY", 'C', 6), field_desc("AMOUNT", 'N', 10, 2)};
    if (dbf_create(name, 2, f, false) < 0) std::exit(1);
    char key[16];
    for (int i = 0; i < records; ++i) {
        std::memset(dbf_record(), ' ', dbf_reclen());
        std::snprintf(key, sizeof key, "K%05d", static_cast<int>((i * 7919LL) % values));
        double amount = (i % 1000) / 10.0;
        field_assign(dbf_field(1), key);
        field_assign(dbf_field(2), &amount);
        if (dbf_write(-1) < 0) std::exit(1);
    }
    dbf_flush();
}

// The floor: the table's records read in one pass and summed per key in a hash table.
double floor_grouping(const std::string& host_name, int* groups) {
    double t = now();
    std::FILE* f = std::fopen(host_name.c_str(), "rb");
    if (!f) return 0;
    std::string all;
    char buf[1 << 16];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) all.append(buf, n);
    std::fclose(f);
    uint16_t header = static_cast<uint16_t>(static_cast<uint8_t>(all[8]) | static_cast<uint8_t>(all[9]) << 8);
    uint16_t reclen = static_cast<uint16_t>(static_cast<uint8_t>(all[10]) | static_cast<uint8_t>(all[11]) << 8);
    std::unordered_map<std::string, double> sums;
    for (std::size_t at = header; at + reclen <= all.size(); at += reclen)
        sums[all.substr(at + 1, 6)] += std::atof(all.substr(at + 7, 10).c_str());
    *groups = static_cast<int>(sums.size());
    return now() - t;
}

}  // namespace

int main(int argc, char** argv) {
    int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    int values = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::string host = argc > 3 ? argv[3] : "/tmp";
    if (records < 1 || values < 1) return 2;
    std::string keys = "keys";
    for (int i = 0; i < 300; ++i) keys += " Right";
    keys += "\nkeys";
    for (int i = 0; i < 20; ++i) keys += " PgDn";
    keys += " End Home F3 F4\nkeys Esc\n";
    pc::machine_start_headless(keys);
    std::string dir = pc::dos_from_host(host);
    std::string table = dir + "\\GRBENCH.DBF";
    double t = now();
    make_table(table, records, values);
    std::printf("table of %d records, %d argument values: %.2f s\n", records, values, now() - t);
    int source = dbf_current_number();

    for (int function : {0, 2}) {
        GraphReport report;
        t = now();
        if (graph_make_report(source, 1, function, &report) < 0) return 1;
        double made = now() - t;
        t = now();
        if (graph_group(&report) < 0) return 1;
        double grouped = now() - t;
        std::printf("%s: report made %.2f s, grouped %.2f s (%d groups)\n", function ? "sum  " : "count", made,
                    grouped, report.total);
        if (function) {
            pc::gfx_start();
            graph_chart_counters = {};
            t = now();
            graph_chart(&report);
            double shown = now() - t;
            pc::gfx_close();
            std::printf("chart: %ld keys in %.3f s (virtual retrace waits included), %.2f bar places drawn a key\n",
                        graph_chart_counters.keys, shown,
                        static_cast<double>(graph_chart_counters.bars_drawn) / std::max(1L, graph_chart_counters.keys));
        }
        graph_end_report(&report);
        dbf_select(source);
    }
    int groups = 0;
    double floor = floor_grouping(pc::dos_to_host(table), &groups);
    std::printf("floor (one read of the file, a hash table of sums): %.2f s (%d groups)\n", floor, groups);
    dbf_close_all();
    pc::dos_delete(table);
    pc::dos_delete(dir + "\\GRAPHICS.DBF");
    return 0;
}

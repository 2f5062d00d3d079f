// Benchmark of the table engine: appending 1,000,000 records, scanning them with dbf_skip,
// evaluating a filter expression on every record, and amount_in_words per call; with the
// floors and references the figures are read against: a plain loop that reads the file and
// sums AMOUNT, and SQLite (sqlite3 from Debian) importing the same rows and summing them
// with the same condition. Prints seconds and ratios; asserts nothing.
//
//   engine_bench [records] [host directory]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/documents/words.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/pool.h"

namespace {

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

FieldDesc field(const char* name, char type, int length, int decimals = 0) {
    FieldDesc f{};
    std::strncpy(f.name, name, 10);
    f.type = type;
    f.length = static_cast<uint16_t>(length);
    f.decimals = static_cast<uint16_t>(decimals);
    return f;
}

const char* kCities[] = {"MOSCOW", "KAZAN", "TVER", "OMSK", "PERM"};

double amount_of(int i) { return (i * 7919 % 100000) / 100.0; }

}  // namespace

int main(int argc, char** argv) {
    int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::string host = argc > 2 ? argv[2] : "/tmp/tavo-engine-bench";
    pc::machine_start_headless("keys Enter\n");
    std::string dir = pc::dos_from_host(host.substr(0, host.rfind('/')));
    dir += "\\" + host.substr(host.rfind('/') + 1);
    pc::dos_mkdir(dir);
    std::string table = dir + "\\BENCH.DBF";
    pc::dos_delete(table);

    FieldDesc f[] = {field("NAME", 'C', 20), field("CITY", 'C', 15), field("AMOUNT", 'N', 12, 2),
                     field("DAY", 'D', 8), field("OK", 'L', 1)};
    double t0 = now();
    if (dbf_create(table, 5, f, false) < 0) return 1;
    int32_t name = dbf_field(1), city = dbf_field(2), amount = dbf_field(3), day = dbf_field(4), ok = dbf_field(5);
    char text[32];
    for (int i = 1; i <= records; ++i) {
        std::snprintf(text, sizeof text, "NAME%d", i);
        field_assign(name, text);
        field_assign(city, kCities[i % 5]);
        double a = amount_of(i);
        field_assign(amount, &a);
        field_assign(day, "20260115");
        int16_t yes = i & 1;
        field_assign(ok, &yes);
        dbf_write(0);
    }
    double t_append = now() - t0;

    t0 = now();
    double sum = 0;
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) sum += field_num(amount);
    double t_scan = now() - t0;

    char* code = nullptr;
    expr_compile("CITY = \"MOSCOW\" .AND. AMOUNT > 500", &code);
    t0 = now();
    double filtered = 0;
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) {
        const char* r = expr_eval(code);
        int16_t v;
        std::memcpy(&v, r, 2);
        if (v) filtered += field_num(amount);
    }
    double t_filter = now() - t0;
    mem_free(code);
    dbf_close_all();

    // The floor: read the file in large blocks and sum AMOUNT with a plain loop.
    t0 = now();
    double floor_sum = 0;
    {
        int h = pc::dos_open(table, pc::kDosRead);
        static char buf[1 << 16];
        const int hlen = 32 * 6 + 1, rlen = 1 + 20 + 15 + 12 + 8 + 1;
        pc::dos_seek(h, hlen, 0);
        int have = 0, n;
        while ((n = pc::dos_read(h, buf + have, sizeof buf - have)) > 0) {
            have += n;
            int i = 0;
            for (; i + rlen <= have; i += rlen) floor_sum += std::strtod(std::string(buf + i + 36, 12).c_str(), nullptr);
            std::memmove(buf, buf + i, have - i);
            have -= i;
        }
        pc::dos_close(h);
    }
    double t_floor = now() - t0;

    // Amounts in words, per call.
    t0 = now();
    std::string words;
    const int calls = 200000;
    for (int i = 0; i < calls; ++i) amount_in_words(double_to_text(amount_of(i) * 1000, 15, 2), words);
    double t_words = (now() - t0) / calls;

    // SQLite: import the same rows (not timed), time the import and the filtered sum.
    std::string csv = host + "/bench.csv", db = host + "/bench.sqlite";
    {
        FILE* out = std::fopen(csv.c_str(), "w");
        for (int i = 1; i <= records; ++i)
            std::fprintf(out, "NAME%d,%s,%.2f,20260115,%c\n", i, kCities[i % 5], amount_of(i), i & 1 ? 'Y' : 'N');
        std::fclose(out);
    }
    std::remove(db.c_str());
    std::string create = "sqlite3 " + db + " 'CREATE TABLE t(name TEXT, city TEXT, amount REAL, day TEXT, ok TEXT)'";
    [[maybe_unused]] int rc = std::system(create.c_str());
    t0 = now();
    std::string import = "sqlite3 " + db + " '.mode csv' '.import " + csv + " t'";
    rc = std::system(import.c_str());
    double t_sqlite_import = now() - t0;
    t0 = now();
    std::string query = "sqlite3 " + db + " \"SELECT SUM(amount) FROM t WHERE city='MOSCOW' AND amount>500\" > /dev/null";
    rc = std::system(query.c_str());
    double t_sqlite_query = now() - t0;

    std::printf("records            %d\n", records);
    std::printf("append             %.3f s   (sqlite import %.3f s, ratio %.2f)\n", t_append, t_sqlite_import, t_append / t_sqlite_import);
    std::printf("scan (dbf_skip)    %.3f s   (plain loop %.3f s, ratio %.2f)  sum %.2f / %.2f\n", t_scan, t_floor, t_scan / t_floor, sum, floor_sum);
    std::printf("filtered sum       %.3f s   (sqlite query %.3f s, ratio %.2f)  sum %.2f\n", t_filter, t_sqlite_query, t_filter / t_sqlite_query, filtered);
    std::printf("amount_in_words    %.3f us per call\n", t_words * 1e6);
    return 0;
}

// Index and memo benchmarks: building an index of a million records on a character and on
// a numeric key, random seeks, a walk of the whole index, appends to a table with two open
// indexes, and memo writes and reads. Beside them, the same work done by LC_ALL=C sort (the
// floor of a build) and by SQLite, on the same keys, for the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx.h"

#ifdef HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

// data() writes this count into the table header with a top byte of 0, so it has to stay below
// 16,777,216.
constexpr int kRecords = 1000000;
constexpr int kSeeks = 100000;
// The appended rows are taken from the first entries of Data::names and Data::amounts, so this may
// not exceed kRecords.
constexpr int kAppends = 100000;
constexpr int kMemos = 10000;

// Record layout of the big table: flag, NAME C(20), AMOUNT N(12,2).
constexpr int kRecLen = 1 + 20 + 12;

// Entry r of names and amounts holds the values of record r + 1 of the big table; db is the number
// dbf_open gave for it.
struct Data {
    std::string dir;
    std::vector<std::string> names;
    std::vector<double> amounts;
    int db = -1;
};

// Gives exactly 20 characters, the width of NAME. The product wraps at 32 bits before the
// remainder is taken: v = 1 gives "NAME0000000154435761". A v of more than 8 digits makes the text
// longer than 20, and snprintf cuts the tail: 4294967295 gives "NAME4294967295405315".
std::string name_of(uint32_t v) {
    char s[21];
    std::snprintf(s, sizeof s, "NAME%08u%08u", v, v * 2654435761u % 100000000u);
    return s;
}

// The million-record table, written in large blocks behind an empty table's header.
Data& data() {
    // Built once, on the first call. The benchmarks call data() before their timed loops, so this
    // work stays out of their figures.
    static Data d = [] {
        Data d;
        pc::machine_start_headless("");
        engine_init(10, 10, 100, 3000);
        d.dir = "/tmp/tavo-bench";
        pc::dos_mkdir(d.dir);
        // The fixed seed gives the same names and amounts in every run, which keeps figures of
        // different runs comparable.
        std::mt19937 rng(1);
        for (int r = 0; r < kRecords; ++r) {
            d.names.push_back(name_of(rng()));
            // The cast comes before the subtraction, so that the result can be negative. The range
            // is -1000000.00 to 999999.99, at most 11 characters, which fits the 12 of AMOUNT.
            d.amounts.push_back(static_cast<double>(static_cast<int64_t>(rng() % 200000000) - 100000000) / 100);
        }
        FieldDesc f[2] = {field_desc("NAME", 'C', 20), field_desc("AMOUNT", 'N', 12, 2)};
        std::string file = d.dir + "/BIG.DBF";
        dbf_create(file, 2, f, false);
        dbf_close();
        int h = pc::dos_open(file, pc::kDosReadWrite);
        // 32 bytes of file header, 32 for each of the two fields and one closing byte: the first
        // record starts at 97.
        int64_t header = 32 * 3 + 1;
        std::string out;
        out.reserve(static_cast<std::size_t>(kRecords) * kRecLen + 1);
        char rec[kRecLen + 1];
        for (int r = 0; r < kRecords; ++r) {
            // The leading blank is the deletion flag of a live record. With the padded name and
            // amount this makes 33 characters, kRecLen; the extra byte of rec takes the
            // terminating zero, which is not appended.
            std::snprintf(rec, sizeof rec, " %-20s%12.2f", d.names[r].c_str(), d.amounts[r]);
            out.append(rec, kRecLen);
        }
        out += '\x1A';
        pc::dos_seek(h, header, 0);
        pc::dos_write(h, out.data(), static_cast<int>(out.size()));
        // The record count, low byte first, at offset 4 of the header: 1,000,000 is 0xF4240,
        // stored as 40 42 0F 00. The header was made for an empty table, so it has to be brought
        // in line with the rows before dbf_open reads it.
        uint8_t count[4] = {kRecords & 0xFF, (kRecords >> 8) & 0xFF, (kRecords >> 16) & 0xFF, 0};
        pc::dos_seek(h, 4, 0);
        pc::dos_write(h, count, 4);
        pc::dos_close(h);
        d.db = dbf_open(file);
        return d;
    }();
    // Some benchmarks make tables of their own and change the current one, so every call selects
    // the big table again.
    dbf_select(d.db);
    return d;
}

void BM_BuildName(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        int i = ndx_create(d.dir + "/NAME.NDX", "NAME", false, false);
        if (i < 0) state.SkipWithError("build failed");
        benchmark::DoNotOptimize(i);
    }
}
BENCHMARK(BM_BuildName)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BuildAmount(benchmark::State& state) {
    Data& d = data();
    for (auto _ : state) {
        int i = ndx_create(d.dir + "/AMOUNT.NDX", "AMOUNT", false, false);
        if (i < 0) state.SkipWithError("build failed");
    }
}
BENCHMARK(BM_BuildAmount)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor of a build: the same keys with their record numbers through single-threaded sort.
void BM_SortFloor(benchmark::State& state) {
    Data& d = data();
    std::string file = d.dir + "/keys.txt";
    std::string host = pc::dos_to_host(file);
    FILE* f = std::fopen(host.c_str(), "w");
    // The padded name puts every record number in the same column, and the leading zeros make
    // equal names sort by number as plain text.
    for (int r = 0; r < kRecords; ++r) std::fprintf(f, "%-20s%010d\n", d.names[r].c_str(), r + 1);
    std::fclose(f);
    // LC_ALL=C compares bytes, one thread is used, and 1G of buffer is ample for about 31 MB of
    // lines. The output goes to /dev/null, so reading and sorting are timed but no result file is.
    std::string command = "LC_ALL=C sort --parallel=1 -S 1G " + host + " -o /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sort failed");
}
BENCHMARK(BM_SortFloor)->Unit(benchmark::kMillisecond)->Iterations(3);

// Builds the index on the first call, after data() has made the big table current; later calls
// only select it again.
int name_index() {
    Data& d = data();
    static int i = ndx_create(d.dir + "/SEEK.NDX", "NAME", false, false);
    ndx_select(i);
    return i;
}

void BM_Seek(benchmark::State& state) {
    Data& d = data();
    name_index();
    // The same seed as in BM_NdxSeekOnly and BM_SqliteSeek, so all three look up the same names in
    // the same order. Every key is taken from the table, so a miss is an error.
    std::mt19937 rng(5);
    std::vector<std::string> keys;
    for (int k = 0; k < kSeeks; ++k) keys.push_back(d.names[rng() % kRecords]);
    for (auto _ : state)
        for (const std::string& k : keys)
            if (dbf_seek(k.c_str()) < 0) state.SkipWithError("seek failed");
    state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_Seek)->Unit(benchmark::kMillisecond)->Iterations(3);

// The index's share of a seek: the search alone, without reading the record found.
void BM_NdxSeekOnly(benchmark::State& state) {
    Data& d = data();
    int i = name_index();
    std::mt19937 rng(5);
    std::vector<std::string> keys;
    for (int k = 0; k < kSeeks; ++k) keys.push_back(d.names[rng() % kRecords]);
    for (auto _ : state)
        for (const std::string& k : keys)
            if (ndx_seek(i, k.c_str()) != 0) state.SkipWithError("seek failed");
    state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_NdxSeekOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// The index's share of a walk: ndx_skip alone.
void BM_NdxSkipOnly(benchmark::State& state) {
    int i = name_index();
    for (auto _ : state) {
        // Starts at 1 because ndx_top already stands on the first key and the loop counts only the
        // moves after it.
        int64_t n = 1;
        if (ndx_top(i) != 0) state.SkipWithError("empty");
        while (ndx_skip(i, 1) == 1) ++n;
        if (n != kRecords) state.SkipWithError("walk did not see every key");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_NdxSkipOnly)->Unit(benchmark::kMillisecond)->Iterations(3);

// Walks through dbf_top and dbf_skip with the index selected. Here n starts at 0, as the loop body
// also runs for the first record.
void BM_Walk(benchmark::State& state) {
    name_index();
    for (auto _ : state) {
        int64_t n = 0;
        for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1)) ++n;
        if (n != kRecords) state.SkipWithError("walk did not see every record");
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_AppendTwoIndexes(benchmark::State& state) {
    Data& d = data();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        FieldDesc f[2] = {field_desc("NAME", 'C', 20), field_desc("AMOUNT", 'N', 12, 2)};
        // Each iteration gets a new table name, while the two index files keep theirs. Making and
        // deleting the files happens with the timer paused.
        std::string file = d.dir + "/APP" + std::to_string(n++) + ".DBF";
        int db = dbf_create(file, 2, f, false);
        ndx_create(d.dir + "/APPN.NDX", "NAME", false, false);
        ndx_create(d.dir + "/APPA.NDX", "AMOUNT", false, false);
        state.ResumeTiming();
        for (int r = 0; r < kAppends; ++r) {
            field_assign(dbf_field(1), d.names[r].c_str());
            field_assign(dbf_field(2), &d.amounts[r]);
            // Record number 0 appends the buffer as a new record.
            if (dbf_write(0) != 0) state.SkipWithError("append failed");
        }
        dbf_unlock(-1);
        state.PauseTiming();
        dbf_select(db);
        dbf_close();
        pc::dos_delete(file);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kAppends);
}
BENCHMARK(BM_AppendTwoIndexes)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Memos(benchmark::State& state) {
    Data& d = data();
    FieldDesc f[1] = {field_desc("TEXT", 'M', 10)};
    int db = dbf_create(d.dir + "/MEMO.DBF", 1, f, false);
    // Appends the records first, since memo r + 1 is written for record r + 1.
    for (int r = 0; r < kMemos; ++r) dbf_write(0);
    std::mt19937 rng(9);
    std::vector<std::string> texts;
    // Lengths run from 100 to 2000, well within the 4096 bytes of buffer; each text repeats one
    // letter, 'b' for r = 27.
    for (int r = 0; r < kMemos; ++r) texts.emplace_back(100 + rng() % 1901, static_cast<char>('a' + r % 26));
    static char buffer[4096];
    for (auto _ : state) {
        // All memos are written before the first is read. From the second iteration on, the writes
        // replace memos already there. The check on reading compares lengths, not the text.
        for (int r = 0; r < kMemos; ++r)
            if (memo_write(0, db, r + 1, texts[r].data(), static_cast<int>(texts[r].size())) < 0)
                state.SkipWithError("memo write failed");
        for (int r = 0; r < kMemos; ++r)
            if (memo_read(0, db, r + 1, buffer, sizeof buffer) != static_cast<int>(texts[r].size()))
                state.SkipWithError("memo read back differs");
    }
    dbf_select(db);
    dbf_close();
    state.SetItemsProcessed(state.iterations() * kMemos);
}
BENCHMARK(BM_Memos)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef HAVE_SQLITE
// Stays null when no SQLite benchmark was run, so main can tell whether there is a connection to
// close.
sqlite3* g_sqlite = nullptr;  // the comparison table, once made

sqlite3* sqlite_table() {
    static sqlite3* db = [] {
        Data& d = data();
        std::string file = pc::dos_to_host(d.dir + "/big.sqlite");
        // A file left by an earlier run would make CREATE TABLE fail.
        std::remove(file.c_str());
        sqlite3* s = nullptr;
        sqlite3_open(file.c_str(), &s);
        sqlite3_exec(s, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                        "CREATE TABLE t(name TEXT, amount REAL); BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* ins;
        sqlite3_prepare_v2(s, "INSERT INTO t VALUES(?, ?)", -1, &ins, nullptr);
        for (int r = 0; r < kRecords; ++r) {
            // SQLITE_STATIC makes SQLite use the caller's text without a copy; the names live in
            // the static Data, so the pointer stays valid.
            sqlite3_bind_text(ins, 1, d.names[r].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(ins, 2, d.amounts[r]);
            sqlite3_step(ins);
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        sqlite3_exec(s, "COMMIT;", nullptr, nullptr, nullptr);
        return s;
    }();
    g_sqlite = db;
    return db;
}

void BM_SqliteCreateIndex(benchmark::State& state) {
    sqlite3* s = sqlite_table();
    for (auto _ : state) {
        state.PauseTiming();
        // CREATE INDEX fails when t_name exists, so the index of the last iteration is dropped
        // first, outside the timing.
        sqlite3_exec(s, "DROP INDEX IF EXISTS t_name;", nullptr, nullptr, nullptr);
        state.ResumeTiming();
        if (sqlite3_exec(s, "CREATE INDEX t_name ON t(name);", nullptr, nullptr, nullptr) != SQLITE_OK)
            state.SkipWithError("create index failed");
    }
}
BENCHMARK(BM_SqliteCreateIndex)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteSeek(benchmark::State& state) {
    Data& d = data();
    sqlite3* s = sqlite_table();
    // BM_SqliteCreateIndex leaves its index behind; when that benchmark was filtered out, the
    // index is made here, before the timed loop.
    sqlite3_exec(s, "CREATE INDEX IF NOT EXISTS t_name ON t(name);", nullptr, nullptr, nullptr);
    std::mt19937 rng(5);
    std::vector<std::string> keys;
    for (int k = 0; k < kSeeks; ++k) keys.push_back(d.names[rng() % kRecords]);
    sqlite3_stmt* q;
    // Name and amount are fetched too, so the lookup reads the row as well as the index.
    sqlite3_prepare_v2(s, "SELECT rowid, name, amount FROM t WHERE name = ? LIMIT 1", -1, &q, nullptr);
    for (auto _ : state) {
        for (const std::string& k : keys) {
            sqlite3_bind_text(q, 1, k.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(q) != SQLITE_ROW) state.SkipWithError("lookup failed");
            // A statement that has been stepped must be reset before the next key can be bound.
            sqlite3_reset(q);
        }
    }
    sqlite3_finalize(q);
    state.SetItemsProcessed(state.iterations() * kSeeks);
}
BENCHMARK(BM_SqliteSeek)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// The work files of a run are removed at its end.
void remove_work_files() {
    // Has to be the same directory as d.dir in data().
    const std::string dir = "/tmp/tavo-bench";
    pc::DosFind f;
    std::vector<std::string> names;
    // The names are gathered before anything is deleted, so the search does not run over a
    // directory that is changing.
    for (int rc = pc::dos_find_first(dir + "/*.*", pc::kAttrAllFiles, &f); rc == 0; rc = pc::dos_find_next(&f))
        if (!(f.attr & pc::kAttrDirectory)) names.push_back(f.name);
    for (const std::string& n : names) pc::dos_delete(dir + "/" + n);
    pc::dos_rmdir(dir);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The tables and the SQLite connection are closed before their files are removed.
    dbf_close_all();
#ifdef HAVE_SQLITE
    if (g_sqlite) sqlite3_close(g_sqlite);
#endif
    remove_work_files();
    return 0;
}

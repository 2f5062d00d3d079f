// Benchmark of writes into a table indexed on NAME and on CITY, a key of 50 values (20,000 equal
// keys each at 1,000,000 records), beside SQLite with the same two indexes on the same rows:
//   record write   10,000 records each given another city (dbf_write)   10,000 UPDATEs by rowid
//                                                                         in one transaction
//   cell edit      200 cells of CITY edited on the browse screen and     200 UPDATEs, each its
//                  written (each write committed to disk)                own transaction
//   formula        Ctrl-F8's calculation of AMOUNT over every record     UPDATE of every row
//   import         Alt-F7's import of 100,000 records of another table   INSERT ... SELECT
//   insertion      Shift-F3 at record 2 (every later record moves down)  the rebuild of both
//                                                                         indexes (ndx_reindex)
// Run it at two sizes to see that each grows linearly. Prints figures; asserts nothing.
//
//   write_bench [records] [host directory] [parts: write,cell,formula,import,insert]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "bench/bench_tables.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/app/main_menu.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/documents/formula.h"
#include "tavo/documents/transfer.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

#ifdef HAVE_SQLITE
#include <sqlite3.h>
#endif

namespace {

using bench::now;

constexpr int kWrites = 10000, kCellEdits = 200, kImported = 100000, kCities = 50;

std::string city(int i) { return "CITY" + std::to_string(i % kCities); }

void fill_table(const char* file, int first, int records) {
    FieldDesc f[] = {field_desc("NAME", 'C', 20), field_desc("CITY", 'C', 15), field_desc("AMOUNT", 'N', 12, 2),
                     field_desc("DAY", 'D', 8), field_desc("OK", 'L', 1)};
    dbf_create(file, 5, f, false);
    for (int i = first; i < first + records; ++i) {
        std::memset(dbf_record(), ' ', dbf_reclen());
        field_assign(dbf_field(1), bench::sample_name(i).c_str());
        field_assign(dbf_field(2), city(i).c_str());
        double amount = bench::sample_amount(i);
        field_assign(dbf_field(3), &amount);
        field_assign(dbf_field(4), "20260115");
        int16_t ok = i % 2;
        field_assign(dbf_field(5), &ok);
        dbf_write(-1);
    }
}

void make_tables(int records) {
    fill_table("SOURCE.DBF", records + 1, kImported);
    dbf_close();
    fill_table("WRITE.DBF", 1, records);
    ndx_create("WNAME.NDX", "NAME", false, false);
    ndx_create("WCITY.NDX", "CITY", false, false);
    dbf_close();
    NewProject setup = bench::sample_project("WRITE.DBF", {"NAME", "CITY", "AMOUNT", "DAY", "OK"}, 12);
    setup.fields[0].index_file = "WNAME";
    setup.fields[1].index_file = "WCITY";
    project_create("WRITE.PRJ", setup, false);
}

// Each record of a fixed random sequence given another city.
double record_writes(int slot, int records) {
    std::mt19937 rng(38);
    dbf_select(project_table(slot)->database);
    double t0 = now();
    for (int k = 0; k < kWrites; ++k) {
        int32_t r = 1 + static_cast<int32_t>(rng() % records);
        dbf_go(r);
        field_assign(dbf_field(2), city(r + 1 + k).c_str());
        dbf_write(r);
    }
    dbf_unlock(-1);
    return (now() - t0) / kWrites;
}

// A cell of CITY changed in the row under the cursor and the row written, as leaving an
// edited row does.
double cell_edits(int slot, int records) {
    std::mt19937 rng(7);
    Table* t = project_table(slot);
    double t0 = now();
    for (int k = 0; k < kCellEdits; ++k) {
        browse_goto(slot, 1 + static_cast<int32_t>(rng() % records));
        RingEntry& e = t->ring[browse_current_entry(slot)];
        std::string c = city(k + 3);
        c.resize(15, ' ');
        e.image.replace(1 + 20, 15, c);
        e.changed = true;
        browse_flush(slot);
    }
    return (now() - t0) / kCellEdits;
}

#ifdef HAVE_SQLITE
void exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// The same rows and indexes in an SQLite file; the rows to import in a second table.
sqlite3* sqlite_tables(const std::string& file, int records) {
    std::filesystem::remove(file);
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    exec(db, "CREATE TABLE t(name TEXT, city TEXT, amount REAL, day TEXT, ok TEXT)");
    exec(db, "CREATE TABLE src(name TEXT, city TEXT, amount REAL, day TEXT, ok TEXT)");
    exec(db, "BEGIN");
    sqlite3_stmt* insert[2] = {};
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?,?,?,?,?)", -1, &insert[0], nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO src VALUES(?,?,?,?,?)", -1, &insert[1], nullptr);
    for (int i = 1; i <= records + kImported; ++i) {
        sqlite3_stmt* s = insert[i > records];
        std::string name = bench::sample_name(i), c = city(i);
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, c.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(s, 3, bench::sample_amount(i));
        sqlite3_bind_text(s, 4, "20260115", -1, SQLITE_STATIC);
        sqlite3_bind_text(s, 5, i & 1 ? "Y" : "N", -1, SQLITE_STATIC);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    for (sqlite3_stmt* s : insert) sqlite3_finalize(s);
    exec(db, "COMMIT");
    exec(db, "CREATE INDEX t_name ON t(name)");
    exec(db, "CREATE INDEX t_city ON t(city)");
    return db;
}

// UPDATEs of the city by rowid, `count` of them, in one transaction or each in its own.
double sqlite_updates(sqlite3* db, int records, int count, bool one_transaction) {
    std::mt19937 rng(38);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "UPDATE t SET city=? WHERE rowid=?", -1, &s, nullptr);
    double t0 = now();
    if (one_transaction) exec(db, "BEGIN");
    for (int k = 0; k < count; ++k) {
        int r = 1 + static_cast<int>(rng() % records);
        std::string c = city(r + 1 + k);
        sqlite3_bind_text(s, 1, c.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 2, r);
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    if (one_transaction) exec(db, "COMMIT");
    sqlite3_finalize(s);
    return (now() - t0) / count;
}

double sqlite_time(sqlite3* db, const char* sql) {
    double t0 = now();
    exec(db, sql);
    return now() - t0;
}
#endif

void line(const char* what, double mine, const char* unit, double scale, const char* ref, double theirs) {
    if (theirs > 0)
        std::printf("  %-12s %10.3f %-3s  %-22s %10.3f %-3s  ratio %6.2f\n", what, mine * scale, unit, ref,
                    theirs * scale, unit, mine / theirs);
    else
        std::printf("  %-12s %10.3f %-3s  (%s not measured)\n", what, mine * scale, unit, ref);
}

// Ctrl-F8: AMOUNT computed from itself over every record.
void formula(int slot, double reference) {
    box_open(9, 10, 6, 60, nullptr);
    formula_save(slot, 2, "AMOUNT*0.2");  // fields count from 0
    double t0 = now();
    FormulaRun run = formula_run(slot, -1, 0, 1);
    line("formula", now() - t0, "s", 1, "sqlite UPDATE all", reference);
    std::printf("  %-12s %ld records written\n", "", static_cast<long>(run.written));
    box_close();
}

// Alt-F7: the records of SOURCE.DBF appended.
void import(int slot, double reference) {
    int target = project_table(slot)->database;
    int source = dbf_open_readonly("SOURCE.DBF");
    double t0 = now();
    int imported = records_copy(source, target);
    double took = now() - t0;
    dbf_select(source);
    dbf_close();
    dbf_select(target);
    project_table(slot)->record_count = dbf_reccount();
    line("import", took, "s", 1, "sqlite INSERT SELECT", reference);
    std::printf("  %-12s %d records imported\n", "", imported);
}

// Shift-F3 at record 2, beside a rebuild of both indexes.
void insertion(int slot) {
    dbf_select(project_table(slot)->database);
    double t0 = now();
    ndx_reindex(-1);
    double rebuild = now() - t0;
    browse_goto(slot, 2);
    t0 = now();
    insert_command(slot);
    line("insertion", now() - t0, "s", 1, "rebuild both indexes", rebuild);
}

}  // namespace

int main(int argc, char** argv) {
    int records = argc > 1 ? std::atoi(argv[1]) : 1000000;
    std::filesystem::path dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path() / "tavo-write-bench";
    std::string parts = argc > 3 ? argv[3] : "write,cell,formula,import,insert";
    auto want = [&](const char* part) { return parts.find(part) != std::string::npos; };
    // The formula and the import look at the keyboard between records: the script's wait keeps
    // the headless machine from taking the idle polls for a program waiting without keys.
    bench::start_in(dir, "wait 2000000000\n");
    EngineCapacities cap = engine_capacities(pc::dos_free_paragraphs());  // as TAVO starts the engine
    engine_init(cap.databases, cap.indexes, cap.blocks, cap.work_bytes);
    std::printf("write_bench: %d records, indexes on NAME and CITY (%d values)\n", records, kCities);
    double t0 = now();
    make_tables(records);
    std::printf("  making the tables and indexes %8.3f s\n", now() - t0);
    double sql_write = 0, sql_cell = 0, sql_formula = 0, sql_import = 0;
#ifdef HAVE_SQLITE
    std::string sql_file = (dir / "write.sqlite").string();
    sqlite3* db = sqlite_tables(sql_file, records);
    if (want("write")) sql_write = sqlite_updates(db, records, kWrites, true);
    if (want("cell")) sql_cell = sqlite_updates(db, records, kCellEdits, false);
    if (want("formula")) sql_formula = sqlite_time(db, "UPDATE t SET amount = amount * 0.2");
    if (want("import")) sql_import = sqlite_time(db, "INSERT INTO t SELECT * FROM src");
    sqlite3_close(db);
    std::filesystem::remove(sql_file);
#endif

    int slot = bench::open_browse("WRITE.PRJ");
    if (want("write")) line("record write", record_writes(slot, records), "us", 1e6, "sqlite UPDATE", sql_write);
    if (want("cell")) line("cell edit", cell_edits(slot, records), "ms", 1e3, "sqlite UPDATE, commit", sql_cell);
    if (want("formula")) formula(slot, sql_formula);
    if (want("import")) import(slot, sql_import);
    if (want("insert")) insertion(slot);

    close_all_projects();
    win_shutdown();
    engine_shutdown();
    std::filesystem::remove_all(dir);
    return 0;
}

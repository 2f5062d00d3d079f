// What the fuzz targets do with one input, shared with the regression test that replays the
// inputs that once failed: the input becomes an index file (or a memo file) beside a small
// table, and the engine opens, walks, searches and changes it: keys added and removed, records
// written and appended through the index, a seek, a rebuild. A memo file is read and written
// with a block size the input chooses. Every engine error is answered with Enter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx.h"

namespace fuzzing {

// The engine's reports are answered with Enter, `answers` times at most; one more ends the
// input as a key wait without keys does (pc::ScriptExhausted).
inline int& answers_left() {
    static int n = 0;
    return n;
}
inline int answer_enter(int, std::string_view, std::initializer_list<std::string_view>) {
    if (answers_left()-- <= 0) throw pc::ScriptExhausted{};
    return '\r';
}
inline void answer_errors(int answers) {
    answers_left() = answers;
    engine_set_error_reporter(answer_enter);
}

// A directory of this process under the host's temporary directory.
inline const std::string& scratch() {
    static const std::string dir = [] {
        std::string name = (std::filesystem::temp_directory_path() /
                            ("tavo-fuzz-" + std::to_string(getpid()))).string();
        pc::dos_mkdir(name);
        return name;
    }();
    return dir;
}

// Removes the work files and their directory (end of a replay).
inline void cleanup() {
    for (const char* f : {"/F.DBF", "/F.NDX", "/F.DBT", "/IN.DBF"}) pc::dos_delete(scratch() + f);
    pc::dos_rmdir(scratch());
}

inline void put_file(const std::string& path, const uint8_t* data, std::size_t size) {
    int h = pc::dos_create(path);
    if (h < 0) return;
    pc::dos_write(h, data, static_cast<int>(size));
    pc::dos_close(h);
}

inline std::string get_file(const std::string& path) {
    std::string bytes;
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) return bytes;
    char buf[4096];
    for (int n; (n = pc::dos_read(h, buf, sizeof buf)) > 0;) bytes.append(buf, n);
    pc::dos_close(h);
    return bytes;
}

// A table NAME C(10), AMOUNT N(12,2), DAY D, TEXT M with a few records, open and current;
// every input starts from the same bytes of it (made once, then copied back).
inline int open_table() {
    std::string dbf = scratch() + "/F.DBF", dbt = scratch() + "/F.DBT";
    static std::string table, memo;
    if (table.empty()) {
        FieldDesc f[4] = {};
        std::strcpy(f[0].name, "NAME"), f[0].type = 'C', f[0].length = 10;
        std::strcpy(f[1].name, "AMOUNT"), f[1].type = 'N', f[1].length = 12, f[1].decimals = 2;
        std::strcpy(f[2].name, "DAY"), f[2].type = 'D', f[2].length = 8;
        std::strcpy(f[3].name, "TEXT"), f[3].type = 'M', f[3].length = 10;
        int db = dbf_create(dbf, 4, f, false);
        for (int r = 0; r < 40 && db >= 0; ++r) {
            char name[11];
            std::snprintf(name, sizeof name, "k%02d", r);
            field_assign(dbf_field(1), name);
            double v = r * 1.5;
            field_assign(dbf_field(2), &v);
            field_assign(dbf_field(3), "20260101");
            dbf_write(0);
        }
        if (db < 0 || dbf_close() != 0) return -1;
        table = get_file(dbf);
        memo = get_file(dbt);
    }
    put_file(dbf, reinterpret_cast<const uint8_t*>(table.data()), table.size());
    put_file(dbt, reinterpret_cast<const uint8_t*>(memo.data()), memo.size());
    return dbf_open(dbf);
}

inline void start() {
    pc::machine_start_headless("");
    answer_errors(400);
    engine_init_default();
}

// Writes through the index: a rewrite with a new key, an append, a delete; then a seek.
inline void write_through(int i) {
    if (dbf_go(3) == 0) {
        field_assign(dbf_field(1), "zz-moved");
        dbf_write(3);
    }
    field_assign(dbf_field(1), "k07");
    double v = 7;
    field_assign(dbf_field(2), &v);
    dbf_write(0);
    dbf_delete(5);
    ndx_select(i);
    char key[16] = "k1";
    double number = 12.0;
    dbf_seek(ndx_key_type(i) == 'C' ? static_cast<const void*>(key) : &number);
    dbf_skip(2);
}

// The input is an .NDX file.
inline void ndx_one(const uint8_t* data, std::size_t size) {
    start();
    if (open_table() < 0) return;
    std::string file = scratch() + "/F.NDX";
    put_file(file, data, size);
    int i = ndx_open(file);
    if (i >= 0) {
        int steps = 0;
        if (ndx_top(i) == 0)
            while (steps++ < 5000 && ndx_skip(i, 1) == 1) ndx_key_record(i);
        if (ndx_bottom(i) == 0)
            while (steps++ < 10000 && ndx_skip(i, -1) == -1) ndx_key_record(i);
        ndx_skip(i, 7);
        ndx_skip(i, -3);
        char key[16] = "k1        ";
        double number = 12.0;
        const void* probe = ndx_key_type(i) == 'C' ? static_cast<const void*>(key) : &number;
        ndx_seek(i, probe);
        if (ndx_key_type(i) == 'C') {
            for (int r = 1; r < 60; r += 3) {
                std::snprintf(key, sizeof key, "k%-9d", r);
                ndx_key_add(i, key, r);
            }
            ndx_key_remove(i, key, 58);
        } else {
            for (int r = 1; r < 60; r += 3) {
                number = r;
                ndx_key_add(i, reinterpret_cast<const char*>(&number), r);
            }
        }
        write_through(i);
        // The rebuild replaces whatever the file held; the rebuilt index is walked again.
        if (size > 0 && data[size - 1] % 4 == 0 && ndx_reindex(i) == 0 && ndx_top(i) == 0)
            while (ndx_skip(i, 1) == 1) {
            }
        ndx_close(i);
    }
    dbf_close_all();
}

// The input is a .DBT file; the memo at a block the input names is read, then replaced by a
// text, with a block size the input chooses (the header's own when it gives one); the free
// chain is walked as a store would.
inline void memo_one(const uint8_t* data, std::size_t size) {
    start();
    std::string file = scratch() + "/F.DBT";
    put_file(file, data, size);
    int h = pc::dos_open(file, pc::kDosReadWrite);
    if (h < 0) return;
    static const int kSizes[] = {512, 16, 24, 64, 500, 1024, 4096, 65535};
    int block_size = size > 21 && (data[20] | data[21] << 8) >= 16 ? (data[20] | data[21] << 8)
                     : size > 2 ? kSizes[data[2] % 8] : 512;
    static char buffer[40000];
    int block = size > 0 ? 1 + data[0] % 4 : 1;
    memo_block_read(h, block_size, block, buffer, sizeof buffer, "F.DBT");
    memo_block_read(h, block_size, block, buffer, 17, "F.DBT");
    std::string text(size > 1 ? data[1] * 7 : 100, 'x');
    int32_t placed = memo_block_store(h, block_size, block, text.data(), static_cast<int>(text.size()), "F.DBT");
    if (placed > 0) memo_block_read(h, block_size, placed, buffer, sizeof buffer, "F.DBT");
    std::string second(size > 3 ? data[3] * 13 : 700, 'y');
    int32_t again = memo_block_store(h, block_size, 0, second.data(), static_cast<int>(second.size()), "F.DBT");
    memo_block_store(h, block_size, placed > 0 ? placed : 0, "", 0, "F.DBT");
    if (again > 0) memo_block_store(h, block_size, again, text.data(), static_cast<int>(text.size()) / 2, "F.DBT");
    pc::dos_close(h);
}

}  // namespace fuzzing

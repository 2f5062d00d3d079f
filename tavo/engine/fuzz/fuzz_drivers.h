// What the fuzz targets do with one input, shared with the regression test that replays the
// inputs that once failed: the input becomes an index file (or a memo file) beside a small
// table, and the engine opens, walks, searches and changes it. Every engine error is answered
// with Enter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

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

inline const std::string& scratch() {
    static const std::string dir = [] {
        char name[64];
        std::snprintf(name, sizeof name, "/tmp/tavo-fuzz-%p", static_cast<void*>(&name));
        pc::dos_mkdir(name);
        return std::string(name);
    }();
    return dir;
}

// Removes the work files and their directory (end of a replay).
inline void cleanup() {
    for (const char* f : {"/F.DBF", "/F.NDX", "/F.DBT"}) pc::dos_delete(scratch() + f);
    pc::dos_rmdir(scratch());
}

inline void put_file(const std::string& path, const uint8_t* data, std::size_t size) {
    int h = pc::dos_create(path);
    if (h < 0) return;
    pc::dos_write(h, data, static_cast<int>(size));
    pc::dos_close(h);
}

// A table NAME C(10), AMOUNT N(12,2), DAY D, TEXT M with a few records, open and current.
inline int open_table() {
    std::string dbf = scratch() + "/F.DBF";
    int db = dbf_open(dbf);
    if (db >= 0) return db;
    FieldDesc f[4] = {};
    std::strcpy(f[0].name, "NAME"), f[0].type = 'C', f[0].length = 10;
    std::strcpy(f[1].name, "AMOUNT"), f[1].type = 'N', f[1].length = 12, f[1].decimals = 2;
    std::strcpy(f[2].name, "DAY"), f[2].type = 'D', f[2].length = 8;
    std::strcpy(f[3].name, "TEXT"), f[3].type = 'M', f[3].length = 10;
    db = dbf_create(dbf, 4, f, false);
    for (int r = 0; r < 40 && db >= 0; ++r) {
        char name[11];
        std::snprintf(name, sizeof name, "k%02d", r);
        field_assign(dbf_field(1), name);
        double v = r * 1.5;
        field_assign(dbf_field(2), &v);
        field_assign(dbf_field(3), "20260101");
        dbf_write(0);
    }
    return db;
}

inline void start() {
    pc::machine_start_headless("");
    answer_errors(400);
    engine_init_default();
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
        ndx_close(i);
    }
    dbf_close_all();
}

// The input is a .DBT file; the memo at block 1 is read, then replaced by a text.
inline void memo_one(const uint8_t* data, std::size_t size) {
    start();
    std::string file = scratch() + "/F.DBT";
    put_file(file, data, size);
    int h = pc::dos_open(file, pc::kDosReadWrite);
    if (h < 0) return;
    static char buffer[40000];
    int block = size > 0 ? 1 + data[0] % 4 : 1;
    memo_block_read(h, 512, block, buffer, sizeof buffer, "F.DBT");
    memo_block_read(h, 512, block, buffer, 17, "F.DBT");
    std::string text(size > 1 ? data[1] * 7 : 100, 'x');
    int32_t placed = memo_block_store(h, 512, block, text.data(), static_cast<int>(text.size()), "F.DBT");
    if (placed > 0) memo_block_read(h, 512, placed, buffer, sizeof buffer, "F.DBT");
    memo_block_store(h, 512, placed > 0 ? placed : 0, "", 0, "F.DBT");
    pc::dos_close(h);
}

}  // namespace fuzzing

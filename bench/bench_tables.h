// What the table benchmarks share: the headless machine with the window library and the shell
// in a host folder, sample records (NAME, CITY, AMOUNT first), a project over the table and
// the project opened as the browse screen shows it.
#pragma once

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "bench/bench_kit.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/browse/table_view.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/filter.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

namespace bench {

// The headless machine running `script`, the host folder `dir` (made when missing) as the
// current directory, the window library, the shell and the filter pool.
inline void start_in(const std::filesystem::path& dir, const std::string& script) {
    std::filesystem::create_directories(dir);
    pc::machine_start_headless(script);
    pc::dos_chdir(pc::dos_from_host(dir.string()));
    win_init(16, 20, 50);
    shell_init();
    filter_pool_init(5);
}

// A cleared record buffer with fields 1 to 3 (NAME, CITY, AMOUNT) of sample record i.
inline void sample_record(int i) {
    std::memset(dbf_record(), ' ', dbf_reclen());
    field_assign(dbf_field(1), sample_name(i).c_str());
    field_assign(dbf_field(2), sample_city(i));
    double amount = sample_amount(i);
    field_assign(dbf_field(3), &amount);
}

// A project over `database` showing the fields `names` in columns `width` wide.
inline NewProject sample_project(const std::string& database, std::initializer_list<const char*> names, int width) {
    NewProject setup;
    setup.database = database;
    for (const char* n : names) {
        ProjectField pf;
        pf.original = n;
        pf.width = width;
        setup.fields.push_back(pf);
    }
    return setup;
}

// Opens the project with its row cache in a full-width framed window and draws its first
// screen, as the browse screen shows it; the table slot.
inline int open_browse(const std::string& project) {
    int slot = open_project(project, true, false);
    Table* t = project_table(slot);
    t->window = win_define(0, 0, t->cache.last_row, 79);
    win_border(kFrameDouble.data(), 0x71);
    win_activate(t->window);
    browse_top(slot);
    browse_draw(slot, 0);
    return slot;
}

}  // namespace bench

// Fuzz target for the table reader: any bytes as a .DBF file are opened, scanned both ways,
// read field by field, written back, packed and closed. Built with clang's libFuzzer by
// build.sh in this folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/fuzz/fuzz_drivers.h"

namespace {

std::string scratch() {
    static std::string dir;
    if (dir.empty()) {
        dir = pc::dos_from_host(fuzzing::scratch());
    }
    return dir + "\\IN.DBF";
}

void exercise() {
    int32_t count = dbf_reccount();
    for (int rc = dbf_top(); rc == 0; rc = dbf_skip(1))
        for (int f = 1; f <= dbf_field_count(); ++f) {
            field_str(dbf_field(f));
            field_num(dbf_field(f));
            field_true(dbf_field(f));
        }
    for (int rc = dbf_bottom(); rc == 0; rc = dbf_skip(-1)) {
    }
    dbf_go(count);
    dbf_go(count + 1);
    if (count > 0) {
        dbf_delete(1);
        dbf_write(0);
        dbf_write(count);
        dbf_remove_range(count, count);
        dbf_pack();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pc::machine_start_headless("");
    fuzzing::answer_errors(64);
    std::string path = scratch();
    int h = pc::dos_create(path);
    if (h < 0) return 0;
    pc::dos_write(h, data, static_cast<int>(size));
    pc::dos_close(h);
    if (dbf_open(path) >= 0) {
        exercise();
        dbf_close_all();
    }
    return 0;
}

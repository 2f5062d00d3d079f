// Fuzz target for the expression compiler and evaluator: any text is compiled against a small
// table and, when it compiles, evaluated; an expression taken as a record test must give on the
// stored record what the evaluator gives, without a report. Built with clang's libFuzzer by build.sh in this
// folder; not part of the normal build.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/fuzz/fuzz_drivers.h"
#include "tavo/engine/pool.h"

namespace {

void open_table() {
    static bool done = false;
    if (done) return;
    done = true;
    pc::machine_start_headless("");
    fuzzing::answer_errors(1);
    std::string dir = pc::dos_from_host(fuzzing::scratch());
    FieldDesc f[] = {field_desc("NAME", 'C', 20), field_desc("A", 'N', 8, 2), field_desc("DAY", 'D', 8),
                     field_desc("OK", 'L', 1), field_desc("M", 'M', 10), field_desc("LONG", 'C', 300)};
    dbf_create(dir + "\\T", 6, f, false);
    field_assign(dbf_field(1), "IVANOV");
    dbf_write(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    open_table();
    pc::machine_start_headless("");
    fuzzing::answer_errors(4);
    std::string text(reinterpret_cast<const char*>(data), size);
    char* code = nullptr;
    if (expr_compile(text, &code) > 0) {
        RecordTest test;
        if (expr_record_test(code, dbf_current_number(), &test)) {
            const char* v = expr_eval(code);
            int16_t yes = 0;
            if (v) std::memcpy(&yes, v, 2);
            if (!v || expr_type() != 'L' || (yes != 0) != record_test_passes(test, dbf_record())) __builtin_trap();
        } else {
            expr_eval(code);
        }
        mem_free(code);
    }
    return 0;
}

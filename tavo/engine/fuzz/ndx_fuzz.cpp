// libFuzzer target: damaged and random NDX files given to the engine's reader and writer.
#include "tavo/engine/fuzz/fuzz_drivers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        fuzzing::ndx_one(data, size);
    } catch (const pc::ScriptExhausted&) {
        // more errors than answers: start the next input afresh
        engine_shutdown();
    }
    return 0;
}

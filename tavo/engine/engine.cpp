// Start-up of the data engine: the database pool and the expression work area, created once.
#include "tavo/engine/engine.h"

#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"

EngineState engine;

int engine_init(int databases, int indexes, int blocks, int work_bytes) {
    // The work area holds the compiler's 256-byte operator stack and the code behind it.
    if (engine.initialised || work_bytes <= 256) return -1;
    if (pool_create(engine.databases, databases, sizeof(Database), 5) != 0) return -1;
    engine.newest = engine.current = -1;
    engine.index_capacity = indexes < 1 ? 1 : indexes;
    engine.block_capacity = blocks < 1 ? 1 : blocks;
    if (expr_init(work_bytes) != 0) return -1;
    engine.initialised = true;
    return 0;
}

void engine_init_default() {
    if (!engine.initialised) engine_init(10, 10, 12, 3000);
}

void engine_shutdown() {
    if (!engine.initialised) return;
    dbf_close_all();
    pool_destroy(engine.databases);
    mem_free(engine.work);
    engine = EngineState{};
}

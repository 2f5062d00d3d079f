// The engine's shared state: its pools, the open-database chain, the current database and the
// expression work area, and engine_init that sets them up once.
#pragma once

#include "tavo/engine/pool.h"

struct Database;

struct EngineState {
    bool initialised = false;
    Pool databases;
    int newest = -1;   // newest open database, -1 none
    int current = -1;  // current database, -1 none
    // Capacities for the index and index-block pools, which the index module creates from
    // them when it first opens an index.
    int index_capacity = 0;
    int block_capacity = 0;
    char* work = nullptr;  // expression work area
    int work_size = 0;
    // The descriptor dbf_database gave last: every record and field operation asks for one.
    // The pool moves only when dbf_open takes a descriptor, so opening and closing forget it.
    int last_db = -1;
    Database* last = nullptr;
};
extern EngineState engine;

// Capacities of the database, index and block pools and the work-area size. 0, or -1 when
// the engine was already initialised or an allocation failed.
int engine_init(int databases, int indexes, int blocks, int work_bytes);
// engine_init with the defaults, when nobody initialised the engine yet.
void engine_init_default();
// Closes every database and releases the engine (tests and the end of a run).
void engine_shutdown();

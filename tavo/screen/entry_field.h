// The entry-field record: fields of a form, kept in the entry-field pool and chained per
// window. The window library creates the pool and frees a window's fields with the window;
// the entry routines (entry.h) fill and run them.
#pragma once

#include <cstdint>

#include "tavo/engine/pool.h"

struct EntryField;

// Called at every turn of the edit loop with the field, the edit buffer and the hook's
// argument: a key code, 0 to read a key, or -1 to show the field again and call it again.
using EntryKeyHook = int (*)(EntryField* field, char* buffer, int arg);
// Called when the field is left: 0 accepts the stored value, anything else keeps the cursor in
// the field.
using EntryValidate = int (*)(EntryField* field);

struct EntryField {
    PoolLinks links;         // the window's fields, in order
    int16_t row, col;        // inside the window's inner area
    int16_t shown_width;
    int16_t window;
    const char* picture;     // null: none
    int16_t decimals;        // -1: not yet known
    EntryKeyHook hook;
    int16_t hook_arg;
    EntryValidate validate;  // null: none
    char type;               // C N D L d i
    void* variable;
    int16_t length;          // characters edited
    int32_t attr;
    char delimiters[2];      // 0: none
    const char* help;        // null: none
};

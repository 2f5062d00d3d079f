// The entry-field record: fields of a form, kept in the entry-field pool and chained per
// window. The window library creates the pool and frees a window's fields with the window;
// the entry routines fill and run them.
#pragma once

#include <cstdint>

using EntryKeyHook = int (*)(int key, int arg);
using EntryValidate = int (*)(void* variable);

struct EntryField {
    int16_t next, prev;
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
    int16_t length;
    int32_t attr;
    char delimiters[2];      // 0: none
    const char* help;        // null: none
};

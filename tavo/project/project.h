// Projects: the ".PRJ" file that says how one database is shown and worked with, and the
// TABLE object an opened project becomes in a table slot (its database, its indexes, its
// child projects, one column descriptor per database field and, for the browse screen, the
// row cache). The file layout is described in project_file.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tavo/project/project_file.h"

// The directory entry's date, time and size of a file; all zero and not `exists` when the
// file cannot be found. Projects and the calendar decide by them whether an index was kept
// with its database.
struct FileStamp {
    bool exists = false;
    uint16_t date = 0, time = 0;
    uint32_t size = 0;
};
FileStamp file_stamp(const std::string& path);

// One database field as the browse screen shows it.
struct Column {
    int16_t width = 0;                 // <= 0 hides the column
    std::string caption;               // the caption given in the project (<= 32), or empty
    char replace[kReplaceBytes] = {};  // substitution code, as stored
    int16_t dictionary = -1;           // dictionary slot
    char menu = 0, formula = 0;        // first characters of `menu` and `formula`
    int16_t index = -1;                // engine index number
    int16_t child = -1;                // table slot of the child project
};

// One row of the row cache: record number (0 empty, -1 a new record not yet in the file),
// changed flag and the record as stored (deletion flag, then the fields).
struct RingEntry {
    int32_t recno = 0;
    bool changed = false;
    std::string image;
};

// How big the row cache of a table is: ring entries, data rows shown, rows read ahead when
// scrolling forwards, and the table window's last screen row.
struct CacheSize {
    int entries = 0, rows = 0, read_ahead = 0, last_row = 0;
    long bytes = 0;  // what the object takes with the row cache
};

struct Table {
    std::string name;           // "DEMO.PRJ": the project file's name, upper case
    int project = -1;           // engine number of the open project file; -1 once saved
    bool settings_changed = false;
    int database = -1;          // engine number of the database
    int32_t record_count = 0;
    std::string database_path;  // upper case, as record 1 gives it
    std::vector<Column> columns;
    int flags = 0;              // with kFlagOpen set
    std::vector<std::string> index_paths;  // the index files open on the database
    // The row cache (browse screen only).
    bool has_cache = false;
    CacheSize cache;
    std::vector<RingEntry> ring;
    // Browse state kept with the table (the table browse uses it). The ring holds `ring_count`
    // consecutive rows ending just before the fill index.
    int fill = 0, ring_count = 0, top = 0, rows_shown = 0, current = 0, cursor_row = 2;
    int first_column = 0, current_column = 0, columns_shown = 0;
    bool at_top = false, at_end = false, first_draw_done = false;
    int window = -1, previous_window = -1;
};

// The memory the row cache may take: 0xF800 bytes when more than `threshold` paragraphs of
// memory were free when the screen started, else 0x7C00.
int row_cache_budget(int free_paragraphs, int threshold);
// The size rule of the row cache for f fields of records of `reclen` bytes; false when fewer
// than 9 rows fit.
bool row_cache_size(int fields, int reclen, int budget, CacheSize* out);
// The budget open_project gives a table with a row cache (set by the screen that opens it).
void project_set_cache_budget(int budget);

// The classifier setting of the working project: two characters, a blank and the byte after.
extern char project_classifier[4];
// Where the working project's calendar lives: its database's directory with the option
// "separate diary", else the program directory.
extern std::string project_calendar_directory;

// Opens the project at `path` into the first free table slot, with its database, indexes,
// dictionaries and (when `open_children`) child projects, writing progress lines into the
// current window. Returns the slot, or -1 after the failure was shown.
int open_project(std::string_view path, bool row_cache, bool open_children);
// Saves changed settings (after asking), clears the open flag and releases the slot. 0, or -1
// for an empty or invalid slot.
int close_project(int slot);
void close_all_projects();
// Called by close_project first, so the screen that owns the row cache writes pending rows.
using TableFlushHook = void (*)(int slot);
void project_set_flush_hook(TableFlushHook hook);
// The table in a slot, or null.
Table* project_table(int slot);

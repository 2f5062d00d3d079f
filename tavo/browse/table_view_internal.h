// What the three files of the table browse (table_view.cpp: the ring of rows, moving and
// editing; table_draw.cpp: the drawing; child_sum.cpp: the formula cell summing a child's
// field) share among themselves.
#pragma once

#include <string>

#include "tavo/engine/dbf.h"
#include "tavo/project/project.h"
#include "tavo/screen/window.h"

namespace table_view {

constexpr int kFirstCellCol = 3;

// The text the next drawing puts into the cursor cell (a formula cell's value).
struct CellMessage {
    bool set = false;
    std::string text;
};
extern CellMessage cell_message;

// The slot's table when it has a ring to show, else null.
Table* table(int slot);

inline int entries(const Table& t) { return static_cast<int>(t.ring.size()); }
inline int wrap(const Table& t, int i) { return ((i % entries(t)) + entries(t)) % entries(t); }
inline int oldest(const Table& t) { return wrap(t, t.fill - t.ring_count); }
// Position of ring entry i counted from the oldest row.
inline int rel(const Table& t, int i) { return wrap(t, i - oldest(t)); }
inline int data_rows(const Table& t) { return t.cache.rows; }

inline Database* database(const Table& t) { return dbf_database(t.database); }

inline int window_width(const Table& t) {
    const Window* w = win_record(t.window);
    return w ? w->width : 78;
}

// The window column of a column's cell, or -1 when it is not shown.
int cell_x(const Table& t, int column);
// Draws the cell under the cursor in `attr` (the cell message, when one is set).
void draw_cursor_cell(Table& t, int attr);

}  // namespace table_view

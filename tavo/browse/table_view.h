// The table browse: the records of a table slot's database shown as rows and columns in its
// table window, read through the ring of row images, moved over with the cursor keys, edited
// one cell at a time by field type (with dictionary pick lists), formula cells summing a
// child's field, and the status row.
//
// The table window (double frame) holds, inside: row 0 the captions, row 1 a line of '═',
// the data rows 2 ... h-3, row h-2 a line of '═' and row h-1 the status row. A column of width
// w > 0 takes w + 3 places (a blank, '│', a blank and the cell), the first cell at column 3.
#pragma once

#include <cstdint>
#include <string>

struct Column;
struct Table;

// Reads the first records into the ring (an empty file gets one blank record first).
void browse_top(int slot);
// Reads the last records so the last one is on the last data row, and draws.
void browse_bottom(int slot);
// Refills the ring so record r is under the cursor; -1 or beyond the file: the last record.
void browse_goto(int slot, int32_t r);
// Up, Down, PgUp, PgDn, Left, Right. Returns 0.
int browse_move(int slot, int key);
// Rebuilds the table's screen image from `first_column` on and shows it.
void browse_draw(int slot, int first_column);
// Writes the changed rows back. 0, or -1 when a write failed (the row stays changed).
int browse_flush(int slot);
// Shows what other programs changed in the table: when the file changed since the last look,
// the rows not being edited are read again and records appended after the last row shown come
// in; drawn only when a row shows something else. 1 drawn, 0 not.
int browse_refresh(int slot);
// Edits the cell under the cursor; the key that ended the edit.
int browse_edit_cell(int slot);
// Whether the cell under the cursor can be edited: a row is under the cursor (not every record
// filtered out) and its column is on the screen (not narrowed away).
bool browse_cell_editable(int slot);
// The sum a formula cell of column `column` names (its text, or the current row's cell when
// null), shown in the cursor cell at the next drawing; empty when there is none.
std::string formula_value(int slot, int column, const char* text);
// Forgets a formula value waiting for the cursor cell (a command that computed values for
// other records than the one under the cursor).
void browse_clear_cell_message();
// The record number under the cursor (0 none, -1 a new row) and the ring entry it is in.
int32_t browse_current_record(int slot);
int browse_current_entry(int slot);
// The pick window of a column's dictionary, defined but not shown: one item per line, its first
// character its key. -1 when the column has no dictionary, or it cannot be read or is empty.
int browse_pick_window(const Column& col);
// The status row: record number and count, "Поле программы" on a formula column.
void browse_status(int slot);

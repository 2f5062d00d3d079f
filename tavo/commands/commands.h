// The commands of the browse screen's function keys that act on the current table: the card
// of the linked record, showing, narrowing and widening columns, the index order, the search,
// the column sum, the record pocket, formula results into a field, deletion marks, record
// insertion, the view after packing, and the filter builder on F8.
#pragma once

#include <string>
#include <vector>

// Connects every command to its key of the browse screen, with the filter reset at the
// screen's start and the pocket freed at its end.
void commands_connect();

// The column list: names (the caption when it is not blank, else the field name) of the
// table's columns: which = 0 all, 1 the hidden ones (width < 1), 2 the shown ones (width not
// 0). Returns the count, or -1 when there is none.
int column_names(int slot, std::vector<std::string>* list, int which);
// The names as a pop-up menu at row 1, column 37; with `numeric_only` the names of columns
// that are not numeric are shown but cannot be chosen. The column whose caption or field name
// equals the chosen name, or -1 on Esc.
int column_menu(int slot, const std::vector<std::string>& list, bool numeric_only);

// The commands, each on the table in `slot` and its current column.
void card_command(int slot);          // F2
void show_column_command(int slot);   // F3
void narrow_command(int slot);        // F4
void widen_command(int slot);         // F5
void index_command(int slot);         // F6
void search_command(int slot);        // F7
void filter_command(int slot);        // F8
void memo_command(int slot);          // F9: the memo of the cell in a window (memo_window.cpp)
void sum_command(int slot);           // Alt-F8
void pocket_in_command(int slot);     // Ctrl-F2
void pocket_out_command(int slot);    // Ctrl-F3
void formula_fill_command(int slot);  // Ctrl-F7
void mark_command(int slot);          // Shift-F2
void insert_command(int slot);        // Shift-F3
void pack_command(int slot);          // Shift-F8, after the question: packing and the view

// The pocket: the copied record image (empty when nothing was copied), freed by pocket_free.
const std::string& pocket();
void pocket_free();

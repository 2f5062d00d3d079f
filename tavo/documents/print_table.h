// Table printing (Alt-F5): the records of the current table, in its order and through its
// filters, as a framed text table for the printer ("PRN", LPT1-LPT3) or a file: page header
// with page number and date, captions, one line per record, page totals, form feeds and groups
// by the classifier field; and the connection of the printing and the formula commands to their
// keys of the browse screen.
#pragma once

#include <string>
#include <string_view>

// What a printout is asked to do; `flags` as the project flags (frame 01h, totals 02h, form feed
// 04h, classifier groups 40h).
struct PrintSetup {
    int page_length = 60;
    int flags = 0;
};

// The printer's line spacing byte n of ESC "3" n for p lines on 10 inches: 2160 / p in 15..250.
int print_spacing(int page_length);
// Writes the printout of the table in `slot` to the open DOS handle. 0 when written (or stopped
// by Esc), -1 when it could not be (a write failed, no memory). The classifier, when asked for
// and usable, becomes the order for the run; the previous order is restored.
int table_print_write(int slot, int handle, const PrintSetup& setup);
// The destination check: "" when `name` (trimmed, upper case) may be written, else why not.
// "PRN" and LPT1-LPT3 name the printers; other device names, and the files the program has open
// (its databases, their indexes and memo files), are refused.
std::string print_destination_fault(std::string_view name);
// The command: dialog on row 1 of the current window, then the printout. 0 when the table was
// written (or stopped by Esc), -1 when the dialog was cancelled or the output not opened.
int table_print(int slot);

// Connects Alt-F5 (table printing), Ctrl-F6 (formula editor) and Ctrl-F8 (calculation).
void tableprint_connect();

// Formula calculation: a dBASE expression kept for any field of the working table (the memo of
// the field's record in the project file), the editor that writes and tests it (Ctrl-F6) and
// the calculation that stores the results into the fields (Ctrl-F8) for a cell, a column, a row
// or the whole table, through the filters, repeated until the record settles.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A formula uses at most this many characters of its memo.
constexpr int kFormulaChars = 127;

// One formula: the database field (from 0) and its text.
struct FormulaEntry {
    int field = -1;
    std::string text;
};

// The project's memo field (its last M field after the first two), or -1.
int formula_memo_field(int slot);
// 0 when field `field` of the table has a formula (copied into `entry` when given), -1 otherwise.
int formula_load(int slot, int field, FormulaEntry* entry);
// Stores `text` (at most kFormulaChars characters) as the formula of `field`. 0 or -1.
int formula_save(int slot, int field, std::string_view text);
// Evaluates the formula over the table's record buffer and writes the value into its field.
// True with the value written (empty for a blank formula); false when the expression fails or
// its type is not the field's.
bool formula_apply(int slot, const FormulaEntry& entry, std::string* value);

// What a calculation did: records written, and the record it stopped at (0 none).
struct FormulaRun {
    int32_t written = 0;
    int32_t failed = 0;
    bool stopped = false;  // Esc was waiting between two records
};
// The calculation: the formulas of `field` (-1: every field, in field order) over record
// `record` (0: every record the filters accept, in physical order), each record recomputed up
// to `iterations` times until two passes give the same record. `progress` (may be null) is
// called with each record number and iteration.
FormulaRun formula_run(int slot, int field, int32_t record, int iterations,
                       void (*progress)(int32_t record, int iteration) = nullptr);

// The commands of the browse screen.
int formula_calculate(int slot);  // Ctrl-F8
int formula_edit(int slot);       // Ctrl-F6

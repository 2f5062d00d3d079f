// The report database of the statistics command: made from the records of a table that pass
// its filters, grouped to one record per argument value, and its two order indexes.
//
// "GRAPHICS.DBF" lives in the directory of the summarised table and has two fields:
//   1  the argument field as it is in the table (name, type, width; decimals for N, else 0);
//   2  the function field's name, type N (F stays F), its width + 3 (at most 18) and its
//      decimals; or, when the records are counted, "FUNCTION_G" N 5 0 - wider when the table
//      holds more records than five digits can count.
// The order indexes are "TMPx.NDX" beside it: x = 'A' + the report's database number on field
// 1, x = 'E' + that number on field 2. Both are deleted when the chart ends; the report stays.
#pragma once

#include <cstdint>
#include <string>

#include "tavo/engine/dbf.h"

struct GraphReport {
    std::string name;         // the report's DOS path
    int db = -1;              // its database number while open
    FieldDesc argument{};     // field 1
    FieldDesc function{};     // field 2
    bool counting = true;     // field 2 is "FUNCTION_G"
    std::string argument_index_name, value_index_name;
    int argument_index = -1, value_index = -1;
    int value_index_builds = 0;  // times the value index was made (once per chart)
    int32_t total = 0;        // records after grouping
    double sum = 0, minimum = 1e300, maximum = -1e300;
};

// Creates the report beside the current database of `source_db` and copies into it every
// record that passes the filters, in the current order; `function_field` is the 1-based field
// of the sum, 0 to count. 0; -1 after the failure was shown (an open table of that name is
// engine error 100; a failing creation the message box).
int graph_make_report(int source_db, int argument_field, int function_field, GraphReport* report);
// Groups the report: its argument index is made, each run of equal arguments leaves its first
// record with the run's count or sum and marks the others deleted, the report is packed and
// the argument index selected. Sum, minimum and maximum of the group values are kept. 0; -1.
int graph_group(GraphReport* report);
// The value index, made on first use, becomes the order (`by_value`), or the argument index.
// 0; -1.
int graph_order(GraphReport* report, bool by_value);
// Closes the report and deletes its order indexes.
void graph_end_report(GraphReport* report);
// The same, and the report file goes too (after a failure, so that no half-made report stays).
void graph_discard_report(GraphReport* report);

// Filtered navigation: moving through the current database in the order of its selected index
// (or physical order) over the records that pass its filters (filter.h), and summing a field
// over those records.
//
// Results as the table's navigation: 0 on an accepted record, 1 the beginning was reached, 2 a
// seek stopped on an accepted record with a greater key, 3 the end (or nothing accepted), -1
// after a failure reported by the table, the index or a filter.
#pragma once

#include <cstdint>

int nav_go(int32_t r);
// The first accepted record in order; 3 when there is none.
int nav_top();
// The last accepted record in order; 3 when there is none.
int nav_bottom();
// Moves over n accepted records (backwards for n < 0). Moving back past the first accepted
// record returns to the last accepted one reached (or where the skip started) with 1.
int nav_skip(int32_t n);
// Seeks as dbf_seek does (a text, for a date index CCYYMMDD, or the address of a double); a
// rejected record found moves on to the next accepted one: 0 its key equals the search value,
// 1 it equals a shorter search text, 2 it is another key, 3 none.
int nav_seek(const void* value);
// Sum of the field over the accepted records of its database; 0 after a failure.
double nav_sum(int32_t field_ref);

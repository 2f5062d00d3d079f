// Record filters of the databases: a chain per database of functions supplied by the
// application, newest first, that accept or reject the record in the record buffer. Filtered
// navigation (nav.h) skips the records they reject.
//
// The chain's entries live in the filter pool; a database descriptor holds the head of its
// chain (filter_head, -1 none).
#pragma once

#include <vector>

// Called with the database's current record in its record buffer and the context given to
// filter_add: 0 accepts it, a positive value rejects it, a negative value is a failure the
// function has reported itself.
using FilterFn = int (*)(void* context);

// Creates the filter pool with room for `capacity` entries (growing by 3) unless it exists.
// 0; -1.
int filter_pool_init(int capacity);
// Adds fn with its context as the newest filter of the current database. The context must
// stay valid while the filter is in the chain. 0; -1 (no current database, no memory).
int filter_add(FilterFn fn, void* context);
// The filter of a logical expression: the context is its compiled code (expr_compile), and
// the records for which it is true pass. A result that is not logical rejects the record.
int filter_expression(void* compiled);
// The compiled expressions of the current database's filters, newest first, when every filter
// of its chain is filter_expression; false when one is not or there is none.
bool filter_expressions(std::vector<const char*>* out);
// Removes the newest filter of the current database. 0; -1 when it had none.
int filter_remove();
// Removes every filter of the current database; returns -1 (the removal that found none).
int filter_clear();
// 0 the record buffer passes every filter (also without filters or filter pool); 1 a filter
// rejected it; -1 a filter failed or there is no current database.
int filter_test();
// Frees the filter chain of database `db` (when it is closed).
void filter_release(int db);
// Releases the filter pool (end of run, tests).
void filter_shutdown();

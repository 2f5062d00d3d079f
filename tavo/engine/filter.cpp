// Record filters: the filter pool and each database's chain of filter functions.
#include "tavo/engine/filter.h"

#include <cstdint>
#include <cstring>

#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/pool.h"

namespace {

// Keeps each database's filters as a linked chain of entries in one shared pool, with the database
// descriptor holding only the index of the newest. Adding and removing both work at that head, so
// a chain behaves as a stack. Testing a record walks it from the head through links.next until a
// negative index.
constexpr int kDefaultFilters = 5;
constexpr int kFilterGrowth = 3;

struct FilterEntry {
    PoolLinks links;  // next: the next older filter of the same database
    FilterFn fn;
    void* context;
};

Pool filters;

FilterEntry* entry(int f) { return pool_get<FilterEntry>(filters, f); }

}  // namespace

int filter_pool_init(int capacity) {
    if (pool_exists(filters)) return 0;
    return pool_create(filters, capacity, sizeof(FilterEntry), kFilterGrowth) < 0 ? -1 : 0;
}

int filter_add(FilterFn fn, void* context) {
    Database* d = dbf_current();
    if (!d || filter_pool_init(kDefaultFilters) < 0) return -1;
    int f = pool_alloc(filters, -1);
    if (f < 0) return -1;
    entry(f)->fn = fn;
    entry(f)->context = context;
    d = dbf_current();
    // After adding A and then B, the head is B and B's next is A, so B is tested first.
    if (d->filter_head >= 0) pool_link(filters, d->filter_head, f, true);
    d->filter_head = static_cast<int16_t>(f);
    return 0;
}

// A false result can leave out partly filled, with the expressions met before a different
// function.
bool filter_expressions(std::vector<const char*>* out) {
    out->clear();
    Database* d = dbf_current();
    if (!d || !pool_exists(filters)) return false;
    for (int f = d->filter_head; f >= 0; f = entry(f)->links.next) {
        if (entry(f)->fn != filter_expression) return false;
        out->push_back(static_cast<const char*>(entry(f)->context));
    }
    return !out->empty();
}

int filter_remove() {
    Database* d = dbf_current();
    if (!d || d->filter_head < 0 || !pool_exists(filters)) return -1;
    int newest = d->filter_head;
    // The successor must be read before the entry is freed.
    d->filter_head = entry(newest)->links.next;
    pool_free(filters, newest);
    return 0;
}

int filter_clear() {
    while (filter_remove() == 0) {
    }
    return -1;
}

int filter_test() {
    Database* d = dbf_current();
    if (!d) return -1;
    if (!pool_exists(filters)) return 0;
    // The first nonzero result ends the walk, so older filters are not called for that record.
    for (int f = d->filter_head; f >= 0; f = entry(f)->links.next) {
        const FilterEntry* e = entry(f);
        int r = e->fn(e->context);
        if (r < 0) return -1;
        if (r > 0) return 1;
    }
    return 0;
}

void filter_release(int db) {
    Database* d = dbf_database(db);
    if (!d || d->filter_head < 0) return;
    if (pool_exists(filters)) pool_free_chain(filters, d->filter_head);
    // Resetting the head makes a second release return early instead of freeing the chain twice.
    d->filter_head = -1;
}

void filter_shutdown() { pool_destroy(filters); }

int filter_expression(void* compiled) {
    const char* v = expr_eval(static_cast<const char*>(compiled));
    if (!v) return -1;
    if (expr_type() != 'L') return 1;
    int16_t yes = 0;
    std::memcpy(&yes, v, 2);
    // The sense flips here: a true expression (nonzero) gives 0, accept.
    return yes ? 0 : 1;
}

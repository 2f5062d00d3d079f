// Filtered navigation over the table's and the index's record navigation.
#include "tavo/engine/nav.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/error.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/ndx.h"

namespace {

constexpr int kBeginning = 1, kGreater = 2, kEnd = 3;

// Continues a step that moved onto the current record with `rc`: skips rejected records in
// direction `dir`. 0 on an accepted record, which becomes the new fallback.
int settle(int rc, int dir, int32_t& fallback) {
    for (;;) {
        if (rc < 0) return -1;
        if (rc == kEnd) return kEnd;
        int t = filter_test();
        if (t < 0) return -1;
        if (rc == kBeginning) {
            if (t == 0) return kBeginning;
            if (fallback <= 0) return kEnd;
            return nav_go(fallback) < 0 ? -1 : kBeginning;
        }
        if (t == 0) {
            fallback = dbf_recno();
            return 0;
        }
        rc = dbf_skip(dir);
    }
}

// How the key of the accepted record reached by a seek compares with the search value.
int key_match(const void* value) {
    int ndx = ndx_selected();
    char type = ndx_key_type(ndx);
    const char* key = ndx_key_of_record(ndx);
    if (!type || !key) return -1;
    if (type == 'C') {
        const char* text = static_cast<const char*>(value);
        int len = static_cast<int>(std::strlen(text)), key_len = ndx_key_length(ndx);
        if (std::memcmp(text, key, static_cast<std::size_t>(std::min(len, key_len))) != 0) return kGreater;
        return len >= key_len ? 0 : 1;
    }
    double wanted;
    if (type == 'D') {
        char date[9] = "        ";
        const char* text = static_cast<const char*>(value);
        std::memcpy(date, text, std::min<std::size_t>(8, std::strlen(text)));
        if (date_to_julian(date, &wanted) == -1) return kGreater;
    } else {
        wanted = *static_cast<const double*>(value);
    }
    return std::memcmp(&wanted, key, sizeof wanted) == 0 ? 0 : kGreater;
}

}  // namespace

int nav_go(int32_t r) { return dbf_go(r); }

int nav_skip(int32_t n) {
    int dir = n < 0 ? -1 : 1;
    int64_t steps = n < 0 ? -static_cast<int64_t>(n) : n;
    int32_t fallback = dbf_recno();
    for (int64_t i = 0; i < steps; ++i) {
        int rc = settle(dbf_skip(dir), dir, fallback);
        if (rc != 0) return rc;
    }
    return 0;
}

int nav_top() {
    int rc = dbf_top();
    if (rc != 0) return rc;
    int t = filter_test();
    if (t < 0) return -1;
    return t == 0 ? 0 : nav_skip(1);
}

int nav_bottom() {
    int rc = dbf_bottom();
    if (rc != 0) return rc;
    int t = filter_test();
    if (t < 0) return -1;
    if (t == 0) return 0;
    rc = nav_skip(-1);
    if (rc <= 0) return rc;
    return nav_skip(1);  // nothing accepted before it: on from where the skip stopped
}

int nav_seek(const void* value) {
    int rc = dbf_seek(value);
    if (rc == kEnd || rc < 0) return rc;
    int t = filter_test();
    if (t < 0) return -1;
    if (t == 0) return rc;
    rc = nav_skip(1);
    if (rc != 0) return rc;
    return key_match(value);
}

namespace {

// A sum of a numeric field's texts kept exactly, in units of the field's last decimal: the
// texts are decimal, and adding them up as doubles would lose the last digits of a long sum.
// A text that is no plain decimal of at most the field's decimals (an exponent, more decimals,
// more than 18 digits) is added as the number it reads as.
class DecimalSum {
public:
    explicit DecimalSum(int decimals) : decimals_(decimals) {}

    void add(const char* text, int length) {
        const char* p = text;
        const char* end = text + length;
        while (p < end && *p == ' ') ++p;
        bool minus = false;
        if (p < end && (*p == '-' || *p == '+')) minus = *p++ == '-';
        uint64_t v = 0;
        int digits = 0, fraction = -1;
        for (; p < end; ++p) {
            unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
            if (d <= 9) {
                if (digits < 18) v = v * 10 + d;
                ++digits;
                fraction += fraction >= 0;
            } else if (*p == '.' && fraction < 0) {
                fraction = 0;
            } else {
                break;
            }
        }
        // What stops the digits: the end, or a character that ends the number as reading it
        // ends it (not an exponent, nor, before any digit, a control character it passes over).
        bool stop = p == end || (*p != 'e' && *p != 'E' && (digits > 0 || static_cast<unsigned char>(*p) > ' '));
        bool plain = stop && digits <= 18 && std::max(fraction, 0) <= decimals_ && decimals_ <= 18 && length <= 49;
        if (!plain) {
            rest_ += text_to_double(text, length);
            return;
        }
        __int128 units = static_cast<__int128>(v) * kPow10[decimals_ - std::max(fraction, 0)];  // below 10^36
        units_ += minus ? -units : units;
    }

    double value() const { return static_cast<double>(units_) / static_cast<double>(kPow10[decimals_]) + rest_; }

private:
    static constexpr int64_t kPow10[19] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000,
                                           1000000000, 10000000000, 100000000000, 1000000000000,
                                           10000000000000, 100000000000000, 1000000000000000,
                                           10000000000000000, 100000000000000000, 1000000000000000000};
    __int128 units_ = 0;
    double rest_ = 0;
    int decimals_;
};

// The sum over every record in physical order that passes `tests` (every one, without tests):
// the records tested and the field's text read in place in the table's blocks, in the order the
// walk would take, then the table left after its last record as the walk leaves it.
int sum_in_blocks(int32_t field_ref, const std::vector<RecordTest>& tests, DecimalSum* sum) {
    const FieldDesc* f = field_desc(field_ref);
    struct Run {
        DecimalSum* sum;
        const std::vector<RecordTest>* tests;
        int offset, length, reclen;
    } run{sum, &tests, f->offset, f->length, dbf_reclen()};
    int rc = dbf_scan_blocks(1, [](void* context, const char* records, int32_t, int32_t count) {
        Run& s = *static_cast<Run*>(context);
        const char* p = records;
        for (int32_t i = 0; i < count; ++i, p += s.reclen) {
            bool pass = true;
            for (const RecordTest& t : *s.tests) pass = pass && record_test_passes(t, p);
            if (pass) s.sum->add(p + s.offset, s.length);
        }
    }, &run);
    if (rc < 0) return -1;
    rc = dbf_bottom();
    if (rc == 0) rc = dbf_skip(1);
    return rc < 0 ? -1 : 0;
}

// The sum over the records the entries of index `ndx` name, each as often as it is named, that
// pass `tests`: the sum the walk in key order gives (exact sums do not depend on the order),
// made with the entries counted per record and the table then read in physical order, so that
// neither the walk's reads all over the table nor a map of it take time or memory. The table is
// left after its last record in key order. 1 when an entry repeats too often to be counted
// (a damaged index), for the walk to sum instead.
int sum_by_entries(int ndx, int32_t field_ref, const std::vector<RecordTest>& tests, DecimalSum* sum) {
    int32_t count = dbf_reccount();
    std::vector<uint8_t> times(static_cast<std::size_t>(std::max(count, 0)) + 1, 0);
    int rc = ndx_top(ndx);
    if (rc < 0) return -1;
    for (bool more = rc == 0; more; more = ndx_skip(ndx, 1) == 1) {
        int32_t r = ndx_key_record(ndx);
        if (r < 1 || r > count) {
            engine_error(335, {ndx_desc(ndx)->name});
            return -1;
        }
        if (++times[r] == 0) return 1;
    }
    const FieldDesc* f = field_desc(field_ref);
    struct Run {
        DecimalSum* sum;
        const std::vector<RecordTest>* tests;
        const uint8_t* times;
        int offset, length, reclen;
    } run{sum, &tests, times.data(), f->offset, f->length, dbf_reclen()};
    rc = dbf_scan_blocks(1, [](void* context, const char* records, int32_t first, int32_t n) {
        Run& s = *static_cast<Run*>(context);
        const char* p = records;
        for (int32_t i = 0; i < n; ++i, p += s.reclen) {
            int k = s.times[first + i];
            if (k == 0) continue;
            bool pass = true;
            for (const RecordTest& t : *s.tests) pass = pass && record_test_passes(t, p);
            for (; pass && k > 0; --k) s.sum->add(p + s.offset, s.length);
        }
    }, &run);
    if (rc < 0) return -1;
    rc = dbf_bottom();
    if (rc == 0) rc = dbf_skip(1);
    return rc < 0 ? -1 : 0;
}

// The filters of the current database as record tests, when every one of them is an
// expression of the forms they take.
bool filters_as_tests(std::vector<RecordTest>* tests) {
    tests->clear();
    const Database* d = dbf_current();
    if (d->filter_head < 0) return true;
    // A table in another code page stores other bytes than the record buffer shows the filter.
    if (d->codec) return false;
    std::vector<const char*> codes;
    if (!filter_expressions(&codes)) return false;
    for (const char* code : codes) {
        tests->emplace_back();
        if (!expr_record_test(code, dbf_current_number(), &tests->back())) return false;
    }
    return true;
}

// The sums that read the table in physical order, whatever the order of the walk: 0 done, -1
// after a reported failure, 1 when a filter or the index leaves it to the walk.
int sum_in_physical_order(int32_t field_ref, DecimalSum* sum) {
    std::vector<RecordTest> tests;
    if (!filters_as_tests(&tests)) return 1;
    int ndx = dbf_current()->selected_index;
    return ndx < 0 ? sum_in_blocks(field_ref, tests, sum) : sum_by_entries(ndx, field_ref, tests, sum);
}

}  // namespace

double nav_sum(int32_t field_ref) {
    int db = field_ref >> 16;
    if (!dbf_database(db)) return 0;
    int previous = dbf_select(db);
    const FieldDesc* f = field_desc(field_ref);
    DecimalSum sum(f ? f->decimals : 0);
    int rc = f ? sum_in_physical_order(field_ref, &sum) : 1;
    if (rc == 1) {
        sum = DecimalSum(f ? f->decimals : 0);
        for (rc = nav_top(); rc == 0; rc = nav_skip(1))
            if (f) sum.add(field_ptr(field_ref), f->length);
    }
    if (previous >= 0) dbf_select(previous);
    return rc < 0 ? 0 : sum.value();
}

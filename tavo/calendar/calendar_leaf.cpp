// The fields of a calendar leaf and the check that a table has them.
#include "tavo/calendar/calendar_leaf.h"

#include <string>

namespace {

// The last letter runs A to Y and then starts again with B before it: n = 24 gives NAY, n = 25
// gives NBA.
std::string field_name(int n) {  // n from 0
    std::string name = "N";
    name += static_cast<char>(n < 25 ? 'A' : 'B');
    name += static_cast<char>(n < 25 ? 'A' + n : 'A' + n - 25);
    return name;
}

}  // namespace

std::vector<FieldDesc> calendar_leaf_fields() {
    std::vector<FieldDesc> fields;
    for (int i = 0; i < 2 * kLeafEntries; ++i)
        fields.push_back(field_desc(field_name(i), 'C', i % 2 ? kLeafNoteWidth : kLeafTimeWidth));
    fields.push_back(field_desc("DAT", 'D', 8));
    return fields;
}

bool calendar_leaf_layout() {
    // The count is tested first, so the field numbers used after it exist; `ok` in the loop
    // condition ends the check at the first mismatch.
    bool ok = dbf_field_count() == kLeafFields && field_type(dbf_field(kLeafDateField)) == 'D';
    for (int k = 0; ok && k < kLeafEntries; ++k)
        ok = field_type(dbf_field(leaf_time_field(k))) == 'C' && field_len(dbf_field(leaf_time_field(k))) == kLeafTimeWidth &&
             field_type(dbf_field(leaf_note_field(k))) == 'C';
    return ok;
}

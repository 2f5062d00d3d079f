// The search of cards and the printed lists. The search form "DAT\form02.dat" has six fields:
//   1 business code   2 city code   3 text in the free lines   4 card number
//   5 entered on or after (DDMMYYYY)   6 changed on or after (DDMMYYYY)
// An empty field sets no criterion; the criteria that are set must all hold. The whole card file
// is scanned and the positions of the matching cards written to the selection file.
#pragma once

#include <cstdint>
#include <string>

#include "vaskorn/app/cardbase.h"

namespace vaskorn {

struct SearchCriteria {
    uint16_t code = 0;     // business code, 0 = not set
    uint16_t city = 0;     // city code, 0 = not set
    std::string text;      // a part of a free line (exact case), empty = not set
    int32_t number = 0;    // card number, 0 = not set
    int32_t enteredFrom = 0, changedFrom = 0;  // dates DD*1000000 + MM*10000 + YYYY, 0 = not set
};

// The criteria of the running search, kept between its repetitions.
extern SearchCriteria Criteria;

// True when `card` meets every criterion that is set.
bool CardMatches(const SearchCriteria& c, const CardRecord& card);

// The scan: the whole card file against `Criteria`, the positions of the matching cards into a
// new selection file. The number selected, or -1 when the card file is missing or the
// selection cannot be made (shown).
int32_t SelectCards();

// The search dialog: true with the selection file written, false after ESC (no selection file).
bool SearchCards();

// Menu action: the selected cards printed as a paginated list.
void FormLists();

}  // namespace vaskorn

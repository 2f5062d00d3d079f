// The filter builder: a list of up to 20 field conditions (field, relation, value, connector)
// kept for the whole browse screen, composed on leaving into one logical expression that
// becomes the record filter of the table's database. Its motto: the filter keeps only the
// records that match.
#pragma once

#include <cstdint>
#include <string>

constexpr int kFilterConditions = 20;
constexpr int kFilterValueBytes = 28;
// The composed text's block; a list whose text would not fit is refused.
constexpr int kFilterTextBytes = 1140;

// One entry of the condition table. `field` -1: the entry is free.
struct FilterCondition {
    int16_t previous = -1, next = -1;
    int16_t field = -1;
    int16_t relation = 0;  // index into the relation table
    // The value as text: character values as typed (blank-padded), dates CCYYMMDD, logicals
    // 'Y' or 'N' first, numbers formatted to the field's width and decimals.
    std::string value = std::string(kFilterValueBytes, ' ');
    int16_t connector = 0;  // index into the connector table
};

struct FilterState {
    FilterCondition conditions[kFilterConditions];
    int first = -1;    // the first condition of the list
    int current = -1;  // -1 none
    int row = 2, scroll = 0, button = 0;
    bool has_text = false;
    std::string text;         // the composed expression
    char* compiled = nullptr;  // its compiled form while it is the filter
};
extern FilterState filter_state;

// Frees every entry and the expression.
void filter_reset();
// The builder's screen on the table in `slot`; on leaving, the filter is applied and the
// browse view goes to its first record. Returns 0.
int filter_builder(int slot);
// Composes, compiles and installs the filter on the table's database. 0; -1 without
// conditions, or after the failure was shown.
int filter_apply(int slot);
// The composed text of the list as it stands (for a check before it is applied). -1 and a
// reason when it cannot be composed (a value holding both quotes, a text over the block).
int filter_compose(int slot, std::string* text, std::string* reason);
// The expression in force, or null.
const std::string* filter_text();

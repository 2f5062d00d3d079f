// The one-line field editor of every entry field, its input filters with the Russian keyboard
// layout translation, and the six-digit date field.
//
// Exit keys: Enter 13, Line feed 10, ESC 27 as themselves; an extended key as its scan code
// (75 for <- at the first position, 59 for F1, 60 for F2, ...).
#pragma once

#include <cstdint>
#include <string>

#include "vaskorn/textlib/textwindow.h"

namespace vaskorn {

// The character a typed character becomes under filter `mode` (0-5), or -1 when refused.
int FilterChar(int mode, uint8_t c);

// Edits `text` in a field of `width` at window position (column, row).
void EditLine(int column, int row, int& exitKey, int width, std::string& text, TextWindow& window);

// The full year of a two-digit year: the 100 years that end 19 years after `currentYear`.
int TwoDigitYear(int yy, int currentYear);

// The date "DDMMYY" as DD*1000000 + MM*10000 + YYYY, or 0 when it is not a valid date (six
// digits, day 1-31, month 1-12; the length of the month plays no part).
int32_t DateFieldValue(const std::string& text, int currentYear);

// The date entry: six digits over the mask "ДДММГГ", pre-filled from the machine's date when
// `text` is empty, insert mode off. Leaves only with a valid date; returns it (the date stays in
// the program: the machine's clock is never set).
int32_t EditDateField(int column, int row, int& exitKey, std::string& text, TextWindow& window);

}  // namespace vaskorn

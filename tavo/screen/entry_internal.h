// What the entry modules share among themselves: the library-wide entry settings, field
// records by number, and preparing, formatting, showing and storing a field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

#include "tavo/screen/entry_field.h"

namespace entry_detail {

// The edit buffer holds this many characters (and a NUL after them).
constexpr int kEditMax = 258;
inline constexpr char kDefaultDatePicture[] = "MMM/DD/YY";

struct Settings {
    bool insert = false;
    int bell = 0;
    int help_row = 24, help_col = 0;
    int help_len = 0;  // length of the text the help line shows
    std::vector<pc::Cell> beneath;  // the cells under the help line while it shows a text
};
Settings& settings();

// A picture character that is shown and skipped over; "!9#ALNYXCMD" and characters outside
// 20h-7Fh are editable positions.
bool is_literal(char c);
EntryField* field_at(int f);
// Length of a text up to its NUL, at most `limit`; 0 for null.
int text_length(const char* s, int limit);
// Lengths, width and decimals as the field's type and picture give them.
void prepare(EntryField& f);
// The value as text: the starting edit text and what the field shows.
std::string format(EntryField& f);
// Shows the field from its variable, with its delimiters.
void show(EntryField& f);
// Writes `count` characters of `text` at the field's place (NUL shown as blank).
void put_text(const EntryField& f, const char* text, int count);
// Stores the edit text into the variable. `started` is the date the field held when it was
// entered (D fields).
void store(EntryField& f, const char* edit, std::string_view tpl, const char* started);
// Shows a text on the help line (null: empty); the cells it no longer covers get back what they
// held before it showed anything.
void help_show(const char* text);

}  // namespace entry_detail

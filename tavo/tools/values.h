// Field values as text: what the command line and CSV files give (parsed into the record
// buffer), and what eval, keys and dump print.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavodb {

// Blanks dropped at the end, or at both ends.
std::string_view trim_right(std::string_view s);
std::string_view trim(std::string_view s);

// Puts `text` (CP866) into field `ref` of the record buffer. C: at most the field's width;
// N/F: a decimal number that fits, blank for none; D: CCYYMMDD or CCYY-MM-DD, blank for none;
// L: T F Y N .T. .F. (any case), blank for none. Memo fields are not assigned here. Returns an
// empty string, or what is wrong with the value.
std::string assign_field(int32_t ref, std::string_view text);

// The shortest decimal text that reads back to the same double.
std::string number_text(double v);
// An expression result as eval prints it (type letter, bytes as expr_eval left them).
std::string result_text(char type, const char* value, int length);
// A key as keys prints it.
std::string key_text(const char* key, char key_type, int key_length);

// CSV (comma-separated, fields with commas, quotes or line ends in double quotes, quotes
// doubled): one row to a line, and the rows of a whole file (CR LF or LF). Usage error on an
// unclosed quote.
std::string csv_row(const std::vector<std::string>& cells);
std::vector<std::vector<std::string>> csv_parse(std::string_view text);

// NAME=VALUE words of append and set.
struct Assignment {
    std::string field, value;
};
Assignment split_assignment(const std::string& word);

}  // namespace tavodb

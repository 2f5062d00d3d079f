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

// CSV (comma-separated; cells with commas, quotes or line ends in double quotes, quotes
// doubled; rows end with LF, CR LF or a lone CR): one row as a line, and the rows of a file
// read a piece at a time, so a file of any size takes the same small memory.
std::string csv_row(const std::vector<std::string>& cells);

class CsvReader {
public:
    // Reads from an open DOS handle; `name` names the file in messages.
    CsvReader(int handle, std::string name);
    // The next row into cells[0..count) (the strings are reused from row to row); false at
    // the end of the file. A usage error on an unclosed quote or a failing read.
    bool next(std::vector<std::string>& cells, std::size_t& count);
    // The line on which the last row began (from 1).
    std::size_t line() const { return row_line_; }
    // True when the file began with a UTF-8 byte-order mark (dropped from the first cell).
    bool had_bom() const { return bom_; }
    // Bytes of the file taken so far.
    int64_t offset() const { return read_ - static_cast<int64_t>(buf_.size() - pos_); }

private:
    bool fill();
    int get();
    int peek();
    int handle_;
    std::string name_, buf_;
    std::size_t pos_ = 0, line_ = 1, row_line_ = 1;
    int64_t read_ = 0;
    bool eof_ = false, bom_ = false;
};

// NAME=VALUE words of append and set.
struct Assignment {
    std::string field, value;
};
Assignment split_assignment(const std::string& word);

}  // namespace tavodb

// Field values as text in both directions, and the CSV of import-csv and dump --csv.
#include "tavo/tavodb/values.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/dos.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/tavodb/tool.h"

namespace tavodb {

// Turns text into the bytes of a record field, turns stored values back into text, and writes and
// reads CSV rows. Assigning goes by the field's type letter: character text is copied straight
// into the record buffer, while numbers, dates and logicals are trimmed, parsed and handed to
// field_assign as native values. A refused value comes back as a message, and an empty string
// means it was accepted. The CSV reader holds one piece of the file at a time, refilled when its
// last byte has been taken, so rows and quoted cells may run across pieces.
std::string_view trim_right(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::string_view trim(std::string_view s) {
    s = trim_right(s);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return s;
}

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool parse_number(std::string_view s, double* v) {
    // std::from_chars takes no leading plus, so one is dropped here and a second is refused.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *v);
    // The whole text must be used up, so "12x" fails; "inf" and "nan" do parse and are stopped by
    // isfinite.
    return ec == std::errc() && end == s.data() + s.size() && std::isfinite(*v);
}

std::string assign_number(int32_t ref, std::string_view t) {
    double v;
    if (!parse_number(t, &v)) return "not a number";
    int rc = field_assign(ref, &v);
    return rc == 0 ? "" : rc == -3 ? "number too wide for the field" : "number not stored";
}

std::string assign_date(int32_t ref, std::string_view t) {
    std::string d(t);
    // "2024-03-05" becomes "20240305"; ten characters without dashes in these two places fail the
    // length check below.
    if (d.size() == 10 && d[4] == '-' && d[7] == '-') d = d.substr(0, 4) + d.substr(5, 2) + d.substr(8, 2);
    if (d.size() != 8 || d.find_first_not_of("0123456789") != std::string::npos)
        return "not a date (CCYYMMDD or CCYY-MM-DD)";
    return field_assign(ref, d.c_str()) == 0 ? "" : "not a valid date";
}

std::string assign_logical(int32_t ref, std::string_view t) {
    std::string u;
    for (char c : t) u += upper(c);
    // ".t." is ".T." by now and is cut to "T", so the dotted and plain forms share one check.
    if (u.size() == 3 && u.front() == '.' && u.back() == '.') u = u.substr(1, 1);
    if (u.size() != 1 || !std::strchr("TFYN", u[0])) return "not a logical value (T F Y N .T. .F.)";
    int16_t v = u[0] == 'T' || u[0] == 'Y';
    field_assign(ref, &v);
    return "";
}

}  // namespace

std::string assign_field(int32_t ref, std::string_view text) {
    char type = field_type(ref);
    int width = field_len(ref);
    char* p = field_ptr(ref);
    if (!p) return "no such field";
    if (type == 'C') {
        if (text.size() > static_cast<std::size_t>(width))
            return "text longer than the field's " + std::to_string(width) + " characters";
        if (text.find('\0') != std::string_view::npos) return "text holds a NUL byte";
        // The blanks go in first so that nothing of a longer old value stays: "Anna" in a field of
        // 10 is followed by six spaces. The length check above keeps the copy inside the field.
        std::memset(p, ' ', width);
        std::memcpy(p, text.data(), text.size());
        return "";
    }
    std::string_view t = trim(text);
    // Blank text leaves the field as spaces, so a number not given stays distinct from 0.
    if (t.empty()) {
        std::memset(p, ' ', width);
        return "";
    }
    switch (type) {
        case 'N': case 'F': return assign_number(ref, t);
        case 'D': return assign_date(ref, t);
        case 'L': return assign_logical(ref, t);
        default: return "field type " + std::string(1, type) + " cannot be given a value";
    }
}

std::string number_text(double v) {
    // The shortest form of a double needs at most 24 characters, so the buffer has room to spare.
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return "0";
    return std::string(buf, end);
}

std::string result_text(char type, const char* value, int length) {
    switch (type) {
        case 'N': case 'F': {
            double v;
            // Copied out with memcpy because a char pointer need not be aligned for a double.
            std::memcpy(&v, value, 8);
            return number_text(v);
        }
        case 'L': {
            int16_t v;
            std::memcpy(&v, value, 2);
            return v ? ".T." : ".F.";
        }
        case 'D': return std::string(value, 8);
        default: return std::string(value, length);
    }
}

std::string key_text(const char* key, char key_type, int key_length) {
    if (key_type == 'C') return std::string(key, key_length);
    double v;
    std::memcpy(&v, key, 8);
    // Date keys are held as day numbers in a double; the array has room for eight digits and the
    // closing zero.
    if (key_type == 'D') {
        char date[9];
        return julian_to_date(v, date);
    }
    return number_text(v);
}

std::string csv_row(const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) line += ',';
        const std::string& c = cells[i];
        // Only a cell with a comma, quote or line end is quoted: a"b,c is written as "a""b,c".
        if (c.find_first_of(",\"\r\n") == std::string::npos) {
            line += c;
            continue;
        }
        line += '"';
        for (char ch : c) {
            if (ch == '"') line += '"';
            line += ch;
        }
        line += '"';
    }
    line += '\n';
    return line;
}

// The first piece is read at once so the byte-order mark can be looked for. Skipping it by pos_
// rather than erasing it keeps offset() right: it gives 3 before the first row.
CsvReader::CsvReader(int handle, std::string name) : handle_(handle), name_(std::move(name)) {
    fill();
    if (buf_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        pos_ = 3;
        bom_ = true;
    }
}

// Replaces the whole buffer, so it may be called only when every byte in it has been taken. A read
// of 0 bytes sets eof_, and later calls return false without reading again.
bool CsvReader::fill() {
    if (eof_) return false;
    buf_.resize(1 << 16);
    int n = pc::dos_read(handle_, buf_.data(), static_cast<int>(buf_.size()));
    if (n < 0) throw UsageError("cannot read " + name_ + " (DOS error " + std::to_string(-n) + ")");
    buf_.resize(n);
    read_ += n;
    pos_ = 0;
    eof_ = n == 0;
    return n > 0;
}

int CsvReader::get() {
    if (pos_ >= buf_.size() && !fill()) return -1;
    // Through unsigned char, byte 0xFF comes back as 255 and is not mistaken for the -1 that marks
    // the end.
    return static_cast<unsigned char>(buf_[pos_++]);
}

int CsvReader::peek() {
    if (pos_ >= buf_.size() && !fill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
}

// An empty line is a row of one empty cell, and a last row without a line end still counts. Cells
// past count keep text from earlier rows.
bool CsvReader::next(std::vector<std::string>& cells, std::size_t& count) {
    count = 0;
    if (peek() < 0) return false;
    row_line_ = line_;
    auto cell = [&]() -> std::string& {
        if (count == cells.size()) cells.emplace_back();
        std::string& c = cells[count++];
        c.clear();
        return c;
    };
    // Adding a cell may move the vector's strings, so c is taken anew from each cell() call.
    std::string* c = &cell();
    // fresh holds until the cell's first character, so the quote in ab"c is plain text.
    bool quoted = false, fresh = true;
    std::size_t quote_line = 0;
    for (;;) {
        int ch = get();
        if (ch < 0) break;
        if (quoted) {
            // After a closing quote, further characters up to the comma are added to the same
            // cell.
            if (ch == '"' && peek() == '"') c->push_back('"'), get();
            else if (ch == '"') quoted = false;
            else c->push_back(static_cast<char>(ch)), line_ += ch == '\n' || (ch == '\r' && peek() != '\n');
            continue;
        }
        if (ch == '"' && fresh) {
            quoted = true;
            quote_line = line_;
        } else if (ch == ',') {
            c = &cell();
            fresh = true;
            continue;
        } else if (ch == '\n' || ch == '\r') {
            // A row ends with LF, CR LF or a lone CR.
            if (ch == '\r' && peek() == '\n') get();
            ++line_;
            return true;
        } else {
            c->push_back(static_cast<char>(ch));
        }
        fresh = false;
    }
    if (quoted)
        throw UsageError("CSV: a quoted value is not closed (line " + std::to_string(quote_line) + ")");
    return true;
}

Assignment split_assignment(const std::string& word) {
    // Splits at the first equals sign: "TEXT=a=b" gives the value "a=b", and "NAME=" an empty one.
    std::size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageError("expected FIELD=VALUE, got: " + word);
    return {word.substr(0, eq), word.substr(eq + 1)};
}

}  // namespace tavodb

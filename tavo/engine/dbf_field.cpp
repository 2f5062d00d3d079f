// Fields of the open databases: field references (database number in the high 16 bits,
// field index in the low 16), their descriptors, values and assignment; and the file-name
// rules of the tables.
#include <algorithm>
#include <cstring>
#include <string>

#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"

namespace {

// Reports error 240 itself when no database is current, so callers only turn the nullptr into
// their own failure value.
Database* current_or_report() {
    Database* d = dbf_current();
    if (!d) engine_error(240, {});
    return d;
}

// Reference 0x00020003 splits into database 2 and field index 3. Negative references, such as the
// -1 of a failed lookup, give nullptr without a report, and *index is written only on success.
Database* ref_database(int32_t ref, int* index) {
    if (ref < 0) return nullptr;
    Database* d = dbf_database(ref >> 16);
    int i = ref & 0xFFFF;
    if (!d || i >= d->field_count) return nullptr;
    *index = i;
    return d;
}

// Changes a to z only; bytes above 127, Cyrillic letters among them, pass through as they are.
char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

char* dbf_record() {
    Database* d = current_or_report();
    return d ? d->record : nullptr;
}

int dbf_reclen() {
    Database* d = current_or_report();
    return d ? d->reclen : -1;
}

int dbf_field_count() {
    Database* d = current_or_report();
    return d ? d->field_count : -1;
}

// Copies at most 10 bytes of the name into a zeroed descriptor, so a shorter name ends in zeros.
// The field's offset is not set here.
FieldDesc field_desc(std::string_view name, char type, int length, int decimals) {
    FieldDesc f{};
    std::memcpy(f.name, name.data(), std::min<std::size_t>(name.size(), 10));
    f.type = type;
    f.length = static_cast<uint16_t>(length);
    f.decimals = static_cast<uint16_t>(decimals);
    return f;
}

// Counts fields from 1 while the reference holds an index from 0: n = 4 in database 2 gives
// 0x00020003.
int32_t dbf_field(int n) {
    Database* d = current_or_report();
    if (!d || n < 1 || n > d->field_count) return -1;
    return static_cast<int32_t>(engine.current) << 16 | (n - 1);
}

int32_t dbf_field_by_name(std::string_view name) {
    Database* d = current_or_report();
    if (!d) return -1;
    std::string part(name.substr(0, 10));
    part = part.substr(0, part.find(' '));
    // An empty name would otherwise match a descriptor whose name is empty or starts with a blank.
    if (part.empty()) return -1;
    for (char& c : part) c = upper_ascii(c);
    for (int i = 0; i < d->field_count; ++i) {
        const char* f = d->fields[i].name;
        size_t n = part.size();
        // The stored name must end where the sought one does, so NAME does not find NAMES; at 10
        // characters there is nothing further to check. Only the sought name was upper-cased.
        if (std::strncmp(f, part.c_str(), n) == 0 && (n >= 10 || f[n] == '\0' || f[n] == ' '))
            return static_cast<int32_t>(engine.current) << 16 | i;
    }
    return -1;
}

const FieldDesc* field_desc(int32_t ref) {
    int i;
    Database* d = ref_database(ref, &i);
    return d ? &d->fields[i] : nullptr;
}

// Points into the record buffer, with no terminator after the field; reading another record
// changes what is seen there.
char* field_ptr(int32_t ref) {
    int i;
    Database* d = ref_database(ref, &i);
    return d ? d->record + d->fields[i].offset : nullptr;
}

int field_len(int32_t ref) {
    const FieldDesc* f = field_desc(ref);
    return f ? f->length : -1;
}

int field_dec(int32_t ref) {
    const FieldDesc* f = field_desc(ref);
    return f ? f->decimals : -1;
}

char field_type(int32_t ref) {
    const FieldDesc* f = field_desc(ref);
    return f ? f->type : 0;
}

// The text keeps its padding blanks, is cut at 256 characters, and lasts until the next call,
// which reuses the buffer.
const char* field_str(int32_t ref) {
    static char text[257];
    const char* p = field_ptr(ref);
    if (!p) return nullptr;
    int n = std::min(field_len(ref), 256);
    std::memcpy(text, p, n);
    text[n] = '\0';
    return text;
}

// A bad reference also gives 0, so the result alone cannot tell it from a stored zero.
double field_num(int32_t ref) {
    int i;
    Database* d = ref_database(ref, &i);
    return d ? text_to_double(d->record + d->fields[i].offset, d->fields[i].length) : 0;
}

int field_true(int32_t ref) {
    const char* p = field_ptr(ref);
    if (!p) return -1;
    switch (field_type(ref)) {
        case 'C': case 'N': case 'F': return field_num(ref) != 0;
        // strchr also finds the string's own terminator, hence the separate test for a zero byte.
        case 'L': return std::strchr("1TYty", p[0]) && p[0] != '\0';
        default: return -1;
    }
}

// The field's type decides what value must point to: text for C and D, a double for N and F, an
// int16_t for L. Only the record buffer changes.
int field_assign(int32_t ref, const void* value) {
    char* p = field_ptr(ref);
    if (!p) return -1;
    if (!value) return -4;
    int len = field_len(ref);
    switch (field_type(ref)) {
        case 'C': {
            const char* text = static_cast<const char*>(value);
            // Longer text is cut to the field, shorter text is padded with blanks.
            size_t v = strnlen(text, len);
            std::memset(p, ' ', len);
            std::memcpy(p, text, v);
            return 0;
        }
        case 'D': {
            const char* text = static_cast<const char*>(value);
            // Blanked before the check, so a refused date leaves the field empty.
            std::memset(p, ' ', len);
            double day;
            if (strnlen(text, 8) != 8 || date_to_julian(text, &day) != 0) return -2;
            std::memcpy(p, text, 8);
            return 0;
        }
        case 'N': case 'F': {
            // The conversion gives at most 128 characters; a longer field (a damaged header or
            // another program's table: the length byte goes to 255) gets the number
            // right-aligned after blanks.
            const char* text = double_to_text(*static_cast<const double*>(value), len, field_dec(ref));
            int n = static_cast<int>(strnlen(text, len));
            // A 200-byte field with 128 characters of text gets 72 blanks first.
            std::memset(p, ' ', len - n);
            std::memcpy(p + (len - n), text, n);
            // Text starting with an asterisk is still stored; -3 tells the caller.
            return text[0] == '*' ? -3 : 0;
        }
        case 'L': *p = *static_cast<const int16_t*>(value) ? 'Y' : 'N'; return 0;
        default: return -5;
    }
}

std::string file_name_ext(std::string_view name, std::string_view ext) {
    std::string n(name);
    while (!n.empty() && n.back() == ' ') n.pop_back();
    for (char& c : n) c = upper_ascii(c);
    size_t slash = n.find_last_of("\\/");
    // Searching from the last slash keeps a point in a directory name from counting as an
    // extension.
    size_t dot = n.find('.', slash == std::string::npos ? 0 : slash);
    if (dot == std::string::npos) {
        if (!ext.empty() && ext[0] != '.') n += '.';
        n += ext;
    }
    return n;
}

std::string file_base_name(std::string_view name, bool keep_directory, bool keep_extension) {
    size_t last_sep = name.find_last_of(":\\/");
    size_t start = keep_directory || last_sep == std::string_view::npos ? 0 : last_sep + 1;
    std::string_view part = name.substr(start);
    if (!keep_extension) {
        // Only a point of the last component starts the extension.
        size_t from = last_sep == std::string_view::npos ? 0 : last_sep + 1 - start;
        // With the directory kept, positions count from the start of the whole name: in
        // C:\A.B\FILE the point at 4 lies before 7, so nothing is cut.
        if (keep_directory) from = last_sep == std::string_view::npos ? 0 : last_sep + 1;
        size_t dot = part.rfind('.');
        if (dot != std::string_view::npos && dot >= from) part = part.substr(0, dot);
        // The cut to 8 characters applies only when directory and extension are both dropped:
        // CUSTOMERS.DBF gives CUSTOMER.
        if (!keep_directory) part = part.substr(0, 8);
    }
    return std::string(part);
}

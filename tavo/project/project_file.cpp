// The project file. A ".PRJ" file is a DBF table (field names in lower case) of these 12
// fields, 126-byte records with the deletion flag at byte 0:
//
//   #  field       type width  bytes    meaning in a field record
//   1  original    C    11      1-11    name of the database field described
//   2  user_name   C    33     12-44    caption shown instead of the field name
//   3  help_file   C     9     45-53    dictionary file name (in the dictionary directory)
//   4  index_file  C     9     54-62    index file name without extension (database's dir.)
//   5  index_lval  C    33     63-95    index expression; blank = the field's own name
//   6  child_prj   C     9     96-104   name (without ".PRJ") of the linked child project
//   7  replace     C     7    105-111   substitution code
//   8  len_field   C     1    112       display width as the byte's value (0 hides)
//   9  menu        L     1    113       Y: the dictionary opens when the cell is entered
//  10  formula     L     1    114       Y: the field holds a formula text
//  11  issum       L     1    115       Y: summing applies (table printing)
//  12  memof       M    10    116-125   the field's formula as a memo (formula calculation)
//
// Records 1 and 2 are header records that use the bytes directly, across field boundaries:
// record 1 byte 1 is n, the record count (fields + 2) as a signed byte, byte 2 the project
// flags, bytes 6-7 the classifier setting and bytes 45-120 the database path; record 2 bytes
// 45-120 the dictionary directory. A path is NUL-terminated and zero-filled within its 76
// bytes. Records 3 ... n describe the database's fields in order. A new record is zero-filled
// with a blank deletion flag: the bytes a header record does not use stay zero, and a new
// field record has its name, its display width, "N" in the three logicals and zeros elsewhere.
#include "tavo/project/project_file.h"

#include <algorithm>
#include <cstring>

#include "platform/cp866.h"
#include "tavo/engine/dbf.h"

namespace {

struct LayoutField {
    const char* name;
    char type;
    int length;
};
constexpr LayoutField kLayout[kProjectFields] = {
    {"original", 'C', 11}, {"user_name", 'C', 33}, {"help_file", 'C', 9}, {"index_file", 'C', 9},
    {"index_lval", 'C', 33}, {"child_prj", 'C', 9}, {"replace", 'C', 7}, {"len_field", 'C', 1},
    {"menu", 'L', 1}, {"formula", 'L', 1}, {"issum", 'L', 1}, {"memof", 'M', 10},
};

bool same_name(const char* stored, const char* wanted) {
    for (int i = 0; i < 11; ++i) {
        char a = stored[i], b = wanted[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (a != b) return false;
        if (b == 0) return true;
    }
    return true;
}

// The stored characters up to the first NUL, blanks trimmed at both ends.
std::string text_at(const char* record, int offset, int length) {
    const char* p = record + offset;
    int n = 0;
    while (n < length && p[n] != 0) ++n;
    int a = 0;
    while (a < n && p[a] == ' ') ++a;
    while (n > a && p[n - 1] == ' ') --n;
    return std::string(p + a, n - a);
}

void put_text(char* record, int offset, const std::string& text) {
    std::memcpy(record + offset, text.data(), text.size());
}

std::string path_at(const char* record) {
    const char* p = record + kHeaderPathByte;
    int n = 0;
    while (n < kProjectPathBytes && p[n] != 0) ++n;
    return std::string(p, n);
}

}  // namespace

std::string project_layout_fault(int db) {
    Database* d = dbf_database(db);
    if (!d) return std::string("Нет открытых Баз Данных"_cp);
    // A project whose header disagrees with its file is damaged or cut: never opened, since
    // opening one writes its open flag.
    if (std::string header = dbf_header_fault(db); !header.empty()) return header;
    if (d->field_count != kProjectFields || d->reclen != kProjectRecordBytes)
        return std::string("Это не файл проекта: нет 12 полей проекта"_cp);
    for (int i = 0; i < kProjectFields; ++i) {
        const FieldDesc& f = d->fields[i];
        if (!same_name(f.name, kLayout[i].name) || f.type != kLayout[i].type || f.length != kLayout[i].length)
            return std::string("Это не файл проекта: поле "_cp) + std::to_string(i + 1) + std::string(" не то"_cp);
    }
    int db_was = dbf_current_number();
    dbf_select(db);
    int32_t count = dbf_reccount();
    dbf_select(db_was);
    if (count < 2) return std::string("Это не файл проекта: меньше двух записей"_cp);
    return {};
}

int project_read_header(ProjectHeader* out) {
    if (dbf_go(1) != 0) return -1;
    const char* r = dbf_record();
    out->count = static_cast<signed char>(r[kHeaderCountByte]);
    out->flags = static_cast<unsigned char>(r[kHeaderFlagsByte]);
    out->classifier[0] = r[kHeaderClassifierByte];
    out->classifier[1] = r[kHeaderClassifierByte + 1];
    out->database = path_at(r);
    if (dbf_go(2) != 0) return -1;
    out->dictionaries = path_at(dbf_record());
    return 0;
}

ProjectField project_parse_field(const char* r) {
    ProjectField f;
    f.original = text_at(r, kOffOriginal, kLenOriginal);
    f.user_name = text_at(r, kOffUserName, kLenUserName);
    f.help_file = text_at(r, kOffHelpFile, kLenHelpFile);
    f.index_file = text_at(r, kOffIndexFile, kLenIndexFile);
    f.index_lval = text_at(r, kOffIndexLval, kLenIndexLval);
    f.child_prj = text_at(r, kOffChildPrj, kLenChildPrj);
    std::memcpy(f.replace, r + kOffReplace, kReplaceBytes);
    f.width = static_cast<signed char>(r[kOffLenField]);
    f.menu = r[kOffMenu];
    f.formula = r[kOffFormula];
    f.issum = r[kOffIssum];
    return f;
}

void project_format_field(const ProjectField& f, char* r) {
    std::memset(r, 0, kProjectRecordBytes);
    r[0] = ' ';
    put_text(r, kOffOriginal, f.original);
    put_text(r, kOffUserName, f.user_name);
    put_text(r, kOffHelpFile, f.help_file);
    put_text(r, kOffIndexFile, f.index_file);
    put_text(r, kOffIndexLval, f.index_lval);
    put_text(r, kOffChildPrj, f.child_prj);
    std::memcpy(r + kOffReplace, f.replace, kReplaceBytes);
    r[kOffLenField] = static_cast<char>(f.width);
    r[kOffMenu] = f.menu;
    r[kOffFormula] = f.formula;
    r[kOffIssum] = f.issum;
}

std::string project_new_fault(const NewProject& setup) {
    // A path fills its field with a NUL after it, so 75 characters are the most.
    if (setup.database.size() >= static_cast<std::size_t>(kProjectPathBytes))
        return std::string("Путь базы данных не помещается в 75 знаков"_cp);
    if (setup.dictionaries.size() >= static_cast<std::size_t>(kProjectPathBytes))
        return std::string("Путь каталога словарей не помещается в 75 знаков"_cp);
    if (setup.fields.size() > static_cast<std::size_t>(kProjectMaxFields))
        return std::string("Больше 125 полей не описать в проекте"_cp);
    for (const ProjectField& f : setup.fields) {
        const std::pair<const std::string*, int> texts[] = {
            {&f.original, kLenOriginal - 1}, {&f.user_name, kLenUserName}, {&f.help_file, kLenHelpFile},
            {&f.index_file, kLenIndexFile}, {&f.index_lval, kLenIndexLval}, {&f.child_prj, kLenChildPrj}};
        for (const auto& [text, room] : texts)
            if (text->size() > static_cast<std::size_t>(room))
                return std::string("Не помещается в поле проекта: "_cp) + *text;
        if (f.width < 0 || f.width > kMaxColumnWidth) return std::string("Ширина столбца вне 0-77: "_cp) + f.original;
    }
    return {};
}

int project_create(std::string_view path, const NewProject& setup, bool safety) {
    FieldDesc fields[kProjectFields];
    for (int i = 0; i < kProjectFields; ++i) fields[i] = field_desc(kLayout[i].name, kLayout[i].type, kLayout[i].length);
    if (dbf_create(path, kProjectFields, fields, safety) < 0) return -1;
    char* r = dbf_record();
    auto header = [&](const std::string& text) {
        std::memset(r, 0, kProjectRecordBytes);
        r[0] = ' ';
        std::memcpy(r + kHeaderPathByte, text.data(), text.size());
    };
    header(setup.database);
    r[kHeaderCountByte] = static_cast<char>(setup.fields.size() + 2);
    r[kHeaderFlagsByte] = static_cast<char>(setup.flags);
    r[kHeaderClassifierByte] = setup.classifier[0];
    r[kHeaderClassifierByte + 1] = setup.classifier[1];
    int rc = dbf_write(-1);
    header(setup.dictionaries);
    if (rc == 0) rc = dbf_write(-1);
    for (const ProjectField& f : setup.fields) {
        if (rc != 0) break;
        project_format_field(f, r);
        rc = dbf_write(-1);
    }
    if (dbf_close() != 0) rc = -1;
    return rc == 0 ? 0 : -1;
}

// The ".PRJ" project file read and written record by record through the engine: the two
// header records, the field records, the check that a table is a project file at all, and the
// creation of a new project file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Project flags (record 1, byte 2).
enum ProjectFlag : int {
    kFlagTable = 0x01,
    kFlagSum = 0x02,
    kFlagFormFeed = 0x04,
    kFlagBell = 0x08,
    kFlagColour = 0x10,
    kFlagSeparateDiary = 0x20,
    kFlagClassifier = 0x40,
    kFlagOpen = 0x80,  // set while a run of the program uses the project
};
constexpr int kNewProjectFlags = 0x1D;
// A path of record 1 or 2 lives in 76 bytes and ends with a NUL when shorter.
constexpr int kProjectPathBytes = 76;
// The record count is one signed byte: at most 125 database fields can be described.
constexpr int kProjectMaxFields = 125;
constexpr int kCaptionChars = 32;
constexpr int kReplaceBytes = 7;
constexpr int kMaxColumnWidth = 77;

constexpr int kProjectFields = 12;
constexpr int kProjectRecordBytes = 126;

// Record 1 and 2: the record count n (signed), flags, classifier, the database path and the
// dictionary directory (each read within its 76 bytes, up to a NUL).
struct ProjectHeader {
    int count = 0;
    int flags = 0;
    char classifier[2] = {};
    std::string database;
    std::string dictionaries;
};

// A field record. Texts are the stored characters up to the first NUL, blanks trimmed at both
// ends (a field that holds only zeros or blanks is empty).
struct ProjectField {
    std::string original, user_name, help_file, index_file, index_lval, child_prj;
    char replace[kReplaceBytes] = {};
    int width = 0;  // the byte of `len_field`, signed
    char menu = 'N', formula = 'N', issum = 'N';
};

// What a new project file holds.
struct NewProject {
    std::string database;
    std::string dictionaries;
    int flags = kNewProjectFlags;
    char classifier[2] = {};
    std::vector<ProjectField> fields;
};

// Empty when the open database `db` has the 12 fields of a project file (names, types,
// lengths) and at least the two header records; else what is wrong (CP866).
std::string project_layout_fault(int db);
// Reads records 1 and 2 of the current database (a project file). 0, or -1 after the engine
// reported the failure.
int project_read_header(ProjectHeader* out);
// Field record of a record buffer (126 bytes), and a field record into one (zero-filled
// first, as a new record is).
ProjectField project_parse_field(const char* record);
void project_format_field(const ProjectField& field, char* record);
// Empty when the setup fits the file (paths within their fields, at most 125 fields, every text
// within its field); else what does not fit (CP866).
std::string project_new_fault(const NewProject& setup);
// Creates the project file (with `safety` an existing file is an error) and closes it. 0, or
// -1 after the engine reported the failure. The setup must pass project_new_fault.
int project_create(std::string_view path, const NewProject& setup, bool safety);

// Offsets of the header bytes in records 1 and 2.
constexpr int kHeaderCountByte = 1;
constexpr int kHeaderFlagsByte = 2;
constexpr int kHeaderClassifierByte = 6;
constexpr int kHeaderPathByte = 45;
// Offsets of the field record's members.
constexpr int kOffOriginal = 1, kLenOriginal = 11;
constexpr int kOffUserName = 12, kLenUserName = 33;
constexpr int kOffHelpFile = 45, kLenHelpFile = 9;
constexpr int kOffIndexFile = 54, kLenIndexFile = 9;
constexpr int kOffIndexLval = 63, kLenIndexLval = 33;
constexpr int kOffChildPrj = 96, kLenChildPrj = 9;
constexpr int kOffReplace = 105;
constexpr int kOffLenField = 112;
constexpr int kOffMenu = 113, kOffFormula = 114, kOffIssum = 115;
constexpr int kOffMemof = 116;

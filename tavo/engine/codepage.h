// Code pages of tables. The engine's record buffer, its indexes, filters and screens hold CP866
// letters; a table whose text is coded otherwise (as its language driver byte or a .CPG file
// beside it says) is converted where records and memo texts enter and leave the engine, and
// keeps its own bytes in the file.
//
// - Decoding: a character the CP866 screen cannot show becomes '?'; its field is then
//   "inexact".
// - Encoding: a field the record buffer still holds as it was decoded gets the stored bytes
//   back unchanged (so a record read and written back is the same byte for byte); a changed
//   field is coded anew, and refused (error 160, with the field's name and a reason) when it
//   holds a character the table's code page cannot hold, when the coded text is longer than
//   the field (UTF-8), or when the stored field was inexact (its hidden characters would be
//   lost).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Database;
struct TableCodec;

constexpr int kCodePageUtf8 = 65001;

// The code page a language driver byte names, or 0 when it names none this engine knows.
int codepage_of_driver(uint8_t driver);
// The code page a .CPG file's text names ("1251", "UTF-8", "ANSI 1251", "KOI8-R", ...), or 0.
int codepage_of_cpg(std::string_view text);
// The code page of the table `dbf_name` (its directory and base name, with extension): the
// .CPG file beside it, else its driver byte, else the setting TAVO_CODEPAGE, else 866.
int codepage_of_table(std::string_view dbf_name, uint8_t driver);
// The converter of a code page: nullptr for 866 and for code pages it does not know (taken as
// CP866). Converters live as long as the program.
const TableCodec* codepage_codec(int codepage);
int codepage_number(const TableCodec* codec);

// Text: decoded into CP866 (`exact` false when a character became '?'), encoded from CP866
// (false, with the first character that cannot be coded in `bad`, when one cannot be).
std::string codepage_decode(const TableCodec* codec, std::string_view text, bool* exact = nullptr);
bool codepage_encode(const TableCodec* codec, std::string_view cp866, std::string* out, char* bad = nullptr);

// Records of the database `d` (its codec set): the C fields of a record image as stored,
// decoded in place; and the bytes the file gets for the record buffer `record`, given the
// stored record `stored` it replaces (nullptr for an append). 0, or -1 after reporting 160.
void codepage_decode_record(const Database& d, char* record);
// Reports a refusal (160): the table's name, what was refused (a field's name, or empty for a
// memo text), and the reason with the character that cannot be coded. Returns -1.
enum CodepageRefusal { kCodepageCannotCode, kCodepageHidden, kCodepageTooLong };
int codepage_refuse(std::string_view table, std::string_view what, CodepageRefusal why, char bad = 0);
int codepage_encode_record(const Database& d, const char* record, const char* stored, std::string* out);

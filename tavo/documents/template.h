// Document templates: plain CP866 text files (lines ending CR LF) in the working project's
// template directory (the database's directory followed by "DOC"), in which output points are
// marked: the byte FEh ("■") followed directly by an access code (access_code.h), ended by the
// first blank. The document generator (Alt-F3) copies a chosen template into a new document,
// each point replaced by its value for the current record, and offers it to the print queue;
// the template editor (Alt-F2) places, changes and removes the points.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Reads one line of at most size - 1 bytes into `buffer` (NUL-terminated). Returns the bytes
// consumed: the line and its CR LF (which is not stored), so an empty line gives 2; a line
// longer than size - 1 bytes comes in pieces of size - 1, the next call going on after them.
// 0 at the end of the file, negative on a read error.
int template_read_line(int handle, char* buffer, int size);
// Writes the text and CR LF. 0, or -1 for a handle outside 0-100 or a failed write.
int template_write_line(int handle, std::string_view text);

// The template directory of the table in `slot` as a full DOS path; empty without a table.
std::string template_directory(int slot);
// One template line as the document holds it: a blank appended, every marker and its code
// made blanks and the value written from the column after the marker (the line grows when the
// value reaches past its end). Each code that fails adds 1 to *errors.
std::string fill_template_line(int slot, std::string line, int* errors);
// Creates the new document in `directory` exclusively under the first two characters of the
// template's base name followed by six digits (no extension), the next number on a clash.
// The handle with the full path in *path, or a negative DOS error.
int document_create(const std::string& directory, std::string_view template_base, std::string* path);
// Writes the document `document`, open as `handle` (which it closes), from the template at
// `source` for the current record of the table in `slot`. The number of codes that failed, or
// -1 when a file could not be read or written (the half-made document is removed).
int document_fill(int slot, const std::string& source, int handle, const std::string& document);

// Puts the record under the browse cursor of the table in `slot` into its database's record
// buffer, after writing back what the browse changed: the record the points' values are for
// (the browse's drawing leaves the buffer on the last row of its page).
void template_read_current_record(int slot);

// The document generator on the current table (" ГЕНЕРАТОР ДОКУМЕНТОВ "). 0, or the number of
// codes that failed, after a document was made; -1 when nothing was made.
int document_generate();
// The template editor on the current table (" ГЕНЕРАТОР ВЫХОДНЫХ ФОРМ "). The last key, or -1
// when no template was loaded.
int template_edit();

// The building of an access code that a new output point gets, for the table in `slot`, on the
// top row of the current window: chains of fields picked from the column menus along the child
// projects, each then edited with numbers and operators. Empty on Esc in the entry field or
// when nothing was picked. (Setup of the browse screen asks for its fields the same way.)
std::string template_build_code(int slot);

// Connects the editor to Alt-F2 and the generator to Alt-F3 of the browse screen.
void templates_connect();

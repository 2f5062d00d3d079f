// The tools of TAVO: the project editor, the new project for an existing database, the new
// database with its field structure, and the Setup screen of the browse screen (the project
// options, the classifier and the substitution codes).
#pragma once

#include <string>
#include <string_view>

// " РЕДАКТИРОВАТЬ ФАЙЛ ПРОЕКТА ": fills in the field records of a chosen project file.
int edit_project();
// " СОЗДАТЬ НОВЫЙ ФАЙЛ ПРОЕКТА ": a project for a chosen database, then its editor.
int new_project();
// "  СОЗДАТЬ НОВЫЙ DBF - ФАЙЛ  ": a new database of the fields entered.
int new_database();
// Setup of the table in `slot` (Shift-F6 of the browse screen).
void project_setup(int slot);

// Connects Setup to Shift-F6 of the browse screen (the program hands the tools to its main menu).
void projedit_connect();

// A directory and a file name joined with exactly one separator between them.
std::string join_path(std::string_view directory, std::string_view name);
// The directory of a DOS path (everything before its last "\"), without the separator; a
// drive root keeps it ("C:\").
std::string directory_of_path(std::string_view path);

// The field-path chooser of Setup: builds an access code interactively for the table in `slot`
// (field letters, 'A' the first field, following child projects) and returns it, or an empty
// text on Esc. The document templates' code builder is connected here by the program.
using FieldPathChooser = std::string (*)(int slot);
void project_setup_set_path_chooser(FieldPathChooser chooser);

// What Setup does with a chosen code. The classifier: the first two characters of the code,
// NULs among the first 4 taken as blanks. Returns false for an empty code (nothing changes).
bool setup_apply_classifier(int slot, const std::string& code);
// A substitution code: the column its first letter names must have a child project; the code
// is cut to 7 characters with the 7th blank, NULs become blanks, and a code whose second
// character is blank removes the substitution. 0 applied, 1 empty code (nothing changes), -1 the
// column names no field or has no child project (nothing changes).
int setup_apply_substitution(int slot, const std::string& code);

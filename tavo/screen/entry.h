// Typed entry fields on windows: forms whose fields edit a caller's text, number, date or
// logical value in place under a picture, one field after another, with validation; the help
// line; the bell; and pick lists, menus that drop down under a field and fill it.
//
// Fields are added to the current window; the settings operations (picture, width, help,
// validation, key hook) act on its last added field. `entry_read` edits the fields of the
// current window and returns the key that ended editing.
//
// Pictures: the characters "!9#ALNYXCMD" are editable positions; any other character from 20h
// to 7Fh is a literal, shown and skipped over. Positions beyond the picture accept anything.
#pragma once

#include <cstdint>

#include "tavo/screen/entry_field.h"

// Adding fields: each returns the new field, or null when no record could be had.
EntryField* entry_char(int row, int col, char* buffer);        // C: text of the data length
EntryField* entry_numeric(int row, int col, char* buffer);     // N: a number as text
EntryField* entry_date(int row, int col, char* date);          // D: 8 characters CCYYMMDD
EntryField* entry_logical(int row, int col, int16_t* value);   // L: 0 false
EntryField* entry_double(int row, int col, double* value);     // d
EntryField* entry_int(int row, int col, int16_t* value);       // i
// A field over a field of its database's record buffer; null for a memo field.
EntryField* entry_db_field(int row, int col, int32_t field_ref);

// Settings of the last added field of the current window.
void entry_picture(const char* picture);  // referenced, not copied
void entry_width(int length, int width);  // each set when above 0
void entry_help(const char* text);
void entry_valid(EntryValidate fn);
void entry_key_hook(EntryKeyHook fn, int arg);

// Settings of the current window for fields added afterwards. entry_attribute sets the entry
// attribute when not negative and returns it.
int entry_attribute(int attr);
void entry_delimiters(char left, char right);
// Readies the pick lists of the window's `pick_hook` / `menu_on_f1` fields.
void entry_pick_lists(int w);
void entry_help_at(int row, int col);
// Where the help line is now: a screen that moves it puts it back there when it is done, so
// the forms of other screens keep theirs.
struct EntryHelpPlace {
    int row, col;
};
EntryHelpPlace entry_help_place();

// Edits the fields of the current window; the key that ended editing, 0 without fields.
int entry_read();
// Shows the fields of window `w` from their variables, as editing starts, without editing.
void entry_show(int w);
// The window's release-after-read flag; a non-zero flag also frees its fields now.
void entry_release(int flag);

// The bell character on the standard output, when the bell flag is set.
void beep();
// Sets the bell flag when not negative; returns it.
int beep_enable(int flag);

// Key hooks: the hook argument is the number of the pick list's menu window.
int pick_hook(EntryField* field, char* buffer, int menu_window);
// Opens the pick list only on F1 or Ctrl-L; other keys are edited as usual.
int menu_on_f1(EntryField* field, char* buffer, int menu_window);

// Resets insert mode, the bell flag and the help line (tests; a new run).
void entry_reset_settings();

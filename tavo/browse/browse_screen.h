// The browse screen of main-menu item " ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ": the choice of the working
// project, its table under the title line and above the key bar, and the key loop that gives
// the function keys (with Alt, Ctrl and Shift) to the commands of the screen.
#pragma once

#include <string_view>

// Runs the browse screen. 0, or -1 when no project was chosen or opened.
int browse_screen();
// The project choice: the file chooser on "*.PRJ" (then "*.*"), and the project opened into
// the table slots in a box titled with its name. The table slot, or -1.
int choose_project(bool open_children);
// The project the next choice opens without asking (a table named on the command line).
void browse_set_start_project(std::string_view path);
// Writes label row `row` (0 no shift key, 1 Alt, 2 Ctrl, 3 Shift, 4 template editor, 5 calendar;
// others as 0) into the key bar `window`, defining the bar on row 24 first when it is -1.
// Returns the bar's window.
int key_bar(int window, int row);

// A command of the browse screen that a later module connects to its key (F2, Alt-F3, ...):
// called with the current table slot. Keys without one do nothing.
using BrowseCommand = void (*)(int slot);
void browse_set_command(int key, BrowseCommand command);
// Called when the working project has been opened, before its table is drawn (the calendar
// loads today's alarms then).
void browse_set_project_hook(BrowseCommand hook);
// Calls of later modules when the screen starts (before the project is chosen) and when it
// ends (after the table slots are closed); either may be null.
using BrowseHook = void (*)();
void browse_set_screen_hooks(BrowseHook at_start, BrowseHook at_end);
// The work of Shift-F8 once the question is answered yes: without one, the marked records are
// removed and the view goes to the first record.
void browse_set_packer(BrowseCommand packer);

// The desk calendar: "KALENDAR.DBF" in the calendar directory, one record (a leaf) per date
// with 13 entries of an alarm time and a note, kept in date order by "KALENDAR.NDX" with
// unique keys; the calendar screen over it; and the loading of today's times into the
// clock's alarm table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tavo/calendar/calendar_leaf.h"

// A longer directory is refused: the calendar is then missing, never looked for elsewhere.
constexpr std::size_t kCalendarDirectoryMax = 60;

// An open calendar and its selected date.
struct Calendar {
    int32_t leaf = 0;  // record of the selected date's leaf; 0 none
    int previous_db = -1, previous_index = -1;
    int db = -1, ndx = -1;
    char date[9] = "        ";  // CCYYMMDD
    int16_t year = 0, month = 0, day = 0;
};

// The path of the calendar table in `directory`, or empty when the directory is too long.
std::string calendar_path(std::string_view directory);

// Opens the calendar of `directory` with today as the selected date, rebuilding the index
// when its stamp is not the table's; with `create`, a missing table is created first. The
// previous database and index are kept for calendar_close. 0; -1 when it cannot be opened.
int calendar_open(Calendar* c, std::string_view directory, bool create);
// Closes the table and its index, gives the index the table's stamp, and makes the previous
// database and index current again.
void calendar_close(Calendar* c);
// The leaf of the selected date: its record number (read into the record buffer), or 0.
int32_t calendar_find_leaf(Calendar* c);
// Pastes in a leaf for the selected date when it has none: "00:00" in the 13 times, blank
// notes. 0, or -1 when it could not be written.
int calendar_new_leaf(Calendar* c);
// Sets or clears the tear-off mark of the selected date's leaf.
void calendar_toggle_mark(Calendar* c);
// Sets the selected date `days` from it (0: today's date stays as it is).
void calendar_move(Calendar* c, int days);
// Empties the whole alarm table, then, when the calendar is open, makes today the selected
// date and puts the times of its leaf into the entries the clock checks.
void calendar_load_alarms(Calendar* c);
// Seconds of the day of a leaf time "HH:MM"; 0 (no alarm) for anything that is not a time.
uint32_t calendar_time_seconds(const char* time);

// Loads today's alarms from the calendar of `directory` (when it exists) and closes it again.
int calendar_alarms(std::string_view directory);
// The calendar screen on the calendar of `directory`. 0.
int calendar(std::string_view directory);
// Connects the calendar to the browse screen: Shift-F5 and the alarm open the screen, and the
// opening of a working project loads today's alarms.
void calendar_connect();

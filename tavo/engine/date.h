// Dates and numbers of the engine: date texts CCYYMMDD and day numbers, date pictures with
// Russian month names, weekdays and month grids for the calendar, and the fixed-width
// conversions between numbers and field text.
//
// A date text is 8 characters CCYYMMDD, 8 blanks for no date. A day number is the Julian day
// number held in a double (1.0e100 for no date). date_format, date_parse, date_add and
// double_to_text return their text in one shared buffer that the next call of any of them
// overwrites.
#pragma once

#include <cstdint>
#include <string_view>


inline constexpr double kNoDay = 1.0e100;
inline constexpr char kBlankDate[] = "        ";

// 0 and the day number stored; -2 for the blank date (kNoDay stored); -1 for an invalid date.
int date_to_julian(const char* date, double* day);
// Writes 8 characters and a NUL into `out` (9 bytes) and returns it. Day numbers outside the
// years 1-9999, and kNoDay, give the blank date.
const char* julian_to_date(double day, char* out);
// Day of the year 1..366, or -1 for a year below 0, a month outside 1..12 or a bad day.
int date_day_of_year(int year, int month, int day);
// Days from a to b (b - a).
double date_diff(const char* a, const char* b);
// The date `days` later (earlier when negative); 0 days returns `date` itself. A result
// outside the years 1-9999, or a date that is not valid, gives the blank date.
const char* date_add(const char* date, double days);

struct DateParts {
    int16_t year, month, day;
};
void date_split(const char* date, DateParts* parts);
// Weekday 0 = Monday .. 6 = Sunday stored in *weekday; returns its 11-character name.
const char* day_of_week(const char* date, int16_t* weekday);
// Fills a 6 x 7 grid (weeks of Monday..Sunday) with the day numbers of the date's month.
void month_calendar(const char* date, int16_t cells[42]);
// 9-character genitive month name (month 0: blanks); months are clamped into 0..12.
std::string_view month_name(int month);

// The date shown under a picture such as "DD.MM.YY" or "DD MMMMMMMMM CCYY".
const char* date_format(const char* date, std::string_view picture);
// The date text read from text typed under a picture (not validated). Without a typed century
// the two year digits fall into the hundred years that end 19 years after the current year.
const char* date_parse(std::string_view text, std::string_view picture);
// Today as a date text (the machine's clock).
void date_today(char out[9]);

// The number at the start of the first min(n, 49) characters (0 when none); a NUL ends the
// text earlier, but the min(n, 49) bytes must be readable (they are read a word at a time).
double text_to_double(const char* text, int n);
// The value of unsigned decimal text (digits, point, exponent), correctly rounded; infinity
// beyond the range of a double, 0 below it.
double decimal_value(const char* begin, const char* end);
// The integer at the start of the first min(n, 127) characters (0 when none).
long text_to_long(const char* text, int n);
// Writes exactly |width| characters, no terminator (see the .cpp for the rules).
void long_to_text(int32_t value, char* buffer, int width);
// Right-aligned text of |width| (at most 128) characters with `decimals` places; all `*` when
// the number does not fit.
const char* double_to_text(double x, int width, int decimals);
// Ends the text at its first NUL within n bytes (else at n - 1) and drops trailing blanks.
void text_trim_right(char* text, int n);


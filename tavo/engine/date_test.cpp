// Dates, date pictures and number conversion: case tables of the calendar rules, the
// pictures, the sliding century and the fixed-width number texts.
#include "tavo/engine/date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/machine.h"

namespace {

// Compares the results of the date and number routines with literal answers, so the tables below
// state the exact contract: padding, rounding, return codes and the answer to bad input. Dates
// travel as eight characters, YYYYMMDD, or as a day number held in a double, and blanks stand for
// no date. The small helper turns returned C strings into std::string, because comparing two const
// char pointers would compare addresses instead of text. Tests whose answer depends on the current
// year start the headless machine first, since its clock decides the century.
std::string s(const char* p) { return p; }

TEST(Date, DayNumbers) {
    // Return code 0 is a real date, -1 an impossible one and -2 a blank one. 1900 is divisible by
    // 100 but not by 400, so it has no 29 February, while 2000 has.
    struct { const char* date; int rc; double day; } cases[] = {
        {"19920101", 0, 2448623}, {"19911231", 0, 2448622}, {"00010101", 0, 1721426},
        {"20000229", 0, 2451604}, {"19000229", -1, 0},      {"19920230", -1, 0},
        {"19921301", -1, 0},      {"        ", -2, kNoDay},
    };
    for (auto& c : cases) {
        double day = 0;
        EXPECT_EQ(date_to_julian(c.date, &day), c.rc) << c.date;
        // A blank date still has to deliver kNoDay; after -1 the day is left unchecked, and the 0
        // in those rows is only filler.
        if (c.rc != -1) {
            EXPECT_EQ(day, c.day) << c.date;
        }
    }
    char out[9];
    EXPECT_EQ(s(julian_to_date(2448623, out)), "19920101");
    EXPECT_EQ(s(julian_to_date(2448622, out)), "19911231");
    EXPECT_EQ(s(julian_to_date(2451604, out)), "20000229");
    EXPECT_EQ(s(julian_to_date(kNoDay, out)), "        ");
    // Years an 8-character text cannot hold give the blank date.
    EXPECT_EQ(s(julian_to_date(1721425, out)), "        ");
    EXPECT_EQ(s(julian_to_date(1721426, out)), "00010101");
    double last;
    ASSERT_EQ(date_to_julian("99991231", &last), 0);
    EXPECT_EQ(s(julian_to_date(last, out)), "99991231");
    EXPECT_EQ(s(julian_to_date(last + 1, out)), "        ");
}

TEST(Date, RoundTripOverFourHundredYears) {
    double start;
    ASSERT_EQ(date_to_julian("18000101", &start), 0);
    char out[9];
    // 146097 days are 400 Gregorian years (400 * 365 + 97 leap days). The extra 400 days carry the
    // run into February 2201, so it crosses 1800, 1900, 2100 and 2200, which are not leap years,
    // as well as 2000, which is. ASSERT stops at the first mismatch instead of reporting every
    // later day.
    for (double d = start; d < start + 146097 * 1 + 400; ++d) {
        julian_to_date(d, out);
        double back;
        ASSERT_EQ(date_to_julian(out, &back), 0) << out;
        ASSERT_EQ(back, d) << out;
    }
}

TEST(Date, DayOfYear) {
    // 31 + 29 + 1 = 61 in a leap year, one less in 1993.
    EXPECT_EQ(date_day_of_year(1992, 3, 1), 61);
    EXPECT_EQ(date_day_of_year(1993, 3, 1), 60);
    EXPECT_EQ(date_day_of_year(1992, 12, 31), 366);
    EXPECT_EQ(date_day_of_year(-1, 1, 1), -1);
    EXPECT_EQ(date_day_of_year(1992, 0, 1), -1);
    EXPECT_EQ(date_day_of_year(1992, 4, 31), -1);
    EXPECT_EQ(date_day_of_year(1992, 4, 0), -1);
}

TEST(Date, AddAndDiff) {
    EXPECT_EQ(s(date_add("19920301", -1)), "19920229");
    EXPECT_EQ(s(date_add("19921231", 1)), "19930101");
    EXPECT_EQ(s(date_add("19920101", 366 + 365)), "19940101");
    // The thousand years back to 1026-01-15 contain 243 leap days that 365 * 1000 leaves out, so
    // the result falls 243 days later, on 15 September 1026.
    EXPECT_EQ(s(date_add("20260115", -365.0 * 1000)), "10260915") << "moves without year loops";
    const char* given = "19920101";
    // This compares pointers on purpose: adding zero days hands back the caller's own text, not a
    // copy.
    EXPECT_EQ(date_add(given, 0), given);
    // Outside the years 1-9999 (and for no date) the result is blank.
    EXPECT_EQ(s(date_add("99991231", 1)), "        ");
    EXPECT_EQ(s(date_add("00010101", -1)), "        ");
    EXPECT_EQ(s(date_add("20000101", 1e18)), "        ");
    EXPECT_EQ(s(date_add("        ", 5)), "        ");
    // The result is the second date minus the first, so a later first date gives a negative count.
    EXPECT_EQ(date_diff("19921001", "19920101"), -274);
    EXPECT_EQ(date_diff("19920101", "19921001"), 274);
    EXPECT_EQ(date_diff("19911231", "19930101"), 367);
    EXPECT_EQ(date_diff("19930101", "19911231"), -367);
    EXPECT_EQ(date_diff("19920505", "19920505"), 0);
}

TEST(Date, WeekdaysAndMonthGrid) {
    pc::machine_start_headless("");
    int16_t w = -1;
    // Weekday names are padded with blanks to eleven characters, the length of the longest one,
    // and the number counts from Monday as 0.
    EXPECT_EQ(std::string_view(day_of_week("19921001", &w)), "Четверг    "_cp);
    EXPECT_EQ(w, 3);
    day_of_week("20261221", &w);
    EXPECT_EQ(w, 0);  // a Monday
    day_of_week("19920202", &w);
    EXPECT_EQ(std::string_view(day_of_week("19920202", &w)), "Воскресенье"_cp);
    int16_t cells[42];
    // The grid is six weeks of seven cells starting on Monday, with 0 outside the month. 1
    // February 1992 is a Saturday, hence cell 5, and day d sits in cell d + 4; the 15 in the
    // argument has no effect.
    month_calendar("19920215", cells);
    EXPECT_EQ(cells[4], 0);
    EXPECT_EQ(cells[5], 1);
    EXPECT_EQ(cells[33], 29);
    EXPECT_EQ(cells[34], 0);
    month_calendar("19930201", cells);  // the 1st is a Monday, 28 days
    EXPECT_EQ(cells[0], 1);
    EXPECT_EQ(cells[27], 28);
    EXPECT_EQ(cells[28], 0);
}

TEST(Date, Pictures) {
    // Three or more M give the month name, cut or padded to the length of the run. Month 00 shows
    // as blanks and month 14 as December. A part is filled once, so the second YY of YYYY stays as
    // literal text.
    struct { const char* date; std::string_view picture, shown; } cases[] = {
        {"19920115", "MMM/DD/YY", "Янв/15/92"_cp},
        {"19920115", "DD.MM.YY", "15.01.92"},
        {"19920115", "DD MMMMMMMMM CCYY", "15 Января    1992"_cp},
        {"19920915", "DD MMMMMMMMMMMM", "15 Сентября    "_cp},
        {"19920015", "DD MMMM", "15     "},
        {"19921415", "MMM", "Дек"_cp},
        {"19920115", "YYYY-MM-DD", "92YY-01-15"},
        {"19920115", "Дата: DD/MM"_cp, "Дата: 15/01"_cp},
        {"        ", "DD.MM.YY", "  .  .  "},
    };
    for (auto& c : cases)
        EXPECT_EQ(std::string_view(date_format(c.date, c.picture)), c.shown) << c.date;
}

TEST(Date, ParsingUnderPictures) {
    pc::machine_start_headless("");  // the virtual clock starts on 2026-01-01
    // Parsing does not validate: the day 50 and the month 00 of an unknown name come through as
    // they are. Missing or wholly blank parts become 01, a blank century becomes 19, and only an
    // entirely blank text gives the blank date.
    struct { std::string_view text, picture; const char* date; } cases[] = {
        {"15.01.92", "DD.MM.YY", "19920115"},
        {"Мар/05/92"_cp, "MMM/DD/YY", "19920305"},
        {"мар/05/92"_cp, "MMM/DD/YY", "19920005"},  // only Latin letters change case
        {"        ", "DD.MM.YY", "        "},
        {"15.01.1926", "DD.MM.CCYY", "19260115"},
        {"15.01.  26", "DD.MM.CCYY", "19260115"},
        // two-digit years in 2026: 00-45 are this century, 46-99 the last
        {"15.01.26", "DD.MM.YY", "20260115"},
        {"31.12.45", "DD.MM.YY", "20451231"},
        {"01.01.46", "DD.MM.YY", "19460101"},
        {"01.01.00", "DD.MM.YY", "20000101"},
        {"5 .1 .9 ", "DD.MM.YY", "19901050"},  // blanks inside a part become 0
        {"  .03.  ", "DD.MM.YY", "20010301"},
        {"Янв"_cp, "MMM", "20010101"},
        {"Xyz", "MMM", "20010001"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s(date_parse(c.text, c.picture)), c.date) << pc::cp866_to_utf8(c.text);
}

TEST(Date, SlidingCenturyFollowsTheClock) {
    // The window runs from 80 years before the clock's year to 19 after it: 2010 to 2109 here, so
    // 09 lands in 2109 and 10 in 2010.
    pc::machine_start_headless("clock 2090-06-01 12:00:00\n");
    EXPECT_EQ(s(date_parse("01.01.09", "DD.MM.YY")), "21090101");
    EXPECT_EQ(s(date_parse("01.01.10", "DD.MM.YY")), "20100101");
}

TEST(Numbers, TextToNumber) {
    EXPECT_EQ(text_to_double("   3.25xyz", 10), 3.25);
    EXPECT_EQ(text_to_double("-1.5e2", 6), -150);
    // The length bounds the read, so the exponent past the fourth character is not seen.
    EXPECT_EQ(text_to_double("-1.5e2", 4), -1.5);
    EXPECT_EQ(text_to_double("+.5", 3), 0.5);
    EXPECT_EQ(text_to_double("abc", 3), 0);
    EXPECT_EQ(text_to_double("inf", 3), 0);
    // An exponent letter without digits is ignored and the number before it kept.
    EXPECT_EQ(text_to_double("12e", 3), 12);
    std::string long_text(60, '1');
    EXPECT_EQ(text_to_double(long_text.c_str(), 60), 1111111111111111111111111111111111111111111111111.0);
    // Beyond the range of a double: infinity, below it 0 (never a made-up value).
    EXPECT_EQ(text_to_double("1e400", 5), HUGE_VAL);
    EXPECT_EQ(text_to_double(" -1.5e999", 9), -HUGE_VAL);
    EXPECT_EQ(text_to_double("1e-400", 6), 0);
    EXPECT_EQ(text_to_double("0.1e1", 5), 1);
    const char digits[] = "1234567890123456789";
    EXPECT_EQ(text_to_double(digits, 19), 1234567890123456789.0);
    EXPECT_EQ(text_to_double("        -12.50", 14), -12.5);
    EXPECT_EQ(text_to_double("\t 7", 3), 7);
    // A NUL ends the text even when the given length reaches past it.
    EXPECT_EQ(text_to_double("  5\0 9", 6), 5);
    EXPECT_EQ(text_to_long(" -42abc", 7), -42);
    // Reading just the first characters lets a caller pick parts out of a date text, as
    // build_table does for the header's year, month and day.
    EXPECT_EQ(text_to_long("1992", 2), 19);
    EXPECT_EQ(text_to_long("  ", 2), 0);
}

TEST(Numbers, LongToText) {
    // A negative width asks for zero fill in that many characters. A value that does not fit, or a
    // negative one under zero fill, turns the whole field into asterisks.
    struct { int32_t value; int width; const char* text; } cases[] = {
        {-42, 5, "  -42"}, {123, 2, "**"}, {7, -3, "007"}, {0, 3, "  0"}, {-7, -3, "***"},
        {-123, 3, "***"},  {-12, 3, "-12"}, {INT32_MIN, 11, "-2147483648"}, {5, 1, "5"},
    };
    for (auto& c : cases) {
        char buf[16] = {};
        // The filler shows any write past the field, including a terminating NUL, which the
        // routine must not add.
        std::memset(buf, '#', sizeof buf - 1);
        long_to_text(c.value, buf, c.width);
        int n = c.width < 0 ? -c.width : c.width;
        EXPECT_EQ(std::string(buf, n), c.text) << c.value;
        EXPECT_EQ(buf[n], '#') << "writes exactly the width";
    }
}

TEST(Numbers, DoubleToText) {
    // Rounding follows the decimal digits: 2.675 gives 2.68 although its binary value lies
    // slightly below. A result that rounds to zero loses its minus sign, and decimals are reduced
    // to fit, so 7 in width 4 become 3. The sign of the width is ignored.
    struct { double x; int width, decimals; const char* text; } cases[] = {
        {3.14159, 10, 2, "      3.14"}, {-3.5, 6, 1, "  -3.5"}, {0.05, 6, 2, "  0.05"},
        {42, 5, 0, "   42"},           {123456.789, 6, 2, "******"}, {0.05, 3, 2, ".05"},
        {-0.05, 3, 2, "***"},          {-12, 3, 0, "-12"},      {-123, 3, 0, "***"},
        {0.125, 6, 2, "  0.13"},       {2.675, 5, 2, " 2.68"},  {-0.001, 6, 2, "  0.00"},
        {9.999, 5, 2, "10.00"},        {9.999, 4, 2, "****"},   {1234.5, -8, 1, "  1234.5"},
        {0.5, 4, 7, ".500"},           {5, 0, 2, ""},
        // the 0 before the point gives way to the sign
        {-0.5, 3, 1, "-.5"},           {-0.5, 4, 1, "-0.5"},    {0.5, 2, 1, ".5"},
    };
    for (auto& c : cases)
        EXPECT_EQ(s(double_to_text(c.x, c.width, c.decimals)), c.text) << c.x;
    // Widths are capped at 128 characters.
    EXPECT_EQ(std::string(double_to_text(1e300, 200, 2)).size(), 128u);
    EXPECT_EQ(s(double_to_text(0.0 / 0.0, 4, 1)), "****");
}

TEST(Numbers, TrimRight) {
    char a[] = "ABC   ";
    // The size includes the terminating NUL, and the blanks before it must still go.
    text_trim_right(a, sizeof a);
    EXPECT_EQ(s(a), "ABC");
    char b[] = {'X', 'Y', ' ', 'Z', 'W'};
    // The array holds no NUL, so the call must write one within its four bytes for the comparison
    // to end there.
    text_trim_right(b, 4);
    EXPECT_EQ(s(b), "XY");
}

}  // namespace

// Dates, date pictures and the number <-> text conversions of the engine.
#include "tavo/engine/date.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"

namespace {

// Shared result text of date_format, date_parse, date_add and double_to_text.
char g_result[130];

constexpr int kDaysBefore[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr double kJulianYear1 = 1721425;  // day number of the day before 1 January of year 1
constexpr int kMinYear = 1, kMaxYear = 9999;

const std::string_view kMonths[13] = {
    "         ",   "Января   "_cp, "Февраля  "_cp, "Марта    "_cp, "Апреля   "_cp,
    "Мая      "_cp, "Июня     "_cp, "Июля     "_cp, "Августа  "_cp, "Сентября "_cp,
    "Октября  "_cp, "Ноября   "_cp, "Декабря  "_cp,
};
const std::string_view kWeekdays[7] = {
    "Понедельник"_cp, "Вторник    "_cp, "Среда      "_cp, "Четверг    "_cp,
    "Пятница    "_cp, "Суббота    "_cp, "Воскресенье"_cp,
};

bool is_leap(long y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int year_length(long y) { return is_leap(y) ? 366 : 365; }

// Days of the years 1 .. y-1 (Gregorian rules), for y >= 1; 0 for y <= 1.
double days_before_year(long y) {
    if (y <= 1) return 0;
    long p = y - 1;
    return 365.0 * p + p / 4 - p / 100 + p / 400;
}

int month_length(long y, int m) {
    if (m < 1 || m > 12) return 0;
    return kDaysBefore[m] - kDaysBefore[m - 1] + (m == 2 && is_leap(y) ? 1 : 0);
}

// n zero-filled digits of v >= 0 (the last n digits).
void put_digits(char* p, long v, int n) {
    for (int i = n - 1; i >= 0; --i, v /= 10) p[i] = static_cast<char>('0' + v % 10);
}

bool is_blank(const char* s, int n) {
    for (int i = 0; i < n; ++i)
        if (s[i] != ' ') return false;
    return true;
}

// Writes the date of day `doy` (1-based) of year y as CCYYMMDD.
void write_date(long y, int doy, char* out) {
    bool leap = is_leap(y);
    int m = 12;
    while (m > 1 && doy <= kDaysBefore[m - 1] + (leap && m - 1 >= 2 ? 1 : 0)) --m;
    int d = doy - kDaysBefore[m - 1] - (leap && m > 2 ? 1 : 0);
    put_digits(out, y, 4);
    put_digits(out + 4, m, 2);
    put_digits(out + 6, d, 2);
    out[8] = '\0';
}

}  // namespace

int date_day_of_year(int year, int month, int day) {
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > month_length(year, month))
        return -1;
    return kDaysBefore[month - 1] + (month > 2 && is_leap(year) ? 1 : 0) + day;
}

void date_split(const char* date, DateParts* parts) {
    parts->year = static_cast<int16_t>(text_to_long(date, 4));
    parts->month = static_cast<int16_t>(text_to_long(date + 4, 2));
    parts->day = static_cast<int16_t>(text_to_long(date + 6, 2));
}

int date_to_julian(const char* date, double* day) {
    DateParts p;
    date_split(date, &p);
    if (p.year == 0 && is_blank(date, 8)) {
        *day = kNoDay;
        return -2;
    }
    int doy = date_day_of_year(p.year, p.month, p.day);
    if (doy < 0) return -1;
    *day = days_before_year(p.year) + doy + kJulianYear1;
    return 0;
}

const char* julian_to_date(double day, char* out) {
    std::memcpy(out, kBlankDate, 9);
    // Whole days only; outside the years 1..9999 an 8-character text cannot hold the date.
    if (!std::isfinite(day) || day < kJulianYear1 + 1 ||
        day >= kJulianYear1 + 1 + days_before_year(kMaxYear + 1))
        return out;
    double rest = std::floor(day) - kJulianYear1;  // 1 = 1 January of year 1
    long count = static_cast<long>(rest / 365.2425);
    long year = count + 1;
    if (rest <= days_before_year(year)) year = count;
    int doy = static_cast<int>(rest - days_before_year(year));
    if (doy > year_length(year)) {
        doy -= year_length(year);
        ++year;
    }
    write_date(year, doy, out);
    return out;
}

double date_diff(const char* a, const char* b) {
    if (std::memcmp(a, b, 8) == 0) return 0;
    DateParts pa, pb;
    date_split(a, &pa);
    date_split(b, &pb);
    int da = date_day_of_year(pa.year, pa.month, pa.day);
    int db = date_day_of_year(pb.year, pb.month, pb.day);
    if (pa.year == pb.year) return db - da;
    bool a_first = pa.year < pb.year;
    const DateParts& e = a_first ? pa : pb;
    const DateParts& l = a_first ? pb : pa;
    int de = a_first ? da : db, dl = a_first ? db : da;
    double days = (year_length(e.year) - de) +
                  (days_before_year(l.year) - days_before_year(e.year + 1)) + dl;
    return a_first ? days : -days;
}

const char* date_add(const char* date, double days) {
    if (days == 0) return date;
    std::memcpy(g_result, kBlankDate, 9);
    double julian;
    if (date_to_julian(date, &julian) != 0 || !std::isfinite(days)) return g_result;
    DateParts p;
    date_split(date, &p);
    int doy = date_day_of_year(p.year, p.month, p.day);
    // The truncated sum of day of year and days, so a fraction moves the date as it always did.
    double moved = std::trunc(doy + days);
    julian_to_date(julian - doy + moved, g_result);
    return g_result;
}

const char* day_of_week(const char* date, int16_t* weekday) {
    long n = static_cast<long>(std::fmod(date_diff("00000001", date), 7.0));
    if (n < 0) n += 7;
    *weekday = static_cast<int16_t>((n + 3) % 7);
    return kWeekdays[*weekday].data();
}

void month_calendar(const char* date, int16_t cells[42]) {
    for (int i = 0; i < 42; ++i) cells[i] = 0;
    DateParts p;
    date_split(date, &p);
    int length = month_length(p.year, p.month);
    if (length == 0 || p.year < kMinYear) return;
    char first[9];
    std::memcpy(first, date, 6);
    std::memcpy(first + 6, "01", 3);
    int16_t w;
    day_of_week(first, &w);
    for (int d = 1; d <= length; ++d) cells[w + d - 1] = static_cast<int16_t>(d);
}

std::string_view month_name(int month) {
    if (month < 0) month = 1;
    if (month > 12) month = 12;
    return kMonths[month];
}

void date_today(char out[9]) {
    pc::DosDate d = pc::clock_date();
    put_digits(out, d.year, 4);
    put_digits(out + 4, d.month, 2);
    put_digits(out + 6, d.day, 2);
    out[8] = '\0';
}

const char* date_format(const char* date, std::string_view picture) {
    size_t n = std::min(picture.size(), sizeof g_result - 1);
    std::memcpy(g_result, picture.data(), n);
    g_result[n] = '\0';
    static constexpr char kLetters[] = "CYMD";
    for (int part = 0; part < 4; ++part) {
        size_t i = picture.substr(0, n).find(kLetters[part]);
        if (i == std::string_view::npos) continue;
        g_result[i] = date[part * 2];
        if (i + 1 < n && picture[i + 1] == kLetters[part]) g_result[i + 1] = date[part * 2 + 1];
    }
    // A run of three or more M shows the month's name.
    for (size_t i = 0; i < n; ++i) {
        size_t run = 0;
        while (i + run < n && picture[i + run] == 'M') ++run;
        if (run >= 3) {
            std::string_view name = month_name(static_cast<int>(text_to_long(date + 4, 2)));
            for (size_t k = 0; k < run; ++k) g_result[i + k] = k < name.size() ? name[k] : ' ';
            break;
        }
        i += run;
    }
    return g_result;
}

namespace {

// Century of two year digits: the hundred years that end 19 years after the current year.
int sliding_century(int yy) {
    int end = pc::clock_date().year + 19;
    int year = end - ((end % 100 - yy + 100) % 100);
    return year / 100;
}

int month_from_name(std::string_view typed) {
    std::string t(typed.substr(0, 3));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t.empty()) return 0;
    for (size_t i = 0; i < t.size(); ++i) {
        char& c = t[i];
        if (i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (i > 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    for (int m = 1; m <= 12; ++m)
        if (kMonths[m].substr(0, t.size()) == t) return m;
    return -1;
}

}  // namespace

const char* date_parse(std::string_view text, std::string_view picture) {
    char r[9] = "        ";
    static constexpr char kLetters[] = "CYMD";
    int taken[4] = {0, 0, 0, 0};
    size_t first_m = std::string_view::npos, m_count = 0;
    for (size_t i = 0; i < picture.size(); ++i) {
        const char* l = std::strchr(kLetters, picture[i]);
        if (!l || picture[i] == '\0') continue;
        int part = static_cast<int>(l - kLetters);
        if (part == 2) {
            if (first_m == std::string_view::npos) first_m = i;
            ++m_count;
        }
        if (taken[part] < 2) r[part * 2 + taken[part]++] = i < text.size() ? text[i] : ' ';
    }
    std::memcpy(g_result, kBlankDate, 9);
    if (is_blank(r, 8)) return g_result;
    bool century_in_picture = picture.find('C') != std::string_view::npos;
    if (century_in_picture && is_blank(r, 2)) std::memcpy(r, "19", 2);
    if (is_blank(r + 2, 2)) std::memcpy(r + 2, "01", 2);
    if (is_blank(r + 4, 2)) std::memcpy(r + 4, "01", 2);
    if (is_blank(r + 6, 2)) std::memcpy(r + 6, "01", 2);
    if (m_count > 2) {
        int m = month_from_name(first_m < text.size() ? text.substr(first_m) : "");
        if (m != 0) put_digits(r + 4, m < 0 ? 0 : m, 2);
        else std::memcpy(r + 4, "01", 2);
    }
    for (char& c : r)
        if (c == ' ') c = '0';
    if (!century_in_picture) {
        int yy = static_cast<int>(text_to_long(r + 2, 2));
        put_digits(r, sliding_century(yy < 0 ? 0 : yy % 100), 2);
    }
    std::memcpy(g_result, r, 9);
    return g_result;
}

// Numbers read from field text: leading blanks, sign, digits, point, digits, exponent. Only
// the decimal forms of field text are accepted (no "inf", hex or locale decimal points).
namespace {

constexpr double kPow10[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips the blanks that right-align a number in its field eight at a time: a scan spends its
// time here, and a byte loop whose length changes from record to record is slow.
const char* skip_spaces(const char* p, const char* end) {
    constexpr uint64_t kSpaces = 0x2020202020202020;
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        uint64_t other = word ^ kSpaces;  // non-zero bytes: not a blank
        if (other != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return p + std::countr_zero(other) / 8;
            break;
        }
        p += 8;
    }
    return p;
}

}  // namespace

double decimal_value(const char* begin, const char* end) {
    double v = 0;
    auto res = std::from_chars(begin, end, v, std::chars_format::general);
    if (res.ec == std::errc::result_out_of_range) {
        // The texts read here are short (at most 254 characters), so only the sign of the
        // exponent tells an overflow from an underflow.
        const char* e = std::find_if(begin, end, [](char c) { return c == 'e' || c == 'E'; });
        return e + 1 < end && e[1] == '-' ? 0.0 : HUGE_VAL;
    }
    return res.ec == std::errc() ? v : 0;
}

// Field text is read on every record of a scan: plain digits with a point are converted in the
// same pass (a mantissa of at most 15 digits divided by a power of ten is correctly rounded by
// the one division); an exponent or more digits take the general conversion.
double text_to_double(const char* text, int n) {
    const char* p = text;
    const char* end = text + std::clamp(n, 0, 49);  // the text also ends at a NUL
    p = skip_spaces(p, end);
    while (p < end && *p && static_cast<unsigned char>(*p) <= ' ') ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    const char* start = p;
    const char* point = nullptr;
    uint64_t mantissa = 0;
    int digits = 0;
    for (; p < end; ++p) {
        unsigned digit = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
        if (digit <= 9) {
            mantissa = mantissa * 10 + digit;
            ++digits;
        } else if (*p == '.' && !point) {
            point = p;
        } else {
            break;
        }
    }
    if (digits == 0) return 0;
    int scale = point ? static_cast<int>(p - point - 1) : 0;  // digits after the point
    bool exponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        if (q < end && is_digit(*q)) {
            while (q < end && is_digit(*q)) ++q;
            p = q;
            exponent = true;
        }
    }
    double value = !exponent && digits <= 15
                       ? static_cast<double>(mantissa) / kPow10[scale]
                       : decimal_value(start, p);
    return negative ? -value : value;
}

long text_to_long(const char* text, int n) {
    int limit = std::min(n, 127);
    int i = 0;
    while (i < limit && text[i] && static_cast<unsigned char>(text[i]) <= ' ') ++i;
    bool negative = false;
    if (i < limit && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long value = 0;
    constexpr long kMax = std::numeric_limits<long>::max() / 10;  // saturates, never overflows
    for (; i < limit && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value < kMax) value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}

// |width| digits right-aligned, `*` when they do not fit. A positive width blanks the leading
// zeros and puts `-` before the digits of a negative value; width <= 0 keeps the zeros and
// cannot show a negative value.
void long_to_text(int32_t value, char* buffer, int width) {
    int n = width < 0 ? -width : width;
    int64_t magnitude = value < 0 ? -static_cast<int64_t>(value) : value;
    for (int i = n - 1; i >= 0; --i, magnitude /= 10) buffer[i] = static_cast<char>('0' + magnitude % 10);
    auto stars = [&] { std::memset(buffer, '*', n); };
    if (magnitude != 0 || (width <= 0 && value < 0)) return stars();
    if (width <= 0) return;
    int first = 0;
    while (first < n - 1 && buffer[first] == '0') buffer[first++] = ' ';
    if (value < 0) {
        if (first == 0) return stars();
        buffer[first - 1] = '-';
    }
}

namespace {

// x >= 0 with d decimals, rounded half up on the shortest decimal form of x, so that 0.125
// shows as 0.13 and 2.675 as 2.68, as a sum of money is expected to round.
std::string round_decimal(double x, int d) {
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    std::string s(buf, res.ec == std::errc() ? res.ptr : buf);
    if (s.empty()) s = "0";
    size_t point = s.find('.');
    std::string whole = s.substr(0, point);
    std::string frac = point == std::string::npos ? "" : s.substr(point + 1);
    bool up = frac.size() > static_cast<size_t>(d) && frac[d] >= '5';
    frac.resize(d, '0');
    std::string all = whole + frac;
    for (size_t i = all.size(); up && i-- > 0;) {
        if (all[i] == '9') all[i] = '0';
        else ++all[i], up = false;
    }
    if (up) all.insert(all.begin(), '1');
    if (d == 0) return all;
    return all.substr(0, all.size() - d) + "." + all.substr(all.size() - d);
}

}  // namespace

const char* double_to_text(double x, int width, int decimals) {
    int w = static_cast<int>(std::min<long>(width < 0 ? -static_cast<long>(width) : width, 128));
    int d = decimals < 1 ? 0 : std::min({decimals, 15, w - 1});
    int int_places = d > 0 ? w - d - 1 : w;
    std::memset(g_result, '*', w);
    g_result[w] = '\0';
    if (!std::isfinite(x) || w == 0) return g_result;
    std::string digits = round_decimal(std::fabs(x), d);
    size_t point = digits.find('.');
    int int_len = static_cast<int>(point == std::string::npos ? digits.size() : point);
    bool negative = x < 0 && digits.find_first_not_of("0.") != std::string::npos;
    // A value below 1 shows its 0 before the point only when there is room for it beside the
    // sign.
    if (int_len == 1 && digits[0] == '0' && int_places < 1 + (negative ? 1 : 0))
        digits.erase(0, 1), int_len = 0;
    if (int_len > int_places || (negative && int_len + 1 > int_places)) return g_result;
    int lead = int_places - int_len - (negative ? 1 : 0);
    std::memset(g_result, ' ', lead);
    char* out = g_result + lead;
    if (negative) *out++ = '-';
    std::memcpy(out, digits.data(), digits.size());
    return g_result;
}

void text_trim_right(char* text, int n) {
    if (n <= 0) return;
    int end = 0;
    while (end < n - 1 && text[end]) ++end;
    text[end] = '\0';
    while (end > 0 && text[end - 1] == ' ') text[--end] = '\0';
}


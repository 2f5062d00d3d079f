// The calendar command: the timed entries of the desk calendar's leaves written as an
// iCalendar file, so the reminders can be seen in any calendar program.
//
// Each entry of a leaf that is not marked for tearing off, whose time is a real time ("00:00"
// is none) and whose leaf has a date, becomes one VEVENT at that local time (floating time,
// as the calendar keeps it), with the note as its summary and a display alarm at the start.
// Text is UTF-8, lines end in CR LF and are folded at 75 octets, as the format wants.
#include <cstring>
#include <cstdio>
#include <ctime>

#include <unistd.h>

#include "tavo/calendar/calendar_leaf.h"
#include "tavo/engine/dbf.h"
#include "tavo/tavodb/tool.h"

namespace tavodb {
namespace {

constexpr int kEntries = kLeafEntries;

std::string trimmed(const char* text, int n) {
    std::string s(text, static_cast<std::size_t>(n));
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Escapes of a TEXT value: backslash, semicolon, comma.
std::string escaped(const std::string& utf8) {
    std::string out;
    for (char ch : utf8) {
        if (ch == '\\' || ch == ';' || ch == ',') out += '\\';
        if (ch == '\n') {
            out += "\\n";
            continue;
        }
        if (static_cast<unsigned char>(ch) < 0x20) continue;
        out += ch;
    }
    return out;
}

// One content line, folded before 75 octets without splitting a UTF-8 character.
void put_line(std::string& out, const std::string& line) {
    std::size_t start = 0, limit = 75;
    while (line.size() - start > limit) {
        std::size_t cut = start + limit;
        while (cut > start && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
        out += line.substr(start, cut - start) + "\r\n ";
        start = cut;
        limit = 74;  // the blank that continues the line counts
    }
    out += line.substr(start) + "\r\n";
}

bool valid_time(const std::string& t, int* h, int* m) {
    if (t.size() != 5 || t[2] != ':') return false;
    for (int i : {0, 1, 3, 4})
        if (t[i] < '0' || t[i] > '9') return false;
    *h = (t[0] - '0') * 10 + (t[1] - '0');
    *m = (t[3] - '0') * 10 + (t[4] - '0');
    return (*h != 0 || *m != 0) && *h < 24 && *m < 60;
}

std::string stamp_now() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &utc);
    return buf;
}

void check_layout() {
    if (!calendar_leaf_layout()) throw UsageError("the table is not a calendar (13 times and notes, then DAT)");
}

std::string ics_text() {
    std::string out;
    put_line(out, "BEGIN:VCALENDAR");
    put_line(out, "VERSION:2.0");
    put_line(out, "PRODID:-//TAVO//desk calendar//RU");
    std::string stamp = stamp_now();
    for (int32_t r = 1; r <= dbf_reccount(); ++r) {
        if (dbf_go(r) != 0) throw UsageError("record " + std::to_string(r) + " cannot be read");
        if (dbf_deleted() == 1) continue;
        std::string date(field_ptr(dbf_field(2 * kEntries + 1)), 8);
        if (date == "        ") continue;
        for (int k = 0; k < kEntries; ++k) {
            int h, m;
            if (!valid_time(trimmed(field_ptr(dbf_field(2 * k + 1)), 5), &h, &m)) continue;
            char start[32];
            std::snprintf(start, sizeof start, "%sT%02d%02d00", date.c_str(), h, m);
            std::string note = escaped(to_utf8(trimmed(field_ptr(dbf_field(2 * k + 2)), field_len(dbf_field(2 * k + 2)))));
            put_line(out, "BEGIN:VEVENT");
            put_line(out, "UID:" + std::string(start) + "-" + std::to_string(k + 1) + "@tavo.kalendar");
            put_line(out, "DTSTAMP:" + stamp);
            put_line(out, std::string("DTSTART:") + start);
            put_line(out, "SUMMARY:" + note);
            put_line(out, "BEGIN:VALARM");
            put_line(out, "ACTION:DISPLAY");
            put_line(out, "TRIGGER:PT0S");
            put_line(out, "DESCRIPTION:" + note);
            put_line(out, "END:VALARM");
            put_line(out, "END:VEVENT");
        }
    }
    put_line(out, "END:VCALENDAR");
    return out;
}

}  // namespace

int cmd_calendar(const Args& a) {
    const std::string* target = a.value("--ics");
    if (!target) throw UsageError("calendar needs --ics OUT.ics");
    open_table(a.pos[0], kDbfReadOnly);
    check_layout();
    std::string text = ics_text();
    // The file is the host's, named as given; written under a temporary name beside it and
    // renamed over it once whole, so a failure never leaves half a file.
    std::string temp = *target + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) throw UsageError("cannot create " + temp);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fflush(f) == 0 && fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), target->c_str()) != 0) {
        std::remove(temp.c_str());
        throw UsageError("cannot write " + *target);
    }
    return 0;
}

}  // namespace tavodb

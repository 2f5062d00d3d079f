// The calendar file and its index, and the alarm table filled from today's leaf.
//
// The leaves of "KALENDAR.DBF" are laid out as calendar_leaf.h describes. "KALENDAR.NDX" beside it is on DAT with unique keys. Closing gives the index the DOS stamp
// of the table, so an index whose stamp is the table's (within the 2 s a DOS stamp resolves)
// was kept with every write of it; any other index is built anew at the next opening.
#include "tavo/calendar/calendar.h"

#include <cstring>
#include <vector>

#include "platform/dos.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project.h"
#include "tavo/shell/shell_clock.h"

namespace {

constexpr int kFields = kLeafFields;

// Seconds of the day of a DOS time word (hours, minutes, 2 s steps).
int day_seconds(uint16_t time) { return (time >> 11) * 3600 + ((time >> 5) & 63) * 60 + (time & 31) * 2; }

// A DOS stamp resolves 2 s: stamps at most one step apart are the same moment, also across a
// minute or an hour (the words themselves jump there).
bool index_usable(const FileStamp& table, const FileStamp& index) {
    if (!table.exists || !index.exists || index.size <= 10 || index.date != table.date) return false;
    int a = day_seconds(table.time), b = day_seconds(index.time);
    return a - b <= 2 && b - a <= 2;
}

int create_table(const std::string& path) {
    std::vector<FieldDesc> fields = calendar_leaf_fields();
    if (dbf_create(path, kFields, fields.data(), true) < 0) return -1;
    return dbf_close();
}

std::string index_path(const std::string& table) { return table.substr(0, table.size() - 3) + "NDX"; }

void set_date(Calendar* c, const char* date) {
    std::memcpy(c->date, date, 8);
    DateParts p;
    date_split(c->date, &p);
    c->year = p.year;
    c->month = p.month;
    c->day = p.day;
}

// A blank leaf for the selected date in the record buffer, appended.
int append_leaf(Calendar* c) {
    std::memset(dbf_record(), ' ', dbf_reclen());
    for (int k = 0; k < kLeafEntries; ++k) field_assign(dbf_field(2 * k + 1), "00:00");
    field_assign(dbf_field(kFields), c->date);
    return dbf_write(-1) < 0 ? -1 : 0;
}

int open_index(Calendar* c, const std::string& table, const FileStamp& table_stamp) {
    std::string path = index_path(table);
    if (index_usable(table_stamp, file_stamp(path))) {
        c->ndx = ndx_open(path);
        if (c->ndx >= 0) return 0;
    }
    if (dbf_reccount() == 0 && append_leaf(c) != 0) return -1;
    if (dbf_flush() != 0) return -1;
    c->ndx = ndx_create(path, "DAT", true, false);
    return c->ndx < 0 ? -1 : 0;
}

}  // namespace

std::string calendar_path(std::string_view directory) {
    if (directory.size() > kCalendarDirectoryMax) return {};
    std::string path(directory);
    if (path.empty() || path.back() != '\\') path += '\\';
    return path + "KALENDAR.DBF";
}

int calendar_open(Calendar* c, std::string_view directory, bool create) {
    c->previous_db = dbf_current_number();
    c->previous_index = ndx_order();
    c->db = c->ndx = -1;
    c->leaf = 0;
    char today[9];
    date_today(today);
    set_date(c, today);
    std::string path = calendar_path(directory);
    if (path.empty()) return -1;
    FileStamp table = file_stamp(path);
    if (!table.exists) {
        if (!create || create_table(path) != 0) return -1;
        table = file_stamp(path);
    }
    c->db = dbf_open(path);
    if (c->db < 0) return -1;
    if (open_index(c, path, table) != 0) {
        calendar_close(c);
        return -1;
    }
    ndx_select(c->ndx);
    return 0;
}

void calendar_close(Calendar* c) {
    if (c->db >= 0) {
        dbf_select(c->db);
        std::string table = dbf_current()->name;
        dbf_close();  // closes its index too
        std::string index = index_path(table);
        FileStamp t = file_stamp(table);
        int h = c->ndx >= 0 && t.exists ? pc::dos_open(index, pc::kDosReadWrite) : -1;
        if (h >= 0) {
            pc::dos_set_file_time(h, t.date, t.time);
            pc::dos_close(h);
        }
    }
    c->db = c->ndx = -1;
    c->leaf = 0;
    if (c->previous_db >= 0 && dbf_database(c->previous_db)) {
        dbf_select(c->previous_db);
        if (c->previous_index >= 0)
            ndx_select(c->previous_index);
        else
            ndx_deselect();
    }
}

int32_t calendar_find_leaf(Calendar* c) {
    c->leaf = 0;
    if (c->db < 0) return 0;
    dbf_select(c->db);
    ndx_select(c->ndx);
    if (dbf_seek(c->date) == 0) c->leaf = dbf_recno();
    return c->leaf;
}

int calendar_new_leaf(Calendar* c) {
    if (c->db < 0 || calendar_find_leaf(c) != 0) return 0;
    if (append_leaf(c) != 0) return -1;
    calendar_find_leaf(c);
    return 0;
}

void calendar_toggle_mark(Calendar* c) {
    if (calendar_find_leaf(c) == 0) return;
    if (dbf_deleted())
        dbf_recall(c->leaf);
    else
        dbf_delete(c->leaf);
}

void calendar_move(Calendar* c, int days) {
    const char* moved = date_add(c->date, days);
    if (moved[0] != ' ') set_date(c, moved);  // the years 1-9999 end the calendar
}

uint32_t calendar_time_seconds(const char* t) {
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    if (!digit(t[0]) || !digit(t[1]) || t[2] != ':' || !digit(t[3]) || !digit(t[4])) return 0;
    return static_cast<uint32_t>((t[0] - '0') * 36000 + (t[1] - '0') * 3600 + (t[3] - '0') * 600 + (t[4] - '0') * 60);
}

void calendar_load_alarms(Calendar* c) {
    for (uint32_t& a : shell_clock.alarms) a = 0;
    if (c->db < 0) return;
    char today[9];
    date_today(today);
    set_date(c, today);
    if (calendar_find_leaf(c) == 0) return;
    for (int k = 0; k < kLeafEntries && k < kAlarmEntries; ++k)
        shell_clock.alarms[k] = calendar_time_seconds(field_ptr(dbf_field(2 * k + 1)));
}

int calendar_alarms(std::string_view directory) {
    Calendar c;
    int rc = calendar_open(&c, directory, false);
    calendar_load_alarms(&c);
    calendar_close(&c);
    return rc;
}

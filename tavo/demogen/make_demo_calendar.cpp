// The sample set's desk calendar, BASE\KALENDAR.DBF (the demo projects keep their calendar
// beside their database): a few leaves around the day the set is made, and - run by
// scripts/run each time it starts the program - today's leaf with an alarm a minute ahead.
#include "tavo/demogen/make_demo_calendar.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/calendar/calendar.h"

namespace {

constexpr const char* kDirectory = "BASE";

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "tavo_make_demo: %s\n", what.c_str());
    std::exit(1);
}

void set_entry(int k, const char* time, std::string_view utf8_note) {
    std::string note = pc::utf8_to_cp866(utf8_note);
    if (field_assign(dbf_field(2 * k + 1), time) != 0 || field_assign(dbf_field(2 * k + 2), note.c_str()) != 0)
        fail("cannot fill a calendar leaf");
}

// The leaf of the date `days` from today, pasted in when missing, made current.
void leaf(Calendar* c, int days) {
    char today[9];
    date_today(today);
    std::memcpy(c->date, date_add(today, days), 8);
    if (calendar_new_leaf(c) != 0 || calendar_find_leaf(c) == 0) fail("cannot paste in a calendar leaf");
}

void write_leaf(Calendar* c) {
    if (dbf_write(c->leaf) != 0) fail("cannot write a calendar leaf");
}

}  // namespace

void make_calendar() {
    pc::dos_delete("BASE\\KALENDAR.DBF");
    pc::dos_delete("BASE\\KALENDAR.NDX");
    Calendar c;
    if (calendar_open(&c, kDirectory, true) != 0) fail("cannot create the calendar");
    leaf(&c, 1);
    set_entry(0, "09:30", "Планерка у директора");
    set_entry(1, "14:00", "Позвонить в Казань насчет поставки");
    write_leaf(&c);
    leaf(&c, 3);
    set_entry(0, "11:00", "Сверка оплат за квартал");
    write_leaf(&c);
    leaf(&c, -2);
    set_entry(0, "16:45", "Отправить счета клиентам");
    write_leaf(&c);
    leaf(&c, 10);  // marked for tearing off: F8 in the calendar removes it
    set_entry(0, "10:00", "Старая памятка, ее можно вырвать");
    write_leaf(&c);
    if (dbf_delete(c.leaf) != 0) fail("cannot mark a calendar leaf");
    calendar_close(&c);
    // The index is built at the first opening of the copy a user works in.
    pc::dos_delete("BASE\\KALENDAR.NDX");
}

void make_today_leaf() {
    Calendar c;
    if (calendar_open(&c, kDirectory, true) != 0) fail("cannot open the calendar");
    leaf(&c, 0);
    pc::DosTime now = pc::clock_time();
    // At least half a minute ahead, so the user has time to open a project.
    int minutes = (now.hour * 60 + now.minute + (now.second > 30 ? 2 : 1)) % (24 * 60);
    if (minutes == 0) minutes = 1;  // "00:00" is no alarm
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", minutes / 60, minutes % 60);
    set_entry(0, time, "Будильник: откроется календарь");
    write_leaf(&c);
    calendar_close(&c);
}

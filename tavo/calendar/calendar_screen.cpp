// The calendar screen: the date line, the month grid with the selected day framed, the leaf of
// the selected day, and the keys that move the date, paste in, edit, mark and tear off leaves.
// Reached alarms open it too: a minute of quiet, then the alarm tune until a key.
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/dosserv.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/project/project.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"
#include "tavo/shell/shell_clock.h"
#include "tavo/calendar/calendar.h"

namespace {

using namespace pc::key;
// Time and note stand side by side: column 33 + 5 characters + one blank = 39. Of the note's 35
// characters 34 are shown.
constexpr int kLeafRow = 3, kTimeCol = 33, kNoteCol = 39, kNoteShown = 34;
constexpr uint32_t kTuneAfterSeconds = 30;
constexpr uint32_t kDaySeconds = 86400;

// `weekday` and `grid` are derived from c.date by move_date, so the date has to be changed through
// it before anything is drawn.
struct Screen {
    Calendar c;
    int window = -1, previous_window = -1;
    int16_t grid[42] = {};
    std::string weekday;
    uint32_t alarm_time = 0;  // seconds of the day the alarm opened the screen; 0 none
    bool open = false;
};

int grid_attr() { return shell.palette_selector ? 0x07 : 0x13; }

void draw_date_line(Screen& s) {
    std::string line = date_format(s.c.date, "DD MMMMMMMMM CCYY");
    line += " г., "_cp;
    line += s.weekday;
    line += "  ";
    win_write_attr(1, 3, line.data(), static_cast<int>(line.size()), palette(0));
}

// Weeks run across and weekdays down: entry 9 (j = 1, i = 2) goes to row 7, column 8. Cells
// without a day are written as blanks, so digits of the month shown before vanish.
void draw_grid(Screen& s) {
    for (int j = 0; j < 6; ++j) {
        for (int i = 0; i < 7; ++i) {
            int n = s.grid[j * 7 + i];
            char cell[5] = "    ";
            if (n > 0) {
                cell[1] = static_cast<char>(n >= 10 ? '0' + n / 10 : ' ');
                cell[2] = static_cast<char>('0' + n % 10);
            }
            win_write_attr(3 + 2 * i, 3 + 5 * j, cell, 4, grid_attr());
        }
    }
}

// Row and column of the selected day's cell.
bool day_cell(const Screen& s, int* row, int* col) {
    // Entries without a day are 0 or less and a selected day is at least 1, so they do not match.
    // With no match row and col stay unset, and frame_day returns before using them.
    for (int k = 0; k < 42; ++k) {
        if (s.grid[k] == s.c.day) {
            *row = 3 + 2 * (k % 7);
            *col = 3 + 5 * (k / 7);
            return true;
        }
    }
    return false;
}

// The frame lies in the gaps between cells (rows 2 apart, columns 5 apart for cells 4 wide), so
// wiping it with blanks touches no digits.
void frame_day(Screen& s, bool on) {
    int row, col;
    if (!day_cell(s, &row, &col)) return;
    int a = palette(0);
    if (on) {
        std::string_view top = "┌────┐"_cp, bottom = "└────┘"_cp, side = "│"_cp;
        win_write_attr(row - 1, col - 1, top.data(), 6, a);
        win_write_attr(row + 1, col - 1, bottom.data(), 6, a);
        win_write_attr(row, col - 1, side.data(), 1, a);
        win_write_attr(row, col + 4, side.data(), 1, a);
        char digits[2] = {static_cast<char>(s.c.day >= 10 ? '0' + s.c.day / 10 : ' '),
                          static_cast<char>('0' + s.c.day % 10)};
        win_write_attr(row, col + 1, digits, 2, grid_attr());
    } else {
        win_write_attr(row - 1, col - 1, "      ", 6, a);
        win_write_attr(row + 1, col - 1, "      ", 6, a);
        win_write_attr(row, col - 1, " ", 1, a);
        win_write_attr(row, col + 4, " ", 1, a);
    }
}

// The lookup reads the leaf into the record buffer, from which its fields are drawn. It also gives
// 0 when the calendar is not open, so that case shows the text for a missing leaf too.
void draw_leaf(Screen& s) {
    if (calendar_find_leaf(&s.c) == 0) {
        std::string blank(kNoteCol + kNoteShown - kTimeCol, ' ');
        for (int k = 0; k < kLeafEntries; ++k)
            win_write_attr(kLeafRow + k, kTimeCol, blank.data(), static_cast<int>(blank.size()), 0x30);
        std::string_view none = "ЛИСТ В КАЛЕНДАРЕ ОТСУТСТВУЕТ "_cp;
        win_write_attr(7, kNoteCol, none.data(), static_cast<int>(none.size()), 0x37);
        return;
    }
    bool marked = dbf_deleted() == 1;
    int time_attr = marked ? 0x37 : 0x30, note_attr = marked ? 0x40 : 0x10;
    for (int k = 0; k < kLeafEntries; ++k) {
        win_write_attr(kLeafRow + k, kTimeCol, field_ptr(dbf_field(2 * k + 1)), kLeafTimeWidth, time_attr);
        win_write_attr(kLeafRow + k, kTimeCol + kLeafTimeWidth, " ", 1, time_attr);
        win_write_attr(kLeafRow + k, kNoteCol, field_ptr(dbf_field(2 * k + 2)), kNoteShown, note_attr);
    }
}

// With 0 days the date stays and the weekday and grid are worked out for it, which is how the
// screen gets its first ones.
void move_date(Screen& s, int days) {
    calendar_move(&s.c, days);
    int16_t weekday;
    s.weekday = day_of_week(s.c.date, &weekday);
    month_calendar(s.c.date, s.grid);
}

void show_date(Screen& s, int days) {
    // The old frame is located through the old date and grid, so it is erased before move_date
    // replaces both.
    frame_day(s, false);
    move_date(s, days);
    draw_grid(s);
    draw_date_line(s);
    frame_day(s, true);
    draw_leaf(s);
}

// Hours below 24 (or 24:00) and minutes up to 59, in a time "HH:MM".
bool valid_time(const char* t) {
    for (int i : {0, 1, 3, 4})
        if (t[i] < '0' || t[i] > '9') return false;
    // All four characters are known to be digits here, so the arithmetic holds: 24:00 passes,
    // 24:01 and 12:60 do not.
    int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0');
    return t[2] == ':' && m <= 59 && (h < 24 || (h == 24 && m == 0));
}

void show_wrong_time(const EntryField* f) {
    std::string_view wrong = " Неверное время "_cp;
    win_write_attr(f->row, 32, wrong.data(), static_cast<int>(wrong.size()), palette(11));
    pc::clock_delay_ms(500);
    win_write_attr(f->row, 32, std::string(wrong.size(), ' ').data(), static_cast<int>(wrong.size()), palette(0));
}

// Leaving a time field for another field.
int check_time(EntryField* f) {
    // Tests the field's variable, while time_keys tests the text still being edited.
    if (valid_time(static_cast<const char*>(f->variable))) return 0;
    show_wrong_time(f);
    return 1;
}

// Esc and Ctrl-Q end the editing without the check of leaving a field and the leaf is written
// then, so in a time field they are taken only once its edit text is a time.
int time_keys(EntryField* f, char* edit, int) {
    int key = key_read();
    if ((key == ascii::Esc || key == ascii::ctrl('Q')) && !valid_time(edit)) {
        show_wrong_time(f);
        return -1;
    }
    return key;
}

void edit_leaf(Screen& s) {
    // calendar_new_leaf leaves an existing leaf alone and also returns 0 when the calendar is not
    // open; the lookup then gives 0 and editing stops here. Otherwise the lookup has filled the
    // record buffer that the entry fields work on.
    if (calendar_new_leaf(&s.c) != 0 || calendar_find_leaf(&s.c) == 0) return;
    static const std::string time_help("Время для будильника. Напр. 12:00 "_cp);
    static const std::string note_help("Текст памятки. "_cp);
    EntryHelpPlace was = entry_help_place();
    entry_help_at(19, 36);
    for (int k = 0; k < kLeafEntries; ++k) {
        entry_db_field(kLeafRow + k, kTimeCol, dbf_field(2 * k + 1));
        entry_picture("99:99");
        entry_help(time_help.c_str());
        entry_valid(check_time);
        entry_key_hook(time_keys, 0);
        entry_db_field(kLeafRow + k, kNoteCol, dbf_field(2 * k + 2));
        entry_width(0, kNoteShown);
        entry_help(note_help.c_str());
    }
    // The fields stay for the next read: keys that end a read (F7, PgDn, ...) go back into them.
    entry_release(0);
    while (entry_read() != ascii::Esc) {
    }
    entry_help_at(was.row, was.col);
    entry_release(1);
    // Esc does not discard the editing: the record buffer is written back to the leaf found at the
    // start.
    dbf_write(s.c.leaf);
    draw_leaf(s);
}

// Packing drops every marked leaf, not just the selected date's, and can renumber the records, so
// draw_leaf has to look the leaf up anew.
void tear_off(Screen& s) {
    if (s.c.db < 0) return;
    dbf_select(s.c.db);
    if (dbf_reccount() <= 0) return;
    std::string_view wait = " УПАКОВКА , подождите немножко "_cp;
    win_write_attr(16, 33, wait.data(), static_cast<int>(wait.size()), palette(0));
    dbf_pack();
    win_write_attr(16, 33, std::string(wait.size(), ' ').data(), static_cast<int>(wait.size()), palette(0));
    draw_leaf(s);
}

void show_calendar_help() {
    if (box_open(7, 15, 10, 52, "") != 0) return;
    int a = palette(0);
    auto line = [a](int row, int col, std::string_view text) {
        win_write_attr(row, col, text.data(), static_cast<int>(text.size()), a);
    };
    line(1, 7, "Вы можете:"_cp);
    line(2, 1, "- нажав клавишу ВВОД \"вклеить\" листок в календарь"_cp);
    line(3, 1, "- записать в листке время для будильника и"_cp);
    line(4, 3, "необходимые для себя пометки;"_cp);
    line(5, 1, "- пометить листки для удаления ( Del );"_cp);
    line(6, 1, "- \"вырвать\" помеченные листки ( F8 )."_cp);
    key_read();
    box_close();
}

// One key; false for Esc.
bool handle_key(Screen& s, int key) {
    // Any key, even one without a function here, calls off the pending tune.
    s.alarm_time = 0;
    switch (key) {
        // Small steps follow the grid: a day is one row, a week one column. The larger ones are
        // plain day counts, not months or years: 31 January 2026 plus 30 days is 2 March.
        case Down: show_date(s, 1); break;
        case Up: show_date(s, -1); break;
        case Right: show_date(s, 7); break;
        case Left: show_date(s, -7); break;
        case PgDn: show_date(s, 30); break;
        case PgUp: show_date(s, -30); break;
        case End: show_date(s, 365); break;
        case Home: show_date(s, -365); break;
        case ascii::Enter:
        case ascii::Tab: edit_leaf(s); break;
        case Ins:
            calendar_new_leaf(&s.c);
            draw_leaf(s);
            break;
        case Del:
            calendar_toggle_mark(&s.c);
            draw_leaf(s);
            break;
        case F(8): tear_off(s); break;
        case F(1): show_calendar_help(); break;
        case ascii::Esc: return false;
        default: break;
    }
    return true;
}

// Seconds since the alarm opened the screen, across midnight too.
uint32_t since_alarm(const Screen& s) { return (clock_day_seconds() + kDaySeconds - s.alarm_time) % kDaySeconds; }

void run(Screen& s) {
    for (;;) {
        uint16_t code = 0;
        while (!pc::kbd_peek(&code)) {
            // An alarm at 23:59:50 (86390) seen at 00:00:21 gives (21 + 86400 - 86390) % 86400 =
            // 31, more than 30, so the tune starts.
            if (s.alarm_time != 0 && since_alarm(s) > kTuneAfterSeconds) {
                alarm_melody();  // until a key is waiting
                s.alarm_time = 0;
            } else {
                shell_idle();
            }
        }
        if (!handle_key(s, key_read())) return;
    }
}

}  // namespace

// The window is set up before the calendar is opened, and a failed opening still leads to the key
// loop, with the text for a missing leaf shown. calendar_open sets today's date before it can
// fail, so move_date has a date to work on either way.
int calendar(std::string_view directory) {
    Screen s;
    s.previous_window = win_current();
    s.window = win_define(2, 2, 21, 77);
    if (s.window < 0) return 0;
    win_border(kFrameDouble.data(), palette(0));
    win_title(0, 20, "╡ ТОЧНОСТЬ - ВЕЖЛИВОСТЬ КОРОЛЕЙ ╞"_cp.data(), palette(0));
    win_attribute(palette(0));
    win_alloc_beneath();
    win_activate(s.window);
    win_clear(0);
    s.open = calendar_open(&s.c, directory, true) == 0;
    move_date(s, 0);
    if (s.open) {
        draw_grid(s);
        draw_date_line(s);
        frame_day(s, true);
    }
    draw_leaf(s);
    // A nonzero alarm counter is taken to mean that an alarm opened the screen; otherwise 0 keeps
    // the tune from starting.
    s.alarm_time = shell_clock.alarm_counter != 0 ? clock_day_seconds() : 0;
    run(s);
    win_deactivate(s.window);
    win_close(s.window);
    win_select(s.previous_window);
    // Leaf times may have been edited, so the alarm table is filled again. This must precede
    // calendar_close: with the table closed the call would just empty the alarms. Closing then
    // brings back the database and index that were current before.
    calendar_load_alarms(&s.c);
    calendar_close(&s.c);
    return 0;
}

void calendar_connect() {
    // The directory is read when the command runs, not when it is connected, so a project opened
    // later is served by its own. This way a missing calendar is created, while the hook below
    // loads alarms without creating one.
    browse_set_command(0x5800, [](int) { calendar(project_calendar_directory); });  // Shift-F5
    browse_set_project_hook([](int) { calendar_alarms(project_calendar_directory); });
}

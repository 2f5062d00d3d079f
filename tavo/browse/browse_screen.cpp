// The browse screen: the project choice, the title line with today's date, the key bar with
// its label rows for Alt, Ctrl and Shift, and the key loop. Commands of later modules join
// through browse_set_command; the loop itself handles help, Home, End, redrawing, the alarm
// turn and packing.
#include "tavo/browse/browse_screen.h"

#include <map>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "tavo/browse/table_view.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/dosserv.h"
#include "tavo/engine/expr.h"
#include "tavo/project/dictionary.h"
#include "tavo/project/project.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/chooser.h"
#include "tavo/shell/help.h"
#include "tavo/shell/shell.h"
#include "tavo/shell/shell_clock.h"

namespace {

using namespace pc::key;
constexpr int kIdleMs = 20;
constexpr uint64_t kLookMs = 500;  // how often an idle browse looks for others' changes

// The six label rows: eight labels of seven characters for F1..F8 (blank: no command).
const std::string_view kLabels[6][8] = {
    {"Подсказ"_cp, "Канал  "_cp, "Добавит"_cp, "Сузить "_cp, "Расшири"_cp, "Индекс "_cp, "Поиск  "_cp, "Фильтр "_cp},
    {"Подсказ"_cp, "Генерат"_cp, "Отчет  "_cp, "Очередь"_cp, "Текст  "_cp, "Экспорт"_cp, "Импорт "_cp, "Сумма  "_cp},
    {"Подсказ"_cp, "Карман "_cp, "Копиров"_cp, "       ", "Графика"_cp, "Мемо   "_cp, "Значени"_cp, "Расчет "_cp},
    {"Подсказ"_cp, "Удалить"_cp, "Вставит"_cp, "       ", "Ежеднев"_cp, "Setup  ", "       ", "Упаков "_cp},
    {"Подсказ"_cp, "       ", "       ", "Редакт "_cp, "Добавит"_cp, "       ", "       ", "Удалит "_cp},
    {"Подсказ"_cp, "       ", "       ", "       ", "       ", "       ", "       ", "Упаков "_cp},
};

BrowseCommand project_hook = nullptr;

std::map<int, BrowseCommand>& commands() {
    static std::map<int, BrowseCommand> c;
    return c;
}

BrowseHook start_hook = nullptr, end_hook = nullptr;
BrowseCommand packer = nullptr;

bool navigation_key(int k) {
    return k == Up || k == Down || k == PgUp || k == PgDn || k == Left || k == Right || k == 0;
}

// The key code as key_read gives it: ordinary keys by their character, extended keys by their
// scan code x 256.
int key_of(uint16_t code) { return (code & 0xFF) ? (code & 0xFF) : (code & 0xFF00); }

int peek_key() {
    uint16_t code = 0;
    return pc::kbd_peek(&code) ? key_of(code) : -1;
}

void take_waiting_key() {
    uint16_t code = 0;
    if (pc::kbd_peek(&code)) pc::kbd_read();
}

std::string title_line() {
    std::string line = std::string("░      Т А В О"_cp);
    line.resize(64, ' ');
    line += "░"_cp;
    const char* today = expr_eval_text("DATE()");
    if (today) {
        std::string date = date_format(today, "DD MMMMMMMMMCCYY");
        line.replace(27, std::min<std::size_t>(date.size(), 64 - 27), date.substr(0, 64 - 27));
    }
    return line;
}

void redraw(int slot) {
    Table* t = project_table(slot);
    if (t) browse_draw(slot, t->first_column);
}

void pack_records(int slot) {
    Table* t = project_table(slot);
    if (!t || box_open(7, 20, 7, 39, " ОБРАБОТКА "_cp.data()) != 0) return;
    std::string_view question = "Удалить отмеченные записи ?"_cp;
    win_write_attr(1, 2, question.data(), static_cast<int>(question.size()), palette(0));
    if (ask_yes_no(4, 10, 15) == 0) {
        win_clear(0);
        const Window* w = win_record(win_current());
        std::string_view wait = " Ж Д И Т Е "_cp;
        int col = w ? (w->width - static_cast<int>(wait.size())) / 2 : 0;
        win_write_attr(2, col, wait.data(), static_cast<int>(wait.size()), palette(11));
        if (packer) {
            packer(slot);
            box_close();
            return;
        }
        browse_flush(slot);
        int was = dbf_select(t->database);
        dbf_pack();
        t->record_count = std::max<int32_t>(dbf_reccount(), 0);
        dbf_select(was);
        browse_top(slot);
    }
    box_close();
}

// The key bar row for the shift keys held now: Alt, Ctrl, the left Shift; none 0.
int held_row() {
    uint8_t f = pc::kbd_shift_flags();
    if (f & pc::kShiftAlt) return 1;
    if (f & pc::kShiftCtrl) return 2;
    if (f & pc::kShiftLeft) return 3;
    return 0;
}

// One turn of the loop for `key`; false for Esc.
bool dispatch(int slot, int key, int bar) {
    auto it = commands().find(key);
    BrowseCommand command = it != commands().end() ? it->second : nullptr;
    // The template editor and the calendar show their own key bar row first.
    if (key == AltF(2)) key_bar(bar, 4);
    if (key == ShiftF(5)) key_bar(bar, 5);
    if (command) command(slot);
    switch (key) {
        case F(1): show_help("меню1"_cp); break;
        case AltF(1):
            show_help("меню2_1"_cp);
            show_help("меню2_2"_cp);
            break;
        case CtrlF(1): show_help("меню3"_cp); break;
        case ShiftF(1): show_help("меню4"_cp); break;
        case F(8): redraw(slot); break;
        case Home:
            browse_top(slot);
            redraw(slot);
            break;
        case End: browse_bottom(slot); break;
        case ShiftF(5):
            shell_clock.alarm_counter = 0;
            redraw(slot);
            break;
        case ShiftF(7): redraw(slot); break;
        case ShiftF(8):
            pack_records(slot);
            redraw(slot);
            break;
        case ascii::Esc: return false;
        default: break;
    }
    return true;
}

// A character or Enter on the current cell: a formula cell shows its value, any other cell is
// edited (a typed character stays waiting and becomes the first one of the edit).
void act_on_cell(int slot, int key) {
    Table* t = project_table(slot);
    if (!t || t->columns.empty()) return;
    if (t->columns[t->current_column].formula == 'Y') {
        take_waiting_key();
        formula_value(slot, t->current_column, nullptr);
        redraw(slot);
        return;
    }
    // A cell that cannot be edited (no row under the cursor, its column not on the screen) is
    // refused with a beep and reads nothing: the key is taken here, or the loop would find it
    // waiting again for ever.
    if (key == ' ' || key == ascii::Enter || !browse_cell_editable(slot)) take_waiting_key();
    int end = browse_edit_cell(slot);
    if (navigation_key(end) && end != 0) browse_move(slot, end);
}

void key_loop(int slot, int bar) {
    int shown_row = -1;
    uint64_t looked = pc::clock_ms();
    for (;;) {
        int key = -1;
        while ((key = peek_key()) < 0 && shell_clock.alarm_counter == 0) {
            int row = held_row();
            if (row != shown_row) {
                key_bar(bar, row);
                shown_row = row;
            }
            // Other users' changes show after a second of idle time at the latest.
            if (pc::clock_ms() - looked >= kLookMs) {
                browse_refresh(slot);
                looked = pc::clock_ms();
            }
            if (row == 0)
                shell_idle();
            else
                pc::machine_pump(kIdleMs);
        }
        bool alarm = shell_clock.alarm_counter != 0;
        if (alarm) key = ShiftF(5);
        if (navigation_key(key) && !alarm) {
            // Navigation takes its keys out of the buffer, and the cursor keys typed ahead too.
            do {
                take_waiting_key();
                browse_move(slot, key);
            } while (navigation_key(key = peek_key()) && key != 0);
        } else if (!alarm && ((key >= 32 && key <= 254) || key == ascii::Enter)) {
            act_on_cell(slot, key);  // the edit reads the key (a space or Enter is taken first)
            shown_row = -1;          // the edit's help line may have covered the key bar
        } else {
            if (!dispatch(slot, key, bar)) {
                take_waiting_key();
                return;
            }
            // The key this turn was for, if it is still waiting; keys typed after it stay.
            take_waiting_key();
            // A command's own screens may have written over the key bar (its entry help lines,
            // its own bar rows); a held Alt, Ctrl or Shift that would redraw it on release is not
            // seen on a terminal, so the bar is drawn again after every command.
            shown_row = -1;
        }
        clock_display(true);
    }
}

}  // namespace

void browse_set_command(int key, BrowseCommand command) { commands()[key] = command; }
void browse_set_project_hook(BrowseCommand hook) { project_hook = hook; }

void browse_set_screen_hooks(BrowseHook at_start, BrowseHook at_end) {
    start_hook = at_start;
    end_hook = at_end;
}

void browse_set_packer(BrowseCommand command) { packer = command; }

int key_bar(int window, int row) {
    if (row < 0 || row > 5) row = 0;
    int previous = win_current();
    if (window < 0) {
        window = win_define(24, 1, 24, 78);
        if (window < 0) return -1;
        win_attribute(palette(4));
        win_alloc_beneath();
        win_activate(window);  // shown first, so the cells beneath are kept as they were
        win_clear(0);
    }
    win_select(window);
    int label_attr = shell.palette_selector ? 0x70 : 0x20;
    for (int i = 0; i < 8; ++i) {
        char fkey[2] = {'F', static_cast<char>('1' + i)};
        win_write_attr(0, 3 + 9 * i, fkey, 2, palette(6));
        win_write_attr(0, 5 + 9 * i, kLabels[row][i].data(), 7, label_attr);
    }
    win_select(previous);
    return window;
}

namespace {
std::string start_project;
}  // namespace

void browse_set_start_project(std::string_view path) { start_project = path; }

int choose_project(bool open_children) {
    std::string path = shell.start_directory;
    int rc = 0;
    if (!start_project.empty()) path.swap(start_project), start_project.clear();
    else rc = choose_file("*.PRJ", path, 0, 46, 45);
    if (rc == 1) {
        path = shell.start_directory;
        rc = choose_file("*.*", path, 0, 46, 45);
    }
    if (rc == 1) win_message(""_cp.data(), {"Нет ни одного файла проекта"_cp, "в текущем каталоге"_cp});
    if (rc != 0) return -1;
    std::size_t cut = path.find_last_of("\\:");
    static std::string title;
    title = cut == std::string::npos ? path : path.substr(cut + 1);
    title = title.substr(0, title.rfind('.'));
    for (char& c : title)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    bool boxed = box_open(7, 9, 10, 60, title.c_str()) == 0;
    int slot = open_project(path, true, open_children);
    if (boxed) box_close();
    return slot;
}

int browse_screen() {
    shell_discard_keys();
    static std::string title;
    title = title_line();
    project_set_cache_budget(row_cache_budget(dos_free_paragraphs(), 0x1400));
    project_set_flush_hook([](int slot) { browse_flush(slot); });
    if (start_hook) start_hook();
    int slot = choose_project(true);
    if (slot < 0) return -1;
    shell.current_table = slot;
    if (project_hook) project_hook(slot);
    Table* t = project_table(slot);
    beep_enable((t->flags & kFlagBell) ? 1 : 0);
    shell.palette_selector = (t->flags & kFlagColour) ? 0 : 1;
    int bar = key_bar(-1, 0);
    t->previous_window = win_current();
    int w = win_define(0, 0, t->cache.last_row, 79);
    t->window = w;
    win_title(0, 9, title.c_str(), palette(0));
    win_border(kFrameDouble.data(), palette(4));
    win_attribute(palette(4));
    win_alloc_beneath();
    win_activate(w);
    win_clear(0);
    win_cursor(-1, -1);
    clock_display(true);
    browse_top(slot);
    browse_draw(slot, 0);
    key_loop(slot, bar);
    clock_display(false);
    close_all_projects();
    if (end_hook) end_hook();
    free_dictionaries();
    win_deactivate(bar);
    win_close(bar);
    screen_put_text(24, 65, "│  ZELMOR"_cp.data(), 9, 0x70);
    win_cursor(-1, -1);
    return 0;
}

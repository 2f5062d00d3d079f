// Table printing.
//
// Layout of a printed line (L characters): the shown columns (width > 0) in field order, column
// k starting at 2 + the sum of (width + 3) over the shown columns before it; L = 1 + the sum of
// (width + 3) over all of them. Frame lines put the left edge at 0, the filler everywhere, a
// separator two places after each column's end and the right edge at L - 1. Every line ends
// with CR LF. Before the first line the printer gets ESC "3" n (line spacing n/216 inch) and,
// for lines wider than 80, 0Fh (condensed print).
//
// A page is a run of blocks: an opening line (the page header on a new page, else blank, with
// the group heading when grouping), the captions and the top frame line, the record lines, the
// totals (with the totals option) and the bottom frame line, then a one-character page end line
// (a form feed at a page's or the table's end with the form-feed option, else a blank).
#include "tavo/documents/print_table.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/table_view.h"
#include "tavo/documents/access_code.h"
#include "tavo/documents/formula.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/kept.h"
#include "tavo/shell/shell.h"

namespace {

using namespace pc::key;
constexpr int kFirstFieldRecord = 3;  // project record of database field 0
constexpr int kNumberWidth = 18;      // widest computed value or total
constexpr size_t kOutputChunk = 16384;

// The frame table: left edge, filler, separator, right edge.
enum FrameRow { kFrameOff = 0, kFrameTop = 1, kFrameRecord = 2, kFrameAboveTotals = 3, kFrameBottom = 4 };
constexpr std::string_view kFrames[5] = {"    "_cp, "╔═╪╗"_cp, "║ │║"_cp, "╟─┼╢"_cp, "╚═╧╝"_cp};

// One shown column.
struct PrintColumn {
    int field = 0;        // database field index
    int start = 0;        // first character in the line
    int width = 0;        // the column's width
    int shown = 0;        // min(width, field length)
    bool computed = false;
    bool sums = false;    // its Issum is neither "N" nor "F"
    double total = 0;
};

// The output: lines collected and written in large pieces.
struct Output {
    int handle = -1;
    std::string pending;
    bool failed = false;

    void put(std::string_view bytes) {
        pending.append(bytes);
        if (pending.size() >= kOutputChunk) flush();
    }
    void flush() {
        if (failed || pending.empty()) return;
        int n = pc::dos_write(handle, pending.data(), static_cast<int>(pending.size()));
        if (n != static_cast<int>(pending.size())) failed = true;
        pending.clear();
    }
};

struct Printout {
    int slot = -1;
    Table* t = nullptr;
    PrintSetup setup;
    std::vector<PrintColumn> columns;
    int length = 0;       // L
    bool grouping = false;
    int group_field = -1;
    std::string group_key;
    Output out;
    int last_row = 0;     // the window's last row, where each line is shown
};

Database* db_of(const Table& t) { return dbf_database(t.database); }

bool sums_field(const Table& t, int field) {
    if (!dbf_database(t.project)) return true;
    int was = dbf_select(t.project);
    bool sums = true;
    if (dbf_go(field + kFirstFieldRecord) == 0) {
        char flag = dbf_record()[kOffIssum];
        sums = flag != 'N' && flag != 'F';
    }
    dbf_select(was);
    return sums;
}

void lay_out(Printout& p) {
    const Database* d = db_of(*p.t);
    int at = 2;
    for (int i = 0; i < d->field_count && i < static_cast<int>(p.t->columns.size()); ++i) {
        const Column& c = p.t->columns[i];
        if (c.width <= 0) continue;
        PrintColumn pc;
        pc.field = i;
        pc.start = at;
        pc.width = c.width;
        pc.shown = std::min<int>(c.width, d->fields[i].length);
        pc.computed = c.formula == 'Y';
        pc.sums = sums_field(*p.t, i);
        p.columns.push_back(pc);
        at += c.width + 3;
    }
    p.length = at - 1;
}

std::string frame_line(const Printout& p, FrameRow row) {
    std::string_view f = kFrames[(p.setup.flags & kFlagTable) ? row : kFrameOff];
    std::string line(p.length, f[1]);
    line[0] = f[0];
    for (const PrintColumn& c : p.columns) line[c.start + c.width + 1] = f[2];
    line[p.length - 1] = f[3];
    return line;
}

void show_line(const Printout& p, const std::string& line) {
    const Window* w = win_record(win_current());
    int width = w ? w->width : 78;
    int n = std::min<int>(width, static_cast<int>(line.size()));
    win_write(p.last_row, 0, line.c_str(), n);
    if (n < width) win_repeat(p.last_row, n, ' ', width - n);
}

void write_line(Printout& p, std::string line) {
    std::replace(line.begin(), line.end(), '\0', ' ');
    show_line(p, line);
    p.out.put(line);
    p.out.put("\r\n");
}

void place(std::string& line, int at, std::string_view text) {
    if (at < 0 || at >= static_cast<int>(line.size())) return;
    line.replace(at, std::min(text.size(), line.size() - at), text.substr(0, line.size() - at));
}

std::string trim_left(std::string s) {
    s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
    return s;
}

// A number right-aligned in min(width, 18) places from the column's start; a longer one marks
// the separator before the column with "*" and keeps its first characters.
void place_number(std::string& line, const PrintColumn& c, std::string text) {
    int room = std::min(c.width, kNumberWidth);
    if (static_cast<int>(text.size()) > room) {
        line[c.start - 2] = '*';
        text.resize(room);
    }
    place(line, c.start + room - static_cast<int>(text.size()), text);
}

// The current record's text of a field as stored.
std::string field_text(const Printout& p, int field) {
    const FieldDesc& f = db_of(*p.t)->fields[field];
    return std::string(dbf_record() + f.offset, f.length);
}

// The text a field token gives (the classifier, a substitution code), as it is printed: a
// character value without the quotes and the blank that the formula form puts around it.
std::string token_text(const Printout& p, std::string_view token) {
    std::string value;
    if (token.empty() || access_token_value(p.slot, token, value) == TokenChain::failed) value.clear();
    dbf_select(p.t->database);
    if (value.size() >= 3 && value.front() == '"' && value.compare(value.size() - 2, 2, " \"") == 0) {
        value = value.substr(1, value.size() - 3);
        std::replace(value.begin(), value.end(), '\x01', '"');
    }
    return value;
}

// The letters of a stored code up to its first blank or NUL.
std::string_view code_token(const char* code, size_t n) {
    std::string_view text(code, strnlen(code, n));
    return text.substr(0, text.find(' '));
}

std::string record_line(Printout& p) {
    std::string line = frame_line(p, kFrameRecord);
    bool totals = p.setup.flags & kFlagSum;
    for (PrintColumn& c : p.columns) {
        const FieldDesc& f = db_of(*p.t)->fields[c.field];
        std::string text = field_text(p, c.field);
        if (c.computed) {
            std::string cell = text.substr(0, text.find('\0'));
            while (!cell.empty() && cell.back() == ' ') cell.pop_back();
            std::string value = trim_left(formula_value(p.slot, c.field, trim_left(cell).c_str()));
            dbf_select(p.t->database);
            if (totals) c.total += text_to_double(value.c_str(), static_cast<int>(value.size()));
            place_number(line, c, value);
            continue;
        }
        if (static_cast<unsigned char>(p.t->columns[c.field].replace[0]) >= 'A') {
            std::string value = token_text(p, code_token(p.t->columns[c.field].replace, kReplaceBytes));
            place(line, c.start, std::string_view(value).substr(0, c.width));
            continue;
        }
        if (f.type == 'D') {
            place(line, c.start, std::string(date_format(text.c_str(), "DD.MM.YY")).substr(0, c.width));
            continue;
        }
        if (f.type == 'N' && totals) c.total += text_to_double(text.c_str(), f.length);
        place(line, c.start, std::string_view(text).substr(0, c.shown));
    }
    return line;
}

std::string totals_line(Printout& p) {
    std::string line = frame_line(p, kFrameRecord);
    for (PrintColumn& c : p.columns) {
        const FieldDesc& f = db_of(*p.t)->fields[c.field];
        bool numeric = f.type == 'N' || f.type == 'F';
        if (c.sums && (numeric || c.computed))
            place_number(line, c, trim_left(double_to_text(c.total, kNumberWidth, c.computed ? 2 : f.decimals)));
        c.total = 0;
    }
    return line;
}

std::string caption_line(const Printout& p) {
    std::string line(p.length, ' ');
    for (const PrintColumn& c : p.columns) {
        const Column& col = p.t->columns[c.field];
        std::string caption = col.caption;
        while (!caption.empty() && caption.back() == ' ') caption.pop_back();
        if (caption.empty()) {
            const FieldDesc& f = db_of(*p.t)->fields[c.field];
            caption.assign(f.name, strnlen(f.name, sizeof f.name));
        }
        place(line, c.start, std::string_view(caption).substr(0, c.width));
    }
    return line;
}

// Today as DD.MM.YY: the year's last two digits, zero-padded.
std::string today_short() {
    char today[9];
    date_today(today);
    return std::string{today[6], today[7], '.', today[4], today[5], '.', today[2], today[3]};
}

std::string header_line(const Printout& p, int page) {
    std::string line(p.length, ' ');
    if (p.length > 9) {
        place(line, p.length - 9, "Стр."_cp);
        char number[8];
        std::snprintf(number, sizeof number, "%d", std::min(page, 999));
        place(line, p.length - 4, number);
    }
    if (p.length > 28) {
        place(line, p.length - 28, "Дата:"_cp);
        place(line, p.length - 22, today_short());
    }
    return line;
}

void show_page(int page) {
    std::string text = std::string("Стр. "_cp) + std::to_string(page);
    win_repeat(3, 0, ' ', 40);
    win_write_centred(3, text);
}

std::string current_group_key(const Printout& p) { return field_text(p, p.group_field); }

// The group heading: the classifier's two characters read as a field token.
std::string group_heading(const Printout& p) { return token_text(p, code_token(project_classifier, 2)); }

bool esc_read() {
    uint16_t code = 0;
    if (!pc::kbd_peek(&code)) return false;
    pc::kbd_read();
    return (code & 0xFF) == ascii::Esc;
}

// The classifier check: the grouping field when the classifier names an indexed field, else -1
// after the message box.
int classifier_field(const Printout& p) {
    unsigned char c = static_cast<unsigned char>(project_classifier[0]);
    int field = c - 'A';
    if (c < 'A' || c == 0xFF || field >= db_of(*p.t)->field_count ||
        field >= static_cast<int>(p.t->columns.size())) {
        p.t->flags &= ~kFlagClassifier;
        win_message("Неверный код доступа классификатора."_cp.data());
        return -1;
    }
    if (p.t->columns[field].index < 0) {
        win_message("Поле классификатора"_cp.data(), {"должно быть индексировано."_cp});
        return -1;
    }
    return field;
}

// One block: opening, captions, top line, record lines, closing lines, page end line. Returns
// false when the printing ends (table ended, Esc, an error).
bool print_block(Printout& p, int& n, int& page) {
    int pl = p.setup.page_length;
    bool totals = p.setup.flags & kFlagSum;
    bool header = n == 0;
    std::string opening = header ? header_line(p, page) : std::string(p.length, ' ');
    if (header) show_page(page), ++page;
    if (p.grouping) {
        std::string heading = group_heading(p);
        size_t room = header ? static_cast<size_t>(std::max(p.length - 30, 0)) : static_cast<size_t>(p.length);
        place(opening, 0, std::string_view(heading).substr(0, room));
    }
    write_line(p, opening);
    write_line(p, caption_line(p));
    write_line(p, frame_line(p, kFrameTop));
    n += 3;
    bool go_on = true, ended = false;
    for (;;) {
        write_line(p, record_line(p));
        ++n;
        if (esc_read()) go_on = false;
        int rc = nav_skip(1);
        if (rc == 3 || rc == 1) {
            ended = true;
            go_on = false;
            break;
        }
        if (rc != 0) {
            win_message(" ОШИБКА "_cp.data(), {"Ошибка в позиционировании"_cp, "на следующую запись"_cp});
            go_on = false;
            break;
        }
        if (p.grouping && current_group_key(p) != p.group_key) {
            p.group_key = current_group_key(p);
            n = n + 12 >= pl ? pl : n + 2;
            break;
        }
        if (!go_on || n >= (totals ? pl - 3 : pl - 1)) break;
    }
    if (totals) {
        write_line(p, frame_line(p, kFrameAboveTotals));
        write_line(p, totals_line(p));
        n += 2;
    }
    write_line(p, frame_line(p, kFrameBottom));
    if (++n >= pl) n = 0;
    bool feed = (p.setup.flags & kFlagFormFeed) && (ended || n == 0);
    write_line(p, feed ? "\f" : " ");
    return go_on && !p.out.failed;
}

bool is_device_name(std::string_view name) {
    size_t cut = name.find_last_of("\\/:");
    std::string base(cut == std::string_view::npos ? name : name.substr(cut + 1));
    base = base.substr(0, base.find('.'));
    static const char* const kDevices[] = {"PRN", "CON", "NUL", "AUX", "CLOCK$"};
    for (const char* d : kDevices)
        if (base == d) return true;
    return base.size() == 4 && (base.rfind("LPT", 0) == 0 || base.rfind("COM", 0) == 0) && base[3] >= '0' &&
           base[3] <= '9';
}

bool is_printer(std::string_view name) {
    return name == "PRN" || name == "LPT1" || name == "LPT2" || name == "LPT3";
}

// True when `path` names a file the program has open: a database, its memo file or an index.
bool names_open_file(std::string_view path) {
    for (int db = 0; db < 256; ++db) {
        const Database* d = dbf_database(db);
        if (!d || !d->name) continue;
        if (pc::dos_same_path(path, d->name) || pc::dos_same_path(path, file_name_ext(file_base_name(d->name, true, false), "DBT")))
            return true;
    }
    for (int slot = 0; slot < kTableSlots; ++slot)
        if (const Table* t = project_table(slot))
            for (const std::string& ndx : t->index_paths)
                if (pc::dos_same_path(path, ndx)) return true;
    return false;
}

std::string last_destination;  // kept between runs
int page_length_kept = 60;
const bool kept = kept_register([] {
    last_destination.clear();
    page_length_kept = 60;
});

}  // namespace

int print_spacing(int page_length) {
    return std::clamp(page_length > 0 ? 2160 / page_length : 250, 15, 250);
}

int table_print_write(int slot, int handle, const PrintSetup& setup) {
    Printout p;
    p.slot = slot;
    p.t = project_table(slot);
    if (!p.t || !db_of(*p.t) || setup.page_length < 1) return -1;
    p.setup = setup;
    p.out.handle = handle;
    int was = dbf_select(p.t->database);
    lay_out(p);
    if (p.columns.empty()) {
        dbf_select(was);
        return -1;
    }
    const Window* w = win_record(win_current());
    p.last_row = w ? w->height - 1 : 0;
    int order = ndx_order();  // -1: physical order
    if (setup.flags & kFlagClassifier) {
        p.group_field = classifier_field(p);
        if (p.group_field >= 0) {
            p.grouping = true;
            ndx_select(p.t->columns[p.group_field].index);
        }
    }
    win_repeat(1, 0, ' ', w ? w->width : 40);
    win_write_centred(1, p.grouping ? "Вывод таблицы с разбивкой по группам"_cp : "Вывод таблицы без разбивки по группам"_cp);
    std::string start = {'\x1B', '3', static_cast<char>(print_spacing(setup.page_length))};
    if (p.length > 80) start += '\x0F';
    p.out.put(start);
    dbf_select(p.t->database);
    if (nav_top() == 0) {
        if (p.grouping) p.group_key = current_group_key(p);
        int n = 0, page = 1;
        while (print_block(p, n, page)) {
        }
    }
    p.out.flush();
    dbf_select(p.t->database);
    if (order >= 0) ndx_select(order);
    else ndx_deselect();
    dbf_select(was);
    return p.out.failed ? -1 : 0;
}

std::string print_destination_fault(std::string_view name) {
    if (name.empty()) return "empty";
    if (is_printer(name)) return "";
    if (is_device_name(name)) return "device";
    if (names_open_file(name)) return "open file";
    return "";
}

namespace {

void open_failed() {
    win_repeat(1, 0, ' ', 78);
    win_write_attr(1, 1, "ОШИБКА при открытии файла"_cp.data(), static_cast<int>("ОШИБКА при открытии файла"_cp.size()), 0x9F);
    shell_wait_for_key();
}

// An existing file is replaced by the printout only when the user says so (a mistyped name
// would lose a table or a project): "Да" replaces it, "Нет" or Esc changes nothing.
bool replace_confirmed(const std::string& name) {
    if (pc::dos_get_attributes(name) < 0) return true;
    std::string question = std::string("Файл "_cp) + name + std::string(" уже есть. Заменить его ?"_cp);
    win_repeat(1, 0, ' ', 58);
    win_write_string(1, 1, question.substr(0, 56));
    int answer = ask_yes_no(3, 18, 15);
    for (int row = 1; row <= 4; ++row) win_repeat(row, 0, ' ', 58);
    return answer == 0;
}

std::string upper_trimmed(const char* text) {
    std::string s(text);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    s.erase(0, std::min(s.size(), s.find_first_not_of(' ')));
    upper_ru(s.data(), s.size());
    return s;
}

}  // namespace

int table_print(int slot) {
    Table* t = project_table(slot);
    if (!t || !db_of(*t)) return -1;
    shell_restore_start_directory();
    win_write_string(1, 1, "Куда выводить ? "_cp);
    char destination[13];
    std::snprintf(destination, sizeof destination, "%-12s", last_destination == "PRN" ? "PRN" : "");
    int attr = entry_attribute(-1);
    entry_attribute(0x70);
    entry_char(1, 17, destination);
    entry_help("Введите имя файла  или PRN для вывода на принтер"_cp.data());
    win_write_string(1, 31, "Строк на страницу ?"_cp);
    char lines[4];
    std::snprintf(lines, sizeof lines, "%3d", page_length_kept);
    entry_numeric(1, 51, lines);
    entry_picture("999");
    int key = entry_read();
    entry_release(1);
    entry_attribute(attr);
    if (key == ascii::Esc) return -1;
    std::string name = upper_trimmed(destination);
    last_destination = name;
    int page_length = static_cast<int>(text_to_long(lines, 3));
    if (page_length < 1) {
        win_message(" ОШИБКА "_cp.data(), {"Строк на страницу"_cp, "должно быть не меньше одной."_cp});
        return -1;
    }
    page_length_kept = page_length;
    if (!print_destination_fault(name).empty()) {
        open_failed();
        return -1;
    }
    // A file is written under a temporary name beside it and takes its name when complete, so a
    // failed printout leaves the old file (or none) behind.
    bool printer = is_printer(name);
    if (!printer && !replace_confirmed(name)) return -1;
    std::string temp;
    int handle = printer ? pc::dos_create(name) : file_temporary(name, "TMP", &temp);
    if (handle < 0) {
        open_failed();
        return -1;
    }
    PrintSetup setup;
    setup.page_length = page_length;
    setup.flags = t->flags;
    int rc = table_print_write(slot, handle, setup);
    // closing PRN ends the printer's job, which may fail there (a spooler that refuses it)
    if (pc::dos_close(handle) < 0 && rc == 0) rc = -1;
    if (!printer && rc == 0 && pc::dos_replace(temp, name) < 0) rc = -1;
    if (rc < 0) {
        if (!printer) pc::dos_delete(temp);
        show_extended_error();
    }
    return rc;
}

namespace {

void print_command(int slot) {
    shell_discard_keys();
    Table* t = project_table(slot);
    if (!t) return;
    browse_flush(slot);
    int32_t at = browse_current_record(slot);
    if (box_open(9, 10, 6, 60, " ПЕЧАТЬ ТЕКСТА "_cp.data()) != 0) return;
    table_print(slot);
    box_close();
    dbf_select(t->database);
    browse_clear_cell_message();
    if (at > 0) browse_goto(slot, at);
    browse_draw(slot, t->first_column);
}

}  // namespace

void tableprint_connect() {
    browse_set_command(pc::key::AltF(5), print_command);
    browse_set_command(pc::key::CtrlF(6), [](int slot) { formula_edit(slot); });
    browse_set_command(pc::key::CtrlF(8), [](int slot) { formula_calculate(slot); });
}

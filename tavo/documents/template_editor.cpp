// The template editor: a template loaded from the template directory (or, the first time, any
// text file, after the directory is made), shown in a box with its output points in their own
// colour and the value of the point under the cursor beside it; F5 places a point whose code
// is picked from the column menus along the chain of child projects, F4 edits a code, F8
// removes a point, and leaving offers to save.
//
// Every line of the file is kept whole, however long the template: the box shows what fits,
// and saving writes the lines back as they were read apart from the points changed.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "tavo/commands/commands.h"
#include "tavo/documents/access_code.h"
#include "tavo/documents/template.h"
#include "tavo/engine/dbf.h"
#include "tavo/project/project.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/chooser.h"
#include "tavo/shell/shell.h"
#include "tavo/shell/shell_clock.h"

namespace {

using namespace pc::key;
constexpr int F(int n) { return (0x3A + n) << 8; }
constexpr int kFirstRow = 2;             // the first text row of the box
constexpr int64_t kMaxTemplate = 32768;  // bytes of a template the editor takes
constexpr int kCodeField = 48, kEditField = 30;

struct Editor {
    int slot = 0;
    std::string dir, base;
    std::vector<std::string> lines;
    int first = 0, row = kFirstRow, col = 1;
    int width = 0, height = 0;  // the box's inside
    bool modified = false, on_point = false;
};

std::string file_part(std::string_view path) {
    std::size_t cut = path.find_last_of("\\:");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

std::string trim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

int last_row(const Editor& e) { return e.height - 1; }
int line_at(const Editor& e, int row) { return e.first + row - kFirstRow; }
std::string* cursor_line(Editor& e) {
    int l = line_at(e, e.row);
    return l >= 0 && l < static_cast<int>(e.lines.size()) ? &e.lines[l] : nullptr;
}

// Row `row` of the box: its line cut to the box width, the markers in their own colour.
void draw_row(const Editor& e, int row) {
    win_repeat(row, 0, ' ', e.width);
    int l = line_at(e, row);
    if (l < 0 || l >= static_cast<int>(e.lines.size())) return;
    const std::string& s = e.lines[l];
    int n = std::min<int>(static_cast<int>(s.size()), e.width);
    win_write_attr(row, 0, s.data(), n, palette(2));
    for (int c = 0; c < n; ++c)
        if (s[c] == kPointMarker) win_write_attr(row, c, &s[c], 1, palette(12));
}

void draw_all(const Editor& e) {
    for (int r = kFirstRow; r <= last_row(e); ++r) draw_row(e, r);
}

// The cursor cell: on a marker the point's value beside it, else the cell highlighted.
void show_cursor(Editor& e) {
    std::string* s = cursor_line(e);
    e.on_point = s && e.col < static_cast<int>(s->size()) && (*s)[e.col] == kPointMarker;
    if (e.on_point) {
        std::string value;
        if (access_code_value(e.slot, access_code_text(std::string_view(*s).substr(e.col + 1)), value) != 0) {
            win_message(" ОШИБКА ! "_cp.data(), {"Неверный код доступа"_cp});
            return;
        }
        int n = std::min<int>(static_cast<int>(value.size()), e.width - e.col - 1);
        if (n > 0) win_write_attr(e.row, e.col + 1, value.data(), n, palette(3));
        return;
    }
    char c = s && e.col < static_cast<int>(s->size()) ? (*s)[e.col] : ' ';
    win_write_attr(e.row, e.col, &c, 1, palette(4));
}

void move(Editor& e, int key) {
    int count = static_cast<int>(e.lines.size());
    int page = e.height - kFirstRow;
    int old_first = e.first;
    draw_row(e, e.row);  // the cell left behind as it was
    switch (key) {
        case Home: e.col = 0; break;
        case End: {
            std::string* s = cursor_line(e);
            e.col = s && !s->empty() ? std::min<int>(static_cast<int>(s->size()) - 1, e.width - 1) : 0;
            break;
        }
        case Left: e.col = std::max(0, e.col - 1); break;
        case Right: e.col = std::min(e.width - 1, e.col + 1); break;
        case Up:
            if (e.row > kFirstRow) --e.row;
            else if (e.first > 0) --e.first;
            break;
        case Down:
            if (line_at(e, e.row) + 1 >= count) break;
            if (e.row < last_row(e)) ++e.row;
            else ++e.first;
            break;
        case PgUp:
            if (e.row > kFirstRow) e.row = kFirstRow;
            else e.first = std::max(0, e.first - page);
            break;
        case PgDn: {
            int bottom = std::min(last_row(e), kFirstRow + count - e.first - 1);
            if (e.row < bottom) {
                e.row = bottom;
            } else {
                e.first = std::max(0, std::min(e.first + page, count - page));
                e.row = std::min(last_row(e), kFirstRow + count - e.first - 1);
            }
            break;
        }
        default: break;
    }
    if (e.first != old_first) draw_all(e);
}

// The top row: the chain built so far.
void show_top(const Editor& e, const std::string& text) {
    win_repeat(0, 0, ' ', e.width);
    int n = std::min<int>(static_cast<int>(text.size()), e.width);
    win_write_attr(0, 0, text.data(), n, palette(2));
}

std::string database_base(const Table& t) {
    std::string name = file_part(t.database_path);
    return name.substr(0, name.find('.'));
}

// One chain of letters picked from the column menus, ending at a field without a child; *left
// is set when a menu was left with Esc (which ends the building).
std::string pick_chain(Editor& e, bool* left) {
    std::string letters, shown;
    int slot = e.slot;
    for (Table* t = project_table(slot); t;) {
        shown += database_base(*t) + "->";
        show_top(e, shown);
        std::vector<std::string> names;
        int c = column_names(slot, &names, 0) < 0 ? -1 : column_menu(slot, names, false);
        if (c < 0) {
            *left = true;
            break;
        }
        letters += static_cast<char>('A' + c);
        const Column& col = t->columns[c];
        if (col.child < 0 || col.formula == 'Y' || !project_table(col.child)) break;
        slot = col.child;
        t = project_table(slot);
    }
    return letters;
}

// Builds a code interactively: chains, each then edited in the entry field where numbers and
// operators may be added. Empty on Esc in the field or when nothing was picked.
std::string build_code(Editor& e) {
    std::string code;
    for (bool left = false; !left;) {
        code += pick_chain(e, &left);
        if (left || code.empty()) break;
        std::string buffer = code;
        buffer.resize(std::max<std::size_t>(code.size(), kCodeField), ' ');
        show_top(e, "");
        entry_release(1);
        entry_delimiters(' ', ' ');
        entry_attribute(palette(3));
        entry_char(0, 0, buffer.data());
        entry_width(static_cast<int>(buffer.size()), std::min(kCodeField, e.width));
        if (entry_read() == ascii::Esc) {
            code.clear();
            break;
        }
        code = trim(buffer);
    }
    show_top(e, "");
    return code;
}

void new_point(Editor& e) {
    std::string* s = cursor_line(e);
    if (!s) return;
    int len = static_cast<int>(s->size());
    if (len >= 5 && e.col > len - 5) return;
    std::string before = *s;
    if (static_cast<int>(s->size()) < e.col + 2) s->resize(e.col + 2, ' ');
    (*s)[e.col] = kPointMarker;
    (*s)[e.col + 1] = ' ';
    draw_row(e, e.row);
    std::string code = build_code(e);
    s = cursor_line(e);
    if (code.empty()) {
        *s = before;
    } else {
        code += ' ';
        if (s->size() < e.col + 1 + code.size()) s->resize(e.col + 1 + code.size(), ' ');
        s->replace(e.col + 1, code.size(), code);
        e.modified = true;
    }
    draw_row(e, e.row);
}

// Blanks the marker at `col` and its code.
void blank_point(std::string& s, int col) {
    std::size_t n = access_code_text(std::string_view(s).substr(col + 1)).size();
    std::fill_n(s.begin() + col, n + 1, ' ');
}

void edit_code(Editor& e) {
    std::string* s = cursor_line(e);
    if (!s || e.col >= static_cast<int>(s->size()) || (*s)[e.col] != kPointMarker) return;
    std::string code(access_code_text(std::string_view(*s).substr(e.col + 1)));
    int width = std::max(1, std::min<int>(kEditField, static_cast<int>(s->size()) - e.col));
    std::string buffer = code;
    buffer.resize(std::max<std::size_t>(code.size(), kCodeField), ' ');
    entry_release(1);
    entry_delimiters(' ', ' ');
    entry_attribute(palette(3));
    entry_char(e.row, e.col, buffer.data());
    entry_width(static_cast<int>(buffer.size()), width);
    if (entry_read() != ascii::Esc) {
        std::string fresh = trim(buffer) + " ";
        blank_point(*s, e.col);
        (*s)[e.col] = kPointMarker;
        if (s->size() < e.col + 1 + fresh.size()) s->resize(e.col + 1 + fresh.size(), ' ');
        s->replace(e.col + 1, fresh.size(), fresh);
        e.modified = true;
    }
    draw_row(e, e.row);
}

void remove_point(Editor& e) {
    std::string* s = cursor_line(e);
    if (!s || e.col >= static_cast<int>(s->size()) || (*s)[e.col] != kPointMarker) return;
    blank_point(*s, e.col);
    e.modified = true;
    draw_row(e, e.row);
}

void help_box(const Editor& e) {
    if (box_open(7, 7, 10, 59, " Это раздел для подготовки выходных документов "_cp.data()) != 0) return;
    static const std::string_view off[] = {
        "Вы можете:"_cp, "а) перемещая курсор, выбрать место в тексте с которого"_cp,
        "должна выводиться информация из баз данных."_cp, "б) выбрав подходящее место для вывода и нажав F5,"_cp,
        "определить код доступа к нужной информации в базах"_cp, "данных, обьединенных в файле текущего проекта, для"_cp,
        "автоматического формирования отчетов."_cp, "в) указав курсором на мигающую точку, нажатием F8"_cp,
        "отменить результат пункта б "_cp};
    static const std::string_view on[] = {
        "Курсор находится в точке вывода."_cp, "Выделенным цветом представлено то, что будет"_cp,
        "выведено на принтер."_cp, "Сейчас Вы можете, нажав клавишу F4 редактировать"_cp, "коэффициенты формулы."_cp,
        "Последовательность букв - это код доступа к "_cp, "содержимому полей, их не стоит изменять в этом режиме,"_cp,
        "надежнее удалить точку вывода и, затем создать новую."_cp};
    int r = 0;
    if (e.on_point)
        for (std::string_view s : on) win_write_string(r++, 1, s);
    else
        for (std::string_view s : off) win_write_string(r++, 1, s);
    key_read();
    box_close();
}

// Splits the file's bytes into lines at CR LF; a last line without one is a line too.
std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(bytes.substr(at));
            break;
        }
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    if (lines.empty()) lines.emplace_back();
    return lines;
}

// The template chosen and read. 0, or -1 after the failure was shown or on Esc.
int load(Editor& e) {
    std::string path = e.dir;
    int rc;
    if (pc::dos_chdir(e.dir) != 0) {
        box_open(1, 2, 8, 42, " Приветствую Вас здесь "_cp.data());
        win_write_string(0, 1, "Шаблоны документов должны храниться"_cp);
        win_write_string(1, 1, "в каталоге ...DOC рабочего проекта,"_cp);
        win_write_string(2, 1, "сейчас я Вам создам этот каталог."_cp);
        win_write_string(5, 3, "Нажмите клавишу ..."_cp);
        key_read();
        box_close();
        if (pc::dos_mkdir(e.dir) != 0) {
            win_message(" ОШИБКА "_cp.data(), {"Каталог создать не удалось"_cp, "   Нажмите клавишу ..."_cp});
            return -1;
        }
        win_write_string(2, 1, "Найдите в каталогах текущего логического"_cp);
        win_write_string(3, 1, "устройства файл с текстом нужного Вам"_cp);
        win_write_string(4, 1, "документа и, указав на него курсором,"_cp);
        win_write_string(5, 1, "нажмите ВВОД."_cp);
        path = shell.start_directory;
        rc = choose_file("*.*", path, 0, 46, 24);
    } else {
        rc = choose_file("*.DOC", path, 0, 46, 24);
        if (rc == 1) {
            path = e.dir;
            rc = choose_file("*.*", path, 0, 46, 24);
        }
    }
    if (rc != 0) return -1;
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) {
        win_message(" ОШИБКА "_cp.data(), {"Не могу открыть файл шаблона документа"_cp});
        return -1;
    }
    int64_t size = pc::dos_file_size(h);
    if (size > kMaxTemplate || size < 0) {
        pc::dos_close(h);
        win_message(" Слишком большой файл "_cp.data());
        return -1;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    int got = size > 0 ? pc::dos_read(h, bytes.data(), static_cast<int>(size)) : 0;
    pc::dos_close(h);
    if (got != size) {
        win_message(" ОШИБКА "_cp.data(), {"Не могу открыть файл шаблона документа"_cp});
        return -1;
    }
    e.lines = split_lines(bytes);
    std::string name = file_part(path);
    e.base = name.substr(0, name.find('.'));
    return 0;
}

// Writes the template beside its place and puts it there, so a failed write leaves the old
// template whole. 0 or -1.
int save(const Editor& e) {
    std::string dir = e.dir;
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    std::string path = dir + e.base + ".DOC", temp = dir + e.base + ".$$$";
    int h = pc::dos_create(temp);
    if (h < 0) return -1;
    int rc = 0;
    for (const std::string& line : e.lines)
        if (rc == 0) rc = template_write_line(h, line);
    if (pc::dos_close(h) < 0) rc = -1;
    if (rc == 0 && pc::dos_replace(temp, path) != 0) rc = -1;
    if (rc != 0) pc::dos_delete(temp);
    return rc;
}

void offer_to_save(const Editor& e) {
    if (!e.modified || box_open(7, 17, 8, 35, nullptr) != 0) return;
    win_write_centred(0, "ВНИМАНИЕ:"_cp);
    win_write_centred(1, "Шаблон файла документа изменен."_cp);
    win_write_centred(3, "Сохранить ?"_cp);
    bool yes = ask_yes_no(5, 8, 13) == 0;
    box_close();
    if (yes && save(e) != 0) win_message(" ОШИБКА "_cp.data(), {"Шаблон сохранить не удалось"_cp});
}

int run(Editor& e) {
    int key = 0;
    show_cursor(e);
    while ((key = key_read()) != ascii::Esc) {
        switch (key) {
            case F(1): help_box(e); break;
            case F(5): new_point(e); break;
            case F(4): edit_code(e); break;
            case F(8): remove_point(e); break;
            case Up: case Down: case Left: case Right: case Home: case End: case PgUp: case PgDn:
                move(e, key);
                break;
            default: continue;
        }
        show_cursor(e);
    }
    draw_row(e, e.row);
    offer_to_save(e);
    return key;
}

}  // namespace

std::string template_build_code(int slot) {
    Editor e;
    e.slot = slot;
    if (const Window* w = win_record(win_current())) {
        e.width = w->width;
        e.height = w->height;
    }
    return build_code(e);
}

int template_edit() {
    shell_discard_keys();
    Editor e;
    e.slot = shell.current_table;
    e.dir = template_directory(e.slot);
    if (e.dir.empty()) return -1;
    if (box_open(1, 2, 22, 75, " ГЕНЕРАТОР ВЫХОДНЫХ ФОРМ "_cp.data()) != 0) return -1;
    const Window* w = win_record(win_current());
    e.width = w->width;
    e.height = w->height;
    win_repeat(1, 0, "─"_cp[0], e.width);
    int result = load(e);
    shell_restore_start_directory();
    if (result == 0) {
        template_read_current_record(e.slot);
        clock_display(true);
        for (int r = 0; r < e.height; ++r)
            if (r != 1) win_repeat(r, 0, ' ', e.width);
        draw_all(e);
        result = run(e);
    }
    box_close();
    return result;
}

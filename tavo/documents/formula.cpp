// Formula calculation and the formula editor.
//
// A formula is the memo text of the field's record in the project file (project record
// field + 3, the project's last memo field), at most 127 characters. Applying one evaluates it
// over the table's record buffer and writes the value into the field when the result's type is
// the field's type; a calculation applies the formulas in field order, so a field is computed
// from the new values of the fields to its left, and writes each record back.
#include "tavo/documents/formula.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/kept.h"
#include "tavo/shell/shell.h"

namespace {

using namespace pc::key;
// Project records 1 and 2 are the header records; field i is described by record i + 3.
constexpr int kFirstFieldRecord = 3;
constexpr int kMaxIterations = 999;
constexpr char kRule = "─"_cp[0];

int iterations_kept = 1;  // the count asked for rows and tables, kept between calculations
const bool kept = kept_register([] { iterations_kept = 1; });

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

Database* table_db(const Table& t) { return dbf_database(t.database); }

// Restores the current database on leaving.
class Selected {
public:
    explicit Selected(int db) : was_(dbf_current_number()) { dbf_select(db); }
    ~Selected() { dbf_select(was_); }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;

private:
    int was_;
};

bool esc_waiting() {
    uint16_t code = 0;
    if (!pc::kbd_peek(&code)) return false;
    pc::kbd_read();
    return (code & 0xFF) == ascii::Esc;
}

// One record: read, the formulas applied up to `iterations` times until a pass leaves the
// record as it was, written back. False when a formula fails (the record is read again, so
// its buffer shows the stored values) or the record cannot be read or written.
bool calculate_record(int slot, int32_t r, int iterations, const std::vector<FormulaEntry>& list,
                      void (*progress)(int32_t, int)) {
    if (dbf_go(r) != 0) return false;
    int reclen = dbf_reclen();
    std::string copy;
    for (int pass = 1; pass <= iterations; ++pass) {
        if (progress) progress(r, pass);
        if (iterations > 1) copy.assign(dbf_record(), reclen);
        std::string value;
        for (const FormulaEntry& e : list) {
            if (!formula_apply(slot, e, &value)) {
                dbf_go(r);
                return false;
            }
        }
        if (iterations > 1 && std::memcmp(copy.data(), dbf_record(), reclen) == 0) break;
    }
    return dbf_write(r) == 0;
}

// The pop-up menu of the calculation and of the editor: item values 1.. as given, -1 on Esc.
int choice_menu(int row, int col, const std::vector<std::pair<std::string, int>>& items) {
    int previous = win_current();
    int w = win_define(0, 0, 0, 0);
    if (w < 0) return -1;
    win_border(kFrameSingle.data(), palette(7));
    win_attribute(palette(7));
    menu_colours(palette(7), palette(3));
    menu_mode(2, 1);
    for (const auto& [text, value] : items) {
        int item = menu_item(text.c_str());
        menu_item_action(nullptr, value, 0, 0, 0);
        if (value == 0) menu_item_skip(item, 1);
    }
    menu_popup_at(w, row, col);
    if (Window* rec = win_record(w)) {
        rec->exit_key1 = ascii::Esc;
        rec->exit_key2 = ascii::ctrl('C');
        rec->return_low = 0;
        rec->return_high = 16;
    }
    int r = menu_run(&w);
    win_close(w);
    win_select(previous);
    for (const auto& item : items)
        if (item.second > 0 && r == item.second) return r;
    return -1;
}

int progress_row = 7, progress_col = 25;

void show_progress(int32_t record, int iteration) {
    win_write_long(progress_row, progress_col, record, 7);
    if (iteration > 0 && iterations_kept > 1) win_write_int(7, 47, static_cast<int16_t>(iteration), 3);
}

// The iteration count asked on row 7 of the box; Esc means 1.
int ask_iterations() {
    static const std::string prompt("Количество итераций: "_cp);
    win_write_string(7, 2, prompt);
    char number[7];
    std::snprintf(number, sizeof number, "%6d", iterations_kept);
    entry_numeric(7, 23, number);
    entry_picture("999999");
    int key = entry_read();
    entry_release(1);
    win_repeat(7, 2, ' ', 49);
    if (key == ascii::Esc) return 1;
    long n = text_to_long(number, 6);
    return static_cast<int>(std::clamp<long>(n, 1, kMaxIterations));
}

}  // namespace

int formula_memo_field(int slot) {
    Table* t = project_table(slot);
    const Database* p = t ? dbf_database(t->project) : nullptr;
    if (!p) return -1;
    for (int i = p->field_count - 1; i >= 1; --i)
        if (p->fields[i].type == 'M') return i;
    return -1;
}

int formula_load(int slot, int field, FormulaEntry* entry) {
    Table* t = project_table(slot);
    int memo = formula_memo_field(slot);
    if (!t || memo < 0 || field < 0 || field >= static_cast<int>(t->columns.size())) return -1;
    char text[kFormulaChars + 1];
    int n = memo_read(memo, t->project, field + kFirstFieldRecord, text, sizeof text);
    if (n <= 0) return -1;
    if (entry) {
        entry->field = field;
        entry->text.assign(text, static_cast<size_t>(n));
    }
    return 0;
}

int formula_save(int slot, int field, std::string_view text) {
    Table* t = project_table(slot);
    int memo = formula_memo_field(slot);
    if (!t || memo < 0 || field < 0 || field >= static_cast<int>(t->columns.size())) return -1;
    std::string stored = trim_right(std::string(text.substr(0, kFormulaChars)));
    int was = dbf_current_number();
    int rc = memo_write(memo, t->project, field + kFirstFieldRecord, stored.data(), static_cast<int>(stored.size()));
    dbf_select(was);
    return rc < 0 ? -1 : 0;
}

bool formula_apply(int slot, const FormulaEntry& entry, std::string* value) {
    value->clear();
    Table* t = project_table(slot);
    Database* d = t ? table_db(*t) : nullptr;
    if (!d || entry.field < 0 || entry.field >= d->field_count) return false;
    dbf_select(t->database);
    std::string text = trim_right(entry.text.substr(0, kFormulaChars));
    if (text.empty()) return true;
    const char* v = expr_eval_text(text);
    if (!v) return false;
    d = table_db(*t);
    const FieldDesc& f = d->fields[entry.field];
    char type = expr_type();
    if (type != f.type) return false;
    switch (type) {
        case 'N': {
            double x;
            std::memcpy(&x, v, sizeof x);
            *value = double_to_text(x, f.length, f.decimals);
            break;
        }
        case 'L': {
            int16_t b;
            std::memcpy(&b, v, sizeof b);
            *value = b ? "Y" : "N";
            break;
        }
        default:
            value->assign(v, static_cast<size_t>(expr_length()));
    }
    if (static_cast<int>(value->size()) > f.length) value->resize(f.length);
    char* at = d->record + f.offset;
    std::memset(at, ' ', f.length);
    std::memcpy(at, value->data(), value->size());
    return true;
}

FormulaRun formula_run(int slot, int field, int32_t record, int iterations, void (*progress)(int32_t, int)) {
    FormulaRun run;
    Table* t = project_table(slot);
    if (!t || !table_db(*t)) return run;
    std::vector<FormulaEntry> list;
    int fields = table_db(*t)->field_count;
    for (int i = field < 0 ? 0 : field; i < (field < 0 ? fields : field + 1); ++i) {
        FormulaEntry e;
        if (formula_load(slot, i, &e) == 0) list.push_back(e);
    }
    if (list.empty()) return run;
    iterations = std::clamp(iterations, 1, kMaxIterations);
    Selected scope(t->database);
    // Shared with other programs: a pass over the table is whole-table work (refused, with the
    // engine's message, while another program has it open); one record is locked before it is
    // read, so the formulas work on the record as it is now.
    int32_t lock = record > 0 ? record : -1;
    if (dbf_lock(lock, true) != 0) {
        run.failed = record > 0 ? record : -1;
        return run;
    }
    int order = ndx_order();  // -1: physical order
    ndx_deselect();
    int32_t r = record;
    if (r <= 0) r = nav_top() == 0 ? dbf_recno() : 0;
    while (r > 0) {
        if (progress) progress(r, 0);
        if (!calculate_record(slot, r, iterations, list, progress)) {
            run.failed = r;
            break;
        }
        ++run.written;
        if (record > 0) break;
        if (esc_waiting()) {
            run.stopped = true;
            break;
        }
        dbf_select(t->database);
        if (dbf_recno() != r && dbf_go(r) != 0) break;
        r = nav_skip(1) == 0 ? dbf_recno() : 0;
    }
    dbf_select(t->database);
    if (order >= 0) ndx_select(order);
    dbf_unlock(lock);
    return run;
}

int formula_calculate(int slot) {
    shell_discard_keys();
    Table* t = project_table(slot);
    if (!t || !table_db(*t)) return 0;
    browse_flush(slot);
    int32_t current = browse_current_record(slot);
    int column = t->current_column;
    if (box_open(8, 12, 9, 53, nullptr) != 0) return 0;
    static constexpr std::string_view kLines[] = {
        "ВНИМАНИЕ:"_cp, "Этот режим позволяет вычислить все формульные"_cp,
        "выражения, ранее записанные Вами в МЕМО поля."_cp, "Поля в записи просчитываются слева-направо, а"_cp,
        "записи - сверху вниз с учетом фильтрации и"_cp, "отношения."_cp};
    for (int i = 0; i < 6; ++i) win_write_string(i, 2, kLines[i]);
    int choice = choice_menu(2, 27, {{std::string(" ВЫХОД, НИЧЕГО НЕ ИЗМЕНЯТЬ "_cp), 1},
                                     {std::string("    РАСЧЕТ ПО КЛЕТКЕ       "_cp), 2},
                                     {std::string("    РАСЧЕТ ПО КОЛОНКЕ      "_cp), 3},
                                     {std::string("    РАСЧЕТ ПО СТРОКЕ       "_cp), 4},
                                     {std::string("    РАСЧЕТ ПО ТАБЛИЦЕ      "_cp), 5}});
    if (choice >= 2) {
        int count = 1;
        if (choice >= 4) iterations_kept = count = ask_iterations();
        else iterations_kept = 1;
        if (count > 1) win_write_string(7, 37, "Итерация: "_cp);
        win_write_string(7, 2, "Обрабатывается запись: "_cp);
        progress_row = 7;
        progress_col = 25;
        bool one_record = choice == 2 || choice == 4;
        int field = choice == 2 || choice == 3 ? column : -1;
        if (!one_record || current > 0) formula_run(slot, field, one_record ? current : 0, count, show_progress);
    }
    box_close();
    browse_clear_cell_message();
    dbf_select(t->database);
    browse_goto(slot, current > 0 ? current : 1);
    browse_draw(slot, t->first_column);
    return 0;
}

namespace {

// The editing step: the column menu adds a field's name, the entry field edits the text; ends
// when Esc was pressed in the field and then in the column menu.
void edit_text(int slot, std::string* formula) {
    win_write_string(0, 17, "Сформируйте  DBASE выражение"_cp);
    std::vector<std::string> names;
    column_names(slot, &names, 0);
    Table* t = project_table(slot);
    bool left_field_with_esc = false;
    for (;;) {
        int c = names.empty() ? -1 : column_menu(slot, names, false);
        if (c < 0 && left_field_with_esc) return;
        std::string text = trim_right(*formula);
        if (c >= 0 && static_cast<int>(text.size()) + 14 < kFormulaChars) {
            const FieldDesc& f = table_db(*t)->fields[c];
            text += ' ';
            text += std::string(f.name, strnlen(f.name, sizeof f.name));
        }
        char buffer[kFormulaChars];
        std::memset(buffer, ' ', sizeof buffer - 1);
        buffer[sizeof buffer - 1] = '\0';
        std::memcpy(buffer, text.data(), std::min(text.size(), sizeof buffer - 1));
        int attr = entry_attribute(-1);
        entry_attribute(palette(3));
        entry_char(1, 0, buffer);
        entry_width(kFormulaChars - 1, 75);
        int key = entry_read();
        entry_release(1);
        entry_attribute(attr);
        *formula = buffer;
        left_field_with_esc = key == ascii::Esc;
    }
}

}  // namespace

int formula_edit(int slot) {
    shell_discard_keys();
    Table* t = project_table(slot);
    if (!t || !table_db(*t)) return -1;
    browse_flush(slot);
    int c = t->current_column;
    int32_t r = browse_current_record(slot);
    if (formula_memo_field(slot) < 0) return -1;
    Selected scope(t->database);
    if (r > 0 && dbf_go(r) != 0) return -1;
    FormulaEntry entry;
    entry.field = c;
    formula_load(slot, c, &entry);
    int row = t->cursor_row + 3;  // two below the browse screen's current row, in screen rows
    if (row > 17) row -= 7;
    if (box_open(row, 1, 5, 77, nullptr) != 0) return -1;
    win_write_attr(1, 0, entry.text.c_str(), static_cast<int>(std::min<size_t>(entry.text.size(), 75)), palette(3));
    for (;;) {
        edit_text(slot, &entry.text);
        win_repeat(2, 0, kRule, 75);
        win_clear(3);
        win_write_string(3, 1, "Результат: "_cp);
        std::string value;
        if (!formula_apply(slot, entry, &value)) {
            win_message(" ОШИБКА "_cp.data(), {"Поправьте выражение,   или"_cp, "", "удалите все символы для выхода"_cp});
            continue;
        }
        win_write(3, 12, value.c_str(), static_cast<int>(std::min<size_t>(value.size(), 63)));
        int choice = choice_menu(row, 52, {{std::string(" РЕДАКТИРОВАТЬ ФОРМУЛУ "_cp), 2},
                                           {std::string("   ЗАПОМНИТЬ ФОРМУЛУ   "_cp), 3},
                                           {std::string(23, kRule), 0},
                                           {std::string("          ВЫХОД        "_cp), 1}});
        if (choice == 2) continue;
        if (choice == 3 && formula_save(slot, c, entry.text) != 0)
            win_message(" ОШИБКА "_cp.data(), {"Формула не записана."_cp});
        break;
    }
    box_close();
    if (r > 0) browse_goto(slot, r);
    browse_draw(slot, t->first_column);
    return 0;
}

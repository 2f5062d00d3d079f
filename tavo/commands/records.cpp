// The commands over many records: the column sum, formula results written into a field of
// every record, record insertion, and packing with the view brought up to date.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/machine.h"
#include "platform/speaker.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/commands/commands_internal.h"
#include "tavo/commands/filter_builder.h"
#include "tavo/engine/date.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/progress.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

using namespace commands;

namespace {

Table* current_table(int slot) {
    Table* t = project_table(slot);
    return t && t->has_cache && !t->columns.empty() && dbf_database(t->database) ? t : nullptr;
}

bool numeric(char type) { return type == 'N' || type == 'F'; }

void write_text(int row, int col, std::string_view text, int attr) {
    win_write_attr(row, col, text.data(), static_cast<int>(text.size()), attr);
}

}  // namespace

void sum_command(int slot) {
    shell_discard_keys();
    Table* t = current_table(slot);
    if (!t) return;
    const FieldDesc& f = column_field(*t, t->current_column);
    if (!numeric(f.type)) {
        win_message(" ОШИБКА "_cp.data(), {"Операция СУММА применима"_cp, "только для цифровых полей"_cp});
        return;
    }
    browse_flush(slot);
    if (box_open(6, 17, 8, 38, " С У М М А "_cp.data()) != 0) return;
    write_text(1, 3, "Суммировать значения записей"_cp, palette(2));
    write_text(2, 3, "по полю: "_cp, palette(2));
    write_text(2, 12, column_caption(*t, t->current_column), palette(0));
    write_text(3, 3, "ФИЛЬТР:  "_cp, palette(2));
    write_text(3, 12, filter_text() ? "текущий"_cp : "все записи"_cp, palette(2));
    double sum = nav_sum(static_cast<int32_t>(t->database) << 16 | t->current_column);
    write_text(4, 3, "Результат: "_cp, palette(2));
    write_text(4, 14, trimmed(double_to_text(sum, 18, std::max<int>(f.decimals, 0)), true), palette(0));
    shell_discard_keys();
    shell_wait_for_key();
    shell_discard_keys();
    box_close();
}

void formula_fill_command(int slot) {
    shell_discard_keys();
    Table* t = current_table(slot);
    if (!t) return;
    int c = t->current_column;
    if (t->columns[c].formula != 'Y') --c;
    int fields = static_cast<int>(t->columns.size());
    if (c < 0 || t->columns[c].formula != 'Y' || column_field(*t, c).type != 'C' || c + 1 >= fields ||
        !numeric(column_field(*t, c + 1).type))
        return;
    browse_flush(slot);
    if (box_open(6, 14, 10, 53, nullptr) != 0) return;
    write_text(1, 2, "ВНИМАНИЕ ! "_cp, palette(0));
    write_text(2, 2, "Результат расчета из "_cp, palette(2));
    write_text(2, 23, column_caption(*t, c).substr(0, 28), palette(2));
    write_text(3, 2, "запишется в поле "_cp, palette(2));
    write_text(3, 23, column_caption(*t, c + 1).substr(0, 28), palette(2));
    write_text(5, 1, "ИЗМЕНЯТСЯ ВСЕ ЗАПИСИ. Вы уверены, что так нужно ?"_cp, palette(3));
    if (ask_yes_no(7, 16, 14) != 0) {
        box_close();
        return;
    }
    pc::clock_delay_ms(150);
    for (int r = 1; r < 9; ++r) win_repeat(r, 0, ' ', 52);
    int32_t was = browse_current_record(slot);
    const FieldDesc formula = column_field(*t, c), target = column_field(*t, c + 1);
    {
        DatabaseScope scope(t->database);
        int32_t count = dbf_reccount();
        for (int32_t r = 1; r <= count; ++r) {
            write_text(3, 7, "Обрабатывается запись: "_cp, palette(2));
            win_write_long(3, 30, r, 6);
            if (r % 512 == 0) pc::machine_pump(0);
            if (dbf_go(r) != 0) break;
            std::string text = trimmed(std::string_view(dbf_record() + formula.offset, formula.length), true);
            if (text.empty()) continue;
            std::memset(dbf_record() + target.offset, ' ', target.length);
            std::string value = formula_value(slot, c, text.c_str());
            dbf_select(t->database);
            if (value.empty()) continue;
            double number = text_to_double(value.c_str(), static_cast<int>(value.size()));
            std::memcpy(dbf_record() + target.offset, double_to_text(number, target.length, target.decimals),
                        target.length);
            if (dbf_write(r) != 0) break;
        }
    }
    browse_clear_cell_message();
    browse_goto(slot, was);
    box_close();
    redraw(slot);
}

namespace {

// The progress line of the packing and insertion boxes (row 4 and row 3 of the window's 5 or
// more rows): the file at work (the table, then each index) and the share of the work done.
void show_progress(std::string_view what, int64_t done, int64_t total) {
    if (total <= 0) return;
    std::size_t cut = what.find_last_of("\\:/");
    std::string line = std::string(cut == std::string_view::npos ? what : what.substr(cut + 1)).substr(0, 12) + "  " +
                       std::to_string(done * 100 / total) + " %";
    const Window* w = win_record(win_current());
    int col = w ? (w->width - static_cast<int>(line.size())) / 2 : 0;
    int row = w && w->height > 5 ? 4 : 3;
    win_repeat(row, 1, ' ', w ? w->width - 2 : 0);
    win_write_attr(row, col, line.c_str(), static_cast<int>(line.size()), palette(2));
    pc::machine_pump(0);
}

// The insertion box: while the table is copied, the records still to copy count down at
// column 35 of row 2; the index rebuilds then show as packing shows them.
std::string g_inserting;

void show_insert_progress(std::string_view what, int64_t done, int64_t total) {
    if (what != g_inserting) return show_progress(what, done, total);
    win_write_long(2, 35, static_cast<long>(std::min<int64_t>(total - done, 99999)), 5);
    pc::machine_pump(0);
}

// The box after a rewrite of the table that was done but left an index unbuilt: the index is
// refused until it is built again, which the next opening of the project does.
void index_not_rebuilt(std::string_view title, std::string_view done) {
    win_message(std::string(title).c_str(),
                {done, "но индекс не перестроен: он будет"_cp, "построен при открытии проекта"_cp});
}

}  // namespace

void insert_command(int slot) {
    shell_discard_keys();
    Table* t = current_table(slot);
    if (!t) return;
    browse_flush(slot);
    {
        DatabaseScope scope(t->database);
        t->record_count = std::max<int32_t>(dbf_reccount(), 0);
    }
    int32_t k = browse_current_record(slot);
    if (k <= 0) {
        browse_goto(slot, -1);
        redraw(slot);
        return;
    }
    DatabaseScope scope(t->database);
    if (box_open(8, 17, 5, 47, " ВСТАВКА ЗАПИСИ "_cp.data()) != 0) return;
    write_text(2, 8, "Осталось сдвинуть записей: "_cp, palette(2));
    // The table is written anew with the blank record in place and renamed over the old one:
    // a failure at any point leaves the old table whole, or the new one with its indexes.
    g_inserting = dbf_current()->name;
    EngineProgress previous = engine_set_progress(show_insert_progress);
    int rc = dbf_insert(k);
    engine_set_progress(previous);
    box_close();
    if (rc < 0) win_message(" ВСТАВКА ЗАПИСИ "_cp.data(), {"Запись не вставлена,"_cp, "записи остались как были"_cp});
    if (rc > 0) index_not_rebuilt(" ВСТАВКА ЗАПИСИ "_cp, "Запись вставлена,"_cp);
    t->record_count = std::max<int32_t>(dbf_reccount(), 0);
    browse_goto(slot, k);
    redraw(slot);
}

void pack_command(int slot) {
    Table* t = current_table(slot);
    if (!t) return;
    uint64_t start = pc::clock_ms();
    browse_flush(slot);
    int32_t was = browse_current_record(slot);
    int rc = 0;
    {
        DatabaseScope scope(t->database);
        EngineProgress previous = engine_set_progress(show_progress);
        rc = dbf_pack();
        engine_set_progress(previous);
        t->record_count = std::max<int32_t>(dbf_reccount(), 0);
    }
    if (rc > 0) index_not_rebuilt(" СЖАТИЕ "_cp, "Записи сжаты,"_cp);
    // browse_top gives an empty file its blank record.
    browse_top(slot);
    if (t->record_count >= t->cache.rows) browse_goto(slot, was > 0 ? was : -1);
    if (pc::clock_ms() - start > 60000) pc::speaker_tone(1200);
    pc::clock_delay_ms(533);
    pc::speaker_off();
}

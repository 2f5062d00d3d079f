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

// Records are moved in batches: a batch is read in record order first and then written, so the
// reads run through the table's read-ahead instead of re-reading after every write.
constexpr int32_t kMoveBatch = 4096;

// Takes back the copy of record `dup` - 1 that stands at `dup` after a move failed, so the
// table is as it was before the insertion.
void undo_moves(int32_t dup) {
    if (dbf_remove_range(dup, dup) != 0) return;
}

// Gives each record i from `hi` down to `lo` the contents of record i - 1. The first refused
// read or write stops; the copy it left behind is taken back. False then.
bool move_down(int32_t lo, int32_t hi) {
    int reclen = dbf_reclen();
    std::string batch(static_cast<std::size_t>(hi - lo + 1) * reclen, ' ');
    for (int32_t r = lo - 1; r < hi; ++r) {
        if (dbf_go(r) != 0) {
            undo_moves(hi + 1);
            return false;
        }
        std::memcpy(batch.data() + static_cast<std::size_t>(r - lo + 1) * reclen, dbf_record(), reclen);
    }
    for (int32_t i = hi; i >= lo; --i) {
        std::memcpy(dbf_record(), batch.data() + static_cast<std::size_t>(i - lo) * reclen, reclen);
        if (dbf_write(i) != 0) {
            undo_moves(i + 1);
            return false;
        }
    }
    return true;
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
    int32_t n = dbf_reccount();
    if (box_open(8, 17, 5, 47, " ВСТАВКА ЗАПИСИ "_cp.data()) != 0) return;
    // The last record once more at the end. The rows were flushed above, so a copy left
    // gathered by a failed write is the only append to drop.
    bool ok = dbf_go(n) == 0 && dbf_write(-1) == 0;
    if (!ok) dbf_forget_appends();
    if (ok) {
        write_text(2, 8, "Осталось сдвинуть записей: "_cp, palette(2));
        // Each record from the last down to k + 1 takes the one before it; the first refused
        // write stops, and the copy it left behind is taken back, so no record is lost.
        for (int32_t hi = n; ok && hi > k; hi -= kMoveBatch) {
            win_write_long(2, 35, hi - k, 5);
            pc::machine_pump(0);  // the count reaches the screen while the work goes on
            ok = move_down(std::max(hi - kMoveBatch + 1, k + 1), hi);
        }
        if (ok) {
            std::memset(dbf_record(), ' ', dbf_reclen());
            if (dbf_write(k) != 0) {
                undo_moves(k + 1);
                ok = false;
            }
        }
    }
    box_close();
    if (!ok) win_message(" ВСТАВКА ЗАПИСИ "_cp.data(), {"Запись не вставлена,"_cp, "записи остались как были"_cp});
    t->record_count = std::max<int32_t>(dbf_reccount(), 0);
    browse_goto(slot, k);
    redraw(slot);
}

namespace {

// The packing box's progress line: the share of the work done.
void show_pack_progress(std::string_view what, int64_t done, int64_t total) {
    if (total <= 0) return;
    // The file at work (the table, then each index) and how far it is.
    std::size_t cut = what.find_last_of("\\:/");
    std::string line = std::string(cut == std::string_view::npos ? what : what.substr(cut + 1)).substr(0, 12) + "  " +
                       std::to_string(done * 100 / total) + " %";
    const Window* w = win_record(win_current());
    int col = w ? (w->width - static_cast<int>(line.size())) / 2 : 0;
    win_repeat(4, 1, ' ', w ? w->width - 2 : 0);
    win_write_attr(4, col, line.c_str(), static_cast<int>(line.size()), palette(2));
    pc::machine_pump(0);
}

}  // namespace

void pack_command(int slot) {
    Table* t = current_table(slot);
    if (!t) return;
    uint64_t start = pc::clock_ms();
    browse_flush(slot);
    int32_t was = browse_current_record(slot);
    {
        DatabaseScope scope(t->database);
        EngineProgress previous = engine_set_progress(show_pack_progress);
        dbf_pack();
        engine_set_progress(previous);
        t->record_count = std::max<int32_t>(dbf_reccount(), 0);
    }
    // browse_top gives an empty file its blank record.
    browse_top(slot);
    if (t->record_count >= t->cache.rows) browse_goto(slot, was > 0 ? was : -1);
    if (pc::clock_ms() - start > 60000) pc::speaker_tone(1200);
    pc::clock_delay_ms(533);
    pc::speaker_off();
}

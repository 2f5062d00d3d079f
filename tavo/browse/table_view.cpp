// The table browse over the ring of row images. The ring of a table holds `ring_count`
// consecutive records (in the order and through the filters of the database) ending just
// before the fill index; the top index is the row on the first data row. Rows read forwards
// go in at the fill index, rows read backwards before the oldest one; when the ring is full
// the row at the other end makes room, and a changed row is written before it goes.
#include "tavo/browse/table_view.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "tavo/browse/table_view_internal.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/nav.h"
#include "tavo/project/dictionary.h"
#include "tavo/project/project.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

using namespace table_view;

namespace table_view {

Table* table(int slot) {
    Table* t = project_table(slot);
    return t && t->has_cache && !t->ring.empty() ? t : nullptr;
}

}  // namespace table_view

namespace {

using namespace pc::key;

bool blank_row(const RingEntry& e) {
    return std::all_of(e.image.begin() + 1, e.image.end(), [](char c) { return c == ' '; });
}

void release_row(Table& t, const RingEntry& e);

// Writes one changed ring entry: an existing record in place, a new one appended.
bool write_entry(Table& t, RingEntry& e) {
    if (!e.changed || e.recno == 0) return true;
    int was = dbf_current_number();
    dbf_select(t.database);
    Database* d = database(t);
    std::memcpy(d->record, e.image.data(), d->reclen);
    bool ok = dbf_write(e.recno > 0 ? e.recno : -1) == 0;
    if (ok) {
        if (e.recno < 0) e.recno = dbf_recno();
        e.changed = false;
        t.record_count = std::max<int32_t>(dbf_reccount(), 0);
        release_row(t, e);
    }
    dbf_select(was);
    return ok;
}

void take_record(RingEntry& e, const Table& t) {
    const Database* d = database(t);
    e.recno = d->recno;
    e.changed = false;
    e.image.assign(d->record, d->reclen);
}

// Other programs may have the table open: a record is locked while its row is edited (from the
// first edit until the row is written), so two users never edit one record, and each edits the
// record as it is on disk when the edit starts.

// Lets go of the record lock of a row that is no longer edited (written, or left unchanged).
void release_row(Table& t, const RingEntry& e) {
    Database* d = database(t);
    if (!d || e.recno <= 0 || e.changed || d->locked_record != e.recno) return;
    int was = dbf_select(t.database);
    dbf_unlock(e.recno);
    dbf_select(was);
}

// Locks the row's record for an edit, without waiting: a record another user edits is refused
// with the engine's message. The row then shows the record as it is on disk. False when the
// row may not be edited.
bool hold_row(Table& t, RingEntry& e) {
    Database* d = database(t);
    if (!d || e.recno <= 0 || d->locked_record == e.recno) return true;
    int was = dbf_select(t.database);
    bool held = dbf_lock(e.recno, false) == 0;
    if (!e.changed && dbf_go(e.recno) == 0) take_record(e, t);
    dbf_select(was);
    return held;
}

void settle(Table& t) {
    int below = t.ring_count - rel(t, t.top);
    if (t.ring_count == 0) below = 0;
    t.rows_shown = std::clamp(below, 0, data_rows(t));
    if (t.rows_shown > 0) t.cursor_row = std::min(t.cursor_row, 2 + t.rows_shown - 1);
    t.cursor_row = std::max(t.cursor_row, 2);
    t.current = wrap(t, t.top + t.cursor_row - 2);
}

void empty_ring(Table& t) {
    for (RingEntry& e : t.ring) e = RingEntry{0, false, std::string(database(t)->reclen, ' ')};
    t.fill = t.ring_count = t.top = t.rows_shown = 0;
    t.cursor_row = 2;
    t.at_top = t.at_end = false;
}


// Makes room for a row after the newest one: when the ring is full the oldest row is written
// (when changed) and dropped. Called before the database is moved to the row to read, since a
// write moves it.
void room_after(Table& t) {
    if (t.ring_count < entries(t)) return;
    int o = oldest(t);
    write_entry(t, t.ring[o]);
    t.ring[o].recno = 0;
    if (o == t.top) t.top = wrap(t, t.top + 1);
    --t.ring_count;
    t.at_top = false;
}

// Takes the entry at the fill index for a new newest row.
RingEntry& push_back(Table& t) {
    room_after(t);
    RingEntry& e = t.ring[t.fill];
    t.fill = wrap(t, t.fill + 1);
    ++t.ring_count;
    return e;
}

int32_t newest_record(const Table& t) { return t.ring_count ? t.ring[wrap(t, t.fill - 1)].recno : 0; }

// Reads up to n rows after the newest one; the count read.
int read_forward(Table& t, int n) {
    int done = 0;
    // Rows before the top may make room; the rows shown stay.
    n = std::min(n, entries(t) - (t.ring_count - rel(t, t.top)));
    while (done < n) {
        int32_t r = newest_record(t);
        if (r < 0) {
            t.at_end = true;
            break;
        }
        if (t.ring_count > 0) room_after(t);
        dbf_select(t.database);
        int rc = t.ring_count == 0 ? nav_top() : (nav_go(r), nav_skip(1));
        if (rc != 0) {
            t.at_end = true;
            break;
        }
        take_record(push_back(t), t);
        ++done;
    }
    return done;
}

// Reads up to n rows before the oldest one; the count read. When the ring is full the newest
// row makes room, unless it is shown.
int read_backward(Table& t, int n) {
    int done = 0;
    while (done < n && t.ring_count > 0) {
        int32_t r = t.ring[oldest(t)].recno;
        if (r <= 0) break;
        if (t.ring_count == entries(t)) {
            if (t.ring_count - 1 <= rel(t, t.top) + data_rows(t) - 1) break;
            int newest = wrap(t, t.fill - 1);
            write_entry(t, t.ring[newest]);
            t.ring[newest].recno = 0;
            t.fill = newest;
            --t.ring_count;
            t.at_end = false;
        }
        dbf_select(t.database);
        nav_go(r);
        if (nav_skip(-1) != 0) {
            t.at_top = true;
            break;
        }
        int at = wrap(t, oldest(t) - 1);
        ++t.ring_count;
        take_record(t.ring[at], t);
        ++done;
    }
    return done;
}

bool scroll_forward(Table& t) {
    if (t.ring_count - rel(t, t.top) <= data_rows(t) && read_forward(t, std::max(t.cache.read_ahead, 1)) == 0) return false;
    if (t.ring_count - rel(t, t.top) <= data_rows(t)) return false;
    t.top = wrap(t, t.top + 1);
    return true;
}

bool scroll_back(Table& t) {
    if (rel(t, t.top) == 0 && (t.at_top || read_backward(t, 1) == 0)) return false;
    t.top = wrap(t, t.top - 1);
    return true;
}

// The blank new row below the last one, unless the row under the cursor is one already.
bool open_new_row(Table& t) {
    RingEntry& under = t.ring[t.current];
    if (under.recno == 0 || (under.recno < 0 && blank_row(under))) {
        beep();
        return false;
    }
    push_back(t) = RingEntry{-1, true, std::string(database(t)->reclen, ' ')};
    t.at_end = true;
    if (t.cursor_row - 2 + 1 < data_rows(t)) {
        settle(t);
        ++t.cursor_row;
    } else {
        t.top = wrap(t, t.top + 1);
    }
    settle(t);
    return true;
}

}  // namespace

int32_t browse_current_record(int slot) {
    Table* t = table(slot);
    return t ? t->ring[t->current].recno : 0;
}

int browse_current_entry(int slot) {
    Table* t = table(slot);
    return t ? t->current : -1;
}

int browse_flush(int slot) {
    Table* t = table(slot);
    if (!t) return 0;
    int was = dbf_current_number();
    if (t->ring_count > 0) {
        int last = wrap(*t, t->fill - 1);
        RingEntry& e = t->ring[last];
        if (e.recno < 0 && blank_row(e)) {
            e = RingEntry{0, false, std::string(database(*t)->reclen, ' ')};
            t->fill = last;
            --t->ring_count;
            settle(*t);
        }
    }
    bool written = false, ok = true;
    for (int i = 0; i < t->ring_count; ++i) {
        RingEntry& e = t->ring[wrap(*t, oldest(*t) + i)];
        if (!e.changed || e.recno == 0) continue;
        if (write_entry(*t, e))
            written = true;
        else
            ok = false;
    }
    if (written) {
        dbf_select(t->database);
        if (dbf_flush() == 0) pc::dos_commit(database(*t)->handle);
    }
    dbf_select(was);
    return ok ? 0 : -1;
}

void browse_top(int slot) {
    Table* t = table(slot);
    if (!t) return;
    dbf_select(t->database);
    if (dbf_reccount() == 0) {
        std::memset(dbf_record(), ' ', dbf_reclen());
        dbf_write(-1);
    }
    t->record_count = std::max<int32_t>(dbf_reccount(), 0);
    browse_flush(slot);
    empty_ring(*t);
    dbf_select(t->database);
    if (nav_top() != 0) return;
    t->ring_count = 1;
    t->fill = 1 % entries(*t);
    take_record(t->ring[0], *t);
    int wanted = data_rows(*t) - 1;
    if (read_forward(*t, wanted) == wanted) t->at_end = false;
    t->top = oldest(*t);
    t->cursor_row = 2;
    t->at_top = true;
    settle(*t);
}

// Fills an emptied ring around the record the database stands on: `forward` rows after it,
// then rows before it up to the number of data rows.
void fill_around(Table& t, int forward) {
    t.ring_count = 1;
    t.fill = 1 % entries(t);
    take_record(t.ring[0], t);
    read_forward(t, forward);
    read_backward(t, data_rows(t) - t.ring_count);
    t.top = oldest(t);
}

namespace {

// The slot's table made ready for a fresh fill: its changes written, its ring emptied, its
// database selected and its record count read again. Null when the slot has no table.
Table* refill_start(int slot) {
    Table* t = table(slot);
    if (!t) return nullptr;
    browse_flush(slot);
    empty_ring(*t);
    dbf_select(t->database);
    t->record_count = std::max<int32_t>(dbf_reccount(), 0);
    return t;
}

}  // namespace

void browse_bottom(int slot) {
    Table* t = refill_start(slot);
    if (!t) return;
    if (nav_bottom() == 0) {
        fill_around(*t, 0);
        t->at_end = true;
        t->cursor_row = 2 + t->ring_count - 1;
    }
    settle(*t);
    browse_draw(slot, t->first_column);
}

void browse_goto(int slot, int32_t r) {
    Table* t = refill_start(slot);
    if (!t) return;
    if (r < 0 || r > t->record_count) r = t->record_count;
    if (r < 1) r = 1;
    if (nav_go(r) != 0) return;
    fill_around(*t, data_rows(*t) - 1);
    for (int i = 0; i < t->ring_count; ++i)
        if (t->ring[wrap(*t, oldest(*t) + i)].recno == r) t->cursor_row = 2 + std::min(i, 18);
    settle(*t);
}

namespace {

void move_down(Table& t) {
    int r = data_rows(t);
    if (t.rows_shown < r) {
        if (t.cursor_row - 2 + 1 < t.rows_shown)
            ++t.cursor_row;
        else
            open_new_row(t);
    } else if (t.cursor_row < 2 + r - 1) {
        ++t.cursor_row;
    } else if (!scroll_forward(t)) {
        open_new_row(t);
    }
}

// A page is the data rows less one: the cursor goes as far as it can, the view the rest.
void move_page_up(Table& t) {
    int page = data_rows(t) - 1;
    int up = std::min(t.cursor_row - 2, page);
    t.cursor_row -= up;
    for (int i = up; i < page && scroll_back(t); ++i) {
    }
}

void move_page_down(Table& t) {
    int page = data_rows(t) - 1;
    int lowest = 2 + std::max(t.rows_shown, 1) - 1;
    int down = std::max(lowest - t.cursor_row, 0);
    t.cursor_row = lowest;
    for (int i = down; i < page && scroll_forward(t); ++i) {
    }
}

void move_left(Table& t) {
    int c = t.current_column - 1;
    while (c >= 0 && t.columns[c].width <= 0) --c;
    if (c < 0) return;
    t.current_column = c;
    if (c < t.first_column) t.first_column = c;
}

void move_right(Table& t) {
    int n = static_cast<int>(t.columns.size());
    int c = t.current_column + 1;
    while (c < n && t.columns[c].width <= 0) ++c;
    if (c >= n) return;
    t.current_column = c;
    int x = cell_x(t, c);
    int width = window_width(t);
    if (x >= 0 && x + t.columns[c].width <= width) return;
    // Columns counted back from the new one until the window is full.
    int f = c, used = t.columns[c].width + 3;
    for (int k = c - 1; k >= 0; --k) {
        if (t.columns[k].width <= 0) continue;
        if (used + t.columns[k].width + 3 > width) break;
        used += t.columns[k].width + 3;
        f = k;
    }
    t.first_column = f;
}

}  // namespace

int browse_move(int slot, int key) {
    Table* t = table(slot);
    if (!t) return 0;
    draw_cursor_cell(*t, palette(4));
    int top = t->top, first = t->first_column, before = t->current;
    switch (key) {
        case Up:
            if (t->cursor_row == 2)
                scroll_back(*t);
            else
                --t->cursor_row;
            break;
        case Down: move_down(*t); break;
        case PgUp: move_page_up(*t); break;
        case PgDn: move_page_down(*t); break;
        case Left: move_left(*t); break;
        case Right: move_right(*t); break;
        default: break;
    }
    settle(*t);
    // A changed record is written when the cursor leaves its row, and its lock goes (new rows
    // are appended when the ring is written).
    if (t->current != before && t->ring[before].recno > 0) {
        write_entry(*t, t->ring[before]);
        release_row(*t, t->ring[before]);
    }
    if (t->top == top && t->first_column == first) {
        draw_cursor_cell(*t, palette(7));
        browse_status(slot);
    } else {
        browse_draw(slot, t->first_column);
    }
    return 0;
}

// --- cell editing ---------------------------------------------------------------------------

int browse_pick_window(const Column& col) {
    if (col.dictionary < 0 || load_dictionary(col.dictionary) != 0) return -1;
    const DictionarySlot& d = shell.dictionaries[col.dictionary];
    if (d.lines.empty()) return -1;
    int form = win_current();
    int m = win_define(0, 0, 0, 0);
    if (m < 0) return -1;
    win_border(kFrameSingle.data(), palette(7));
    win_title(0, -1, " Окно выбора "_cp.data(), palette(2));
    menu_colours(palette(7), palette(3));
    for (const std::string& line : d.lines) {
        menu_item(line.c_str());
        // the line's first character is its hot key and chooses it at once
        menu_item_key(line.empty() ? 0 : static_cast<unsigned char>(line[0]), 1, -1);
    }
    win_select(form);
    return m;
}

namespace {

bool logical_true(char c) { return c == 'Y' || c == 'y' || c == 'T' || c == 't'; }

// The field's characters from the row image (a logical's one character), with room to spare;
// a number with decimals gets its point when the stored text has none.
std::string edit_buffer(const FieldDesc& f, const RingEntry& e) {
    std::string buffer(f.length + 8, '\0');
    std::memcpy(buffer.data(), e.image.data() + f.offset, f.type == 'L' ? 1 : f.length);
    bool number = f.type == 'N' || f.type == 'F';
    if (number && f.decimals > 0 && f.length > f.decimals && buffer.find('.') >= f.length)
        buffer[f.length - f.decimals - 1] = '.';
    return buffer;
}

// The entry field over the buffer at the cell, by the field's type.
void add_cell_field(const FieldDesc& f, int row, int col, int shown, char* buffer, int16_t* logical) {
    switch (f.type) {
        case 'D':
            entry_date(row, col, buffer);
            entry_picture("DD.MM.YY");
            break;
        case 'L':
            entry_logical(row, col, logical);
            entry_picture("Y");
            break;
        case 'N':
        case 'F':
            entry_numeric(row, col, buffer);
            entry_width(f.length, shown);
            break;
        default:
            entry_char(row, col, buffer);
            entry_width(f.length, shown);
            break;
    }
}

}  // namespace

bool browse_cell_editable(int slot) {
    Table* t = table(slot);
    return t && !t->columns.empty() && !t->ring.empty() && t->ring[t->current].recno != 0 &&
           cell_x(*t, t->current_column) >= 0;
}

int browse_edit_cell(int slot) {
    if (!browse_cell_editable(slot)) {
        beep();
        return ascii::Esc;
    }
    Table* t = table(slot);
    RingEntry& e = t->ring[t->current];
    if (!hold_row(*t, e)) {
        browse_draw(slot, t->first_column);
        return ascii::Esc;
    }
    const FieldDesc f = database(*t)->fields[t->current_column];
    const Column& col = t->columns[t->current_column];
    int x = cell_x(*t, t->current_column);
    std::string buffer = edit_buffer(f, e);
    int16_t logical = logical_true(buffer[0]) ? 1 : 0;
    int shown = std::min<int>(std::max<int>(col.width, 1), window_width(*t) - x - 1);
    int pick = browse_pick_window(col);
    int was = win_select(t->window);
    entry_release(1);
    entry_attribute(palette(7));
    entry_delimiters(shown < f.length ? '[' : ' ', shown < f.length ? ']' : ' ');
    add_cell_field(f, t->cursor_row, x, shown, buffer.data(), &logical);
    if (pick >= 0) {
        entry_key_hook(col.menu == 'Y' ? pick_hook : menu_on_f1, pick);
        if (col.menu != 'Y') entry_help("Словарь-F1"_cp.data());
        entry_pick_lists(t->window);
    }
    int key = entry_read();
    if (pick >= 0) win_close(pick);
    win_select(was);
    if (key != ascii::Esc) {
        if (f.type == 'L')
            e.image[f.offset] = logical ? 'Y' : 'N';
        else
            std::memcpy(e.image.data() + f.offset, buffer.data(), f.length);
        e.changed = true;
    }
    if (!e.changed) release_row(*t, e);
    browse_draw(slot, t->first_column);
    return key;
}

int browse_refresh(int slot) {
    Table* t = table(slot);
    if (!t) return 0;
    int was = dbf_select(t->database);
    int changed = dbf_refresh();
    bool redraw = false;
    if (changed == 1) {
        // Rows the user has not changed are read again; a row being edited stays as it is.
        for (int i = 0; i < t->ring_count; ++i) {
            RingEntry& e = t->ring[wrap(*t, oldest(*t) + i)];
            if (e.recno <= 0 || e.changed || dbf_go(e.recno) != 0) continue;
            if (e.image.compare(0, e.image.size(), dbf_record(), e.image.size()) == 0) continue;
            take_record(e, *t);
            redraw = true;
        }
        int32_t count = std::max<int32_t>(dbf_reccount(), 0);
        if (count != t->record_count) {
            t->record_count = count;
            // Records others appended come in under the last row when it is on the screen.
            if (t->rows_shown < data_rows(*t) || t->at_end) {
                t->at_end = false;
                if (read_forward(*t, data_rows(*t) - t->rows_shown) > 0) settle(*t);
            }
            redraw = true;
        }
    }
    dbf_select(was);
    if (redraw) browse_draw(slot, t->first_column);
    return redraw ? 1 : 0;
}

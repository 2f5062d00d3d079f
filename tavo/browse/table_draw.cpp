// The drawing of the table browse: captions and frame lines, the data rows from the ring, the
// cursor cell and the status row (the layout is described in table_view.h).
#include "tavo/browse/table_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "tavo/browse/table_view_internal.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/project/project.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

using namespace table_view;

namespace {

// Left edge of a visible column's slot: the frame line stands at x + 1 and the text starts at x +
// kFirstCellCol. Places are not stored but worked out again from first_column and the widths, so a
// cursor cell repainted alone lands where the full draw put it.
struct Place {
    int column, x;
};

// Each slot takes the column's width plus 3, and hidden columns (width 0 or less) take none:
// widths 10, 0 and 5 from column 0 give x = 0 and x = 13. Only the left edge is tested against the
// window, so the last column may be cut off on the right.
std::vector<Place> layout(const Table& t, int width) {
    std::vector<Place> out;
    int x = 0;
    for (int c = t.first_column; c < static_cast<int>(t.columns.size()) && x < width; ++c) {
        if (t.columns[c].width <= 0) continue;
        out.push_back({c, x});
        x += t.columns[c].width + 3;
    }
    return out;
}

std::string caption(const Table& t, int c) {
    const Column& col = t.columns[c];
    std::string text = col.caption;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Column c describes field c of the database. The 11-byte name may fill its array without a
    // terminator, hence the bounded length.
    if (text.empty()) text = std::string(database(t)->fields[c].name, strnlen(database(t)->fields[c].name, 11));
    return text;
}

std::string cell_text(const Table& t, int c, const RingEntry& e, int window_row) {
    const FieldDesc& f = database(t)->fields[c];
    std::string raw = e.image.substr(f.offset, f.length);
    // Window row 2 is the first data row, so with 3 records rows 2 to 5 are formatted, one row
    // past the records; rows below that show the raw bytes.
    bool formatted = window_row <= t.record_count + 2;
    if (formatted && f.type == 'D') raw = date_format(raw.c_str(), "DD.MM.YY");
    if (formatted && f.type == 'L') raw = raw.substr(0, 1);
    // Cut or padded to exactly the column width, so the text can't run into the next slot.
    raw.resize(std::max<int>(t.columns[c].width, 0), ' ');
    return raw;
}

// Characters that fall outside the row on either side are dropped; the row never grows.
void put(std::string& row, int x, const std::string& text) {
    for (std::size_t i = 0; i < text.size() && x + static_cast<int>(i) < static_cast<int>(row.size()); ++i)
        if (x + static_cast<int>(i) >= 0) row[x + i] = text[i];
}

}  // namespace

namespace table_view {

// One pending text shared by all tables: formula_value sets it, and the next cursor cell drawn
// shows it once.
CellMessage cell_message;

// Window column where the cell's text starts, or -1 when the column is hidden or scrolled out. The
// result can still be at or past the window's width, because layout tests the slot's edge and not
// the text's.
int cell_x(const Table& t, int column) {
    for (const Place& p : layout(t, window_width(t)))
        if (p.column == column) return p.x + kFirstCellCol;
    return -1;
}

void draw_cursor_cell(Table& t, int attr) {
    int x = cell_x(t, t.current_column);
    int width = window_width(t);
    // Leaving here keeps a pending message for a later draw.
    if (x < 0 || x >= width) return;
    const RingEntry& e = t.ring[t.current];
    std::string text = cell_text(t, t.current_column, e, t.cursor_row);
    if (cell_message.set) {
        text = cell_message.text;
        text.resize(t.columns[t.current_column].width, ' ');
        cell_message.set = false;
    }
    int n = std::min<int>(static_cast<int>(text.size()), width - x);
    int was = win_select(t.window);
    win_write_attr(t.cursor_row, x, text.c_str(), n, attr);
    win_select(was);
}

}  // namespace table_view

void browse_clear_cell_message() { cell_message = CellMessage{}; }

void browse_status(int slot) {
    Table* t = table(slot);
    if (!t) return;
    const Window* w = win_record(t->window);
    if (!w) return;
    int was = win_select(t->window);
    char numbers[32];
    std::snprintf(numbers, sizeof numbers, "%7ld/%7ld", static_cast<long>(t->ring[t->current].recno),
                  static_cast<long>(t->record_count));
    int row = w->height - 1;
    win_write_attr(row, 5, numbers, static_cast<int>(std::strlen(numbers)), palette(4));
    // The bounds test keeps a table without columns from being indexed.
    bool formula = t->current_column < static_cast<int>(t->columns.size()) && t->columns[t->current_column].formula == 'Y';
    // The blanks are as long as the mark, so they wipe it when the cursor leaves a formula column.
    std::string_view mark = formula ? "Поле программы"_cp : std::string_view("              ");
    win_write_attr(row, 33, mark.data(), static_cast<int>(mark.size()), palette(4));
    win_select(was);
}

void browse_draw(int slot, int first_column) {
    Table* t = table(slot);
    if (!t) return;
    const Window* w = win_record(t->window);
    if (!w) return;
    // The first draw ignores the column asked for and puts both view and cursor on the first
    // visible one, or on column 0 when all are hidden.
    if (!t->first_draw_done) {
        t->first_draw_done = true;
        first_column = 0;
        int n = static_cast<int>(t->columns.size());
        while (first_column < n && t->columns[first_column].width <= 0) ++first_column;
        if (first_column == n) first_column = 0;
        t->current_column = first_column;
    }
    t->first_column = first_column;
    int width = w->width, height = w->height;
    std::vector<Place> places = layout(*t, width);
    t->columns_shown = static_cast<int>(places.size());
    std::string captions(width, ' ');
    std::string top_line(width, "═"_cp[0]), bottom_line(width, "═"_cp[0]);
    for (const Place& p : places) {
        put(captions, p.x + 1, std::string("│"_cp));
        put(top_line, p.x + 1, std::string("╤"_cp));
        put(bottom_line, p.x + 1, std::string("╧"_cp));
        std::string cap = caption(*t, p.column).substr(0, t->columns[p.column].width);
        put(captions, p.x + kFirstCellCol, cap);
    }
    int was = win_select(t->window);
    int attr = palette(4);
    win_write_attr(0, 0, captions.c_str(), width, attr);
    win_write_attr(1, 0, top_line.c_str(), width, attr);
    // Stands in for rows below the last one shown; its full record length keeps the field offsets
    // in cell_text within range.
    RingEntry blank{0, false, std::string(database(*t)->reclen, ' ')};
    for (int i = 0; i < data_rows(*t); ++i) {
        int row = 2 + i;
        const RingEntry& e = i < t->rows_shown ? t->ring[wrap(*t, t->top + i)] : blank;
        std::string line(width, ' ');
        for (const Place& p : places) {
            put(line, p.x + 1, std::string("│"_cp));
            put(line, p.x + kFirstCellCol, cell_text(*t, p.column, e, row));
        }
        win_write_attr(row, 0, line.c_str(), width, attr);
        // The first byte of a DBF record is its deletion flag, '*' when deleted. It goes in after
        // the line, which would otherwise blank column 0.
        char marker = e.image[0] == '*' ? '*' : ' ';
        win_write_attr(row, 0, &marker, 1, palette(10));
    }
    win_write_attr(height - 2, 0, bottom_line.c_str(), width, attr);
    std::string status(width, ' ');
    win_write_attr(height - 1, 0, status.c_str(), width, attr);
    win_select(was);
    // The cursor cell and the status texts come last, since the writes above cover their places.
    draw_cursor_cell(*t, palette(7));
    browse_status(slot);
}

// F9 on the browse screen: the memo of the cell under the cursor in a window, to read and edit.
// The text shows as lines (CR LF or LF end a line); arrows, Home, End, PgUp and PgDn move,
// typed characters go in at the cursor, Enter breaks the line, BS and Del remove, F2 stores
// the text through memo_write (lines joined by CR LF; a text longer than the memo limit is
// refused with a message and the window stays), Esc leaves (unstored changes are asked about).
// The row's changed cells are written first, so the record the memo joins is the one shown.
#include <algorithm>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/commands/commands_internal.h"
#include "tavo/engine/memo.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

using namespace commands;

namespace {

constexpr int kTopRow = 2, kLeftCol = 1, kBottomRow = 22, kRightCol = 78;
constexpr int kRows = kBottomRow - kTopRow - 1, kCols = kRightCol - kLeftCol - 1;

struct Editor {
    std::vector<std::string> lines{std::string()};
    int row = 0, col = 0, top = 0, left = 0;
    bool changed = false;
};

std::vector<std::string> split(std::string_view text) {
    std::vector<std::string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') lines.emplace_back();
        else lines.back() += text[i];
    }
    return lines;
}

std::string joined(const Editor& e) {
    std::string text;
    for (std::size_t i = 0; i < e.lines.size(); ++i) text += (i ? "\r\n" : "") + e.lines[i];
    return text;
}

void draw(const Editor& e) {
    for (int r = 0; r < kRows; ++r) {
        std::string shown(kCols, ' ');
        int n = e.top + r;
        if (n < static_cast<int>(e.lines.size()) && e.left < static_cast<int>(e.lines[n].size()))
            shown.replace(0, std::min<std::size_t>(kCols, e.lines[n].size() - e.left), e.lines[n], e.left, kCols);
        win_write(r, 0, shown.data(), kCols);
    }
    win_cursor(e.row - e.top, e.col - e.left);
}

// Keeps the cursor inside the text and on the screen.
void settle(Editor& e) {
    e.row = std::clamp(e.row, 0, static_cast<int>(e.lines.size()) - 1);
    e.col = std::clamp(e.col, 0, static_cast<int>(e.lines[e.row].size()));
    e.top = std::clamp(e.top, std::max(0, e.row - kRows + 1), e.row);
    e.left = std::clamp(e.left, std::max(0, e.col - kCols + 1), e.col);
}

// One key of the editor; false for a key it does not take.
bool edit_key(Editor& e, int key) {
    std::string& line = e.lines[e.row];
    switch (key) {
        case Up: --e.row; break;
        case Down: ++e.row; break;
        case PgUp: e.row -= kRows, e.top -= kRows; break;
        case PgDn: e.row += kRows, e.top += kRows; break;
        case Left: --e.col; break;
        case Right: ++e.col; break;
        case Home: e.col = 0; break;
        case End: e.col = static_cast<int>(line.size()); break;
        case ascii::Enter:
            e.lines.insert(e.lines.begin() + e.row + 1, line.substr(e.col));
            e.lines[e.row].resize(e.col);
            ++e.row, e.col = 0, e.changed = true;
            break;
        case ascii::Backspace:
            if (e.col > 0) {
                line.erase(--e.col, 1);
            } else if (e.row > 0) {
                e.col = static_cast<int>(e.lines[e.row - 1].size());
                e.lines[e.row - 1] += line;
                e.lines.erase(e.lines.begin() + e.row--);
            }
            e.changed = true;
            break;
        case Del:
            if (e.col < static_cast<int>(line.size())) {
                line.erase(e.col, 1);
            } else if (e.row + 1 < static_cast<int>(e.lines.size())) {
                line += e.lines[e.row + 1];
                e.lines.erase(e.lines.begin() + e.row + 1);
            }
            e.changed = true;
            break;
        default:
            if ((key & 0xFF) < 0x20) return false;
            line.insert(line.begin() + e.col++, static_cast<char>(key & 0xFF));
            e.changed = true;
    }
    settle(e);
    return true;
}

// Stores the text as the memo of record r; true when it was stored.
bool store(Editor& e, Table& t, int slot, int column, int32_t r) {
    std::string text = joined(e);
    if (static_cast<int>(text.size()) > kMemoMaxText) {
        win_message(""_cp.data(), {"Текст длиннее 32767 знаков:"_cp, "он не записан"_cp});
        return false;
    }
    const FieldDesc& f = column_field(t, column);
    int field = static_cast<int>(&f - table_database(t)->fields);
    if (memo_write(field, t.database, r, text.data(), static_cast<int>(text.size())) < 0) return false;
    // The row shows the memo's new block number, as the record now holds it.
    Database* d = table_database(t);
    int entry = browse_current_entry(slot);
    if (entry >= 0 && d) t.ring[entry].image.replace(f.offset, f.length, d->record + f.offset, f.length);
    e.changed = false;
    return true;
}

}  // namespace

void memo_command(int slot) {
    Table* t = project_table(slot);
    if (!t || !t->has_cache || t->columns.empty() || !table_database(*t)) return;
    int column = t->current_column;
    if (column_field(*t, column).type != 'M') {
        win_message(""_cp.data(), {"Это не мемо поле"_cp});
        return;
    }
    if (browse_flush(slot) != 0) return;
    int32_t r = browse_current_record(slot);
    if (r <= 0) {
        win_message(""_cp.data(), {"Нет записи для мемо"_cp});
        return;
    }
    const FieldDesc& f = column_field(*t, column);
    int field = static_cast<int>(&f - table_database(*t)->fields);
    std::string text(kMemoMaxText + 1, '\0');
    int n = memo_read(field, t->database, r, text.data(), static_cast<int>(text.size()));
    if (n < 0) return;
    Editor e;
    e.lines = split(std::string_view(text.data(), n));
    bool read_only = table_database(*t)->read_only;
    std::string title = " " + std::string(f.name) + std::string(read_only ? " (только чтение) "_cp : " F2 запись  Esc выход "_cp);
    int previous = win_current();
    int w = win_define(kTopRow, kLeftCol, kBottomRow, kRightCol);
    if (w < 0) return;
    win_border(kFrameDouble.data(), palette(7));
    win_title(0, 2, title.c_str(), palette(7));
    win_attribute(palette(7));
    win_alloc_beneath();
    win_activate(w);
    win_clear(0);
    for (;;) {
        draw(e);
        int key = key_read();
        if (key == F(2)) {
            if (read_only) win_message(""_cp.data(), {"Таблица открыта только для чтения"_cp});
            else store(e, *t, slot, column, r);
            win_select(w);
        } else if (key == ascii::Esc) {
            if (!e.changed || read_only) break;
            int answer = win_message(""_cp.data(), {"Записать изменения? (Y/N, Esc - продолжить)"_cp});
            win_select(w);
            if (answer == ascii::Esc) continue;
            if ((answer & 0xFF) == 'N' || (answer & 0xFF) == 'n' || store(e, *t, slot, column, r)) break;
        } else if (!read_only) {
            edit_key(e, key);
        }
    }
    win_cursor(-1, -1);
    win_deactivate(w);
    win_close(w);
    win_select(previous);
    redraw(slot);
}

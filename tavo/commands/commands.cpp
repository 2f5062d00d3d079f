// The column commands (show a hidden column, narrow, widen, index order), the deletion mark,
// the record pocket, and the connection of every command to its key.
#include "tavo/commands/commands.h"

#include <algorithm>
#include <cctype>

#include "platform/cp866.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands_internal.h"
#include "tavo/commands/filter_builder.h"
#include "tavo/engine/ndx.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"

using namespace commands;

namespace {

// Upper bound for a column brought back by F3. It is wider than the 74 at which widen_command
// stops, so a column shown at 79 can only be narrowed at first.
constexpr int kWidestShown = 79;

// Common entry check of the commands: null unless the project table has its row cache, at least
// one column and an open database. Callers index columns with current_column right after it.
Table* current_table(int slot) {
    Table* t = project_table(slot);
    return t && t->has_cache && !t->columns.empty() && dbf_database(t->database) ? t : nullptr;
}

// Points into the cached ring itself, so a change made through the result changes the cached row.
// Null when no entry is current or the entry holds no record (recno 0).
RingEntry* row_under_cursor(Table& t, int slot) {
    int e = browse_current_entry(slot);
    if (e < 0 || t.ring[e].recno == 0) return nullptr;
    return &t.ring[e];
}

// A whole record image, with the deletion flag in byte 0 and the fields at their offsets after it.
// Empty means nothing has been copied.
std::string pocket_image;

}  // namespace

int column_names(int slot, std::vector<std::string>* list, int which) {
    list->clear();
    Table* t = project_table(slot);
    if (!t || !dbf_database(t->database)) return -1;
    for (int c = 0; c < static_cast<int>(t->columns.size()); ++c) {
        int w = t->columns[c].width;
        if (which == 0 || (which == 1 && w < 1) || (which == 2 && w != 0)) list->push_back(column_caption(*t, c));
    }
    // An empty list counts as failure, so show_column_command leaves before it would open a menu
    // without entries.
    return list->empty() ? -1 : static_cast<int>(list->size());
}

int column_menu(int slot, const std::vector<std::string>& list, bool numeric_only) {
    Table* t = project_table(slot);
    if (!t || list.empty()) return -1;
    // The column of a name: its field name first, else its caption.
    auto column_of = [t](const std::string& name) {
        // Two full passes: a field name in a late column wins over an equal caption in an earlier
        // one.
        for (int c = 0; c < static_cast<int>(t->columns.size()); ++c)
            if (field_name(*t, c) == name) return c;
        for (int c = 0; c < static_cast<int>(t->columns.size()); ++c)
            if (column_caption(*t, c) == name) return c;
        return -1;
    };
    std::vector<bool> enabled;
    for (const std::string& name : list) {
        int c = column_of(name);
        // A name that matches no column gets a blank type, which numeric_only then disables.
        char type = c >= 0 ? column_field(*t, c).type : ' ';
        enabled.push_back(!numeric_only || type == 'N' || type == 'F');
    }
    // The menu answers with a position in the list, so enabled must hold one entry per name in the
    // same order.
    int chosen = popup_menu(1, 37, list, enabled);
    return chosen < 0 ? -1 : column_of(list[chosen]);
}

void show_column_command(int slot) {
    shell_discard_keys();
    Table* t = current_table(slot);
    std::vector<std::string> hidden;
    if (!t || column_names(slot, &hidden, 1) < 0) return;
    int c = column_menu(slot, hidden, false);
    if (c < 0) return;
    // A field of 8 comes back 8 wide, one of 200 is cut to 79.
    t->columns[c].width = static_cast<int16_t>(std::min<int>(column_field(*t, c).length, kWidestShown));
    t->settings_changed = true;
    redraw(slot);
}

void narrow_command(int slot) {
    Table* t = current_table(slot);
    if (!t) return;
    // The press that started the command is still waiting, so the count is at least 1; a key
    // typed after the presses stays for the browse screen.
    int presses = std::max(take_presses(F(4)), 1);
    Column& col = t->columns[t->current_column];
    if (col.width <= 0) {
        beep();
        return;
    }
    // Three waiting presses on a width of 2 give 0, not -1. The column is then hidden and appears
    // in the list of show_column_command.
    col.width = static_cast<int16_t>(std::max(col.width - presses, 0));
    t->settings_changed = true;
    redraw(slot);
}

void widen_command(int slot) {
    Table* t = current_table(slot);
    if (!t) return;
    shell_discard_keys();
    Column& col = t->columns[t->current_column];
    const FieldDesc& f = column_field(*t, t->current_column);
    std::string name = field_name(*t, t->current_column);
    int leading = 0;
    // Counts the letters and digits at the start of the field name, at most 12: UNIT_PRICE gives
    // 4, as the underscore stops it. The cast keeps CP866 bytes above 127 from reaching isalnum as
    // negative values.
    while (leading < static_cast<int>(name.size()) && leading < 12 &&
           std::isalnum(static_cast<unsigned char>(name[leading])))
        ++leading;
    // The widest of data, name and caption: a field of 3 named QTY1 with the caption Quantity
    // gives 8.
    int limit = std::max<int>({f.length, leading, static_cast<int>(trimmed(col.caption).size())});
    // A substitution code that begins with a letter shows more than the field holds.
    bool substituted = static_cast<unsigned char>(col.replace[0]) >= 'A';
    // With a limit of 8 the step from 7 to 8 is the last one. A substituted column ignores that
    // limit, but it too ends at 74, since 73 is the last width that may still grow.
    if ((col.width >= std::min(limit, 74) && !substituted) || col.width > 73) {
        beep();
        return;
    }
    ++col.width;
    t->settings_changed = true;
    redraw(slot);
}

void index_command(int slot) {
    shell_discard_keys();
    Table* t = current_table(slot);
    if (!t) return;
    int ndx = t->columns[t->current_column].index;
    if (ndx < 0) {
        win_message(" ОШИБКА "_cp.data(), {"В файле ПРОЕКТА  индексация"_cp, "по этому полю не предусмотрена."_cp, "",
                                          "Нажмите любую клавишу..."_cp});
        return;
    }
    {
        // The cached rows are flushed while the old order still holds. The block ends the database
        // scope before browse_top restarts the view, because the rows on screen follow the
        // previous order.
        browse_flush(slot);
        DatabaseScope scope(t->database);
        ndx_select(ndx);
    }
    browse_top(slot);
    redraw(slot);
}

void mark_command(int slot) {
    shell_discard_keys();
    Table* t = current_table(slot);
    RingEntry* e = t ? row_under_cursor(*t, slot) : nullptr;
    if (!e) return;
    // Byte 0 of a dBASE record is its deletion flag, '*' for marked and blank for live. Only the
    // cached image changes here; the changed flag records that it differs from the file.
    e->image[0] = e->image[0] == '*' ? ' ' : '*';
    e->changed = true;
    redraw(slot);
}

const std::string& pocket() { return pocket_image; }

// clear alone may keep the buffer, so shrink_to_fit asks for the memory back.
void pocket_free() { pocket_image.clear(); pocket_image.shrink_to_fit(); }

void pocket_in_command(int slot) {
    shell_discard_keys();
    Table* t = current_table(slot);
    RingEntry* e = t ? row_under_cursor(*t, slot) : nullptr;
    if (!e) return;
    pocket_image = e->image;
    // A copy taken from a marked record is stored unmarked, so pasting it does not carry the
    // deletion mark along.
    pocket_image[0] = ' ';
}

void pocket_out_command(int slot) {
    shell_discard_keys();
    Table* t = current_table(slot);
    if (!t) return;
    // One test covers two cases: an empty pocket, and a record of another length, such as 40 bytes
    // offered to a table of 52. Equal lengths also keep the field offsets used below inside the
    // pocket image.
    if (pocket_image.size() != static_cast<std::size_t>(table_database(*t)->reclen)) {
        win_message(" НЕЧЕГО КОПИРОВАТЬ "_cp.data(), {"Карман пуст"_cp});
        return;
    }
    RingEntry* e = row_under_cursor(*t, slot);
    // The row is checked before the box opens, so leaving here needs no box_close.
    if (!e || box_open(3, 12, 8, 36, nullptr) != 0) return;
    std::string_view question = "Копировать из кармана все поля ?"_cp;
    win_write_attr(2, 2, question.data(), static_cast<int>(question.size()), palette(2));
    int answer = ask_yes_no(5, 8, 13);
    box_close();
    if (answer < 0) return;
    if (answer == 0) {
        // The whole image is replaced, flag byte included, so a row marked for deletion becomes
        // unmarked.
        e->image = pocket_image;
    } else {
        const FieldDesc& f = column_field(*t, t->current_column);
        // The same byte range is read and written: a field at offset 11 with length 8 takes bytes
        // 11 to 18 of the pocket. The image keeps its size and its deletion flag.
        e->image.replace(f.offset, f.length, pocket_image, f.offset, f.length);
    }
    e->changed = true;
    redraw(slot);
}

void filter_command(int slot) { filter_builder(slot); }

void commands_connect() {
    const struct {
        int key;
        BrowseCommand command;
    } table[] = {
        {F(2), card_command},          {F(3), show_column_command},    {F(4), narrow_command},
        {F(5), widen_command},         {F(6), index_command},          {F(7), search_command},
        {F(8), filter_command},        {AltF(8), sum_command},         {CtrlF(2), pocket_in_command},
        {CtrlF(3), pocket_out_command}, {CtrlF(7), formula_fill_command}, {ShiftF(2), mark_command},
        {ShiftF(3), insert_command},   {F(9), memo_command},
    };
    for (const auto& e : table) browse_set_command(e.key, e.command);
    // Packing is registered apart from the key table, as a packer and not as a key's command.
    browse_set_packer(pack_command);
    browse_set_screen_hooks(filter_reset, [] {
        pocket_free();
        filter_reset();
    });
}

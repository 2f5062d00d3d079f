// The pieces the commands share: the pop-up menu of names, column captions, waiting keys.
#include <cstring>

#include "platform/keyboard.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands_internal.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

namespace commands {

namespace {
// Item values lie above every key a menu can end with.
constexpr int kFirstValue = 1000;
}  // namespace

int popup_menu(int row, int col, const std::vector<std::string>& items, const std::vector<bool>& enabled) {
    if (items.empty()) return -1;
    int previous = win_current();
    int w = win_define(0, 0, 0, 0);
    if (w < 0) return -1;
    win_border(kFrameSingle.data(), palette(7));
    win_attribute(palette(7));
    menu_colours(palette(7), palette(3));
    menu_mode(1, 1);
    for (std::size_t i = 0; i < items.size(); ++i) {
        int item = menu_item(items[i].c_str());
        menu_item_action(nullptr, kFirstValue + static_cast<int>(i), 0, 0, 0);
        // Items past the end of `enabled` count as enabled, so the default empty vector leaves
        // them all open.
        if (i < enabled.size() && !enabled[i]) menu_item_skip(item, 1);
    }
    menu_popup_at(w, row, col);
    int r = menu_run(&w);
    win_close(w);
    win_select(previous);
    // A choice comes back as its item value, so the third item gives 1002 and thus index 2; a
    // number outside that range, such as a key that ended the menu, gives -1.
    return r >= kFirstValue && r < kFirstValue + static_cast<int>(items.size()) ? r - kFirstValue : -1;
}

Database* table_database(const Table& t) { return dbf_database(t.database); }

// Column c of a table is field c of its database, so one number serves both; it must be in range.
const FieldDesc& column_field(const Table& t, int c) { return table_database(t)->fields[c]; }

std::string field_name(const Table& t, int c) {
    const FieldDesc& f = column_field(t, c);
    // strnlen stops at the array's size, so a name that fills it without a terminator is not read
    // past its end.
    return std::string(f.name, strnlen(f.name, sizeof f.name));
}

std::string trimmed(std::string_view s, bool both) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (both && !s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

std::string column_caption(const Table& t, int c) {
    std::string text = trimmed(t.columns[c].caption);
    return text.empty() ? field_name(t, c) : text;
}

void redraw(int slot) {
    if (Table* t = project_table(slot)) browse_draw(slot, t->first_column);
}

int take_presses(int key) {
    int count = 0;
    uint16_t code = 0;
    // A code compares by its low byte, or by its high byte in place when the low one is zero:
    // 0x1C0D counts as 0x0D. Peeking first keeps a different key waiting.
    while (pc::kbd_peek(&code) && ((code & 0xFF) ? (code & 0xFF) : (code & 0xFF00)) == key) {
        pc::kbd_read();
        ++count;
    }
    return count;
}

}  // namespace commands

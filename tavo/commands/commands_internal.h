// What the commands share: key codes, the pop-up menu of names, a column's caption, and the
// table's database made current for the length of a command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"
#include "tavo/engine/dbf.h"
#include "tavo/project/project.h"

namespace commands {

// The commands' key loops name their keys as platform/keys.h does.
using namespace pc::key;

// A pop-up menu of `items` at (row, col) of the screen: single frame in palette entry 7, item
// colours palette entries 7 and 3, each item's key its first character; items whose `enabled`
// entry is false are shown but cannot be chosen. The index chosen, or -1 on Esc.
int popup_menu(int row, int col, const std::vector<std::string>& items, const std::vector<bool>& enabled = {});

// The caption of column c up to its last non-blank character, else the field name.
std::string column_caption(const Table& t, int c);
// The field name of column c.
std::string field_name(const Table& t, int c);
const FieldDesc& column_field(const Table& t, int c);
Database* table_database(const Table& t);
// Trailing (and with `both` leading) blanks removed.
std::string trimmed(std::string_view s, bool both = false);

// Makes a table's database current and the previous one current again at the end.
class DatabaseScope {
public:
    explicit DatabaseScope(int db) : was_(dbf_current_number()) { dbf_select(db); }
    ~DatabaseScope() { dbf_select(was_); }
    DatabaseScope(const DatabaseScope&) = delete;
    DatabaseScope& operator=(const DatabaseScope&) = delete;

private:
    int was_;
};

// Redraws the table from its first shown column.
void redraw(int slot);
// Takes the presses of `key` waiting at the front of the keyboard buffer and returns their
// number; the first other key, and all after it, stay waiting.
int take_presses(int key);

}  // namespace commands

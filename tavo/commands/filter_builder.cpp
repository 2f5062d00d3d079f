// The filter builder's screen, its condition list and the composing of the filter expression.
//
// The list is a chain through the 20 entries of the condition table (previous/next); the
// builder window shows three buttons on row 0, a separator on row 1 and one condition per row
// from row 2 on. Composing turns each condition into a piece of the expression language:
//   logical   NAME  or  .NOT. NAME                      (the relation is not used)
//   date      DTOS(NAME) >= "CCYYMMDD"
//   character NAME =  "value"   ('value' when it holds a '"')
//   numeric   NAME >= <the value as stored>
// with relation "$" the other way round ("value" $  NAME), each followed by its connector;
// the last condition's connector is dropped.
#include "tavo/commands/filter_builder.h"

#include <algorithm>
#include <cstring>

#include "platform/cp866.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands_internal.h"
#include "tavo/engine/date.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/pool.h"
#include "tavo/project/dictionary.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/help.h"
#include "tavo/shell/shell.h"
#include "tavo/shell/shell_clock.h"

// Outlives a visit to the builder: the condition list, the selection and button, and the compiled
// expression of the filter with its text. filter_builder edits the list, and filter_apply turns it
// into the expression.
FilterState filter_state;

namespace {

using namespace commands;

// The first three characters are the operator; the menu shows the first 19.
const std::string_view kRelations[7] = {
    ">= больше или равно "_cp, "<= меньше или равно "_cp, ">  больше           "_cp, "<  меньше           "_cp,
    "=  равно            "_cp, "<> не равно         "_cp, "$  содержит         "_cp,
};
// Index of "$" in kRelations, the one relation for which piece() puts the value before the field.
// Reordering the table means changing this too.
constexpr int kContains = 6;
// The first five characters are the operator; the menu shows the first 10.
const std::string_view kConnectors[3] = {".OR.  или "_cp, ".AND. и   "_cp, ".NOT. не  "_cp};
constexpr std::string_view kMotto = " Девиз фильтра: \"УБРАТЬ ВСЕ КРОМЕ...\" "_cp;
const std::string_view kButtons[3] = {"  ДОБАВИТЬ ФИЛЬТР  "_cp, "  ВСТАВИТЬ ФИЛЬТР  "_cp, "  УДАЛИТЬ ФИЛЬТР   "_cp};
// Each label is 19 characters wide, so the buttons adjoin: 4 + 19 = 23 and 23 + 19 = 42.
constexpr int kButtonCols[3] = {4, 23, 42};
constexpr int kAdd = 0, kInsert = 1, kDelete = 2;
constexpr int kFirstListRow = 2;

FilterState& S = filter_state;

// S.compiled is owned here. The pointer, the text and its flag are dropped together, so
// filter_text() never reports an expression that has been released.
void free_expression() {
    mem_free(S.compiled);
    S.compiled = nullptr;
    S.text.clear();
    S.has_text = false;
}

// The conditions in list order.
std::vector<int> in_order() {
    std::vector<int> out;
    // The size test ends the walk after kFilterConditions entries even if the links formed a loop.
    for (int i = S.first; i >= 0 && out.size() < kFilterConditions; i = S.conditions[i].next) out.push_back(i);
    return out;
}

// A negative field marks an entry as free; the links are not consulted.
int free_entry() {
    for (int i = 0; i < kFilterConditions; ++i)
        if (S.conditions[i].field < 0) return i;
    return -1;
}

bool all_used() { return free_entry() < 0; }

// A character value in quotes the language reads back as it stands; false when it holds both.
bool quoted(const std::string& value, std::string* out) {
    bool dq = value.find('"') != std::string::npos, sq = value.find('\'') != std::string::npos;
    if (dq && sq) return false;
    char q = dq ? '\'' : '"';
    *out = q + value + q;
    return true;
}

// One condition's piece of the expression, without its connector.
bool piece(const Table& t, const FilterCondition& c, std::string* out) {
    const FieldDesc& f = column_field(t, c.field);
    std::string name = field_name(t, c.field);
    // The operator keeps its padding to three characters, so "=" yields NAME =  "NAME2" with two
    // blanks before the value.
    std::string op(kRelations[c.relation].substr(0, 3));
    std::string left, value;
    switch (f.type) {
        // Anything but a leading 'Y' selects the false records.
        case 'L':
            *out = c.value[0] == 'Y' ? name : ".NOT. " + name;
            return true;
        case 'D':
            left = "DTOS(" + name + ")";
            // Only the first 8 characters are the date, the rest being padding. With the year
            // first, comparing the strings orders them as dates.
            value = "\"" + c.value.substr(0, 8) + "\"";
            break;
        case 'N':
        case 'F':
            left = name;
            value = c.value;
            break;
        default:
            left = name;
            // The stored value is padded with blanks. They are trimmed before quoting so that "$"
            // looks for E3 itself and not for E3 followed by the padding.
            if (!quoted(trimmed(c.value), &value)) return false;
            break;
    }
    *out = c.relation == kContains ? value + " " + op + left : left + " " + op + value;
    return true;
}

std::string too_long_reason() {
    return std::string("Фильтр не помещается в "_cp) + std::to_string(kFilterTextBytes) + std::string(" байт"_cp);
}

// The composed text of the conditions `order`.
int compose(const Table& t, const std::vector<int>& order, std::string* text, std::string* reason) {
    // When this returns -1, *text may hold the pieces composed so far, so callers use it only
    // after a 0.
    text->clear();
    for (int i : order) {
        const FilterCondition& c = S.conditions[i];
        std::string p;
        if (!piece(t, c, &p)) {
            *reason = std::string("В значении обе кавычки: \" и '"_cp);
            return -1;
        }
        *text += p + " " + std::string(kConnectors[c.connector].substr(0, 5)) + " ";
    }
    // The block holds the text and its terminator.
    if (static_cast<int>(text->size()) >= kFilterTextBytes) {
        *reason = too_long_reason();
        return -1;
    }
    // Every piece ends in a blank, five connector characters and another blank. Cutting 6 drops
    // the last connector but leaves one blank: "OK .OR.  " of 9 characters becomes "OK ". An empty
    // list stays empty.
    if (text->size() > 7) text->resize(text->size() - 6);
    return 0;
}

void error_box(std::string_view line) { win_message(" Ошибка: "_cp.data(), {line, "Нажмите клавишу ..."_cp}); }

// --- the screen ----------------------------------------------------------------------------

struct Screen {
    int slot = -1;
    // Set and checked by filter_builder before any drawing or editing function runs; those
    // functions use it without a test of their own.
    Table* t = nullptr;
    int w = -1;
    int height = 0, width = 0;
};

// At least 1, so the scroll arithmetic always has a row to place the current condition on.
int visible_rows(const Screen& s) { return std::max(s.height - kFirstListRow, 1); }

std::string value_shown(const Screen& s, const FilterCondition& c) {
    switch (column_field(*s.t, c.field).type) {
        // The list keeps dates as CCYYMMDD and only the display turns them round: 20260102 is
        // shown as 02.01.26.
        case 'D': return date_format(c.value.substr(0, 8).c_str(), "DD.MM.YY");
        case 'L': return c.value.substr(0, 1);
        default: return c.value.substr(0, kFilterValueBytes);
    }
}

std::string condition_line(const Screen& s, const FilterCondition& c) {
    std::string line(70, ' ');
    // Text beyond the end of the line is cut off, and a later piece overwrites an earlier one
    // where they overlap, so the connector is put last.
    auto put = [&line](int col, const std::string& text) {
        for (std::size_t i = 0; i < text.size() && col + i < line.size(); ++i) line[col + i] = text[i];
    };
    // 28 characters from column 1 end at column 28, leaving a blank before the operator at 30.
    put(1, column_caption(*s.t, c.field).substr(0, 28));
    put(30, std::string(kRelations[c.relation].substr(0, 3)));
    put(33, value_shown(s, c));
    put(59, std::string(kConnectors[c.connector].substr(0, 5)));
    return line;
}

void draw_buttons(const Screen& s) {
    // Blanking the whole row also removes the name and operator that edit_condition leaves on it.
    std::string blank(s.width, ' ');
    win_write_attr(0, 0, blank.c_str(), s.width, palette(1));
    for (int b = 0; b < 3; ++b)
        win_write_attr(0, kButtonCols[b], kButtons[b].data(), static_cast<int>(kButtons[b].size()),
                       palette(b == S.button ? 7 : 2));
}

void draw_list(const Screen& s) {
    std::vector<int> order = in_order();
    std::string blank(s.width, ' ');
    for (int r = kFirstListRow; r < s.height; ++r) {
        // The list position shown on row r: with a scroll of 3, row 2 shows position 3, the fourth
        // condition.
        std::size_t pos = static_cast<std::size_t>(S.scroll + r - kFirstListRow);
        // Rows past the end are blanked, which wipes the line of a condition just deleted.
        if (pos >= order.size()) {
            win_write_attr(r, 0, blank.c_str(), s.width, palette(1));
            continue;
        }
        std::string line = condition_line(s, S.conditions[order[pos]]);
        int n = std::min<int>(static_cast<int>(line.size()), s.width);
        win_write_attr(r, 0, line.c_str(), n, palette(order[pos] == S.current ? 7 : 2));
    }
}

void draw(const Screen& s) {
    draw_buttons(s);
    draw_list(s);
}

// Keeps the current condition inside the list rows.
void scroll_to_current(const Screen& s) {
    std::vector<int> order = in_order();
    auto at = std::find(order.begin(), order.end(), S.current);
    if (at == order.end()) return;
    int pos = static_cast<int>(at - order.begin());
    // Scrolls by the least that brings the condition into view. With 5 visible rows, scroll 0 and
    // position 6, the scroll becomes 6 - 5 + 1 = 2 and the row 2 + 6 - 2 = 6, the last of the
    // five.
    if (pos < S.scroll) S.scroll = pos;
    if (pos >= S.scroll + visible_rows(s)) S.scroll = pos - visible_rows(s) + 1;
    S.row = kFirstListRow + pos - S.scroll;
}

// Step 3 and 4 of an edit: the value of field c entered at column 33 and stored into `value`.
// False on Esc.
bool enter_value(const Screen& s, int c, std::string* value) {
    const FieldDesc& f = column_field(*s.t, c);
    // The entry functions are given a pointer into this buffer and the result is read from it
    // after entry_read, so it must not be resized once an entry has been set up.
    std::string buffer(std::max<int>(33, f.length + 2), ' ');
    int16_t logical = 1;
    // A character value is limited to 24 characters, however long the field is.
    int width = std::min<int>(f.length, 24);
    std::string picture;
    entry_release(1);
    entry_delimiters(' ', ' ');
    entry_attribute(palette(7));
    switch (f.type) {
        case 'D':
            entry_date(0, 33, buffer.data());
            entry_picture("DD.MM.YY");
            break;
        case 'L':
            entry_logical(0, 33, &logical);
            entry_picture("Y");
            break;
        case 'N':
        case 'F': {
            int dec = std::min<int>(f.decimals, 5);
            // One '9' per character with the point replacing one of them: length 8 with 2 decimals
            // puts it at index 5, giving 99999.99. The buffer gets its point at the same index.
            picture.assign(f.length, '9');
            if (dec > 0 && f.length > dec) picture[f.length - dec - 1] = '.';
            buffer.assign(f.length + 1, ' ');
            buffer[f.length] = '\0';
            if (dec > 0 && f.length > dec) buffer[f.length - dec - 1] = '.';
            entry_numeric(0, 33, buffer.data());
            entry_picture(picture.c_str());
            entry_width(f.length, f.length);
            break;
        }
        default:
            // The terminator at index 32 lies beyond the at most 24 characters taken as the value.
            buffer[33 - 1] = '\0';
            entry_char(0, 33, buffer.data());
            entry_width(width, width);
            break;
    }
    int pick = browse_pick_window(s.t->columns[c]);
    static const std::string help = std::string(" Словарь-F1 "_cp);
    // Only a column with a pick window gets the F1 hook and its hint.
    if (pick >= 0) {
        entry_key_hook(menu_on_f1, pick);
        entry_help(help.c_str());
        entry_pick_lists(s.w);
    }
    int key = entry_read();
    // Closed before the test for Esc, so an abandoned entry does not leave the pick window open.
    if (pick >= 0) win_close(pick);
    win_select(s.w);
    if (key == ascii::Esc) return false;
    // Brings the entry into the form piece() expects: 8 date characters, Y or N, or a number
    // parsed and written again at the field's length with at most 5 decimals.
    switch (f.type) {
        case 'D': *value = buffer.substr(0, 8); break;
        case 'L': *value = logical ? "Y" : "N"; break;
        case 'N':
        case 'F':
            *value = double_to_text(text_to_double(buffer.c_str(), f.length), f.length, std::min<int>(f.decimals, 5));
            break;
        default: *value = buffer.substr(0, width); break;
    }
    // Shorter values are padded, but the number of a wide field stays longer and reaches the
    // expression in full, though the list shows only its first kFilterValueBytes characters.
    if (value->size() < kFilterValueBytes) value->resize(kFilterValueBytes, ' ');
    return true;
}

// Edits the free entry e: field, relation, value, connector. False when abandoned (the entry
// stays free).
bool edit_condition(const Screen& s, int e) {
    std::string blank(s.width, ' ');
    // Row 0 serves as the edit line, covering the buttons until the next draw().
    win_write_attr(0, 0, blank.c_str(), s.width, palette(1));
    std::vector<std::string> names;
    // Every column is offered in order, so the index chosen in the menu is the column number
    // itself.
    for (int c = 0; c < static_cast<int>(s.t->columns.size()); ++c) names.push_back(column_caption(*s.t, c));
    int c = popup_menu(1, 37, names);
    if (c < 0) return false;
    win_write_attr(0, 1, names[c].c_str(), std::min<int>(static_cast<int>(names[c].size()), 28), palette(1));
    std::vector<std::string> relations;
    for (std::string_view r : kRelations) relations.emplace_back(r.substr(0, 19));
    int relation = popup_menu(3, 41, relations);
    if (relation < 0) return false;
    win_write_attr(0, 30, kRelations[relation].data(), 3, palette(1));
    std::string value;
    if (!enter_value(s, c, &value)) return false;
    const FieldDesc& f = column_field(*s.t, c);
    std::string quoted_value;
    // Refused before the connector is asked for; compose() would turn the value down as well, but
    // only once the entry was in the list.
    if (f.type == 'C' && !quoted(trimmed(value), &quoted_value)) {
        error_box("В значении не могут быть обе кавычки: \" и '"_cp);
        return false;
    }
    std::vector<std::string> connectors;
    for (std::string_view k : kConnectors) connectors.emplace_back(k.substr(0, 10));
    int connector = popup_menu(3, 59, connectors);
    if (connector < 0) return false;
    // The entry is written only after all four answers are in, and setting the field is what marks
    // it as used.
    FilterCondition& cond = S.conditions[e];
    cond.relation = static_cast<int16_t>(relation);
    cond.value = value;
    cond.connector = static_cast<int16_t>(connector);
    cond.field = static_cast<int16_t>(c);
    return true;
}

void link_after(int e, int after) {
    FilterCondition& c = S.conditions[e];
    c.previous = static_cast<int16_t>(after);
    // The successor is taken over before the link to it is overwritten. With the list 0, 1,
    // linking 2 after 0 gives 2.next = 1, 0.next = 2 and 1.previous = 2. An `after` of -1 makes e
    // the head.
    c.next = after >= 0 ? S.conditions[after].next : static_cast<int16_t>(S.first);
    if (after >= 0)
        S.conditions[after].next = static_cast<int16_t>(e);
    else
        S.first = e;
    if (c.next >= 0) S.conditions[c.next].previous = static_cast<int16_t>(e);
}

// The head's previous is -1, so inserting before it makes e the new head.
void link_before(int e, int before) { link_after(e, before >= 0 ? S.conditions[before].previous : -1); }

// Resets the links as well, so a listed entry must be unlinked, or its links copied, beforehand.
void free_condition(int e) { S.conditions[e] = FilterCondition{}; }

// The list with entry e added would still compose into the block.
bool fits_with(const Screen& s) {
    std::string text, reason;
    // Composes the real list, so the new entry must already be linked in.
    if (compose(*s.t, in_order(), &text, &reason) == 0) return true;
    error_box(reason);
    return false;
}

void add_or_insert(const Screen& s, bool insert) {
    // The lowest free entry is taken, so after deletions the entry numbers need not follow the
    // list order.
    int e = S.first < 0 ? 0 : free_entry();
    // With all entries taken nothing can be added, and the selection moves to the delete button.
    if (e < 0) {
        S.button = kDelete;
        return;
    }
    if (!edit_condition(s, e)) {
        free_condition(e);
        return;
    }
    // Taken before e is linked, so its last element is the condition to append after.
    std::vector<int> order = in_order();
    if (insert && S.current >= 0)
        link_before(e, S.current);
    else
        link_after(e, order.empty() ? -1 : order.back());
    if (!fits_with(s)) {
        // Unlinked again: the list stays as it was.
        FilterCondition& c = S.conditions[e];
        // Undoes the linking from both sides before the entry is cleared; clearing it first would
        // lose the neighbours.
        if (c.previous >= 0) S.conditions[c.previous].next = c.next;
        else S.first = c.next;
        if (c.next >= 0) S.conditions[c.next].previous = c.previous;
        free_condition(e);
        return;
    }
    S.current = e;
    scroll_to_current(s);
    if (all_used()) S.button = kDelete;
}

void delete_current() {
    if (S.current < 0) return;
    FilterCondition& c = S.conditions[S.current];
    // Copied because free_condition wipes the entry while both neighbours are still needed.
    int next = c.next, previous = c.previous;
    if (previous >= 0) S.conditions[previous].next = static_cast<int16_t>(next);
    else S.first = next;
    if (next >= 0) S.conditions[next].previous = static_cast<int16_t>(previous);
    free_condition(S.current);
    // In a list A, B, C, deleting B selects C and deleting C selects B.
    S.current = next >= 0 ? next : previous;
    if (S.current < 0) S.button = kAdd;
    if (S.scroll > 0) --S.scroll;
}

void move_current(const Screen& s, bool down) {
    if (S.current < 0) return;
    int to = down ? S.conditions[S.current].next : S.conditions[S.current].previous;
    // The ends of the list stop the movement; it does not wrap round.
    if (to < 0) return;
    S.current = to;
    scroll_to_current(s);
}

}  // namespace

void filter_reset() {
    for (FilterCondition& c : S.conditions) c = FilterCondition{};
    S.first = S.current = -1;
    S.row = kFirstListRow;
    S.scroll = S.button = 0;
    free_expression();
}

int filter_compose(int slot, std::string* text, std::string* reason) {
    Table* t = project_table(slot);
    // Here -1 comes without a reason; only a failure inside compose() fills it in.
    if (!t || !dbf_database(t->database)) return -1;
    return compose(*t, in_order(), text, reason);
}

// Points into the shared state, so the text changes with the next filter_apply or filter_reset.
const std::string* filter_text() { return S.has_text ? &S.text : nullptr; }

int filter_apply(int slot) {
    Table* t = project_table(slot);
    if (!t || !dbf_database(t->database)) return -1;
    // Restores the previously current database on every return below, including the failures.
    DatabaseScope scope(t->database);
    // The installed filter was added with S.compiled as its argument, so it is removed before that
    // block is released.
    filter_clear();
    free_expression();
    // An empty list also returns -1, but by now the old filter is gone, so the records show
    // unfiltered.
    if (S.first < 0) return -1;
    std::string text, reason;
    if (compose(*t, in_order(), &text, &reason) != 0) {
        error_box(reason);
        return -1;
    }
    if (expr_compile(text, &S.compiled) < 0) {
        S.compiled = nullptr;
        return -1;
    }
    // A trial evaluation: the type is known only after it, and a result that is not logical cannot
    // serve as a filter.
    const char* v = expr_eval(S.compiled);
    if (!v || expr_type() != 'L') {
        if (v) win_message(" Ошибка: "_cp.data(), {"Это не Логическое Выражение,"_cp, "Нажмите клавишу ..."_cp});
        free_expression();
        return -1;
    }
    if (filter_add(filter_expression, S.compiled) != 0) {
        free_expression();
        return -1;
    }
    // Recorded only once the filter is installed, so a failed attempt leaves filter_text() null.
    S.text = text;
    S.has_text = true;
    return 0;
}

int filter_builder(int slot) {
    Screen s;
    s.slot = slot;
    s.t = project_table(slot);
    if (!s.t || !dbf_database(s.t->database)) return 0;
    // Presses still waiting from before would otherwise be taken as commands by the loop below.
    shell_discard_keys();
    int previous = win_current();
    bool clock_shown = shell_clock.display;  // off under a screen whose window covers the clock
    s.w = win_define(3, 7, 22, 73);
    if (s.w < 0) return 0;
    win_title(0, -1, kMotto.data(), palette(3));
    win_border(kFrameDouble.data(), palette(3));
    win_attribute(palette(1));
    win_alloc_beneath();
    win_activate(s.w);
    win_clear(0);
    const Window* rec = win_record(s.w);
    s.height = rec->height;
    s.width = rec->width;
    // The separator of row 1 reaches into the frame.
    std::string line = std::string("╟"_cp) + std::string(s.width, "─"_cp[0]) + std::string("╢"_cp);
    // The line is two characters longer than the inner width and starts one column to its left, so
    // its ends join both sides of the frame.
    screen_put_text(rec->top + 1, rec->left - 1, line.c_str(), static_cast<int>(line.size()), palette(1));
    for (bool going = true; going;) {
        // Everything is redrawn before each key, so the handlers need only change the state.
        draw(s);
        int key = key_read();
        switch (key) {
            case F(1): show_help("фильтр"_cp); break;
            case Up: move_current(s, false); break;
            case Down: move_current(s, true); break;
            // With the table full, Delete is the only button that can be reached.
            case Left: S.button = all_used() ? kDelete : std::max(S.button - 1, 0); break;
            case Right:
                // With an empty list the selection stays on the add button, as there is nothing to
                // insert before or delete.
                if (S.first >= 0) S.button = std::min(S.button + 1, kDelete);
                break;
            case ascii::Enter:
                if (S.button == kDelete)
                    delete_current();
                else if (S.button == kInsert && S.first >= 0)
                    add_or_insert(s, true);
                else
                    add_or_insert(s, false);
                break;
            case ascii::Esc: going = false; break;
            default: break;
        }
    }
    // Runs on every exit, even when nothing was edited. The result is ignored because -1 is also
    // the normal answer for an empty list.
    filter_apply(slot);
    win_deactivate(s.w);
    win_close(s.w);
    win_select(previous);
    clock_display(clock_shown);
    // The record shown before may not pass the new filter, so the view starts again from the top.
    browse_top(slot);
    return 0;
}

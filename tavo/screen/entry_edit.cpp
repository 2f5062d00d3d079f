// The edit loop of a form: entering a field, the turn by turn editing of its text under the
// template, the leaving keys, storing and validating, and the end of editing.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "tavo/engine/date.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/entry_internal.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"

using namespace entry_detail;

namespace {

// Key codes as key_read gives them.
using namespace pc::key;

bool is_latin(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_cyrillic(int c) { return (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xF1); }
int upper_latin(int c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }

// One field being edited: its edit text, template and cursor.
struct Editor {
    int f;
    char buf[kEditMax + 1];
    std::string tpl;
    bool has_tpl = false;
    int cursor = 0, offset = 0;
    bool filled = false;  // the field ended because it filled up
    char started[9] = "        ";

    EntryField& field() const { return *field_at(f); }
    int length() const { return field().length; }

    char tpl_at(int p) const { return has_tpl && p < static_cast<int>(tpl.size()) ? tpl[p] : '\0'; }
    bool literal(int p) const { return is_literal(tpl_at(p)); }
    int next_editable(int p) const {
        for (int q = p + 1; q < length(); ++q)
            if (!literal(q)) return q;
        return p;
    }
    int prev_editable(int p) const {
        for (int q = p - 1; q >= 0; --q)
            if (!literal(q)) return q;
        return -1;
    }
    // End of the run of editable positions that starts at p.
    int run_end(int p) const {
        int q = p;
        while (q < length() && !literal(q)) ++q;
        return q;
    }

    void enter();
    void show_text();
    int turn();
    bool edit_key(int k);
    void character(int k);
    bool accepts(int k, int& stored) const;
    void decimal_point();
    void end_key();
};

void Editor::enter() {
    EntryField& fd = field();
    help_show(fd.help);
    std::string text = format(fd);
    std::memset(buf, ' ', kEditMax);
    buf[kEditMax] = '\0';
    std::memcpy(buf, text.data(), std::min<std::size_t>(text.size(), kEditMax));
    has_tpl = true;
    if (fd.picture) {
        tpl.assign(fd.picture, std::min<std::size_t>(std::strlen(fd.picture), kEditMax));
    } else if (fd.type == 'D') {
        tpl = kDefaultDatePicture;
    } else if (fd.type == 'L') {
        tpl = "L";
    } else if (fd.type == 'N' || fd.type == 'd' || fd.type == 'i') {
        tpl.assign(static_cast<std::size_t>(fd.length), '#');
        int point = fd.length - fd.decimals - 1;
        if (fd.decimals >= 1 && point >= 0) {
            tpl[point] = '.';
            buf[point] = '.';
        }
    } else {
        has_tpl = false;
        tpl.clear();
    }
    if (fd.type == 'D') std::memcpy(started, fd.variable, 8);
    cursor = offset = 0;
    filled = false;
}

void Editor::show_text() {
    const EntryField& fd = field();
    put_text(fd, buf + offset, std::min<int>(fd.shown_width, kEditMax - offset));
}

// One editing turn; returns a leaving key, or 0 to go on.
int Editor::turn() {
    EntryField& fd = field();
    win_select(fd.window);  // a hook or a message may have left another window current
    win_attribute(fd.attr);
    if (cursor >= length()) {
        offset = 0;
        show_text();
        filled = true;
        return ascii::Enter;
    }
    if (literal(cursor)) {
        buf[cursor] = tpl_at(cursor);
        ++cursor;
        return 0;
    }
    if (cursor - fd.shown_width >= offset) offset = cursor - fd.shown_width + 1;
    if (cursor < offset) offset = cursor;
    show_text();
    win_cursor(fd.row, fd.col + cursor - offset);
    int k = 0;
    if (fd.hook) {
        int r = fd.hook(&fd, buf, fd.hook_arg);
        if (r == -1) return 0;
        k = r;
    }
    if (k == 0) k = key_read();
    if (tpl_at(cursor) == '!' && k >= 0x20 && k <= 0xFE) k = upper_latin(k);
    if (edit_key(k)) return 0;
    if (k >= 0x20 && k <= 0xFE) {
        character(k);
        return 0;
    }
    switch (k) {
        case ascii::Enter: case ascii::Tab: case ascii::ctrl('B'): case Down:
        case ShiftTab: case ascii::ctrl('Z'): case Up:
        case CtrlHome: case CtrlEnd:
        case ascii::Esc: case ascii::ctrl('W'): case ascii::ctrl('Q'):
            return k;
        default:
            return k > 0xFF ? k : 0;  // other control characters are ignored
    }
}

bool Editor::edit_key(int k) {
    switch (k) {
        case Home: case ascii::ctrl('A'):
            cursor = 0;
            return true;
        case Right: case ascii::ctrl('D'):
            cursor = next_editable(cursor);
            return true;
        case End: case ascii::ctrl('F'):
            end_key();
            return true;
        case Left: case ascii::ctrl('S'):
            if (int p = prev_editable(cursor); p >= 0) cursor = p;
            return true;
        case ascii::Backspace:
            if (int p = prev_editable(cursor); p >= 0) {
                cursor = p;
                edit_key(Del);
            }
            return true;
        case Del: case ascii::ctrl('G'): {
            int e = run_end(cursor);
            if (e > cursor) {
                std::memmove(buf + cursor, buf + cursor + 1, static_cast<std::size_t>(e - cursor - 1));
                buf[e - 1] = ' ';
            }
            return true;
        }
        case Ins: case ascii::ctrl('V'):
            settings().insert = !settings().insert;
            if (settings().insert)
                cursor_shape(4, 7);
            else
                cursor_shape(6, 7);
            return true;
        case ascii::ctrl('Y'):
            std::memset(buf + cursor, ' ', static_cast<std::size_t>(run_end(cursor) - cursor));
            return true;
        default:
            return false;
    }
}

// Behind the last character that is neither blank nor NUL; a full field keeps the cursor on
// its last editable position rather than leaving it.
void Editor::end_key() {
    int p = length();
    while (p > 0 && (buf[p - 1] == ' ' || buf[p - 1] == '\0')) --p;
    while (p < length() && literal(p)) ++p;
    if (p < length()) {
        cursor = p;
        return;
    }
    for (int q = length() - 1; q >= 0; --q)
        if (!literal(q)) {
            cursor = q;
            return;
        }
}

bool Editor::accepts(int k, int& stored) const {
    const EntryField& fd = field();
    bool date = fd.type == 'D';
    stored = k;
    switch (tpl_at(cursor)) {
        case '9':
            return is_digit(k);
        case '#':
            return is_digit(k) || k == '+' || k == '-' || k == ' ';
        case 'A':
            return is_latin(k);
        case 'N':
            return is_latin(k) || is_digit(k);
        case 'L':
            stored = upper_latin(k);
            return std::strchr("YNTF", stored) != nullptr;
        case 'Y':
            if (date) return is_digit(k) || k == ' ';
            stored = upper_latin(k);
            return stored == 'Y' || stored == 'N';
        case 'C':
        case 'D':
            return date && (is_digit(k) || k == ' ');
        case 'M':
            if (!date) return false;
            if (k == ' ') return true;
            // Month names are Cyrillic: a name is typed in Cyrillic or Latin letters.
            if (std::count(tpl.begin(), tpl.end(), 'M') > 2) return is_latin(k) || is_cyrillic(k);
            return is_digit(k);
        default:  // no template, "!", "X" and characters that are no picture letter
            return true;
    }
}

void Editor::character(int k) {
    const EntryField& fd = field();
    char t = tpl_at(cursor);
    if (k == '.' && (t == '9' || t == '#') && fd.decimals >= 1) {
        decimal_point();
        return;
    }
    int stored;
    if (!accepts(k, stored)) {
        pc::console_write("\a");
        return;
    }
    if (settings().insert) {
        int e = run_end(cursor);
        if (e - cursor > 1) std::memmove(buf + cursor + 1, buf + cursor, static_cast<std::size_t>(e - cursor - 1));
    }
    buf[cursor++] = static_cast<char>(stored);
}

// "." in a number: the integer part typed so far is pushed against the decimal point and the
// decimals start afresh.
void Editor::decimal_point() {
    const EntryField& fd = field();
    int width = fd.length, d = fd.decimals;
    int point = width - d - 1;
    if (point < 0) return;
    int g = width - d - cursor - 1;
    if (cursor > 0) --cursor;
    if (g > 0 && buf[cursor] != ' ' && buf[cursor] != '\0') {
        std::memmove(buf + g, buf, static_cast<std::size_t>(width - g));
        std::memset(buf, ' ', static_cast<std::size_t>(g));
    }
    std::memset(buf + point + 1, '0', static_cast<std::size_t>(d));
    buf[point] = '.';
    cursor = point + 1;
}

// The field a leaving key chooses; -1 ends editing.
int target_field(int key, int f, const Window& w) {
    const EntryField& fd = *field_at(f);
    switch (key) {
        case ascii::Enter: case ascii::Tab: case ascii::ctrl('B'): case Down:
            return fd.links.next;
        case ShiftTab: case ascii::ctrl('Z'): case Up:
            return fd.links.prev >= 0 ? fd.links.prev : f;
        case CtrlHome:
            return w.first_field;
        case CtrlEnd:
            return w.last_field;
        default:
            return -1;
    }
}

// After storing: true when the field keeps the cursor (validation refused the value, or an
// invalid date).
bool refused(Editor& ed, int key) {
    if (key == ascii::Esc || key == ascii::ctrl('Q')) return false;
    EntryField& fd = ed.field();
    if (fd.validate && fd.validate(&fd) != 0) return true;
    if (fd.type == 'D') {
        double day;
        if (date_to_julian(static_cast<char*>(ed.field().variable), &day) == -1) {
            std::string_view text(ed.buf, static_cast<std::size_t>(ed.length()));
            win_message(" Illegal Date: ", {text});
            return true;
        }
    }
    return false;
}

}  // namespace

void entry_show(int w) {
    const Window* rec = win_record(w);
    if (!rec) return;
    int was = win_select(w);
    for (int f = rec->last_field; f >= 0; f = field_at(f)->links.prev) {
        prepare(*field_at(f));
        show(*field_at(f));
    }
    win_select(was);
}

int entry_read() {
    int w = win_current();
    if (!win_record(w)) return 0;
    win_activate(w);
    int text_attr = win_attribute(-1);
    const Window* rec = win_record(w);
    if (rec->first_field < 0) return 0;
    entry_show(w);
    Editor ed{};
    ed.f = win_record(w)->first_field;
    int key = 0;
    for (;;) {
        ed.enter();
        do key = ed.turn();
        while (key == 0);
        beep();
        win_attribute(text_attr);
        store(ed.field(), ed.buf, ed.has_tpl ? std::string_view(ed.tpl) : std::string_view(), ed.started);
        if (refused(ed, key)) continue;
        show(ed.field());
        int next = target_field(key, ed.f, *win_record(w));
        if (next < 0) break;
        ed.f = next;
    }
    Window* end = win_record(w);
    if (end->release_after_read && end->first_field >= 0) {
        pool_free_chain(win_entry_pool(), end->first_field);
        end->first_field = end->last_field = -1;
    }
    // Editing ended because the last field filled up: the rest of a paste or a burst of typing
    // meant for it must not become keys of what comes next (a cell edit of the table beneath).
    if (ed.filled) pc::kbd_discard_burst();
    win_select(w);
    win_attribute(text_attr);
    help_show(nullptr);
    win_cursor(-1, -1);
    return key;
}

// Menus on windows: items, their layout on pages, moving, hot keys and incremental search,
// pop-up placement, and the keyboard read.
#include "tavo/screen/menu.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "tavo/engine/error.h"
#include "tavo/screen/window.h"

namespace {

// Exit keys 27 (Esc) and 3 (Ctrl-C), then the range of keys returned to the caller; 0..0 returns
// none, as run_loop passes over key 0. run_loop reads its keys from the window record, not from
// here.
MenuKeyDefaults key_defaults{27, 3, 0, 0};

using namespace pc::key;
constexpr int kLastKey = 0x7F00;
// At this length a further key is no longer appended, but the unchanged search is still compared
// with the items.
constexpr std::size_t kSearchMax = 20;

// Links and indexes use -1 for "none", which becomes a null pointer here.
MenuItem* item(int i) { return i < 0 ? nullptr : pool_get<MenuItem>(win_item_pool(), i); }

int text_length(const char* text) { return text ? static_cast<int>(std::strlen(text)) : 0; }

// Code page 866 case variants: Latin letters, а-п <-> А-П, р-я <-> Р-Я.
int upper_866(int c) {
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 0x20 : c;
    // The small Cyrillic letters lie in two separate ranges with different distances to their
    // capitals: 0xA0 becomes 0x80, but 0xE0 becomes 0x90.
    if (c >= 0xA0 && c <= 0xAF) return c - 0x20;
    if (c >= 0xE0 && c <= 0xEF) return c - 0x50;
    return c;
}

int lower_866(int c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
    if (c >= 0x80 && c <= 0x8F) return c + 0x20;
    if (c >= 0x90 && c <= 0x9F) return c + 0x50;
    return c;
}

// True when `text` begins with `prefix`; folding ignores letter case (Latin and Cyrillic).
bool starts_with(const char* text, const std::string& prefix, bool fold) {
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Cyrillic bytes are 0x80 and above; without the unsigned cast they could turn negative
        // and miss the ranges in lower_866.
        int a = static_cast<unsigned char>(text[i]), b = static_cast<unsigned char>(prefix[i]);
        if (a == 0) return false;
        if (fold ? lower_866(a) != lower_866(b) : a != b) return false;
    }
    return true;
}

// The state of one run of a menu.
struct View {
    int w = -1;
    // The current item and its place on the page. Both change together, since draw_page lays out
    // the neighbours by counting from this pair.
    int cur = -1, slot = 0;
    // `slots` is the number of items on a page, never more than `count`; measure fills in all of
    // these.
    int count = 0, slots = 1, rows = 1, per_row = 1, width = 1;
    bool automatic = true;
    std::string search;

    Window& win() const { return *win_record(w); }
    int next(int i) const { return item(i)->next; }
    int prev(int i) const { return item(i)->prev; }
    bool skipped(int i) const { return item(i)->skip != 0; }
    int first() const { return win().first_item; }
    int last() const { return win().last_item; }

    // Position in the chain, from 0; an index outside the chain gives the item count.
    int index_of(int i) const {
        int n = 0;
        for (int k = first(); k >= 0 && k != i; k = next(k)) ++n;
        return n;
    }

    // The slot of an item reached by a jump: the last page is always full.
    int jump_slot(int i) const { return slots - std::min(count - index_of(i), slots); }

    // Slot `s` matters only in the automatic layout; otherwise the item's own row and column are
    // used.
    void draw(int i, int s, bool selected) const {
        const MenuItem& it = *item(i);
        const Window& wr = win();
        int row, col;
        if (!automatic) {
            row = it.row;
            col = it.col;
        } else if (wr.horizontal) {
            // Horizontal menus fill row by row: with 4 items per row and width 10, slot 7 goes to
            // row 1, column 31.
            row = s / per_row;
            col = (s % per_row) * width + 1;
        } else {
            // Vertical menus fill column by column: with 5 rows and width 10, slot 7 goes to row
            // 2, column 11.
            row = s % rows;
            col = (s / rows) * width + 1;
        }
        int len = std::min(text_length(it.text), width);
        selected = selected && !it.skip;  // a skipped item is never highlighted
        int attr = selected ? wr.selected_attr : it.attr;
        win_write_attr(row, col, it.text, len, attr);
        if (selected && wr.hot_mode == 2 && !search.empty()) {
            int marked = std::min(static_cast<int>(search.size()), len);
            // Marks the part of the text typed so far: 0x08 brightens the letters, and 0x80 is the
            // blink or bright background bit.
            win_write_attr(row, col, it.text, marked, attr | 0x88);
        } else if (!selected && wr.hot_mode == 1 && !it.skip && it.hot_pos >= 0 && it.hot_pos < len) {
            win_write_attr(row, col + it.hot_pos, it.text + it.hot_pos, 1, attr | 0x08);
        }
    }

    void draw_page() const {
        // Works outwards from the current item in both directions, so `cur` must be valid. Skipped
        // items are drawn too and take up slots.
        win_clear(0);
        draw(cur, slot, true);
        int s = slot + 1;
        for (int i = next(cur); i >= 0 && s < slots; i = next(i)) draw(i, s++, false);
        s = slot - 1;
        for (int i = prev(cur); i >= 0 && s >= 0; i = prev(i)) draw(i, s--, false);
    }

    // Makes `to` current at `to_slot`: the whole page is redrawn when the slot leaves it or
    // `page` asks for it, else only the old and the new item.
    void go(int to, int to_slot, bool page) {
        if (to_slot < 0 || to_slot >= slots) page = true;
        // A move past the page edge leaves the new item on that edge: with 4 slots, slot 5 becomes
        // 3 and the page scrolls.
        to_slot = std::clamp(to_slot, 0, slots - 1);
        int from = cur, from_slot = slot;
        cur = to;
        slot = to_slot;
        if (page) {
            draw_page();
        } else {
            // Needs a valid old item, which is why go_first and go_last ask for a full page while
            // `cur` is still -1.
            draw(from, from_slot, false);
            draw(cur, slot, true);
        }
    }

    // Steps from `i` over skipped items in one direction; -1 at the end of the chain.
    int selectable(int i, bool forward, int& steps) const {
        // Adds to `steps` rather than setting it, so a caller that has already moved one item
        // starts it at 1.
        while (i >= 0 && skipped(i)) {
            i = forward ? next(i) : prev(i);
            ++steps;
        }
        return i;
    }

    void go_first(bool page) {
        // The steps over leading skipped items become the slot, so a skipped heading stays visible
        // above the first selectable item.
        int steps = 0, i = selectable(first(), true, steps);
        if (i < 0) return;
        go(i, steps, page || cur < 0);
    }

    void go_last(bool page) {
        int steps = 0, i = selectable(last(), false, steps);
        if (i < 0) return;
        go(i, slots - 1 - steps, page || cur < 0);
    }

    void go_next() {
        // With the current item in slot 2 and a skipped one after it, `steps` ends at 2 and the
        // new slot is 4. When no selectable item follows, the move wraps to the first.
        int steps = 1, i = selectable(next(cur), true, steps);
        if (i < 0) return go_first(true);
        go(i, slot + steps, false);
    }

    void go_prev() {
        int steps = 1, i = selectable(prev(cur), false, steps);
        if (i < 0) return go_last(true);
        go(i, slot - steps, false);
    }

    // Walks up to n items in one direction, stopping at the end of the chain.
    int walk(int i, int n, bool forward, int& moved) const {
        // `moved` falls short of `n` when the chain ends first, and go_page needs the real
        // distance to find the slot.
        moved = 0;
        for (; moved < n; ++moved) {
            int j = forward ? next(i) : prev(i);
            if (j < 0) break;
            i = j;
        }
        return i;
    }

    // Lands on a selectable item near `i`, forward first, then back.
    int settle(int i, bool forward, int& s) const {
        int steps = 0, j = selectable(i, forward, steps);
        if (j >= 0) {
            s += forward ? steps : -steps;
            return j;
        }
        // The search back starts again from `i`, so the count restarts and `s` moves the opposite
        // way. The result is -1 only if both directions fail.
        steps = 0;
        j = selectable(i, !forward, steps);
        if (j >= 0) s += forward ? -steps : steps;
        return j;
    }

    // The first press goes to the edge of the page, the next one a whole page further. With 5
    // slots and the current item in slot 1, PgDn moves 3 items to slot 4; from there it moves 5
    // items and redraws with the target in slot 4.
    void go_page(bool forward) {
        int edge = forward ? slots - 1 : 0;
        int moved, target, s;
        bool page;
        if (slot != edge) {
            target = walk(cur, forward ? edge - slot : slot, forward, moved);
            s = forward ? slot + moved : slot - moved;
            page = false;
        } else {
            target = walk(cur, slots, forward, moved);
            s = edge;
            page = true;
        }
        target = settle(target, forward, s);
        if (target < 0 || target == cur) return;
        go(target, page ? edge : s, page);
    }

    // A jump to an item (hot key or search): kept on the page when it is shown there.
    void jump(int to) {
        // The target's slot on the present page: from index 5 in slot 1, index 7 would be in slot
        // 3.
        int s = slot + index_of(to) - index_of(cur);
        if (s >= 0 && s < slots)
            go(to, s, false);
        else
            go(to, jump_slot(to), true);
    }

    // The redraw removes the mark from the typed part of the current item.
    void clear_search() {
        if (search.empty()) return;
        search.clear();
        draw(cur, slot, true);
    }

    // Hot keys (mode 1) and incremental search (mode 2); true when an item matched. In mode 1
    // an item that selects on its hot key makes Enter the pending key.
    bool hot_key(int k, int& pending) {
        const Window& wr = win();
        int mode = wr.hot_mode;
        if (mode != 1 && mode != 2) return false;
        int up = k, low = k;
        if (wr.case_fold && k <= 0xEF) {
            up = upper_866(k);
            low = lower_866(k);
        }
        bool appended = false;
        if (mode == 2 && search.size() < kSearchMax) {
            // An extended key has a low byte of 0, which starts_with never matches, so such a key
            // is taken off again below.
            search.push_back(static_cast<char>(k & 0xFF));
            appended = true;
        }
        int i = cur;
        // Makes count + 1 visits, so the walk ends on the current item again. Mode 1 ignores the
        // first visit: with two items on the same letter, repeated presses alternate between them.
        // Mode 2 tries the current item first, so a search that still fits stays where it is.
        for (int visit = 0; visit <= count; ++visit, i = next(i) >= 0 ? next(i) : first()) {
            const MenuItem& it = *item(i);
            if (it.skip) continue;
            bool match = mode == 1 ? (visit > 0 && ((it.hot_key & 0xFF) == up || (it.hot_key & 0xFF) == low))
                                   : starts_with(it.text ? it.text : "", search, wr.case_fold);
            if (!match) continue;
            if (i == cur)
                draw(cur, slot, true);
            else
                jump(i);
            // run_loop takes this as its next key and runs the item just reached.
            if (mode == 1 && it.select_on_hot) pending = ascii::Enter;
            return true;
        }
        // A character that fits no item is dropped, so the search keeps its last matching text and
        // run_loop may still return the key.
        if (appended) search.pop_back();
        return false;
    }
};

// `value` becomes the result of menu_run when `done` is set; otherwise the menu goes on.
struct RunResult {
    bool done;
    int value;
};

// Runs the current item: an action's negative result ends the menu, a positive one is the
// next key; without an action a non-zero return value ends it.
RunResult run_item(int cur, int& pending) {
    const MenuItem& it = *item(cur);
    if (it.action) {
        MenuAction fn = it.action;
        int result = fn(it.arg1, it.arg2);
        if (result < 0) return {true, result};
        if (result > 0) pending = result;
        return {false, 0};
    }
    // Without an action the low half of arg1 is the result, read as a signed 16-bit number: 5
    // gives 5, 0xFFFF gives -1, and 0 keeps the menu open.
    int value = static_cast<int16_t>(it.arg1 & 0xFFFF);
    return {value != 0, value};
}

// Counts the items and decides the layout; false when the window has no items.
bool measure(View& v) {
    const Window& wr = v.win();
    v.count = 0;
    v.automatic = false;
    for (int i = wr.first_item; i >= 0; i = item(i)->next) {
        ++v.count;
        // A single item without a position puts the whole menu into the automatic layout.
        if (item(i)->row < 0 || item(i)->col < 0) v.automatic = true;
    }
    if (v.count == 0) return false;
    v.rows = std::max<int>(wr.height, 1);
    // Without a column width there is one column, with a blank cell left on each side. A window 32
    // wide with columns of 10 gets 30 / 10 = 3 per row.
    v.width = wr.column_width >= 1 ? wr.column_width : wr.width - 2;
    v.width = std::max(v.width, 1);
    v.per_row = std::max((wr.width - 2) / v.width, 1);
    if (v.automatic) {
        v.slots = v.rows * v.per_row;
    } else {
        // Items with their own positions all belong to one page, so moving never scrolls.
        v.rows = v.count;
        v.per_row = 1;
        v.slots = v.count;
    }
    v.slots = std::min(v.slots, v.count);
    return true;
}

// A start item counts only if it belongs to this window; otherwise menu_run begins at the first
// selectable item.
bool is_start_item(const View& v, int start) {
    const MenuItem* it = item(start);
    return it && it->window == v.w;
}

// Returns an exit key, an unmatched key from the return range, or the value of the item that ended
// the menu. `cur` must be valid on entry.
int run_loop(View& v) {
    bool horizontal = v.win().horizontal != 0;
    int fwd = horizontal ? Right : Down, fwd_ctrl = horizontal ? ascii::ctrl('D') : ascii::ctrl('X');
    int back = horizontal ? Left : Up, back_ctrl = horizontal ? ascii::ctrl('S') : ascii::ctrl('E');
    int pending = 0;
    for (;;) {
        int k;
        if (pending) {
            // An action that returns the first exit key, such as a submenu left with Esc, does not
            // close this menu as well. The second exit key is not filtered and does close it.
            k = pending == v.win().exit_key1 ? 0 : pending;
            pending = 0;
        } else {
            k = key_read();
        }
        if (k == 0) continue;
        const Window& wr = v.win();
        // The movement keys, Backspace and Enter are tested before the exit keys and hot keys, so
        // setting one of them as an exit key has no effect.
        if (k == Home || k == ascii::ctrl('A')) {
            v.search.clear();
            v.go_first(true);
        } else if (k == End) {
            v.search.clear();
            v.go_last(true);
        } else if (k == fwd || k == fwd_ctrl) {
            v.search.clear();
            v.go_next();
        } else if (k == back || k == back_ctrl) {
            v.search.clear();
            // Swallowed here so that they reach neither the hot keys nor the return range.
            v.go_prev();
        } else if (k == Up || k == Down || k == Left || k == Right || k == ascii::ctrl('D') || k == ascii::ctrl('E') ||
                   k == ascii::ctrl('S') || k == ascii::ctrl('X')) {
            // the movement keys of the other layout
        } else if (k == PgDn || k == ascii::ctrl('N') || k == PgUp || k == ascii::ctrl('R')) {
            v.search.clear();
            v.go_page(k == PgDn || k == ascii::ctrl('N'));
        } else if (k == ascii::Backspace) {
            if (!v.search.empty()) {
                // The shorter search still fits the current item, so only its mark is redrawn.
                v.search.pop_back();
                v.draw(v.cur, v.slot, true);
            }
        } else if (k == ascii::Enter) {
            v.clear_search();
            // Happens when every item is skipped or the start item is a skipped one.
            if (v.skipped(v.cur)) continue;
            RunResult r = run_item(v.cur, pending);
            win_select(v.w);  // an action may leave another window current
            if (r.done) return r.value;
        } else if (k == wr.exit_key1 || k == wr.exit_key2) {
            return k;
        } else if (k >= 1 && k <= kLastKey) {
            // Hot keys come first: a key in the return range is returned only when no item took
            // it.
            if (!v.hot_key(k, pending) && k >= wr.return_low && k <= wr.return_high) return k;
        }
    }
}

}  // namespace

int menu_item_at(int row, int col, const char* text) {
    int w = win_current();
    Window* rec = win_record(w);
    if (!rec) return -1;
    // The new item is chained after the window's last one; nothing here sets its links, so they
    // come from pool_alloc.
    int i = pool_alloc(win_item_pool(), rec->last_item);
    if (i < 0) return -1;
    MenuItem& it = *item(i);
    it.row = static_cast<int16_t>(row);
    it.col = static_cast<int16_t>(col);
    it.window = static_cast<int16_t>(w);
    // Only the pointer is kept, so the text must outlive the menu.
    it.text = text;
    it.hot_key = static_cast<int16_t>(text ? static_cast<unsigned char>(text[0]) : 0);
    it.select_on_hot = 1;
    it.hot_pos = 0;
    it.attr = rec->item_attr;
    if (rec->first_item < 0) rec->first_item = static_cast<int16_t>(i);
    rec->last_item = static_cast<int16_t>(i);
    return i;
}

int menu_item(const char* text) { return menu_item_at(-1, -1, text); }

namespace {
// The calls that refine an item act on the one added last to the current window, so they must
// follow menu_item directly, before another item is added or another window selected.
MenuItem* last_item() {
    Window* rec = win_record(win_current());
    return rec ? item(rec->last_item) : nullptr;
}
}  // namespace

void menu_item_key(int hot_key, int select, int hot_pos) {
    if (MenuItem* it = last_item()) {
        it->hot_key = static_cast<int16_t>(hot_key);
        it->select_on_hot = static_cast<int16_t>(select);
        it->hot_pos = static_cast<int16_t>(hot_pos);
    }
}

void menu_item_action(MenuAction fn, int v1, int v2, int v3, int v4) {
    if (MenuItem* it = last_item()) {
        it->action = fn;
        // Packs two 16-bit values, the second in the high half: 5 and 2 give 0x00020005. The mask
        // keeps a negative first value from spilling into the second.
        it->arg1 = static_cast<int32_t>((static_cast<uint32_t>(v2) << 16) | (static_cast<uint32_t>(v1) & 0xFFFF));
        it->arg2 = static_cast<int32_t>((static_cast<uint32_t>(v4) << 16) | (static_cast<uint32_t>(v3) & 0xFFFF));
    }
}

// Returns the old flag so that the caller can put it back; -1 means there is no such item.
int menu_item_skip(int i, int flag) {
    MenuItem* it = item(i);
    if (!it) return -1;
    int previous = it->skip;
    it->skip = static_cast<int16_t>(flag);
    return previous;
}

const char* menu_item_text(int i) {
    MenuItem* it = item(i);
    return it ? it->text : nullptr;
}

void menu_start_item(int i) {
    MenuItem* it = item(i);
    if (!it) return;
    // Stored in the item's own window, which need not be the current one.
    if (Window* rec = win_record(it->window)) rec->start_item = static_cast<int16_t>(i);
}

// A negative colour leaves the old one. The item colour affects only items added later, since each
// copies it when created; the selected colour is read at each drawing.
void menu_colours(int item_attr, int selected_attr) {
    Window* rec = win_record(win_current());
    if (!rec) return;
    if (item_attr >= 0) rec->item_attr = item_attr;
    if (selected_attr >= 0) rec->selected_attr = selected_attr;
}

void menu_horizontal() {
    if (Window* rec = win_record(win_current())) rec->horizontal = 1;
}

void menu_column_width(int width) {
    if (Window* rec = win_record(win_current())) rec->column_width = static_cast<int16_t>(width);
}

void menu_mode(int mode, int case_fold) {
    if (Window* rec = win_record(win_current())) {
        // Mode 1 is hot keys and mode 2 incremental search; with any other value hot_key matches
        // nothing.
        rec->hot_mode = static_cast<int16_t>(mode);
        rec->case_fold = static_cast<int16_t>(case_fold);
    }
}

void menu_keys(int exit1, int exit2, int range_low, int range_high) {
    key_defaults = {exit1, exit2, range_low, range_high};
}

MenuKeyDefaults menu_key_defaults() { return key_defaults; }

void menu_popup_at(int w, int row, int col) {
    Window* rec = win_record(w);
    if (!rec) {
        engine_error(kErrWindowRef, {"(меню)"_cp});
        return;
    }
    int previous = win_select(w);
    if (!rec->frame) win_border(kFrameSingle.data(), 7);
    int count = 0, longest = 0;
    for (int i = rec->first_item; i >= 0; i = item(i)->next) {
        MenuItem& it = *item(i);
        ++count;
        longest = std::max(longest, text_length(it.text));
        // Drops positions given earlier, so that measure chooses the automatic layout for the new
        // size.
        it.row = it.col = -1;
    }
    int columns = pc::kScreenCols;
    // The wider of the title less 2 and the longest item, plus a blank cell on each side: title 8
    // and item 12 give 14. Two screen columns are kept for the frame.
    int width = std::min(std::max(text_length(rec->title) - 2, longest) + 2, columns - 2);
    int height = std::min(count, pc::kScreenRows - row - 2);
    // Shifts the window left until its frame fits: on 80 columns, width 14 at column 70 moves to
    // column 64.
    if (col + width + 2 > columns) col = columns - width - 2;
    // `row` and `col` name the frame's corner, while the record holds the inner area.
    rec->top = static_cast<int16_t>(row + 1);
    rec->left = static_cast<int16_t>(col + 1);
    rec->width = static_cast<int16_t>(width);
    rec->height = static_cast<int16_t>(height);
    // Two bytes per cell, character and attribute, with the frame included: 14 by 5 needs 2 * 16 *
    // 7 = 224. It must be set before win_alloc_beneath, while this window is still selected.
    rec->save_size = static_cast<uint16_t>(2 * (width + 2) * (height + 2));
    win_alloc_beneath();
    win_select(previous);
}

int menu_run(int* wp) {
    View v;
    v.w = wp ? *wp : -1;
    if (!win_record(v.w)) return 0;
    int previous = win_select(v.w);
    // Checked before win_activate, so a menu without items returns 0 and never appears on the
    // screen.
    if (!measure(v)) {
        win_select(previous);
        return 0;
    }
    win_activate(v.w);
    int start = v.win().start_item;
    if (start >= 0 && is_start_item(v, start)) {
        v.cur = start;
        // With 10 items and 4 slots, index 7 gets slot 1 and the page shows 6-9; index 2 gets slot
        // 0 and the page shows 2-5.
        v.slot = v.jump_slot(start);
        v.draw_page();
    } else {
        v.go_first(true);
        if (v.cur < 0) {  // only skipped items: the page is still shown
            v.cur = v.first();
            v.slot = 0;
            v.draw_page();
        }
    }
    int result = run_loop(v);
    win_deactivate(v.w);
    win_select(previous);
    return result;
}

int key_read() {
    // The DOS read gives 0 for an extended key and its code on the next call. That code goes into
    // the high byte, so it cannot be confused with a character.
    int c = pc::kbd_dos_getch();
    if (c != 0) return c & 0xFF;
    return (pc::kbd_dos_getch() & 0xFF) << 8;
}

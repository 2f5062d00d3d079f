// Text windows: the window stack, showing and hiding with the cells beneath, output inside a
// window's inner area, the message box, and direct video memory access.
#include "tavo/screen/window.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/machine.h"
#include "tavo/engine/date.h"
#include "tavo/engine/error.h"
#include "tavo/screen/entry_field.h"
#include "tavo/screen/error_window.h"
#include "tavo/screen/menu.h"

namespace {

// The save and restore buffers, `save_size` and the screen offsets all count two bytes per cell,
// and rows are copied raw between video memory and those buffers.
static_assert(sizeof(pc::Cell) == 2, "a cell is a character byte and an attribute byte");

// Growth steps handed to the three pools when they are created; the last constant is the size of
// the stack buffer in `win_repeat`.
constexpr int kWindowGrowth = 5;
constexpr int kItemGrowth = 20;
constexpr int kFieldGrowth = 10;
constexpr int kRepeatChunk = 120;

// The state every function here shares; -1 means no window. `top` and `bottom` are the ends of the
// stack threaded through the window pool, while `current` is the window that output and attribute
// calls act on. The two are independent: defining or selecting a window makes it current without
// showing it, and activating does both.
struct Library {
    Pool windows, items, fields;
    int bottom = -1, top = -1, current = -1, error_window = -1;
    int columns = pc::kScreenCols;
} lib;

// Screen geometry as the adapter reports it; every window definition reads it afresh.
void read_geometry() { lib.columns = pc::kScreenCols; }

int screen_bytes() { return 2 * lib.columns * pc::kScreenRows; }

// Extents, not corners: callers with inclusive corners add 1, so rows 2 to 8 give a height of 7.
struct Rect {
    int top, left, height, width;
};

// Records hold the inner area, and a frame lies one cell outside it on each side. Clearing, saving
// and restoring use this outer rectangle; text output uses the inner one.
Rect outer(const Window& w) {
    if (w.frame) return {w.top - 1, w.left - 1, w.height + 2, w.width + 2};
    return {w.top, w.left, w.height, w.width};
}

// The inverse of `outer`. It reads `w.frame`, so the frame pointer must already have its new
// value.
void set_outer(Window& w, const Rect& r) {
    int inset = w.frame ? 1 : 0;
    w.top = static_cast<int16_t>(r.top + inset);
    w.left = static_cast<int16_t>(r.left + inset);
    w.height = static_cast<int16_t>(r.height - 2 * inset);
    w.width = static_cast<int16_t>(r.width - 2 * inset);
    w.save_size = static_cast<uint16_t>(2 * r.width * r.height);
}

PoolLinks* links(int w) { return pool_links(lib.windows, w); }

// The stack: `next` points towards the top window, `prev` towards the bottom.
void stack_remove(int w) {
    // The ends move to a neighbour first, while the links of `w` can still be read. A newly
    // defined window is neither end, so both stay as they are.
    if (lib.bottom == w) lib.bottom = links(w)->next;
    if (lib.top == w) lib.top = links(w)->prev;
    pool_unlink(lib.windows, w);
}

void stack_push_top(int w) {
    if (lib.top == w) return;
    stack_remove(w);
    // Reached only when the stack was empty beforehand: a sole window is already the top and
    // returned above.
    if (lib.top < 0) {
        lib.bottom = lib.top = w;
        return;
    }
    pool_link(lib.windows, lib.top, w);
    lib.top = w;
}

// Used for windows just defined and for windows just hidden, so that shown ones stay nearer the
// top.
void stack_push_bottom(int w) {
    if (lib.bottom == w) return;
    stack_remove(w);
    if (lib.bottom < 0) {
        lib.bottom = lib.top = w;
        return;
    }
    pool_link(lib.windows, lib.bottom, w, true);
    lib.bottom = w;
}

// BIOS scroll of a rectangle given by top, left, height and width; 0 lines clears it.
void scroll_rect(const Rect& r, int lines, int attr, bool down) {
    if (r.height <= 0 || r.width <= 0) return;
    // Scrolling by the full height or more leaves nothing to keep, so it becomes the 0 that clears
    // the rectangle.
    if (lines >= r.height) lines = 0;
    int bottom = r.top + r.height - 1, right = r.left + r.width - 1;
    auto a = static_cast<uint8_t>(attr);
    if (down)
        pc::video_scroll_down(lines, r.top, r.left, bottom, right, a);
    else
        pc::video_scroll_up(lines, r.top, r.left, bottom, right, a);
}

// Rows of the outer rectangle that fit in the beneath buffer (it was sized for the rectangle;
// this only guards against a rectangle changed since).
int saved_rows(const Window& w, const Rect& r) {
    if (r.width <= 0 || r.height <= 0) return 0;
    // For example, 406 bytes and a width of 29 cells give 406 / 58 = 7 rows.
    return std::min(r.height, w.beneath_bytes / (2 * r.width));
}

// Copies row by row because the screen row is wider than the window, while the buffer holds the
// window's rows back to back.
void save_beneath(const Window& w) {
    Rect r = outer(w);
    auto* out = reinterpret_cast<uint8_t*>(w.beneath);
    for (int y = 0; y < saved_rows(w, r); ++y) screen_read(r.top + y, r.left, out + 2 * r.width * y, 2 * r.width);
}

void restore_beneath(const Window& w) {
    Rect r = outer(w);
    const auto* in = reinterpret_cast<const uint8_t*>(w.beneath);
    for (int y = 0; y < saved_rows(w, r); ++y)
        screen_put_cells(r.top + y, r.left, in + 2 * r.width * y, 2 * r.width);
}

void put_char(int row, int col, char ch, int attr) { screen_put_text(row, col, &ch, 1, attr); }

// The frame string holds eight characters in this order: top, bottom, left and right edge, then
// the top left, top right, bottom left and bottom right corner.
void draw_frame(const Window& w) {
    Rect r = outer(w);
    const char* f = w.frame;
    int attr = w.frame_attr;
    int bottom = r.top + r.height - 1, right = r.left + r.width - 1;
    for (int x = 1; x <= r.width - 2; ++x) {
        put_char(r.top, r.left + x, f[0], attr);
        put_char(bottom, r.left + x, f[1], attr);
    }
    for (int y = 1; y <= r.height - 2; ++y) {
        put_char(r.top + y, r.left, f[2], attr);
        put_char(r.top + y, right, f[3], attr);
    }
    put_char(r.top, r.left, f[4], attr);
    put_char(r.top, right, f[5], attr);
    put_char(bottom, r.left, f[6], attr);
    put_char(bottom, right, f[7], attr);
}

// Row and column count from the outer rectangle, so row 0 of a framed window lies on the frame's
// top edge and must be drawn after it. Column -1 centres: 19 characters in 21 columns start at (21
// - 19) / 2 = 1.
void draw_title(const Window& w) {
    Rect r = outer(w);
    int len = static_cast<int>(std::strlen(w.title));
    int col = w.title_col == -1 ? (r.width - len) / 2 : w.title_col;
    screen_put_text(r.top + w.title_row, r.left + col, w.title, len, w.title_attr);
}

// Column wrap of the writing rules: a column past the right edge moves down whole rows.
void wrap_column(const Window& w, int& row, int& col) {
    if (row < 0) row = 0;
    if (col < 0) col = 0;
    if (w.width > 0 && col >= w.width) {
        // With a width of 27, row 0 and column 30 become row 1 and column 3. The row may now lie
        // past the bottom; callers fold it.
        row += col / w.width;
        col %= w.width;
    }
}

}  // namespace

// The check that the other functions rely on: a negative number or a record no longer defined
// gives null, and they then do nothing or return a default.
Window* win_record(int w) {
    if (w < 0) return nullptr;
    auto* rec = pool_get<Window>(lib.windows, w);
    return rec && rec->defined ? rec : nullptr;
}

int win_current() { return lib.current; }
int win_top() { return lib.top; }
int win_bottom() { return lib.bottom; }
int win_error_window() { return lib.error_window; }

// Creates the pool on first use, so a program that never called `win_init` with an item count
// still gets one of default size.
Pool& win_item_pool() {
    if (!pool_exists(lib.items)) pool_create(lib.items, kDefaultMenuItems, sizeof(MenuItem), kItemGrowth);
    return lib.items;
}

Pool& win_entry_pool() {
    if (!pool_exists(lib.fields)) pool_create(lib.fields, kDefaultEntryFields, sizeof(EntryField), kFieldGrowth);
    return lib.fields;
}

// Can be called repeatedly: a pool that exists is left alone, so a size counts only on the call
// that creates the pool.
int win_init(int windows, int entry_fields, int menu_items) {
    if (!pool_exists(lib.windows)) {
        if (pool_create(lib.windows, std::max(windows, 1), sizeof(Window), kWindowGrowth) < 0) return -1;
        // `win_define` calls back into `win_init`, which is why the window pool has to exist by
        // now: the nested call skips this block and the recursion ends.
        int w = win_define(3, 7, 21, 73);
        if (w < 0) return -1;
        win_border(kFrameSingle.data(), 0x7F);
        win_attribute(0x70);
        win_alloc_beneath();
        lib.error_window = w;
    }
    // engine errors are shown in it, unless the program reports them its own way
    if (!engine_error_reporter()) engine_set_error_reporter(win_error_report);
    // A count of 0 leaves the pool to be created later by its accessor.
    if (entry_fields > 0 && !pool_exists(lib.fields) &&
        pool_create(lib.fields, entry_fields, sizeof(EntryField), kFieldGrowth) < 0)
        return -1;
    if (menu_items > 0 && !pool_exists(lib.items) &&
        pool_create(lib.items, menu_items, sizeof(MenuItem), kItemGrowth) < 0)
        return -1;
    return 0;
}

int win_define(int top, int left, int bottom, int right) {
    if (win_init(10, 0, 0) < 0) return -1;
    read_geometry();
    // A corner above or left of the first one stretches the window to the last row or column.
    // Equal values are kept and give a single row or column.
    if (bottom < top) bottom = pc::kScreenRows - 1;
    if (right < left) right = lib.columns - 1;
    int w = pool_alloc(lib.windows, -1);
    if (w < 0) return -1;
    Window& rec = *pool_get<Window>(lib.windows, w);
    MenuKeyDefaults keys = menu_key_defaults();
    rec.defined = 1;
    // Cleared before `set_outer`, which would otherwise inset the rectangle for a frame. `beneath`
    // must be null because `win_alloc_beneath` frees whatever it finds there.
    rec.frame = nullptr;
    rec.beneath = nullptr;
    rec.title = nullptr;
    rec.attr = 7;
    rec.title_attr = 7;
    set_outer(rec, {top, left, bottom - top + 1, right - left + 1});
    rec.first_field = rec.last_field = -1;
    rec.release_after_read = 1;
    rec.entry_attr = 0x70;
    rec.first_item = rec.last_item = rec.start_item = -1;
    rec.hot_mode = 1;
    rec.case_fold = 1;
    rec.item_attr = 7;
    rec.selected_attr = 0x70;
    // Copied by value, so a later `menu_keys` call affects only windows defined after it.
    rec.exit_key1 = keys.exit1;
    rec.exit_key2 = keys.exit2;
    rec.return_low = keys.range_low;
    rec.return_high = keys.range_high;
    stack_push_bottom(w);
    lib.current = w;
    return w;
}

// Returns the previous window so that callers can put it back. A negative number changes nothing
// and just asks for the current one.
int win_select(int w) {
    int previous = lib.current;
    if (w >= 0) lib.current = w;
    return previous;
}

int win_activate(int w) {
    Window* rec = win_record(w);
    if (!rec) return -1;
    lib.current = w;
    // A window already shown on top keeps its text and write position; otherwise it is cleared and
    // redrawn.
    if (lib.top == w && rec->shown) return 0;
    // A window given a negative rectangle is shown over the whole screen.
    if (Rect r = outer(*rec); r.top < 0 || r.left < 0 || r.height < 0 || r.width < 0) {
        set_outer(*rec, {0, 0, pc::kScreenRows, lib.columns});
        // The old buffer was sized for the old rectangle. `win_alloc_beneath` works on the current
        // window, which is why `current` was set to `w` above.
        if (rec->beneath) win_alloc_beneath();
    }
    // Has to come before the clearing below, or the window's own blank cells would be saved. The
    // frame and then the title are drawn over the cleared area.
    if (rec->beneath) save_beneath(*rec);
    scroll_rect(outer(*rec), 0, rec->attr, false);
    if (rec->frame) draw_frame(*rec);
    if (rec->title) draw_title(*rec);
    rec->row = rec->col = 0;
    rec->shown = 1;
    stack_push_top(w);
    return 0;
}

int win_deactivate(int w) {
    Window* rec = win_record(w);
    if (!rec || !rec->shown) return -1;
    int previous = lib.current;
    // Noted before `stack_push_bottom` changes the top.
    bool was_top = lib.top == w;
    rec->shown = 0;
    stack_push_bottom(w);
    // The saved cells are put back only for the top window. Otherwise the rectangle is blanked in
    // the window's attribute, and the top window becomes current if it is shown.
    if (was_top && rec->beneath) {
        restore_beneath(*rec);
        lib.current = previous;
        return 0;
    }
    scroll_rect(outer(*rec), 0, rec->attr, false);
    Window* top = win_record(lib.top);
    lib.current = top && top->shown ? lib.top : previous;
    return 0;
}

// Frees what the record owns but does not touch the screen, so a shown window is deactivated
// first, as `show_message` does.
int win_close(int w) {
    Window* rec = win_record(w);
    if (!rec) return -1;
    mem_free(rec->beneath);
    rec->beneath = nullptr;
    rec->beneath_bytes = 0;
    if (rec->first_item >= 0) pool_free_chain(win_item_pool(), rec->first_item);
    if (rec->first_field >= 0) pool_free_chain(win_entry_pool(), rec->first_field);
    rec->defined = 0;
    // Must precede `pool_free`, since the stack links belong to the pool record. It also updates
    // `lib.top`, which may become the current window below.
    stack_remove(w);
    pool_free(lib.windows, w);
    if (lib.error_window == w) lib.error_window = -1;
    if (lib.current == w) lib.current = lib.top;
    return 0;
}

void win_border(const char* frame, int attr) {
    Window* rec = win_record(lib.current);
    if (!rec) return;
    // Taken with the old frame and written back with the new one, so the outer rectangle stays put
    // and the inner area changes. A 7 by 29 window at 2, 2 becomes 5 by 27 at 3, 3 when it gets
    // its first frame.
    Rect r = outer(*rec);
    // Only the pointer is kept, so the eight characters must outlive the window's use.
    rec->frame = frame;
    set_outer(*rec, r);
    if (attr >= 0) rec->frame_attr = attr;
}

void win_title(int row, int col, const char* text, int attr) {
    Window* rec = win_record(lib.current);
    if (!rec) return;
    rec->title_row = static_cast<int16_t>(row);
    rec->title_col = static_cast<int16_t>(col);
    // The pointer is kept and measured at drawing time, so the text must stay valid and
    // zero-terminated. It appears when the window is next drawn by `win_activate`.
    rec->title = text;
    if (attr >= 0) rec->title_attr = attr;
}

int win_attribute(int attr) {
    Window* rec = win_record(lib.current);
    if (!rec) return attr;
    if (attr >= 0) rec->attr = attr;
    return rec->attr;
}

// Sizes the buffer for the present outer rectangle, at two bytes per cell. The old buffer and its
// saved cells are dropped, so call this before the window is shown.
void win_alloc_beneath() {
    Window* rec = win_record(lib.current);
    if (!rec) return;
    mem_free(rec->beneath);
    rec->beneath = nullptr;
    Rect r = outer(*rec);
    std::size_t bytes = r.height > 0 && r.width > 0 ? static_cast<std::size_t>(2 * r.height * r.width) : 0;
    rec->beneath = static_cast<pc::Cell*>(mem_alloc(bytes));
    rec->beneath_bytes = static_cast<int32_t>(bytes);
}

// Writes in pieces that end at the right edge and continues on the next row, going from the last
// row back to the first. With a width of 27, five characters from column 25 put two on that row
// and three on the next, leaving the position at column 3.
void win_write(int row, int col, const char* text, int count) {
    Window* rec = win_record(lib.current);
    if (!rec || rec->width <= 0 || rec->height <= 0) return;
    wrap_column(*rec, row, col);
    while (count > 0) {
        int piece = std::min(count, rec->width - col);
        if (row >= rec->height) row %= rec->height;
        screen_put_text(rec->top + row, rec->left + col, text, piece, rec->attr);
        text += piece;
        count -= piece;
        col += piece;
        // Done even when the text ends exactly at the edge, so the remembered column is always
        // inside the window.
        if (col >= rec->width) {
            col = 0;
            row = (row + 1) % rec->height;
        }
    }
    rec->row = static_cast<int16_t>(row);
    rec->col = static_cast<int16_t>(col);
}

void win_write_string(int row, int col, std::string_view text) {
    win_write(row, col, text.data(), static_cast<int>(text.size()));
}

void win_write_centred(int row, std::string_view text) {
    Window* rec = win_record(lib.current);
    if (!rec) return;
    // Text wider than the window gives a negative column, which `win_write` turns into 0 before
    // wrapping the rest.
    win_write_string(row, (rec->width - static_cast<int>(text.size())) / 2, text);
}

void win_write_attr(int row, int col, const char* text, int count, int attr) {
    Window* rec = win_record(lib.current);
    if (!rec) return;
    // `win_write` takes its attribute from the record, so that is swapped for the call and then
    // restored. A negative `attr` writes in the window's own.
    int32_t saved = rec->attr;
    if (attr >= 0) rec->attr = attr;
    win_write(row, col, text, count);
    rec->attr = saved;
}

void win_write_here(std::string_view text) {
    Window* rec = win_record(lib.current);
    if (!rec) return;
    win_write_string(rec->row, rec->col, text);
}

void win_repeat(int row, int col, char ch, int count) {
    Window* rec = win_record(lib.current);
    if (!rec || count <= 0) return;
    char chunk[kRepeatChunk];
    std::memset(chunk, ch, sizeof chunk);
    int piece = std::min(count, kRepeatChunk);
    win_write(row, col, chunk, piece);
    // Later pieces start where `win_write` left the position: a count of 250 is written as 120,
    // 120 and 10.
    for (count -= piece; count > 0; count -= piece) {
        piece = std::min(count, kRepeatChunk);
        win_write(rec->row, rec->col, chunk, piece);
    }
}

void win_write_long(int row, int col, int32_t value, int width) {
    // The text is as long as the width without its sign; the signed width itself goes on to
    // `long_to_text`.
    std::string text(static_cast<std::size_t>(width < 0 ? -width : width), ' ');
    if (!text.empty()) long_to_text(value, text.data(), width);
    win_write_string(row, col, text);
}

void win_write_int(int row, int col, int16_t value, int width) { win_write_long(row, col, value, width); }

// Sets only the remembered write position, folded into the window; the visible cursor is moved by
// `win_cursor`.
void win_goto(int row, int col) {
    Window* rec = win_record(lib.current);
    if (!rec || rec->height <= 0) return;
    wrap_column(*rec, row, col);
    rec->row = static_cast<int16_t>(row % rec->height);
    rec->col = static_cast<int16_t>(col);
}

int win_row() {
    Window* rec = win_record(lib.current);
    return rec ? rec->row : 0;
}

int win_col() {
    Window* rec = win_record(lib.current);
    return rec ? rec->col : 0;
}

void win_clear(int row) {
    // A negative row clears the whole screen in attribute 7 and leaves the window records,
    // including their shown flags, unchanged.
    if (row < 0) {
        win_init(10, 0, 0);
        pc::video_scroll_up(0, 0, 0, pc::kScreenRows - 1, lib.columns - 1, 7);
        return;
    }
    Window* rec = win_record(lib.current);
    if (!rec) return;
    // Clears from `row` to the bottom of the inner area. A row past the bottom clears nothing but
    // is still remembered, and the next write folds it.
    if (row < rec->height) scroll_rect({rec->top + row, rec->left, rec->height - row, rec->width}, 0, rec->attr, false);
    rec->row = static_cast<int16_t>(row);
    rec->col = 0;
}

void win_scroll(int n) {
    Window* rec = win_record(lib.current);
    // Zero must stop here, because `scroll_rect` takes 0 lines as a request to clear.
    if (!rec || n == 0) return;
    Rect inner{rec->top, rec->left, rec->height, rec->width};
    // Positive `n` moves the text up and negative moves it down.
    scroll_rect(inner, n > 0 ? n : -n, rec->attr, n < 0);
}

void win_cursor(int row, int col) {
    Window* rec = win_record(lib.current);
    if (row < 0 || col < 0 || !rec) {
        // Below the last row the adapter shows no cursor; the shape is left as it is.
        pc::video_set_cursor(pc::kScreenRows, 0);
        return;
    }
    pc::video_set_cursor(rec->top + row, rec->left + col);
}

void cursor_shape(int first, int last) {
    if (pc::video_mode() == pc::VideoMode::Mono) {
        // Rescales the lines by 12/7 in whole numbers: 6 becomes 72 / 7 = 10, and 7 becomes 12.
        first = first * 12 / 7;
        last = last * 12 / 7;
    }
    pc::video_set_cursor_shape(first, last);
}

namespace {
int show_message(const char* title, const std::string_view* lines, int k) {
    int m = static_cast<int>(std::strlen(title));
    for (int i = 0; i < k; ++i) m = std::max(m, static_cast<int>(lines[i].size()));
    read_geometry();
    // The box is k + 4 rows by m + 6 columns with its frame, so the inner area leaves a blank row
    // above and below the lines and two columns either side of the longest. Two lines of at most
    // 10 characters give a 6 by 16 box.
    int top = (pc::kScreenRows - k - 3) / 2, left = (lib.columns - m - 5) / 2;
    int previous = lib.current;
    int w = win_define(top, left, top + k + 3, left + m + 5);
    if (w < 0) return -1;
    win_title(0, -1, title, 0x0F);
    win_border(kFrameDouble.data(), 7);
    win_attribute(7);
    win_alloc_beneath();
    win_cursor(-1, -1);
    win_activate(w);
    for (int i = 0; i < k; ++i) win_write_string(i + 1, 2, lines[i]);
    int key = key_read();
    win_deactivate(w);
    win_close(w);
    // Defining and closing the box both change the current window, so the caller's is selected
    // again last.
    win_select(previous);
    return key;
}
}  // namespace

int win_message(const char* title, std::initializer_list<std::string_view> lines) {
    if (!title) return -1;
    if (lines.size() == 0) {
        // The title alone becomes the only line, under an empty title.
        std::string_view only = title;
        return show_message("", &only, 1);
    }
    return show_message(title, lines.begin(), static_cast<int>(lines.size()));
}

void screen_read(int row, int col, void* buffer, int bytes) {
    // A byte offset into video memory. A start outside the screen does nothing, and a run past its
    // end is cut, leaving the rest of the buffer unwritten. Callers here pass one row at a time.
    int offset = row * 2 * lib.columns + 2 * col;
    if (offset < 0 || offset >= screen_bytes() || bytes <= 0) return;
    bytes = std::min(bytes, screen_bytes() - offset);
    std::memcpy(buffer, reinterpret_cast<const uint8_t*>(pc::video_memory()) + offset, bytes);
}

void screen_put_cells(int row, int col, const void* buffer, int bytes) {
    int offset = row * 2 * lib.columns + 2 * col;
    if (offset < 0 || offset >= screen_bytes() || bytes <= 0) return;
    bytes = std::min(bytes, screen_bytes() - offset);
    std::memcpy(reinterpret_cast<uint8_t*>(pc::video_memory()) + offset, buffer, bytes);
}

void screen_put_text(int row, int col, const char* text, int count, int attr) {
    // Counts in cells rather than bytes, with the same cut at the end of the screen. Only the low
    // byte of `attr` is stored.
    int cell = row * lib.columns + col;
    int cells = lib.columns * pc::kScreenRows;
    if (cell < 0 || cell >= cells || count <= 0) return;
    count = std::min(count, cells - cell);
    pc::Cell* out = pc::video_memory() + cell;
    for (int i = 0; i < count; ++i) out[i] = {static_cast<uint8_t>(text[i]), static_cast<uint8_t>(attr)};
}

[[noreturn]] void win_exit(int status) {
    pc::video_set_cursor(pc::kScreenRows - 1, 0);
    pc::machine_exit(status);
}

void win_shutdown() {
    // Removes only the library's own reporter; one installed by the program stays.
    if (engine_error_reporter() == win_error_report) engine_set_error_reporter(nullptr);
    // The buffers are reachable only through the window records, so they are freed before the pool
    // is destroyed.
    for (int w = 0; w < pool_capacity(lib.windows); ++w)
        if (Window* rec = win_record(w)) mem_free(rec->beneath);
    pool_destroy(lib.windows);
    pool_destroy(lib.items);
    pool_destroy(lib.fields);
    // Back to the initial state, so the next `win_init` or `win_define` sets everything up again.
    lib = Library{};
}

// The text-screen toolkit: direct video-memory output, saved rectangles, cursor, keys and the
// pop-up vertical menu.
#include "tirpal/textkit.h"

#include <algorithm>

#include "platform/keyboard.h"
#include "platform/keys.h"

namespace tirpal::kit {
namespace {

using pc::kScreenCols;
using pc::kScreenRows;

// Positions here are 1-based while the platform's cells are 0-based, so code that passes this
// check subtracts 1 from row and column before touching a cell.
bool on_screen(int row, int col) { return row >= 1 && row <= kScreenRows && col >= 1 && col <= kScreenCols; }

// `saved` stays true from the first hide of a visible cursor on, so later restores reuse the last
// remembered shape.
struct CursorShape {
    int start = 6, end = 7;
    bool saved = false;
};
CursorShape saved_cursor;

// -1 means nothing is owed; 0 could not serve, being a possible scan value.
int pending_scan = -1;  // scan code still owed by read_key after a 0

uint8_t upper_ascii(uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 32) : c; }

}  // namespace

void fast_write(std::string_view text, int row, int col, uint8_t attr) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        int c = col + static_cast<int>(i);
        // A character left of column 1 is skipped, as later ones may still land on the screen;
        // past the right edge none can, so the loop ends. With col -1, "abcd" shows only "cd",
        // from column 1.
        if (!on_screen(row, c)) {
            if (c > kScreenCols) break;
            continue;
        }
        pc::video_cell(row - 1, c - 1) = pc::Cell{static_cast<uint8_t>(text[i]), attr};
    }
}

void change_attribute(int count, int row, int col, uint8_t attr) {
    if (!on_screen(row, col)) return;
    pc::Cell* cells = pc::video_memory();
    // A linear index lets the run wrap: five cells from row 3, column 78 cover 237 to 241, and 240
    // is row 4, column 1.
    int from = (row - 1) * kScreenCols + (col - 1);
    // A negative count changes nothing, and the end is capped at 2000 cells: 500 from row 25,
    // column 70 (index 1989) recolours 11.
    int to = std::min(from + std::max(count, 0), kScreenRows * kScreenCols);
    for (int i = from; i < to; ++i) cells[i].attr = attr;
}

Image save_window(int left, int top, int right, int bottom) {
    // The clipped bounds are kept in the image, so restore_window walks the same cells in the same
    // row-by-row order. A rectangle wholly off the screen yields no cells, and restoring it does
    // nothing.
    Image image;
    image.left = std::max(left, 1);
    image.top = std::max(top, 1);
    image.right = std::min(right, kScreenCols);
    image.bottom = std::min(bottom, kScreenRows);
    for (int r = image.top; r <= image.bottom; ++r)
        for (int c = image.left; c <= image.right; ++c) image.cells.push_back(pc::video_cell(r - 1, c - 1));
    return image;
}

void restore_window(const Image& image) {
    std::size_t i = 0;
    for (int r = image.top; r <= image.bottom; ++r)
        for (int c = image.left; c <= image.right && i < image.cells.size(); ++c)
            pc::video_cell(r - 1, c - 1) = image.cells[i++];
}

void hide_cursor() {
    // Without this check a second hide would replace the remembered shape with that of the hidden
    // cursor.
    if (!pc::video_cursor_hidden()) {
        saved_cursor = {pc::video_cursor_start(), pc::video_cursor_end(), true};
    }
    pc::video_hide_cursor();
}

void restore_cursor() {
    if (saved_cursor.saved)
        pc::video_set_cursor_shape(saved_cursor.start, saved_cursor.end);
    else
        pc::video_default_cursor();
}

// The output window is always the whole screen in TIRPAL; resetting it puts the cursor home as
// the window call did.
void reset_window() { pc::video_set_cursor(0, 0); }

void clear_screen(uint8_t attr) {
    // As in BIOS service 06h, a line count of 0 blanks the whole rectangle instead of shifting it.
    // The cursor is homed separately.
    pc::video_scroll_up(0, 0, 0, kScreenRows - 1, kScreenCols - 1, attr);
    pc::video_set_cursor(0, 0);
}

// F1 arrives as 3B00h and is returned as 0, then 3Bh. A caller that gets 0 must call again, or the
// next reader takes the scan code for a character.
int read_key() {
    if (pending_scan >= 0) {
        int scan = pending_scan;
        pending_scan = -1;
        return scan;
    }
    uint16_t code = pc::kbd_read();
    uint8_t ascii = code & 0xFF;
    if (ascii == 0) {
        pending_scan = code >> 8;
        return 0;
    }
    return ascii;
}

bool stuff_key(uint16_t code) { return pc::kbd_stuff(code); }

std::string center(std::string_view text, int width, char fill) {
    if (width <= 0) return {};
    if (static_cast<int>(text.size()) >= width) return std::string(text.substr(0, width));
    // An odd spare column goes to the right: "abc" in 6 gets one fill character before it and two
    // after.
    int left = (width - static_cast<int>(text.size())) / 2;
    std::string out(left, fill);
    out += text;
    out.append(width - out.size(), fill);
    return out;
}

// Only the border is written, so the inside keeps what was there. `inner` must not be negative, as
// it becomes a string length; frame characters not supplied are drawn as blanks.
void draw_frame(int col, int row, int inner, int lines, std::string_view frame, uint8_t frame_attr,
                std::string_view title, uint8_t title_attr) {
    auto ch = [&](std::size_t i) { return i < frame.size() ? frame[i] : ' '; };
    int bottom = row + lines + 1, right = col + inner + 1;
    std::string line(inner, ch(4));
    fast_write(std::string(1, ch(0)) + line + ch(2), row, col, frame_attr);
    fast_write(std::string(1, ch(1)) + line + ch(3), bottom, col, frame_attr);
    for (int r = row + 1; r < bottom; ++r) {
        fast_write(std::string(1, ch(5)), r, col, frame_attr);
        fast_write(std::string(1, ch(5)), r, right, frame_attr);
    }
    if (title.empty()) return;
    // Cutting the title to the inner width keeps it off the corners.
    title = title.substr(0, inner);
    fast_write(title, row, col + 1 + (inner - static_cast<int>(title.size())) / 2, title_attr);
}

namespace {

// Holds the menu by reference, so the menu must outlive it. popup_menu sets `inner` before
// anything is drawn.
struct MenuBox {
    const Menu& menu;
    int inner = 0;  // characters between the two verticals

    int width() const { return inner + 2; }
    int height() const { return static_cast<int>(menu.items.size()) + 2; }

    void draw() const {
        const MenuColours& k = menu.colours;
        draw_frame(menu.col, menu.row, inner, height() - 2, menu.frame, k.frame, menu.title, k.title);
    }

    void draw_item(int index, bool selected) const {
        const MenuColours& k = menu.colours;
        const MenuItem& item = menu.items[index];
        std::string text = " " + item.text;
        // Padding to the full inner width makes the bar span the box and overwrites the row's
        // previous colours.
        text.resize(inner, ' ');
        int row = menu.row + 1 + index;
        fast_write(text, row, menu.col + 1, selected ? k.selected : k.body);
        if (selected) return;
        // The first exact match in the padded text is highlighted; a pick character absent from
        // the text still works as a key but gets no highlight.
        std::size_t at = text.find(item.pick);
        if (at != std::string::npos) change_attribute(1, row, menu.col + 1 + static_cast<int>(at), k.pick);
    }

    // When two items share a pick key, the earlier one wins.
    int pick_of(uint8_t key) const {
        for (std::size_t i = 0; i < menu.items.size(); ++i)
            if (upper_ascii(static_cast<uint8_t>(menu.items[i].pick)) == upper_ascii(key)) return static_cast<int>(i);
        return -1;
    }
};

}  // namespace

int popup_menu(const Menu& menu) {
    // 0 is returned only here, with nothing drawn and no key read.
    if (menu.items.empty()) return 0;
    MenuBox box{menu};
    // The 2 leaves a blank on each side of the longest item: 8 characters give an inner width of
    // 10 and a box 12 wide.
    for (const MenuItem& item : menu.items) box.inner = std::max(box.inner, static_cast<int>(item.text.size()) + 2);
    box.inner = std::max(box.inner, static_cast<int>(menu.title.size()) + 2);
    // Must come before the first draw, since this copy is what puts the screen back at the end.
    Image under = save_window(menu.col, menu.row, menu.col + box.width() - 1, menu.row + box.height() - 1);
    box.draw();
    int count = static_cast<int>(menu.items.size());
    for (int i = 0; i < count; ++i) box.draw_item(i, i == 0);
    int current = 0;
    for (;;) {
        int next = current;
        int key = read_key();
        if (key == 0) {
            uint16_t code = pc::key::ext(static_cast<uint8_t>(read_key()));
            // Adding `count` first keeps the remainder from going negative: from item 0 of 4, Up
            // gives 3 % 4 = 3, the last.
            if (code == pc::key::Up) next = (current + count - 1) % count;
            else if (code == pc::key::Down) next = (current + 1) % count;
            else if (code == pc::key::Home || code == pc::key::PgUp) next = 0;
            else if (code == pc::key::End || code == pc::key::PgDn) next = count - 1;
        } else if (key == '\r' || key == 0x1B) {
            // Enter and Esc both leave `current` as it is, so the caller cannot tell them apart.
            break;
        } else if (int picked = box.pick_of(static_cast<uint8_t>(key)); picked >= 0) {
            current = picked;
            break;
        }
        // Only the two rows that change are redrawn; a key that moves nothing draws nothing.
        if (next != current) {
            box.draw_item(current, false);
            box.draw_item(next, true);
            current = next;
        }
    }
    restore_window(under);
    return current + 1;
}

void set_blink(int bl) { pc::video_set_blink(bl != 0); }

}  // namespace tirpal::kit

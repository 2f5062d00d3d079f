// Text windows on the 80x25 screen, written straight into video memory.
//
// A window is named by its reference number, the index of its record in the window pool (-1:
// none; every operation given a negative number does nothing). All windows, shown or not, form
// one stack from the bottom window to the top window; showing a window (`win_activate`) saves
// the cells beneath it when it has a beneath buffer and puts it on top, hiding it
// (`win_deactivate`) puts those cells back when it was on top. Output acts on the current
// window (`win_select`), with rows and columns relative to its inner area; it wraps inside that
// area and never scrolls. A window keeps no copy of its contents.
//
// Attributes are ints: the low 8 bits reach the screen; a negative value means "unchanged".
// Frame strings are 8 CP866 characters: top, bottom, left, right, then the corners top-left,
// top-right, bottom-left, bottom-right. Frame, title and menu item texts are referenced, not
// copied: they must outlive the window.
//
// The error window (outer rows 3-21, columns 7-73, single frame) is created by `win_init`,
// which makes it the engine's reporter: engine errors are reported in it (error_window.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/cp866.h"
#include "platform/video.h"
#include "tavo/engine/pool.h"

// The two frames used throughout.
inline constexpr std::string_view kFrameSingle = "──││┌┐└┘"_cp;
inline constexpr std::string_view kFrameDouble = "══║║╔╗╚╝"_cp;

// Capacities of the entry-field and menu-item pools when they are created on first use.
constexpr int kDefaultEntryFields = 20;
constexpr int kDefaultMenuItems = 20;

// A window record. Part of it (menu and entry settings) belongs to the menus and entry fields.
struct Window {
    PoolLinks links;       // neighbours in the window stack: next = towards the top
    int16_t top, left;     // inner area on the screen
    int16_t row, col;      // logical cursor inside the inner area
    int16_t width, height; // inner area
    uint16_t save_size;    // bytes of the outer rectangle (2 x width x height)
    int16_t shown;
    int16_t defined;       // the record belongs to a window (0 once closed)
    const char* frame;     // 8 characters or null
    int32_t frame_attr;
    int32_t attr;          // text attribute
    pc::Cell* beneath;     // cells under the outer rectangle while shown, or null
    int32_t beneath_bytes; // size of that buffer
    int16_t title_row, title_col;  // relative to the outer rectangle; column -1 centres
    const char* title;
    int32_t title_attr;
    // entry fields
    int16_t first_field, last_field;
    int16_t release_after_read;
    char delimiters[2];
    int32_t entry_attr;
    // menu
    int16_t first_item, last_item, start_item;
    int16_t horizontal;    // layout: 0 one column, 1 row by row
    int16_t column_width;  // 0: inner width - 2
    int16_t hot_mode;      // 0 none, 1 hot keys, 2 incremental search
    int16_t case_fold;
    int16_t redraw;        // kept for the menu layer; the menus here always redraw what changed
    int16_t cross_keys;
    int32_t item_attr, selected_attr;
    int32_t exit_key1, exit_key2;
    int32_t return_low, return_high;
};

// Creates the window pool (growing by 5) and the error window once, and the entry-field and
// menu-item pools when their capacity is above 0 and they do not exist yet. Installs the error
// window as the engine's reporter when no reporter is installed. 0, or -1.
int win_init(int windows, int entry_fields, int menu_items);
// Defines a window over the outer rectangle (a bottom above the top becomes row 24, a right
// left of the left the last column); it joins the stack at the bottom and becomes current.
// Returns its number, or -1.
int win_define(int top, int left, int bottom, int right);
int win_select(int w);        // returns the previously current window
int win_activate(int w);
int win_deactivate(int w);
int win_close(int w);
void win_border(const char* frame, int attr);  // current window; null removes the frame
void win_title(int row, int col, const char* text, int attr);
int win_attribute(int attr);
void win_alloc_beneath();

// Output to the current window.
void win_write(int row, int col, const char* text, int count);
void win_write_string(int row, int col, std::string_view text);
void win_write_centred(int row, std::string_view text);
void win_write_attr(int row, int col, const char* text, int count, int attr);
void win_write_here(std::string_view text);
void win_repeat(int row, int col, char ch, int count);
void win_write_int(int row, int col, int16_t value, int width);
void win_write_long(int row, int col, int32_t value, int width);
void win_goto(int row, int col);
int win_row();
int win_col();
void win_clear(int row);      // negative: the whole screen to attribute 7
void win_scroll(int n);       // up n rows (n > 0) or down -n rows
void win_cursor(int row, int col);  // negative: no visible cursor
void cursor_shape(int first, int last);  // scan lines of an 8-line cell
// Message box: the title on the top of a double frame, the lines inside; waits for a key and
// returns it; -1 for a null title. With no lines the title is the only line.
int win_message(const char* title, std::initializer_list<std::string_view> lines = {});

// Direct video memory access at absolute cells; counts of the cell routines are in bytes.
void screen_read(int row, int col, void* buffer, int bytes);
void screen_put_cells(int row, int col, const void* buffer, int bytes);
void screen_put_text(int row, int col, const char* text, int count, int attr);

// The library's state, for the menus, the entry fields and the engine's error report.
int win_current();
int win_top();
int win_bottom();
int win_error_window();
// The record of a defined window, or null. Valid until the next window is defined.
Window* win_record(int w);
Pool& win_item_pool();   // created on first use (20, growing by 20)
Pool& win_entry_pool();  // created on first use (20, growing by 10)
// The library's program exit: the cursor on the bottom line, then the end with `status`.
[[noreturn]] void win_exit(int status);
// Closes every window and releases the pools, and removes the error window's reporter (end of
// run; lets tests start afresh).
void win_shutdown();

// Menus on windows, and the keyboard read of the library.
//
// A menu is a chain of items in a window record; `menu_run` shows the window, lets the user
// move with the cursor keys, hot keys (mode 1) or incremental search (mode 2), and returns the
// chosen item's return value, an action's negative result or the key that ended it. Item
// numbers are records of the menu-item pool; item texts are referenced, not copied.
#pragma once

#include <cstdint>

// An item's action: called with its two arguments. Negative ends the menu with that result,
// 0 continues it, positive is taken as the next key.
using MenuAction = int (*)(int32_t arg1, int32_t arg2);

struct MenuItem {
    int16_t next, prev;
    int16_t row, col;       // inside the inner area; -1 placed automatically
    int16_t window;
    const char* text;
    int16_t skip;
    int16_t hot_key;        // low byte compared
    int16_t select_on_hot;
    int16_t hot_pos;        // index of the character shown bright, -1 none
    MenuAction action;
    int32_t arg1, arg2;     // without an action the low 16 bits of arg1 are the return value
    int32_t attr;
};

int menu_item(const char* text);
int menu_item_at(int row, int col, const char* text);
void menu_item_key(int hot_key, int select, int hot_pos);
void menu_item_action(MenuAction fn, int v1, int v2, int v3, int v4);
int menu_item_skip(int item, int flag);
const char* menu_item_text(int item);
void menu_start_item(int item);
void menu_colours(int item_attr, int selected_attr);
void menu_horizontal();
void menu_column_width(int width);
void menu_mode(int mode, int case_fold);
void menu_keys(int exit1, int exit2, int range_low, int range_high);
void menu_popup_at(int w, int row, int col);
int menu_run(int* w);

// The defaults `menu_keys` set, copied into windows defined afterwards.
struct MenuKeyDefaults {
    int exit1, exit2, range_low, range_high;
};
MenuKeyDefaults menu_key_defaults();

// Waits for one key: an ordinary key as its code (1-255), an extended key as scan code x 256.
int key_read();

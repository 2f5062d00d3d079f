// The text-screen toolkit TIRPAL draws with: fast writes and attribute runs straight into
// video memory, saved screen rectangles, the cursor, clearing, key reading in the two-step
// form (0, then the scan code of an extended key), key stuffing, centring, framed pop-up
// vertical menus, and the blink/bright-background switch.
//
// Rows and columns are 1-based, as TIRPAL's screen layout is written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/video.h"

namespace tirpal::kit {

// Writes `text` (CP866) at (row, col) in `attr`; the cursor does not move. Text that would
// run past column 80 is cut there.
void fast_write(std::string_view text, int row, int col, uint8_t attr);
// Sets the attribute of `count` cells from (row, col) on, running on into the next rows as
// video memory does; stops at the end of the screen.
void change_attribute(int count, int row, int col, uint8_t attr);

// A saved rectangle of the screen (characters and attributes).
struct Image {
    int left = 1, top = 1, right = 0, bottom = 0;
    std::vector<pc::Cell> cells;
};
Image save_window(int left, int top, int right, int bottom);
void restore_window(const Image& image);

// Hides the cursor, remembering its shape; restore_cursor brings that shape back.
void hide_cursor();
void restore_cursor();

// Resets the output window to the whole screen, and clears the window with `attr`.
void reset_window();
void clear_screen(uint8_t attr = 0x07);

// One character of a key: the ASCII/CP866 code, or 0 for an extended key, whose scan code the
// next call returns.
int read_key();
// Puts a BIOS key code (scan x 256 + ASCII) into the keyboard buffer as if typed.
bool stuff_key(uint16_t code);

// `text` centred in a field of `width` filled with `fill`; text wider than the field is cut.
std::string center(std::string_view text, int width, char fill);

// Draws a frame with `inner` columns and `lines` rows inside it, its top-left corner at (row,
// col), and `title` centred in the top line. `frame` holds six CP866 characters: top-left,
// bottom-left, top-right, bottom-right, horizontal, vertical.
void draw_frame(int col, int row, int inner, int lines, std::string_view frame, uint8_t frame_attr,
                std::string_view title, uint8_t title_attr);

struct MenuColours {
    uint8_t frame, title, body, selected, pick;
};
struct MenuItem {
    std::string text;  // CP866, shown as it stands
    char pick;         // the key that picks it (letters without regard to case)
};
struct Menu {
    int col = 1, row = 1;  // top-left corner of the frame
    std::string title;     // CP866, centred in the top frame line
    std::string frame;     // six CP866 characters, see draw_frame
    MenuColours colours{};
    std::vector<MenuItem> items;
};
// Shows the menu on top of the screen and runs it: Up/Down (wrapping), Home/End and PgUp/PgDn
// move the bar; Enter or Esc leaves on the highlighted item; a pick key leaves on its item.
// The screen under the menu is restored. Returns the chosen item, 1-based.
int popup_menu(const Menu& menu);

// Video service 1003h: BL = 0 bright backgrounds, BL = 1 blinking.
void set_blink(int bl);

}  // namespace tirpal::kit

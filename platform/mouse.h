// Mouse: INT 33h of the virtual PC.
//
// On a terminal that reports mouse events. Coordinates are the driver's: 8 per cell, 640x200
// in text mode. A terminal cannot move the pointer: placing it is only remembered.
#pragma once

#include <cstdint>

namespace pc {

bool mouse_present();
struct MouseState {
    int x = 0, y = 0;  // driver coordinates, 8 per cell
    uint8_t buttons = 0;  // bit 0 left, bit 1 right, bit 2 middle
};
MouseState mouse_state();
void mouse_show();
void mouse_hide();
bool mouse_visible();
void mouse_place(int x, int y);
// Function 06h: releases of a button (0 left, 1 right, 2 middle) since the last call, and the
// position of the last one.
int mouse_releases(int button, MouseState* last);
// Function 0Bh: motion in mickeys since the last call (8 per cell across, 16 per cell down).
void mouse_motion(int* dx, int* dy);

}  // namespace pc

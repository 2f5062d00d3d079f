// The window front end (PC_FRONTEND=window): the virtual PC in a desktop window through SDL2.
// What tests of the window need besides the FrontEnd interface.
#pragma once

#include <SDL2/SDL.h>

namespace pc::backend::window {

// The running window, nullptr when the window front end is not running.
SDL_Window* sdl_window();

// Driver coordinates (640x200 in text mode) of a point of the 720x400 text picture.
void driver_point(int px, int py, int* x, int* y);

}  // namespace pc::backend::window

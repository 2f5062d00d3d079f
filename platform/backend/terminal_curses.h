// The curses side of the terminal front end (see terminal_curses.cpp).
#pragma once

#include <string>

namespace pc::backend::term {

// Terminal description from TERM (xterm when unknown), raw mode without echo, the alternate
// screen. False when no description can be had.
bool curses_start();
// A string capability of the terminal description ("smcup", "rmcup", ...), empty if none.
std::string capability(const char* name);
// The number of colours the description gives (-1 or 0 when it says none).
int colour_count();
// The terminal's modes as before curses_start, the alternate screen left.
void curses_end();

}  // namespace pc::backend::term

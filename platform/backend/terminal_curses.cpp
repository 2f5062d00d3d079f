// The curses side of the terminal front end, kept apart because terminfo's header defines a
// macro for every capability name (lines, columns, tone, ...): setting the terminal up in raw
// mode on the alternate screen, the capabilities the front end asks for, and giving it back.
#include "platform/backend/terminal_curses.h"

#include <cstdio>
#include <cstdlib>

#include <curses.h>
#include <term.h>

namespace pc::backend::term {

bool curses_start() {
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        // an unknown TERM: the xterm description fits nearly every terminal of today
        const char* name = std::getenv("TERM");
        std::fprintf(stderr, "terminal type \"%s\" unknown to terminfo; using xterm\n", name ? name : "");
        screen = newterm(const_cast<char*>("xterm"), stdout, stdin);
    }
    if (screen == nullptr) return false;
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);
    refresh();  // curses enters the alternate screen and clears it; from here on we draw
    std::fflush(stdout);
    return true;
}

std::string capability(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return s;
}

int colour_count() { return tigetnum(const_cast<char*>("colors")); }

void curses_end() { endwin(); }

}  // namespace pc::backend::term

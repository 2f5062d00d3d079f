// The error window as the engine's reporter: the report of a numbered engine error on the
// screen. `win_init` creates the window and installs this reporter (unless the program has
// installed one of its own); `win_shutdown` removes it with the window.
#pragma once

#include <initializer_list>
#include <string_view>

// Shows the number line, the message and the context lines in the error window and waits for
// a key, which it returns (as key_read gives it); 900, 920 and 950 end the program after the
// key. Without the error window: the engine's 980 end.
int win_error_report(int code, std::string_view message, std::initializer_list<std::string_view> context);

// The help file "MAIN.HLP" in the program directory and the window that shows one topic.
//
// The file is CP866 text, lines ended by CR LF (or LF). A topic starts with a line that begins
// with the topic's name (compared without regard to case over the length of the name); its
// text is the lines after it that begin with a blank, at most 22 of them. Any other line ends
// the text. Lines longer than 78 characters are shown cut.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int kHelpMaxLines = 22;
constexpr int kHelpMaxWidth = 78;

// The full DOS path of the help file ("C:\OPT\TAVO\MAIN.HLP").
std::string help_path();

// The text lines of `topic` in the help file at `path` (CP866). 0 when the topic was found,
// 1 when it was not, -1 when the file cannot be opened, -2 when it cannot be read.
int help_read_topic(const std::string& path, std::string_view topic, std::vector<std::string>* lines);

// Shows the topic centred on the screen in a single frame and waits for a key. Returns 0 (also
// for a topic the file does not hold), or -1 after a message box when the file cannot be opened
// or read.
int show_help(std::string_view topic);

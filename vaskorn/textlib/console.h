// The plain console of the library's last words: the full 80x25 screen reset and cleared, lines
// written one under the other as a DOS program writes with line ends, the bell, and the end of
// the program (the demonstration file is closed first).
#pragma once

#include <cstdint>
#include <string_view>

namespace vaskorn {

// Resets the screen to 80x25 and clears it in `attr`; output starts at the top left.
void ConsoleReset(uint8_t attr);
// Writes text at the console position and moves to the start of the next line.
void ConsoleWriteLine(std::string_view text);
// Writes text at the console position without a line end.
void ConsoleWrite(std::string_view text);
// The PC bell on the speaker.
void Bell();
// Closes the demonstration file and ends the program with `code`.
[[noreturn]] void EndProgram(int code);

}  // namespace vaskorn

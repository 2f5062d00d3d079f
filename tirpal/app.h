// TIRPAL, the colour-setup utility of TIRO: the one screen with its key loop.
#pragma once

#include <string>
#include <vector>

namespace tirpal {

// Runs TIRPAL on the configuration file named by the first argument, a CP866 DOS path
// ("TIRO.CFG" without one), and returns the exit status: 0 after F10, 1 when the file cannot be read. What the program
// says on standard output instead of the screen (a line of CP866 text) goes to `console`.
int run(const std::vector<std::string>& args, std::string* console = nullptr);

}  // namespace tirpal

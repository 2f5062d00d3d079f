// VASKORN's spine: the command line, the installation check, the directories, the title with
// the date entry, the card counter and the main menu.
#pragma once

#include <string>
#include <vector>

namespace vaskorn {

// Runs the program with its arguments (without the program name) and ends it.
[[noreturn]] void RunVaskorn(const std::vector<std::string>& args);

// The installation check: true when every file the program needs is present (the missing
// one's line is printed otherwise).
bool CheckInstallation();

// Sets HomeDir from the current directory and makes sure "BASE" exists below it; stops the
// program on failure.
void SetUpDirectories();

// The title window with the date entry; sets WorkDate.
void TitleAndDate();

}  // namespace vaskorn

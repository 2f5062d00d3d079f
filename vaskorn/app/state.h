// Program-wide state set up at start and read by every command: the home directory, the
// confirmed date of the working day and the number the next new card receives.
#pragma once

#include <cstdint>
#include <string>

namespace vaskorn {

// The directory current at start, always ending in "\"; the current directory while a command
// runs.
extern std::string HomeDir;
// Today's date as confirmed at start: DD*1000000 + MM*10000 + YYYY.
extern int32_t WorkDate;
// The number the next new card receives.
extern int32_t CardCounter;

// A directory path as change-directory takes it: without a trailing "\" unless it is a bare
// drive root such as "C:\".
std::string ChdirPath(const std::string& dir);

}  // namespace vaskorn

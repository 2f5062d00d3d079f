// Program-wide state.
#include "vaskorn/app/state.h"

namespace vaskorn {

std::string HomeDir;
int32_t WorkDate = 0;
int32_t CardCounter = 0;

std::string ChdirPath(const std::string& dir) {
    // "C:\X\" has five characters and loses the last; "C:\" has three and stays.
    if (dir.size() > 3 && dir.back() == '\\') return dir.substr(0, dir.size() - 1);
    return dir;
}

}  // namespace vaskorn

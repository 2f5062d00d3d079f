// The registry of values kept between the runs of screens.
#include "tavo/shell/kept.h"

#include <vector>

namespace {

// A function's own static: registrations run during static initialisation, in any order.
std::vector<void (*)()>& resets() {
    static std::vector<void (*)()> list;
    return list;
}

}  // namespace

bool kept_register(void (*reset)()) {
    resets().push_back(reset);
    return true;
}

void kept_reset_all() {
    for (auto reset : resets()) reset();
}

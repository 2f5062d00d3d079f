// Values kept between the runs of screens go back to their start-up state at the one reset
// point, which the test kit's fresh session passes.
#include "tavo/shell/kept.h"

#include <string>

#include "tavo/shell/shell_testkit.h"

namespace {

std::string destination;
int iterations = 1;
const bool registered = kept_register([] { destination.clear(); }) && kept_register([] { iterations = 1; });

TEST(Kept, EveryRegisteredValueIsPutBack) {
    ASSERT_TRUE(registered);
    destination = "PRN";
    iterations = 7;
    kept_reset_all();
    EXPECT_EQ(destination, "");
    EXPECT_EQ(iterations, 1);
    iterations = 3;
    shelltest::start("");  // a fresh session
    EXPECT_EQ(iterations, 1);
    shelltest::tear_down();
}

}  // namespace

// Test support for the browse screen: the screen run under the headless machine's key script,
// with the bells it rang.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tavo/browse/browse_screen.h"
#include "tavo/shell/shell_testkit.h"

namespace browsetest {

// Runs the browse screen (it must end with 0) under the script already started; the bells it
// rang on standard output. What went wrong with the script goes to `failure` ("" when nothing).
inline int run_counting_bells(std::string* failure) {
    testing::internal::CaptureStdout();
    *failure = shelltest::script_failure([] { EXPECT_EQ(browse_screen(), 0); });
    std::string out = testing::internal::GetCapturedStdout();
    return static_cast<int>(std::count(out.begin(), out.end(), '\a'));
}

}  // namespace browsetest

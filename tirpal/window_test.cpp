// TIRPAL in the desktop window: the demo's TIRO.CFG on the mock-up screen, read back from
// the window, and the window's close button ending it. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <filesystem>

// last: X11's headers define macros that other headers use as names
#include "platform/backend/window_testkit.h"

namespace {

using namespace pc::backend::window::testkit;

TEST(TirpalWindow, ShowsTheSchemeAndEndsWithTheWindow) {
    VirtualDisplay display;
    if (!display.start("1024x768x24")) GTEST_SKIP() << "Xvfb is not installed";
    auto dir = std::filesystem::temp_directory_path() / ("tirpal_window_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::copy(SOURCE_DIR "/demo/tirpal", dir, std::filesystem::copy_options::recursive);
    ProgramRun run;
    run.dir = dir;
    run.start(BIN_DIR "/tirpal", {}, {"TIRO.CFG"});
    Display* dpy = open_display(display.name());
    ASSERT_NE(dpy, nullptr);
    ::Window w = run.wait_window(dpy, "TIRPAL");
    ASSERT_NE(w, 0u) << run.file("stderr.txt");
    EXPECT_NE(ProgramRun::shown_row(dpy, w, 1).find(as_read("TIRO.CFG")), std::string::npos);
    EXPECT_NE(ProgramRun::shown_row(dpy, w, 24).find(as_read("1Помощь")), std::string::npos)
        << ProgramRun::shown_row(dpy, w, 24);
    ProgramRun::close_window(dpy, w);
    XCloseDisplay(dpy);
    EXPECT_EQ(run.wait_exit(), 128 + SIGHUP);
    run.stop();
    std::filesystem::remove_all(dir);
}

}  // namespace

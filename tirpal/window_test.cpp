// TIRPAL in the desktop window: the demo's TIRO.CFG on the mock-up screen, read back from
// the window, and the window's close button ending it. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

// last: X11's headers define macros that other headers use as names
#include "platform/backend/window_testkit.h"

namespace {

using namespace pc::backend::window::testkit;

TEST(TirpalWindow, ShowsTheSchemeAndEndsWithTheWindow) {
    DemoWindow win;
    if (!win.start("tirpal", "TIRPAL", {}, {"TIRO.CFG"})) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(win.dpy, nullptr);
    ASSERT_NE(win.window, 0u) << win.run.file("stderr.txt");
    Display* dpy = win.dpy;
    ::Window w = win.window;
    EXPECT_NE(ProgramRun::shown_row(dpy, w, 1).find(as_read("TIRO.CFG")), std::string::npos);
    EXPECT_NE(ProgramRun::shown_row(dpy, w, 24).find(as_read("1Помощь")), std::string::npos)
        << ProgramRun::shown_row(dpy, w, 24);
    ProgramRun::close_window(dpy, w);
    win.close_display();
    EXPECT_EQ(win.run.wait_exit(), 128 + SIGHUP);
}

}  // namespace

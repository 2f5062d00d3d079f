// VASKORN in the desktop window: its opening date question on the demo folder, read back from
// the window, and the window's close button ending it. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

// last: X11's headers define macros that other headers use as names
#include "platform/backend/window_testkit.h"

namespace {

using namespace pc::backend::window::testkit;

TEST(VaskornWindow, AsksTheDateAndEndsWithTheWindow) {
    DemoWindow win;
    if (!win.start("vaskorn", "VASKORN")) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(win.dpy, nullptr);
    ASSERT_NE(win.window, 0u) << win.run.file("stderr.txt");
    Display* dpy = win.dpy;
    ::Window w = win.window;
    // after its opening picture, the question of the day's date
    EXPECT_NE(ProgramRun::wait_row(dpy, w, 10, "Введите дату ( ДДММГГ )").find(as_read("Введите дату")), std::string::npos)
        << ProgramRun::wait_row(dpy, w, 10, "", 100);
    EXPECT_NE(ProgramRun::wait_row(dpy, w, 6, "В А С К О Р Н").find(as_read("В А С К О Р Н")), std::string::npos);
    ProgramRun::close_window(dpy, w);
    win.close_display();
    EXPECT_EQ(win.run.wait_exit(), 128 + SIGHUP);
}

}  // namespace

// VASKORN in the desktop window: its opening date question on the demo folder, read back from
// the window, and the window's close button ending it. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <filesystem>

// last: X11's headers define macros that other headers use as names
#include "platform/backend/window_testkit.h"

namespace {

using namespace pc::backend::window::testkit;

TEST(VaskornWindow, AsksTheDateAndEndsWithTheWindow) {
    VirtualDisplay display;
    if (!display.start("1024x768x24")) GTEST_SKIP() << "Xvfb is not installed";
    auto dir = std::filesystem::temp_directory_path() / ("vaskorn_window_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::copy(SOURCE_DIR "/demo/vaskorn", dir, std::filesystem::copy_options::recursive);
    ProgramRun run;
    run.dir = dir;
    run.start(BIN_DIR "/vaskorn");
    Display* dpy = open_display(display.name());
    ASSERT_NE(dpy, nullptr);
    ::Window w = run.wait_window(dpy, "VASKORN");
    ASSERT_NE(w, 0u) << run.file("stderr.txt");
    // after its opening picture, the question of the day's date
    EXPECT_NE(ProgramRun::wait_row(dpy, w, 10, "Введите дату ( ДДММГГ )").find(as_read("Введите дату")), std::string::npos)
        << ProgramRun::wait_row(dpy, w, 10, "", 100);
    EXPECT_NE(ProgramRun::wait_row(dpy, w, 6, "В А С К О Р Н").find(as_read("В А С К О Р Н")), std::string::npos);
    ProgramRun::close_window(dpy, w);
    XCloseDisplay(dpy);
    EXPECT_EQ(run.wait_exit(), 128 + SIGHUP);
    run.stop();
    std::filesystem::remove_all(dir);
}

}  // namespace

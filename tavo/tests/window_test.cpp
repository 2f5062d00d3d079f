// TAVO in the desktop window: the main menu drawn in the PC font, the demo's browse screen
// reached by keys typed on the display's keyboard, and its key bar changing while Alt or Ctrl
// is held down. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <filesystem>

// last: X11's headers define macros that other headers use as names
#include "platform/backend/window_testkit.h"
#include <X11/keysym.h>

namespace {

using namespace pc::backend::window::testkit;

TEST(TavoWindow, MainMenuBrowseAndTheKeyBarOfAHeldModifier) {
    VirtualDisplay display;
    if (!display.start("1024x768x24")) GTEST_SKIP() << "Xvfb is not installed";
    auto dir = std::filesystem::temp_directory_path() / ("tavo_window_test_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::copy(SOURCE_DIR "/demo/tavo", dir, std::filesystem::copy_options::recursive);
    ProgramRun run;
    run.dir = dir;
    run.start(BIN_DIR "/tavo", {{"TAVO_HOME", BIN_DIR}});
    Display* dpy = open_display(display.name());
    ASSERT_NE(dpy, nullptr);
    ::Window w = run.wait_window(dpy, "TAVO");
    ASSERT_NE(w, 0u) << run.file("stderr.txt");
    auto row = [&](int r) { return ProgramRun::shown_row(dpy, w, r); };
    EXPECT_NE(row(0).find(as_read("F1=подсказка")), std::string::npos) << row(0);
    EXPECT_NE(row(5).find(as_read("ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ")), std::string::npos) << row(5);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    for (int i = 0; i < 2; ++i) {  // the project, then the first one of the list
        press_key(dpy, XK_Return, true);
        press_key(dpy, XK_Return, false);
        sleep_ms(300);
    }
    EXPECT_NE(row(24).find(as_read("F2Канал  F3Добавит")), std::string::npos) << row(24);
    press_key(dpy, XK_Alt_L, true);
    EXPECT_NE(row(24).find(as_read("F1ПодсказF2ГенератF3Отчет")), std::string::npos) << row(24);
    press_key(dpy, XK_Alt_L, false);
    press_key(dpy, XK_Control_L, true);
    EXPECT_NE(row(24).find(as_read("F2Карман F3Копиров")), std::string::npos) << row(24);
    press_key(dpy, XK_Control_L, false);
    EXPECT_NE(row(24).find(as_read("F2Канал  F3Добавит")), std::string::npos) << row(24);
    XCloseDisplay(dpy);
    run.stop();
    std::filesystem::remove_all(dir);
}

}  // namespace

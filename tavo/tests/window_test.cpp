// TAVO in the desktop window: the main menu drawn in the PC font, the demo's browse screen
// reached by keys typed on the display's keyboard, and its key bar changing while Alt or Ctrl
// is held down. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

// last: X11's headers define macros that other headers use as names
#include "platform/backend/window_testkit.h"
#include <X11/keysym.h>

namespace {

using namespace pc::backend::window::testkit;

TEST(TavoWindow, MainMenuBrowseAndTheKeyBarOfAHeldModifier) {
    DemoWindow win;
    if (!win.start("tavo", "TAVO", {{"TAVO_HOME", BIN_DIR}})) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_NE(win.dpy, nullptr);
    ASSERT_NE(win.window, 0u) << win.run.file("stderr.txt");
    Display* dpy = win.dpy;
    ::Window w = win.window;
    auto row = [&](int r) { return ProgramRun::shown_row(dpy, w, r); };
    for (auto [r, text] : {std::pair{0, "F1=подсказка"}, std::pair{5, "ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ"}}) {
        std::string shown = ProgramRun::wait_row(dpy, w, r, text, 10000);
        EXPECT_NE(shown.find(as_read(text)), std::string::npos) << shown;
    }
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    // The project item, then (once the chooser shows its list, which drops keys typed before
    // it) the first project of the list, cities.prj. A loaded machine takes its time.
    press_key(dpy, XK_Return, true);
    press_key(dpy, XK_Return, false);
    bool listed = false;
    for (int waited = 0; !listed && waited < 10000; waited += 50) {
        sleep_ms(50);
        for (int r = 0; r < 25 && !listed; ++r) listed = row(r).find("cities.prj") != std::string::npos;
    }
    EXPECT_TRUE(listed);
    press_key(dpy, XK_Return, true);
    press_key(dpy, XK_Return, false);
    std::string bar = ProgramRun::wait_row(dpy, w, 24, "F2Канал  F3Добавит", 10000);
    EXPECT_NE(bar.find(as_read("F2Канал  F3Добавит")), std::string::npos) << bar;
    struct Held {
        KeySym key;
        const char* bar;
    };
    for (const Held& h : {Held{XK_Alt_L, "F1ПодсказF2ГенератF3Отчет"}, Held{XK_Control_L, "F2Карман F3Копиров"}}) {
        press_key(dpy, h.key, true);
        std::string shown = ProgramRun::wait_row(dpy, w, 24, h.bar, 10000);
        EXPECT_NE(shown.find(as_read(h.bar)), std::string::npos) << shown;
        press_key(dpy, h.key, false);
        std::string back = ProgramRun::wait_row(dpy, w, 24, "F2Канал  F3Добавит", 10000);
        EXPECT_NE(back.find(as_read("F2Канал  F3Добавит")), std::string::npos) << back;
    }
}

}  // namespace

// The window front end on a virtual X display of the test's own: the window's pixels read
// back from the X server and compared with the font and the palette, keys and the mouse sent
// through SDL's event queue, the clipboard, the speaker through SDL's file audio driver, and
// a program started with PC_FRONTEND=window. Skipped where Xvfb is not installed.
#include "platform/backend/window.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <pty.h>
#include <termios.h>

#include <fstream>
#include <sstream>

#include "platform/backend/terminal_draw.h"
#include "platform/backend/window_sound.h"
#include "platform/graphics.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/mouse.h"
#include "platform/speaker.h"
#include "platform/video.h"
// last: X11's headers define macros (None, Status, ...) that other headers use as names
#include "platform/backend/window_testkit.h"
#include <SDL2/SDL_syswm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// SDL unloads the X libraries it loaded at SDL_Quit, so what they keep for the life of the
// process shows as leaks in unknown modules; leaks of our own code are found by the tests that
// run without a window.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace pc::backend::window {
namespace {

using namespace testkit;
constexpr int kScale = 2;

std::filesystem::path scratch(const char* name) {
    auto dir = std::filesystem::temp_directory_path() / ("pc_window_test_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::create_directories(dir);
    return dir;
}

// The machine on the window front end, in this process.
class WindowMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.start("1600x1200x24")) GTEST_SKIP() << "Xvfb is not installed";  // room for 640x480 twice
        ::setenv("PC_FRONTEND", "window", 1);
        ::setenv("PC_WINDOW_SCALE", std::to_string(kScale).c_str(), 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("SDL_RENDER_DRIVER", "software", 1);  // no GL driver loaded into the test
        machine_start();
        ASSERT_NE(sdl_window(), nullptr);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(sdl_window(), &info));
        xid_ = info.info.x11.window;
        dpy_ = open_display(display_.name());
        ASSERT_NE(dpy_, nullptr);
        for (int r = 0; r < kScreenRows; ++r)
            for (int c = 0; c < kScreenCols; ++c) video_cell(r, c) = Cell{' ', 0x07};
        // what the new window hears first (the pointer entering it) comes before the test's events
        for (int i = 0; i < 20; ++i, sleep_ms(10)) kbd_peek(nullptr);
    }
    void TearDown() override {
        if (dpy_) XCloseDisplay(dpy_);
        machine_shutdown();
    }
    Image shown() {
        video_flush();
        return grab(dpy_, xid_);
    }
    // Pushes a key event as the desktop would send it.
    static void key(SDL_Scancode sc, bool down) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
        e.key.windowID = SDL_GetWindowID(sdl_window());
        SDL_PushEvent(&e);
    }
    static void text(const char* utf8) {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = SDL_GetWindowID(sdl_window());
        SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
        SDL_PushEvent(&e);
    }
    VirtualDisplay display_;
    Display* dpy_ = nullptr;
    ::Window xid_ = 0;
};

TEST_F(WindowMachine, CellsAppearInTheWindowInTheFontAndPalette) {
    video_cell(0, 0) = Cell{0x8F, 0x1E};   // П yellow on blue
    video_cell(12, 40) = Cell{0xCD, 0x4F}; // ═ white on red
    video_cell(24, 79) = Cell{'z', 0x0A};
    video_hide_cursor();  // else it blinks over cell 0,0
    Image img = shown();
    ASSERT_EQ(img.width, kTextWidth * kScale);
    ASSERT_EQ(img.height, kTextHeight * kScale);
    struct Want {
        int row, col;
        uint8_t ch;
        int fg, bg;
    } wants[] = {{0, 0, 0x8F, 14, 1}, {12, 40, 0xCD, 15, 4}, {24, 79, 'z', 10, 0}, {5, 5, ' ', 7, 0}};
    for (const Want& w : wants) {
        const uint8_t* g = font_glyph8x16(w.ch);
        for (int y = 0; y < kCellHeight; ++y)
            for (int x = 0; x < 8; ++x)
                ASSERT_EQ(dot(img, kScale, w.col * kCellWidth + x, w.row * kCellHeight + y),
                          font_pixel(g, x, y) ? term::kPalette[w.fg] : term::kPalette[w.bg])
                    << "cell " << w.row << "," << w.col << " dot " << x << "," << y;
    }
    video_cell(3, 0) = Cell{'O', 0x07};
    video_cell(3, 1) = Cell{'k', 0x07};
    EXPECT_EQ(read_row(shown(), kScale, 3).substr(0, 3), "Ok ");
}

TEST_F(WindowMachine, CursorAndBlinkFollowTheirPhases) {
    video_cell(7, 7) = Cell{'B', 0x8C};  // blinking light red on black
    video_set_cursor(10, 20);
    video_default_cursor();
    // waits for a moment well inside the phase wanted, then shows the screen
    auto at_phase = [&](bool cursor_on, bool text_on) {
        for (int i = 0; i < 400; ++i) {
            uint64_t t = SDL_GetTicks64();
            if (cursor_phase_on(t) == cursor_on && text_phase_on(t) == text_on && ms_to_next_phase(t) > 60) return shown();
            sleep_ms(5);
        }
        ADD_FAILURE() << "no such phase";
        return Image{};
    };
    auto cursor_lines = [&](const Image& img) {
        std::string rows;
        for (int y = 0; y < kCellHeight; ++y) rows += dot(img, kScale, 20 * kCellWidth + 3, 10 * kCellHeight + y) == term::kPalette[7] ? '#' : '.';
        return rows;
    };
    Image on = at_phase(true, true);
    EXPECT_EQ(cursor_lines(on), "..............##");
    EXPECT_EQ(read_cell(on, kScale, 7, 7), 'B');
    Image off = at_phase(false, false);
    EXPECT_EQ(cursor_lines(off), "................");
    EXPECT_EQ(read_cell(off, kScale, 7, 7), ' ');
    video_set_blink(false);  // bright backgrounds: nothing blinks
    EXPECT_EQ(read_cell(at_phase(true, false), kScale, 7, 7), 'B');
    EXPECT_EQ(dot(at_phase(true, false), kScale, 7 * kCellWidth, 7 * kCellHeight), term::kPalette[8]);
}

TEST_F(WindowMachine, ShiftFlagsFollowAHeldAlt) {
    key(SDL_SCANCODE_LALT, true);
    kbd_peek(nullptr);  // a program polls the keyboard; the flags change as the events come
    EXPECT_EQ(kbd_shift_flags() & (kShiftAlt | kShiftLeft | kShiftCtrl), kShiftAlt);
    key(SDL_SCANCODE_X, true);
    key(SDL_SCANCODE_X, false);
    EXPECT_EQ(kbd_read(), key::alt('X'));
    EXPECT_EQ(kbd_shift_flags() & kShiftAlt, kShiftAlt);  // still held
    key(SDL_SCANCODE_LALT, false);
    kbd_peek(nullptr);
    EXPECT_EQ(kbd_shift_flags() & kShiftAlt, 0);
    key(SDL_SCANCODE_SEMICOLON, true);  // ж on a Russian layout
    text("ж");
    EXPECT_EQ(kbd_read(), 0x27A6);
}

TEST_F(WindowMachine, MouseInDriverCoordinates) {
    // the desktop's pointer moved to window dots of cell 30, 9 (at scale 2): the driver's
    // coordinates are 8 a cell, 640x200
    SDL_WarpMouseInWindow(sdl_window(), (30 * kCellWidth + 4) * kScale, (9 * kCellHeight + 6) * kScale);
    for (int i = 0; i < 50 && mouse_state().x != 30 * 8 + 4; ++i, sleep_ms(10)) kbd_peek(nullptr);
    MouseState m = mouse_state();
    EXPECT_TRUE(mouse_present());
    EXPECT_EQ(m.x, 30 * 8 + 4);
    EXPECT_EQ(m.y, (9 * kCellHeight + 6) / 2);
    // the driver's pointer inverts the cell it is on
    video_cell(9, 30) = Cell{'#', 0x1E};
    mouse_show();
    EXPECT_EQ(dot(shown(), kScale, 30 * kCellWidth + 8, 9 * kCellHeight), term::kPalette[6]);  // 1Eh XOR 77h: brown background
    mouse_hide();
}

TEST_F(WindowMachine, ClipboardCopiesTheScreenAndPastesKeys) {
    const char* row0 = "Клиент Иванов";
    std::string cp = utf8_to_cp866(row0);
    for (size_t i = 0; i < cp.size(); ++i) video_cell(0, static_cast<int>(i)) = Cell{static_cast<uint8_t>(cp[i]), 0x07};
    video_cell(2, 0) = Cell{0xC9, 0x07};  // ╔
    key(SDL_SCANCODE_LCTRL, true);
    key(SDL_SCANCODE_INSERT, true);
    key(SDL_SCANCODE_INSERT, false);
    key(SDL_SCANCODE_LCTRL, false);
    kbd_peek(nullptr);
    char* clip = SDL_GetClipboardText();
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(std::string(clip), std::string(row0) + "\n\n╔\n");
    SDL_free(clip);
    EXPECT_FALSE(kbd_peek(nullptr));  // copying types nothing

    SDL_SetClipboardText("Да\n");
    key(SDL_SCANCODE_RSHIFT, true);
    key(SDL_SCANCODE_INSERT, true);
    key(SDL_SCANCODE_INSERT, false);
    key(SDL_SCANCODE_RSHIFT, false);
    std::vector<uint16_t> got;
    for (int i = 0; i < 3; ++i) got.push_back(kbd_read());
    EXPECT_EQ(got, (std::vector<uint16_t>{key::for_char(0x84), key::for_char(0xA0), key::Enter}));

    // a paste longer than the key queue arrives whole as the program reads; a program emptying
    // the buffer empties what waits behind it too
    std::string long_text;
    for (int i = 0; i < 20000; ++i) long_text += static_cast<char>('a' + i % 26);
    SDL_SetClipboardText(long_text.c_str());
    auto shift_insert = [&] {
        key(SDL_SCANCODE_RSHIFT, true);
        key(SDL_SCANCODE_INSERT, true);
        key(SDL_SCANCODE_INSERT, false);
        key(SDL_SCANCODE_RSHIFT, false);
    };
    shift_insert();
    std::string typed;
    for (size_t i = 0; i < long_text.size(); ++i) typed += static_cast<char>(kbd_read() & 0xFF);
    EXPECT_EQ(typed, long_text);
    SDL_SetClipboardText("abc");
    shift_insert();
    kbd_peek(nullptr);
    kbd_drain();
    EXPECT_FALSE(kbd_peek(nullptr));
}

TEST_F(WindowMachine, GraphicsModeShowsTheFramebufferThenTheCellsAgain) {
    video_cell(1, 1) = Cell{'T', 0x0F};
    video_hide_cursor();
    ASSERT_EQ(gfx_start(), gfx_ok);
    gfx_set_colour(14);
    gfx_line(0, 0, 639, 0);
    gfx_put_pixel(320, 240, 12);
    // the window follows the mode at its scale: 640x480 twice
    Image img;
    for (int i = 0; i < 100 && img.height != kGfxHeight * kScale; ++i, sleep_ms(10)) {
        kbd_peek(nullptr);
        img = shown();
    }
    ASSERT_EQ(img.width, kGfxWidth * kScale);
    ASSERT_EQ(img.height, kGfxHeight * kScale);
    auto px = [&](int x, int y) { return img.at(x * kScale + 1, y * kScale + 1); };
    EXPECT_EQ(px(5, 0), gfx_palette_rgb(14));
    EXPECT_EQ(px(639, 0), gfx_palette_rgb(14));
    EXPECT_EQ(px(320, 240), gfx_palette_rgb(12));
    EXPECT_EQ(px(321, 240), gfx_palette_rgb(0));
    EXPECT_EQ(px(639, 479), gfx_palette_rgb(0));
    gfx_close();
    for (int i = 0; i < 100 && img.height != kTextHeight * kScale; ++i, sleep_ms(10)) {
        kbd_peek(nullptr);
        img = shown();
    }
    ASSERT_EQ(img.height, kTextHeight * kScale);
    EXPECT_EQ(read_cell(img, kScale, 1, 1), 'T');
}

TEST_F(WindowMachine, AltEnterSwitchesFullScreen) {
    key(SDL_SCANCODE_LALT, true);
    key(SDL_SCANCODE_RETURN, true);
    key(SDL_SCANCODE_RETURN, false);
    key(SDL_SCANCODE_LALT, false);
    EXPECT_FALSE(kbd_peek(nullptr));
    EXPECT_TRUE(SDL_GetWindowFlags(sdl_window()) & SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// SDL's file audio driver writes what the device plays: the tone's square wave at its pitch.
TEST(WindowSpeaker, SquareWaveAtTheTonesFrequency) {
    auto dir = scratch("audio");
    std::string file = (dir / "out.raw").string();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ::setenv("SDL_DISKAUDIODELAY", "0", 1);
    Speaker s;
    ASSERT_TRUE(s.open(true));
    s.tone(1000);
    sleep_ms(400);
    s.tone(0);
    sleep_ms(100);
    s.close();
    std::ifstream in(file, std::ios::binary);
    std::vector<int16_t> samples;
    for (int16_t v; in.read(reinterpret_cast<char*>(&v), 2);) samples.push_back(v);
    // count rising edges over the longest stretch of sound
    size_t first = 0, last = 0, rises = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] <= 0 && samples[i] > 0) {
            if (!rises) first = i;
            last = i;
            ++rises;
        }
    }
    ASSERT_GT(rises, 100u);
    double hz = static_cast<double>(rises - 1) * 44100.0 / static_cast<double>(last - first);
    EXPECT_NEAR(hz, 1000.0, 5.0);
    EXPECT_EQ(samples.back(), 0);  // silence after the tone stopped
    std::filesystem::remove_all(dir);

    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    Speaker none;
    EXPECT_FALSE(none.open(false));
    none.tone(440);  // silence, and nothing else happens
    ::unsetenv("SDL_AUDIODRIVER");
}

// A machine without an audio device (the null driver of the sound library stands for ALSA's
// "cannot find card"): nothing on standard error, which is the user's terminal, unless
// PC_SPEAKER=on asks, and then one line. What the library writes there while it looks for a
// device is kept off it.
TEST(WindowSpeaker, NoAudioDeviceIsSilentOnTheTerminal) {
    ::setenv("SDL_AUDIODRIVER", "alsa", 1);
    ::setenv("ALSA_CONFIG_PATH", "/nonexistent/alsa.conf", 1);  // the library's own complaints
    for (bool asked : {false, true}) {
        testing::internal::CaptureStderr();
        Speaker none;
        bool opened = none.open(asked);
        std::string said = testing::internal::GetCapturedStderr();
        if (opened) GTEST_SKIP() << "this machine has an audio device";
        if (!asked) {
            EXPECT_EQ(said, "");
        } else {
            EXPECT_EQ(said.rfind("PC_SPEAKER: no audio device, the speaker is silent", 0), 0u) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
    }
    ::unsetenv("ALSA_CONFIG_PATH");
    ::unsetenv("SDL_AUDIODRIVER");
}

// A program started with the window front end: pckeys in its window, keys typed on the
// virtual display's keyboard.
class WindowProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.start("1024x768x24")) GTEST_SKIP() << "Xvfb is not installed";
        dir_ = scratch("program");
        run_.dir = dir_;
    }
    void TearDown() override {
        run_.stop();
        std::filesystem::remove_all(dir_);
    }
    void start(std::vector<std::pair<const char*, std::string>> env) { run_.start(BIN_DIR "/pckeys", env); }
    int wait_exit() { return run_.wait_exit(); }
    ::Window wait_window(Display* dpy) { return run_.wait_window(dpy, "PCKEYS"); }
    static std::string read_shown_row(Display* dpy, ::Window w, int r) { return ProgramRun::shown_row(dpy, w, r); }
    std::string file(const char* name) { return run_.file(name); }
    VirtualDisplay display_;
    std::filesystem::path dir_;
    ProgramRun run_;
};

TEST_F(WindowProgram, RunsInTheWindowAndReadsTheRealKeyboard) {
    start({});
    Display* dpy = open_display(display_.name());
    ASSERT_NE(dpy, nullptr);
    ::Window w = wait_window(dpy);
    ASSERT_NE(w, 0u) << file("stderr.txt");
    auto row = [&](int r) { return read_shown_row(dpy, w, r); };
    // The row once it shows `text`, waiting up to 10 s: a loaded machine answers late.
    auto row_with = [&](int r, const char* text) { return ProgramRun::wait_row(dpy, w, r, text, 10000); };
    EXPECT_NE(row(0).find("pckeys"), std::string::npos);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    auto type = [&](KeySym k, bool down) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), down, CurrentTime);
        XSync(dpy, False);
        sleep_ms(150);
    };
    type(XK_Alt_L, true);  // held: the flags row says Alt while nothing else is typed
    {
        std::string shown = row_with(3, "Shift flags  08");
        EXPECT_NE(shown.find("Shift flags  08"), std::string::npos) << shown;
    }
    type(XK_x, true);
    type(XK_x, false);
    type(XK_Alt_L, false);
    {
        std::string shown = row_with(3, "Shift flags  00");
        EXPECT_NE(shown.find("Shift flags  00"), std::string::npos) << shown;
    }
    {
        std::string shown = row_with(2, "2D00  A-X");
        EXPECT_NE(shown.find("2D00  A-X"), std::string::npos) << shown;
    }
    // the pointer on cell 10, 5 with the right button held
    XTestFakeMotionEvent(dpy, -1, (1024 - kTextWidth) / 2 + 10 * kCellWidth + 2, (768 - kTextHeight) / 2 + 5 * kCellHeight + 8, CurrentTime);
    XTestFakeButtonEvent(dpy, 3, True, CurrentTime);
    XSync(dpy, False);
    sleep_ms(150);
    {
        std::string shown = row_with(5, "x 82  y 44  buttons 2");
        EXPECT_NE(shown.find("x 82  y 44  buttons 2"), std::string::npos) << shown;
    }
    XTestFakeButtonEvent(dpy, 3, False, CurrentTime);
    type(XK_Escape, true);
    type(XK_Escape, false);
    type(XK_Escape, true);
    type(XK_Escape, false);
    XCloseDisplay(dpy);
    EXPECT_EQ(wait_exit(), 0) << file("stderr.txt");
    EXPECT_NE(file("dump.txt").find("pckeys"), std::string::npos);
}

// Typed on the display's keyboard 1 ms apart, faster than the program reads: no key is lost.
TEST_F(WindowProgram, FastTypingLosesNoKey) {
    start({});
    Display* dpy = open_display(display_.name());
    ASSERT_NE(dpy, nullptr);
    ::Window w = wait_window(dpy);
    ASSERT_NE(w, 0u) << file("stderr.txt");
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    sleep_ms(150);
    const std::string letters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz";
    for (char c : letters) {
        KeyCode k = XKeysymToKeycode(dpy, XStringToKeysym(std::string(1, c).c_str()));
        XTestFakeKeyEvent(dpy, k, True, 1);
        XTestFakeKeyEvent(dpy, k, False, 1);
    }
    XSync(dpy, False);
    std::string want = "Keys: " + std::to_string(letters.size());
    std::string shown = ProgramRun::wait_row(dpy, w, 2, want, 10000);
    EXPECT_NE(shown.find(want), std::string::npos) << shown;
    // the last keys, newest first
    shown = ProgramRun::wait_row(dpy, w, 4, "2C7A 1579 2D78", 10000);
    EXPECT_NE(shown.find("2C7A 1579 2D78 1177 2F76 1675"), std::string::npos) << shown;
    for (int i = 0; i < 2; ++i) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_Escape), True, 1);
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XK_Escape), False, 1);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    EXPECT_EQ(wait_exit(), 0) << file("stderr.txt");
}

TEST_F(WindowProgram, ClosingTheWindowEndsTheProgramAsAHangupAndLeavesTheTerminal) {
    // started from a terminal: the window leaves the terminal's modes as they were
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(slave, &before), 0);
    run_.input_fd = slave;
    start({});
    Display* dpy = open_display(display_.name());
    ASSERT_NE(dpy, nullptr);
    ::Window w = wait_window(dpy);
    ASSERT_NE(w, 0u) << file("stderr.txt");
    ASSERT_NE(read_shown_row(dpy, w, 0).find("pckeys"), std::string::npos);  // up and drawn
    ProgramRun::close_window(dpy, w);
    XCloseDisplay(dpy);
    EXPECT_EQ(wait_exit(), 128 + SIGHUP) << file("stderr.txt");
    EXPECT_NE(file("dump.txt").find("pckeys"), std::string::npos);  // the screen of the moment kept
    termios after{};
    ASSERT_EQ(::tcgetattr(slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
    ::close(slave);
    ::close(master);
}

TEST_F(WindowProgram, NoDisplayGivesAClearMessage) {
    start({{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
    EXPECT_EQ(wait_exit(), 2);
    EXPECT_NE(file("stderr.txt").find("PC_FRONTEND=window: no display"), std::string::npos) << file("stderr.txt");
}

}  // namespace
}  // namespace pc::backend::window

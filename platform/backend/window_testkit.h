// Test kit for the window front end: a virtual X display of the test's own (Xvfb on a display
// number the server picks itself), the pixels of a window read back from the X server, the
// text of a row read from those pixels by matching each cell against the PC font, keys typed
// on the display's keyboard, and a program started in its window (a sample folder's copy for
// it, when the test knows the sources and the built programs). Include it after other
// headers: X11's define macros (None, Status, ...) that they use as names.
// Tests skip when Xvfb is not installed.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/window_draw.h"
#include "platform/cp866.h"
#include "platform/font.h"

namespace pc::backend::window::testkit {

// A path of Xvfb on PATH, or empty.
inline std::string find_xvfb() {
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    for (size_t at = 0; at <= p.size();) {
        size_t end = p.find(':', at);
        if (end == std::string::npos) end = p.size();
        std::filesystem::path candidate = std::filesystem::path(p.substr(at, end - at)) / "Xvfb";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        at = end + 1;
    }
    return {};
}

// An Xvfb server for one test; DISPLAY names it while it runs.
class VirtualDisplay {
public:
    // `screen` as Xvfb takes it, e.g. "1600x1000x24".
    bool start(const std::string& screen = "1600x1000x24") {
        std::string xvfb = find_xvfb();
        if (xvfb.empty()) return false;
        int fds[2];
        if (::pipe(fds) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its display along
            ::close(fds[0]);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                    "-nolisten", "unix", "-listen", "local", nullptr);
            // older servers: without the listening choices
            ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        ::setenv("DISPLAY", name_.c_str(), 1);
        return true;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A window's pixels as 0xRRGGBB, read from the X server.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline Image grab(Display* dpy, ::Window w) {
    Image img;
    XSync(dpy, False);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy, w, &a)) return img;
    XImage* x = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!x) return img;
    img.width = a.width;
    img.height = a.height;
    img.pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
        for (int xx = 0; xx < a.width; ++xx) img.pixels[static_cast<size_t>(y) * a.width + xx] = XGetPixel(x, xx, y) & 0xFFFFFF;
    XDestroyImage(x);
    return img;
}

// Opens the display with errors reported by the calls' results: a window that went away
// between two requests (SDL makes and drops windows while it starts) fails a grab, it does not
// end the test as Xlib's own handler would.
inline Display* open_display(const std::string& name) {
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return XOpenDisplay(name.c_str());
}

// The shown top-level window whose name is `title`, or 0.
inline ::Window find_window(Display* dpy, const std::string& title) {
    ::Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            XWindowAttributes a{};
            if (title == name && XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Picture dot (x, y) of the 720x400 text picture in an image scaled by `scale` with the
// picture at the image's centre (whole-number scaling leaves equal borders).
inline uint32_t dot(const Image& img, int scale, int x, int y) {
    int left = (img.width - kTextWidth * scale) / 2, top = (img.height - kTextHeight * scale) / 2;
    return img.at(left + x * scale + scale / 2, top + y * scale + scale / 2);
}

// The CP866 code whose glyph the cell shows (two colours, set dots in one, clear in the
// other), or -1 when no glyph fits. Blank cells read as a space.
inline int read_cell(const Image& img, int scale, int row, int col) {
    auto px = [&](int x, int y) { return dot(img, scale, col * kCellWidth + x, row * kCellHeight + y); };
    for (int code = 0x20; code < 0x120; ++code) {
        uint8_t b = static_cast<uint8_t>(code & 0xFF);
        const uint8_t* g = font_glyph8x16(b);
        bool ok = true, have_on = false, have_off = false;
        uint32_t on = 0, off = 0;
        for (int y = 0; y < kCellHeight && ok; ++y)
            for (int x = 0; x < 8 && ok; ++x) {
                uint32_t p = px(x, y);
                if (font_pixel(g, x, y)) {
                    if (have_on && p != on) ok = false;
                    on = p, have_on = true;
                } else {
                    if (have_off && p != off) ok = false;
                    off = p, have_off = true;
                }
            }
        if (ok && (!have_on || !have_off || on != off)) return b;
    }
    return -1;
}

// Text as read_row gives it: a character whose glyph is the same as an earlier code's (the
// Cyrillic о and the Latin o) reads as that code.
inline std::string as_read(std::string_view utf8) {
    std::string out;
    for (unsigned char c : utf8_to_cp866(utf8)) {
        int code = c;
        for (int k = 0x20; k < 0x120; ++k) {
            uint8_t b = static_cast<uint8_t>(k & 0xFF);
            if (std::memcmp(font_glyph8x16(b), font_glyph8x16(c), kFont16Height) == 0) {
                code = b;
                break;
            }
        }
        append_utf8(out, kCp866ToUnicode[code]);
    }
    return out;
}

// The text of a row as read from the picture (UTF-8; '?' where no glyph fits); see as_read.
inline std::string read_row(const Image& img, int scale, int row) {
    std::string out;
    for (int col = 0; col < kScreenCols; ++col) {
        int b = read_cell(img, scale, row, col);
        if (b < 0) out += '?';
        else append_utf8(out, kCp866ToUnicode[b]);
    }
    return out;
}

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A key of the display's keyboard going down or up, as a user's key would (XTest).
inline void press_key(Display* dpy, KeySym k, bool down) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, k), down, CurrentTime);
    XSync(dpy, False);
    sleep_ms(150);
}

// A program started in its window at scale 1 on the test's display, in `dir` (which gets its
// standard error as stderr.txt and PC_DUMP as dump.txt).
struct ProgramRun {
    std::filesystem::path dir;
    pid_t pid = -1;
    int input_fd = -1;  // the program's standard input (a terminal, say), else /dev/null

    // `env`: settings for the program; an empty value removes one.
    void start(const std::string& program, const std::vector<std::pair<const char*, std::string>>& env = {},
               const std::vector<std::string>& args = {}) {
        pid = ::fork();
        if (pid != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::setenv("PC_FRONTEND", "window", 1);
        ::setenv("PC_WINDOW_SCALE", "1", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("SDL_RENDER_DRIVER", "software", 1);
        ::setenv("PC_DUMP", (dir / "dump.txt").c_str(), 1);
        // SDL unloads the X libraries at its end, so what they keep reads as leaks of unknown
        // modules; our own code's leaks are found by the tests without a window
        ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        for (auto& [k, v] : env) {
            if (v.empty()) ::unsetenv(k);
            else ::setenv(k, v.c_str(), 1);
        }
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::dup2(input_fd >= 0 ? input_fd : ::open("/dev/null", O_RDWR), 0);
        ::dup2(::open((dir / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The exit status (128 + the signal when a signal ended it), -1 when it runs on.
    int wait_exit() {
        int status = 0;
        for (int i = 0; i < 1000; ++i, sleep_ms(10)) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return -1;
    }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    // What a window manager sends for the close button.
    static void close_window(Display* dpy, ::Window w) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, w, False, NoEventMask, &e);
        XSync(dpy, False);
    }
    ::Window wait_window(Display* dpy, const std::string& title) {
        ::Window w = 0;
        for (int i = 0; i < 1000 && !w; ++i, sleep_ms(10)) w = find_window(dpy, title);
        return w;
    }
    // A row of the window's picture once it shows something there.
    static std::string shown_row(Display* dpy, ::Window w, int r) {
        for (int i = 0; i < 300; ++i, sleep_ms(10)) {
            Image img = grab(dpy, w);
            if (img.width == kTextWidth && img.height == kTextHeight) {
                std::string text = read_row(img, 1, r);
                if (text.find_first_not_of(' ') != std::string::npos) return text;
            }
        }
        return std::string();
    }
    // Waits up to `ms` for the row to show `utf8` (as read back, see as_read); the row last read.
    static std::string wait_row(Display* dpy, ::Window w, int r, const std::string& utf8, int ms = 5000) {
        std::string want = as_read(utf8), last;
        for (int waited = 0; waited < ms; waited += 20, sleep_ms(20)) {
            Image img = grab(dpy, w);
            if (img.width != kTextWidth || img.height != kTextHeight) continue;
            last = read_row(img, 1, r);
            if (last.find(want) != std::string::npos) break;
        }
        return last;
    }
    std::string file(const char* name) const {
        std::ifstream in(dir / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

#if defined(SOURCE_DIR) && defined(BIN_DIR)
// A built program in its window on a display of the test's own, run in a scratch copy of its
// sample folder (demo/`program`); at the end the program is stopped, the display closed and
// the copy removed.
struct DemoWindow {
    VirtualDisplay display;
    ProgramRun run;
    Display* dpy = nullptr;  // the test's connection to the display, or null
    ::Window window = 0;     // the program's window titled as asked, or 0

    // False when Xvfb is not installed; else the program runs and `dpy` and `window` say
    // whether its display could be opened and its window came up.
    bool start(const std::string& program, const std::string& title,
               const std::vector<std::pair<const char*, std::string>>& env = {},
               const std::vector<std::string>& args = {}) {
        if (!display.start("1024x768x24")) return false;
        run.dir = std::filesystem::temp_directory_path() / (program + "_window_test_" + std::to_string(::getpid()));
        std::filesystem::remove_all(run.dir);
        std::filesystem::copy(std::filesystem::path(SOURCE_DIR) / "demo" / program, run.dir,
                              std::filesystem::copy_options::recursive);
        run.start(std::string(BIN_DIR) + "/" + program, env, args);
        dpy = open_display(display.name());
        if (dpy) window = run.wait_window(dpy, title);
        return true;
    }
    void close_display() {
        if (dpy) XCloseDisplay(dpy);
        dpy = nullptr;
    }
    ~DemoWindow() {
        close_display();
        run.stop();
        if (!run.dir.empty()) std::filesystem::remove_all(run.dir);
    }
};
#endif

}  // namespace pc::backend::window::testkit

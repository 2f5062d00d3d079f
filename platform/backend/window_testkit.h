// Test kit for the window front end: a virtual X display of the test's own (Xvfb on a display
// number the server picks itself), the pixels of a window read back from the X server, and
// the text of a row read from those pixels by matching each cell against the PC font.
// Tests skip when Xvfb is not installed.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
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

// The top-level window whose name is `title`, or 0.
inline ::Window find_window(Display* dpy, const std::string& title) {
    ::Window root = DefaultRootWindow(dpy), parent, *children = nullptr;
    unsigned n = 0;
    ::Window found = 0;
    if (!XQueryTree(dpy, root, &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(dpy, children[i], &name) && name) {
            if (title == name) found = children[i];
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

// The text of a row as read from the picture (UTF-8; '?' where no glyph fits).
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

// Leaks inside the X, GL and SDL libraries that live as long as the process: not ours.
inline const char* kLeakSuppressions =
    "leak:libX11\nleak:libxcb\nleak:libSDL2\nleak:libGLX\nleak:libGL\nleak:libEGL\nleak:libgallium\n"
    "leak:libLLVM\nleak:swrast_dri\nleak:libdbus\nleak:libasound\nleak:libpulse\nleak:libglapi\n"
    "leak:libwayland\nleak:libdrm\nleak:libXi\nleak:libXext\nleak:libXcursor\nleak:libXrandr\n";

}  // namespace pc::backend::window::testkit

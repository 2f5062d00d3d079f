// The terminal front end: the virtual PC's screen, keyboard and mouse on an xterm-compatible
// terminal. ncursesw sets the terminal up (terminfo, raw mode, alternate screen) and gives it
// back (terminal_curses); cells are drawn by terminal_draw (only the cells that changed) and input is decoded by
// terminal_keys, since curses' own key handling cannot tell most modified PC keys apart.
//
// Raw mode: Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q are keys (2E03h, 2C1Ah, 1F13h, 1011h), not
// signals or flow control; SIGINT and the others come only from outside (kill).
//
// What each terminal gets:
//   kitty (and terminals answering the kitty keyboard query CSI ? u): every key with its
//     modifiers, and the shift-flags byte follows the modifier keys as they are pressed and
//     released (flags pushed: disambiguate, event types, alternate keys, all keys as escape
//     codes, text).
//   xterm, tmux, and others of the xterm family: F1-F12 with Shift/Ctrl/Alt and their
//     combinations, cursor and editing keys with Ctrl/Alt, Ctrl- and Alt-letters, Alt-digits,
//     S-Tab, UTF-8 text. Modifier keys alone are not reported, so the shift flags show the
//     modifiers of the last key for 0.6 s (a key bar drawn right after a modified key shows
//     that key's row). tmux passes modified function keys on in the xterm form.
//   rxvt: its own forms of Shift/Ctrl function and cursor keys (n$ n^ n@, CSI a..d, SS3 a..d).
//     Shift-F1/F2 arrive as F11/F12 there, as on the Linux console.
//   Linux console: F1-F5 as ESC [ [ A..E, Shift-F3..F10 as 25~..34~, no Ctrl/Alt on function
//     keys unless the keymap sends them; cursor keys without modifiers; Alt-letters as ESC x.
//   Everywhere: Esc alone is told from an escape sequence by a 60 ms pause; two Esc presses
//     arriving together are two Esc keys (so Alt-Esc is not available).
// A terminal smaller than 80x25 shows a notice instead of the screen; keys and clicks that come
// while it is shown are dropped with the bell, so nothing happens unseen behind it.
// Colours: 24-bit when COLORTERM says truecolor or 24bit, else the nearest of 256 colours
// when terminfo gives 256, else the 8 ANSI colours with bold for bright foregrounds. Mouse:
// xterm SGR reports (modes 1000, 1002, 1006) or the older X10 form.
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/backend/terminal_curses.h"
#include "platform/backend/terminal_draw.h"
#include "platform/backend/terminal_graphics.h"
#include "platform/backend/terminal_keys.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace pc::backend {
namespace {

constexpr int kEscWaitMs = 60;        // a lone ESC after this long is the Esc key
constexpr int kFlagsHoldMs = 600;     // modifiers of the last key shown this long
constexpr int kBurstGapMs = 30;       // input after a longer pause starts a new burst
// mouse reports (1000, 1002, 1006) and bracketed paste (2004)
constexpr const char* kModesOn = "\x1b[?1000h\x1b[?1002h\x1b[?1006h\x1b[?2004h";
constexpr const char* kModesOff = "\x1b[?2004l\x1b[?1006l\x1b[?1002l\x1b[?1000l";
constexpr const char* kKittyQuery = "\x1b[?u";
// the pixels of a cell (CSI 16 t) and the device attributes (CSI c), which say whether the
// terminal draws sixels: asked, not guessed from the terminal's name
constexpr const char* kPixelQueries = "\x1b[16t\x1b[c";
constexpr const char* kKittyPush = "\x1b[>31u";
constexpr const char* kKittyPop = "\x1b[<u";

// What the signal handlers need to give the terminal back: plain data, ready before the
// handlers are installed, used with async-signal-safe calls only.
struct TtyState {
    volatile sig_atomic_t active = 0;
    termios saved{};   // the modes before we started
    termios raw{};     // ours
    bool have_modes = false;
    char leave[256] = {};  // modes off, colours reset, cursor on, alternate screen left
    size_t leave_len = 0;
    char enter[256] = {};  // alternate screen entered, modes on (after a stop)
    size_t enter_len = 0;
};
TtyState g_tty;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_continued = 0;

struct sigaction g_old_end[kEndSignalCount];
struct sigaction g_old_winch, g_old_tstp, g_old_cont;

void write_all(const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(STDOUT_FILENO, data, len);
        if (n > 0) {
            data += n;
            len -= static_cast<size_t>(n);
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{STDOUT_FILENO, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return;  // the terminal is gone: nothing more can be shown
        }
    }
}

void set_bytes(char* dst, size_t cap, size_t* len, const std::string& s) {
    *len = s.size() < cap ? s.size() : cap;
    std::memcpy(dst, s.data(), *len);
}

// Async-signal-safe: the terminal as it was before the program started.
void leave_terminal() {
    write_all(g_tty.leave, g_tty.leave_len);
    if (g_tty.have_modes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_tty.saved);
}

void on_end_signal(int sig, siginfo_t* info, void*) {
    if (g_tty.active) {
        g_tty.active = 0;
        leave_terminal();
    }
    dump_at_signal();
    for (int i = 0; i < kEndSignalCount; ++i)
        if (kEndSignals[i] == sig) ::sigaction(sig, &g_old_end[i], nullptr);
    pass_end_signal(sig, info);
}

void on_resize(int) { g_resized = 1; }

void on_stop(int) {
    int saved_errno = errno;
    if (g_tty.active) leave_terminal();
    ::raise(SIGSTOP);
    errno = saved_errno;
}

void on_continue(int) {
    int saved_errno = errno;
    if (g_tty.active) {
        if (g_tty.have_modes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_tty.raw);
        write_all(g_tty.enter, g_tty.enter_len);
        g_continued = 1;
    }
    errno = saved_errno;
}

// Taken before curses starts, which installs handlers of its own: ours replace those, and the
// program's (or the sanitizer's) come back when the terminal is given back.
void save_handlers() {
    for (int i = 0; i < kEndSignalCount; ++i) ::sigaction(kEndSignals[i], nullptr, &g_old_end[i]);
    ::sigaction(SIGWINCH, nullptr, &g_old_winch);
    ::sigaction(SIGTSTP, nullptr, &g_old_tstp);
    ::sigaction(SIGCONT, nullptr, &g_old_cont);
}

void install_handlers() {
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = on_end_signal;
    sa.sa_flags = SA_SIGINFO;
    for (int sig : kEndSignals) ::sigaction(sig, &sa, nullptr);
    struct sigaction simple{};
    sigemptyset(&simple.sa_mask);
    simple.sa_handler = on_resize;  // no SA_RESTART: a waiting poll wakes up to redraw
    ::sigaction(SIGWINCH, &simple, nullptr);
    simple.sa_handler = on_stop;
    ::sigaction(SIGTSTP, &simple, nullptr);
    simple.sa_handler = on_continue;
    ::sigaction(SIGCONT, &simple, nullptr);
}

void remove_handlers() {
    for (int i = 0; i < kEndSignalCount; ++i) ::sigaction(kEndSignals[i], &g_old_end[i], nullptr);
    ::sigaction(SIGWINCH, &g_old_winch, nullptr);
    ::sigaction(SIGTSTP, &g_old_tstp, nullptr);
    ::sigaction(SIGCONT, &g_old_cont, nullptr);
}

int64_t now_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The Linux console reads CSI n q as its keyboard lights, not as a cursor shape.
bool cursor_shapes() { return setting("TERM").rfind("linux", 0) != 0; }

term::ColourDepth colour_depth() {
    std::string ct = setting("COLORTERM");
    if (ct == "truecolor" || ct == "24bit") return term::ColourDepth::True;
    return term::colour_count() >= 256 ? term::ColourDepth::Indexed256 : term::ColourDepth::Eight;
}

class Terminal final : public FrontEnd {
public:
    explicit Terminal(term::ColourDepth depth)
        : painter_(depth, cursor_shapes()),
          graphics_(term::choose_pixel_mode(setting("PC_PIXELS")), depth, !cursor_shapes()),
          pixels_chosen_(!setting("PC_PIXELS").empty()),
          bell_(setting("PC_SPEAKER") == "bel") {
        std::string rmcup = term::capability("rmcup");
        base_leave_ = std::string(kModesOff) + "\x1b[0m\x1b[?25h" + (cursor_shapes() ? "\x1b[0 q" : "");
        // CAN first: a signal may come in the middle of a sequence being written
        set_bytes(g_tty.leave, sizeof g_tty.leave, &g_tty.leave_len, "\x18" + base_leave_ + rmcup);
        set_bytes(g_tty.enter, sizeof g_tty.enter, &g_tty.enter_len, term::capability("smcup") + kModesOn);
        rmcup_ = rmcup;
        g_tty.active = 1;
        install_handlers();
        std::string start = std::string(kModesOn) + kKittyQuery + kPixelQueries;
        write_all(start.data(), start.size());
        machine_mouse_available(true);
        read_size();
    }
    ~Terminal() override { restore(); }

    void present() override {
        if (!g_tty.active) return;
        follow_terminal();
        if (too_small_) return;
        out_.clear();
        if (show_graphics()) return;
        term::Frame f;
        f.cells = video_memory();
        f.mono = video_mode() == VideoMode::Mono;
        f.blink = video_blink();
        f.cursor_row = video_cursor_row();
        f.cursor_col = video_cursor_col();
        f.cursor_visible = !video_cursor_hidden();
        // a shape of four or more scan lines reads as a block (0-7 in colour, 0-13 in mode 7)
        f.cursor_block = (video_cursor_end() & 0x1F) - (video_cursor_start() & 0x1F) >= 3;
        painter_.paint(f, out_);
        if (!out_.empty()) write_all(out_.data(), out_.size());
    }

    void input(int wait_ms) override;
    bool virtual_time() const override { return false; }

    void restore() override {
        if (!g_tty.active) return;
        g_tty.active = 0;
        remove_handlers();
        std::string leave = graphics_.leave() + base_leave_;
        graphics_.release();
        if (kitty_) leave.insert(0, kKittyPop);
        write_all(leave.data(), leave.size());
        term::curses_end();
        if (g_tty.have_modes) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_tty.saved);
    }

    void tone(int hz) override {
        if (hz > 0 && bell_) bell();
    }
    void bell() override {
        if (g_tty.active) write_all("\a", 1);
    }

private:
    bool show_graphics();
    void follow_terminal();
    void read_size();
    void show_notice();
    void dispatch(const std::vector<term::Event>& events, bool* key);
    void timed_flags(uint8_t mods, int64_t now);
    void follow_burst(int64_t now, bool full_read);

    term::Painter painter_;
    term::GraphicsView graphics_;
    term::Decoder decoder_;
    std::string out_;
    std::string base_leave_, rmcup_;
    bool pixels_chosen_;  // PC_PIXELS says how graphics are shown: no answer changes it
    bool bell_;
    int reported_w_ = 0, reported_h_ = 0;  // the cell's pixels as the terminal answered
    bool kitty_ = false;
    bool too_small_ = false;
    int rows_ = kScreenRows, cols_ = kScreenCols;
    int64_t pending_since_ = 0;
    int64_t flags_until_ = 0;  // when the last key's modifiers leave the shift flags
    uint8_t timed_ = 0;
    uint32_t burst_ = 0;         // of the keys read last
    int64_t last_input_ = -1000; // when bytes were read last
    bool burst_goes_on_ = false; // input was left unread, or a paste is still open
    bool pasted_ = false;        // the key read last came from a bracketed paste
};

// In graphics mode the framebuffer is shown instead of the cells (true, `out_` holds what the
// terminal needs); leaving it, the text screen is painted whole again.
bool Terminal::show_graphics() {
    switch (graphics_.update(out_, now_ms())) {
        case term::GraphicsView::Show::Graphics:
            if (!out_.empty()) write_all(out_.data(), out_.size());
            return true;
        case term::GraphicsView::Show::TextAgain:
            painter_.invalidate();
            return false;
        case term::GraphicsView::Show::Text:
            return false;
    }
    return false;
}

void Terminal::read_size() {
    winsize ws{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows_ = ws.ws_row;
        cols_ = ws.ws_col;
        // the pty's pixel size when it has one, else what the terminal answered
        if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) graphics_.set_cell_size(ws.ws_xpixel / ws.ws_col, ws.ws_ypixel / ws.ws_row);
        else graphics_.set_cell_size(reported_w_, reported_h_);
    }
    graphics_.set_screen_rows(rows_);
    graphics_.invalidate();
    bool small = rows_ < kScreenRows || cols_ < kScreenCols;
    painter_.invalidate();
    too_small_ = small;
    if (small) show_notice();
}

// A resize or a return from a stop: measure again and draw everything anew.
void Terminal::follow_terminal() {
    if (g_continued) {
        g_continued = 0;
        if (kitty_) write_all(kKittyPush, std::strlen(kKittyPush));
        g_resized = 1;
    }
    if (!g_resized) return;
    g_resized = 0;
    read_size();
    write_all("\x1b[16t", 5);  // the font may have changed with the window
}

void Terminal::show_notice() {
    std::string w = std::to_string(cols_), h = std::to_string(rows_);
    std::string lines[] = {
        "Окно терминала " + w + "x" + h + " меньше 80x25.",
        "Terminal " + w + "x" + h + " is smaller than 80x25.",
        "Увеличьте окно / enlarge the window.",
    };
    std::string out = "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
    for (int i = 0; i < 3 && i < rows_; ++i) {
        out += "\x1b[" + std::to_string(i + 1) + ";1H";
        // cut at the width, counting characters, not bytes
        int shown = 0;
        for (size_t k = 0; k < lines[i].size() && shown < cols_; ++k) {
            out += lines[i][k];
            if ((static_cast<unsigned char>(lines[i][k]) & 0xC0) != 0x80) {
                if (k + 1 >= lines[i].size() || (static_cast<unsigned char>(lines[i][k + 1]) & 0xC0) != 0x80) ++shown;
            }
        }
    }
    write_all(out.data(), out.size());
}

void Terminal::timed_flags(uint8_t mods, int64_t now) {
    uint8_t f = static_cast<uint8_t>(((mods & term::kModShift) ? kShiftLeft : 0) | ((mods & term::kModCtrl) ? kShiftCtrl : 0) |
                                     ((mods & term::kModAlt) ? kShiftAlt : 0));
    if (f != timed_) machine_set_shift_flags(f);
    timed_ = f;
    flags_until_ = f ? now + kFlagsHoldMs : 0;
}

// Bytes read after a pause start a new burst of input; those that follow without one (a
// paste, keys a script sends at once), input the queue left unread, or the rest of a bracketed
// paste belong to the same.
void Terminal::follow_burst(int64_t now, bool full_read) {
    if (burst_ == 0 || (!burst_goes_on_ && now - last_input_ > kBurstGapMs)) burst_ = machine_new_burst();
    last_input_ = now;
    burst_goes_on_ = full_read;
}

void Terminal::dispatch(const std::vector<term::Event>& events, bool* key) {
    int64_t now = now_ms();
    for (const term::Event& e : events) {
        // keys and clicks meant for a screen that cannot be seen are dropped, with the bell
        if (too_small_ && (e.kind == term::Event::Kind::Key || e.kind == term::Event::Kind::Mouse)) {
            if (e.kind == term::Event::Kind::Key) bell();
            continue;
        }
        switch (e.kind) {
            case term::Event::Kind::Key:
                // the flags first: a program reading the key looks at them right after
                if (!kitty_ && !e.pasted) timed_flags(e.mods, now);
                if (e.pasted != pasted_) burst_ = machine_new_burst();  // a paste is a burst of its own
                pasted_ = e.pasted;
                machine_key_arrived(e.code, burst_);
                *key = true;
                break;
            case term::Event::Kind::ShiftFlags:
                machine_set_shift_flags(e.flags);
                break;
            case term::Event::Kind::Mouse:
                machine_mouse_event(e.x * 8, e.y * 8, e.buttons);
                break;
            case term::Event::Kind::CellSize:
                reported_w_ = e.x;
                reported_h_ = e.y;
                graphics_.set_cell_size(e.x, e.y);
                break;
            case term::Event::Kind::Attributes:
                if (e.sixels && !pixels_chosen_ && graphics_.mode() == term::PixelMode::Symbols)
                    graphics_.set_mode(term::PixelMode::Sixels);
                break;
            case term::Event::Kind::KittyReply:
                if (!kitty_) {
                    kitty_ = true;
                    write_all(kKittyPush, std::strlen(kKittyPush));
                    set_bytes(g_tty.leave, sizeof g_tty.leave, &g_tty.leave_len,
                              "\x18" + std::string(kKittyPop) + base_leave_ + rmcup_);
                    if (timed_) machine_set_shift_flags(0);
                    timed_ = 0;
                    flags_until_ = 0;
                }
                break;
        }
    }
}

void Terminal::input(int wait_ms) {
    if (!g_tty.active) return;
    const int64_t start = now_ms();
    bool key = machine_key_waiting();
    std::vector<term::Event> events;
    char buf[4096];
    for (;;) {
        if (g_resized || g_continued) present();
        int64_t now = now_ms();
        if (flags_until_ && now >= flags_until_) timed_flags(0, now);
        int timeout = key ? 0 : wait_ms < 0 ? -1 : static_cast<int>(std::max<int64_t>(0, start + wait_ms - now));
        auto at_most = [&](int64_t until) {
            int t = static_cast<int>(std::max<int64_t>(0, until - now));
            if (timeout < 0 || t < timeout) timeout = t;
        };
        if (decoder_.pending()) at_most(pending_since_ + kEscWaitMs);
        if (flags_until_) at_most(flags_until_);

        // while the host queue is full enough, input stays unread: the terminal holds it
        bool room = machine_keys_queued() + sizeof buf <= kKeyQueueMax;
        if (!room) burst_goes_on_ = true;
        pollfd p{STDIN_FILENO, static_cast<short>(room ? POLLIN : 0), 0};
        int r = ::poll(&p, 1, timeout);
        if (r < 0 && errno != EINTR && errno != EAGAIN && errno != ENOMEM) {
            ::raise(SIGHUP);  // input cannot be read any more: end as a hangup does
            return;
        }
        events.clear();
        if (r > 0 && (p.revents & POLLIN)) {
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                ::raise(SIGHUP);  // the terminal went away: give it back and end as a hangup does
                return;
            }
            if (n > 0) {
                follow_burst(now_ms(), static_cast<size_t>(n) == sizeof buf);
                decoder_.feed(std::string_view(buf, static_cast<size_t>(n)), events);
                pending_since_ = now_ms();
                if (decoder_.pasting()) burst_goes_on_ = true;
            }
        } else if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            ::raise(SIGHUP);
            return;
        } else if (decoder_.pending() && now_ms() >= pending_since_ + kEscWaitMs) {
            decoder_.flush(events);
        }
        if (g_resized || g_continued) present();  // input is for the screen as it is now
        dispatch(events, &key);
        if (key) return;
        if (wait_ms >= 0 && now_ms() >= start + wait_ms) return;
    }
}

}  // namespace

std::unique_ptr<FrontEnd> make_terminal() {
    g_tty.have_modes = ::tcgetattr(STDIN_FILENO, &g_tty.saved) == 0;
    save_handlers();
    if (!term::curses_start()) {
        std::fprintf(stderr, "no terminal description found; running without a screen\n");
        return make_null();
    }
    if (g_tty.have_modes) ::tcgetattr(STDIN_FILENO, &g_tty.raw);
    return std::make_unique<Terminal>(colour_depth());
}

}  // namespace pc::backend

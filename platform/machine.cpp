// The virtual PC as a whole: the front end chosen at start, the pump, the screen dump, the
// settings, the equipment list and the orderly end of the program.
#include "platform/machine.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/frontend.h"
#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "platform/mouse.h"
#include "platform/printer.h"
#include "platform/video.h"

namespace pc {
namespace {

struct Machine {
    std::unique_ptr<backend::FrontEnd> fe;
    bool virtual_time = false;
    bool in_service = false;
    bool shut_down = false;
    bool atexit_done = false;
    bool terminal = false;
    std::string console_pending;  // console text held until the terminal is given back
};

Machine& m() {
    static Machine s;
    return s;
}

void at_exit() { machine_shutdown(); }

// PC_DUMP, kept where a signal handler can read it.
char g_dump_path[4096];

struct sigaction g_old_end[backend::kEndSignalCount];

// A run without a terminal that is killed or crashes still leaves its last screen in PC_DUMP.
void on_end_signal(int sig, siginfo_t* info, void*) {
    backend::dump_at_signal();
    for (int i = 0; i < backend::kEndSignalCount; ++i)
        if (backend::kEndSignals[i] == sig) ::sigaction(sig, &g_old_end[i], nullptr);
    backend::pass_end_signal(sig, info);
}

void dump_on_end_signals() {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_sigaction = on_end_signal;
    sa.sa_flags = SA_SIGINFO;
    for (int i = 0; i < backend::kEndSignalCount; ++i) ::sigaction(backend::kEndSignals[i], &sa, &g_old_end[i]);
}

void install(std::unique_ptr<backend::FrontEnd> fe) {
    Machine& s = m();
    s.fe = std::move(fe);
    s.virtual_time = s.fe->virtual_time();
    s.shut_down = false;
    if (!s.atexit_done) {
        s.atexit_done = true;
        std::atexit(at_exit);
    }
}

void write_dump_setting() {
    std::string path = setting("PC_DUMP");
    if (path.empty()) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << screen_dump();
    backend::write_dump_picture(path + ".png");
}

// PC_FRONTEND: "window" for the desktop window, "terminal" (or unset) for the default choice.
bool chosen_window() {
    std::string fe = setting("PC_FRONTEND", "terminal");
    if (fe == "window") return true;
    if (fe == "terminal") return false;
    std::fprintf(stderr, "PC_FRONTEND=%s: the front ends are terminal and window\n", fe.c_str());
    std::exit(2);
}

}  // namespace

namespace backend {
FrontEnds front_ends;

void write_dump_picture(const std::string& path) {
    if (gfx_active() && front_ends.write_png) front_ends.write_png(path, nullptr);  // graphics mode
}

// Without allocating, so that a signal handler may call it too.
size_t format_dump(char* out) {
    static const char hex[] = "0123456789ABCDEF";
    char* p = out;
    const Cell* cells = video_memory();
    for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
        char32_t cp = kCp866ToUnicode[cells[i].ch];  // no PC glyph lies above FFFFh
        if (cp < 0x80) {
            *p++ = static_cast<char>(cp);
        } else if (cp < 0x800) {
            *p++ = static_cast<char>(0xC0 | cp >> 6);
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *p++ = static_cast<char>(0xE0 | cp >> 12);
            *p++ = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            *p++ = static_cast<char>(0x80 | (cp & 0x3F));
        }
        if (i % kScreenCols == kScreenCols - 1) *p++ = '\n';
    }
    *p++ = '-';
    *p++ = '-';
    *p++ = '\n';
    for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
        *p++ = hex[cells[i].attr >> 4];
        *p++ = hex[cells[i].attr & 15];
        if (i % kScreenCols == kScreenCols - 1) *p++ = '\n';
    }
    auto put = [&p](const char* text) {
        while (*text) *p++ = *text++;
    };
    auto put_number = [&p](int n) {
        if (n >= 10) *p++ = static_cast<char>('0' + n / 10);
        *p++ = static_cast<char>('0' + n % 10);
    };
    if (video_cursor_hidden()) {
        put("cursor hidden\n");
    } else {
        put("cursor ");
        put_number(video_cursor_row());
        *p++ = ' ';
        put_number(video_cursor_col());
        *p++ = '\n';
    }
    return static_cast<size_t>(p - out);
}

void pass_end_signal(int sig, const siginfo_t* info) {
    bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info && info->si_code > 0;
    if (!fault) ::raise(sig);
}

void dump_at_signal() {
    static char buf[kDumpMax];
    if (!g_dump_path[0] || m().shut_down) return;
    size_t len = format_dump(buf);
    int fd = ::open(g_dump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    for (size_t done = 0; done < len;) {
        ssize_t n = ::write(fd, buf + done, len - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

FrontEnd& machine_front_end() {
    if (!m().fe) machine_start();
    return *m().fe;
}

void machine_service() {
    Machine& s = m();
    if (!s.fe) machine_start();
    if (s.in_service) return;
    s.in_service = true;
    deliver_ticks();
    s.fe->present();
    s.in_service = false;
}
}  // namespace backend

void machine_start() {
    if (m().fe) return;
    std::string dump = setting("PC_DUMP");
    if (dump.size() < sizeof g_dump_path) std::memcpy(g_dump_path, dump.c_str(), dump.size() + 1);
    std::string script_path = setting("PC_SCRIPT");
    if (!script_path.empty()) {
        std::ifstream in(script_path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "PC_SCRIPT: cannot read %s\n", script_path.c_str());
            std::exit(2);
        }
        std::stringstream text;
        text << in.rdbuf();
        backend::clock_reset();
        install(backend::make_headless(text.str(), false));
        dump_on_end_signals();
    } else if (chosen_window() && backend::front_ends.window) {
        install(backend::front_ends.window());
        dump_on_end_signals();
    } else if (isatty(0) && isatty(1) && backend::front_ends.terminal) {
        install(backend::front_ends.terminal());
        m().terminal = true;
    } else {
        backend::clock_reset();
        install(backend::make_null());
        dump_on_end_signals();
    }
}

void machine_start_without_screen() {
    if (m().fe) return;
    install(backend::make_null(true));
}

std::vector<std::string> machine_arguments(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8_to_cp866(argv[i]));
    return args;
}

bool host_stderr_is_terminal() { return isatty(2) != 0; }

bool host_text_is_utf8() {
    // The codeset of the user's locale settings, asked without leaving the program in it.
    std::string before = setlocale(LC_CTYPE, nullptr);
    bool utf8 = false;
    if (setlocale(LC_CTYPE, "")) {
        std::string codeset = nl_langinfo(CODESET);
        utf8 = codeset == "UTF-8" || codeset == "utf8";
    }
    setlocale(LC_CTYPE, before.c_str());
    return utf8;
}

void machine_start_headless(std::string_view script) {
    backend::video_reset();
    backend::keyboard_reset();
    backend::clock_reset();
    backend::graphics_reset();
    install(backend::make_headless(std::string(script), true));
}

bool machine_virtual_time() {
    if (!m().fe) machine_start();
    return m().virtual_time;
}

void machine_pump(int wait_ms) {
    if (!m().fe) machine_start();
    // A wait shows the screen before it blocks; a poll shows it once, after taking input.
    if (wait_ms != 0) backend::machine_service();
    if (m().virtual_time) {
        m().fe->input(wait_ms);
    } else {
        // On host time a wait wakes at every tick, so the tick handler (the clock on the
        // screen) runs while the program waits for a key.
        constexpr int kTickMs = 55;
        uint64_t end = wait_ms > 0 ? clock_ms() + static_cast<uint64_t>(wait_ms) : 0;
        for (;;) {
            int step = wait_ms == 0 ? 0 : kTickMs;
            if (wait_ms > 0) step = static_cast<int>(std::min<uint64_t>(kTickMs, end - std::min(end, clock_ms())));
            m().fe->input(step);
            if (wait_ms == 0 || backend::machine_key_waiting()) break;
            if (wait_ms > 0 && clock_ms() >= end) break;
            backend::machine_service();
            if (wait_ms < 0) break;  // the caller waits on: kbd_read pumps again
        }
    }
    backend::machine_service();
}

void machine_shutdown() {
    Machine& s = m();
    if (s.shut_down || !s.fe) return;
    s.shut_down = true;
    for (int port = 0; port < 3; ++port) printer_flush(port);
    s.fe->present();
    s.fe->restore();
    write_dump_setting();
    if (!s.console_pending.empty()) {
        std::fwrite(s.console_pending.data(), 1, s.console_pending.size(), stdout);
        s.console_pending.clear();
    }
    std::fflush(stdout);
}

void console_write(std::string_view cp866) {
    std::string out;
    for (size_t i = 0; i < cp866.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(cp866[i]);
        if (c == 13 && i + 1 < cp866.size() && cp866[i + 1] == 10) continue;  // the host's line end is LF
        if (c == 7 || c == 8 || c == 9 || c == 10 || c == 13)
            out += static_cast<char>(c);
        else
            append_utf8(out, kCp866ToUnicode[c]);
    }
    Machine& s = m();
    if (!s.fe) machine_start();
    if (s.terminal && !s.shut_down) {
        // the text waits for the terminal to be given back; a bell is heard when it is written
        for (char c : out) {
            if (c == 7) s.fe->bell();
            else s.console_pending += c;
        }
        return;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

[[noreturn]] void machine_exit(int status) {
    machine_shutdown();
    std::exit(status);
}

std::string screen_row_text(int row) {
    std::string out;
    const Cell* cells = video_memory() + row * kScreenCols;
    for (int c = 0; c < kScreenCols; ++c) append_utf8(out, kCp866ToUnicode[cells[c].ch]);
    return out;
}

std::string screen_dump() {
    std::string out(backend::kDumpMax, '\0');
    out.resize(backend::format_dump(out.data()));
    return out;
}

std::string setting(const char* name, std::string_view fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string(fallback);
}

uint16_t bios_equipment() {
    uint16_t w = 0;
    int printers = printer_count();
    w |= static_cast<uint16_t>((printers & 3) << 14);
    w |= video_mode() == VideoMode::Mono ? 0x30 : 0x20;
    if (mouse_present()) w |= 0x04;
    if (dos_drive_valid(0)) w |= 0x01 | (dos_drive_valid(1) ? 0x40 : 0);
    return w;
}

int bios_drive_count(int drive) {
    int count = 0;
    if (drive == 0) {
        for (int d = 0; d < 2; ++d) count += dos_drive_valid(d) ? 1 : 0;
    } else if (drive == 0x80) {
        for (int d = 2; d < 26; ++d) count += dos_drive_valid(d) ? 1 : 0;
    } else {
        return -1;
    }
    return count;
}

// A 640 KiB machine with the program loaded: the largest block DOS could still give.
int dos_free_paragraphs() { return 0x9FFF; }

}  // namespace pc

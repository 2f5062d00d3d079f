// Printers LPT1-LPT3 of the virtual PC: each port's setting ("file:PATH", "cmd:COMMAND",
// "pdf:PATH", "lp:QUEUE", "lp-raw:QUEUE"), its buffer, the file, command or pages it feeds, and
// the INT 17h status byte.
//
// A file is opened for appending at the first byte and kept open; a command is started at the
// first byte of a job (/bin/sh -c COMMAND, the command text taken from the setting alone) and
// reads the bytes on its standard input, a socket, so that a command that has gone away gives
// an error instead of a signal. Bytes are buffered and sent every 4 KiB, at each form feed,
// and at printer_flush; a flush also ends a command's job (its input is closed, it is waited
// for), and the next byte starts a new one. While a command has not taken 64 KiB the port
// reports busy, so a caller that polls the status never blocks.
//
// A pdf: or lp: job is drawn (or, raw, written) into an unnamed temporary file: a pdf: job's in
// PATH's directory, given PATH's name (or PATH-1, PATH-2, ... before the extension) by a link
// that never replaces a file once the job has ended whole; an lp job's in TMPDIR, handed to
// `lp -s -d QUEUE [-o raw]` as its standard input. The spooler's answer comes back as the
// port's status: busy while `lp` runs, off line when it failed.
#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/frontend.h"
#include "platform/machine.h"

extern char** environ;

namespace pc {
namespace {

constexpr size_t kFlushAt = 4096;
constexpr size_t kBacklog = 64 * 1024;
constexpr int kReapWaitMs = 5000;

enum class Kind { kNone, kFile, kCmd, kPdf, kLp, kLpRaw };

struct Port {
    bool loaded = false;
    Kind kind = Kind::kNone;
    std::string target;  // the path, the command or the queue
    int fd = -1;         // the file, our end of the command's input, or the job's spool file
    pid_t pid = -1;      // the command, or the `lp` of the last job
    std::string buf;
    std::unique_ptr<PageJob> pages;  // pdf: and lp: the job being drawn
    std::string temp_path;           // pdf: the job's file, where it could not be unnamed
    bool failed = false;  // a write failed: off line until the port is initialised
    bool ending = false;  // printer_end_job: the job ends once the command has taken the rest
};

struct Printers {
    Port ports[3];
    std::vector<pid_t> finishing;  // commands whose job ended but which still run
    bool exit_hook = false;
    PageJobMaker make_pages = nullptr;
};

bool spooled(Kind k) { return k == Kind::kPdf || k == Kind::kLp || k == Kind::kLpRaw; }
bool drawn(Kind k) { return k == Kind::kPdf || k == Kind::kLp; }

// Never destroyed: the machine's exit handler flushes the ports after static destructors ran.
Printers& printers() {
    static Printers& p = *new Printers;
    return p;
}

void flush_all_at_exit() { printer_shutdown(); }

// A spooler queue's name as the spooler takes it: printable, no blank, "/" or "#", and never
// read as an option of `lp`.
bool queue_name_ok(const std::string& name) {
    if (name.empty() || name[0] == '-') return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7F || c == '/' || c == '#') return false;
    return true;
}

Port* port_of(int port) {
    if (port < 0 || port > 2) return nullptr;
    Port& p = printers().ports[port];
    if (!p.loaded) {
        static const char* const names[] = {"PC_LPT1", "PC_LPT2", "PC_LPT3"};
        std::string s = setting(names[port]);
        p.kind = Kind::kNone;
        p.target.clear();
        if (s.rfind("file:", 0) == 0 && s.size() > 5) {
            p.kind = Kind::kFile;
            p.target = s.substr(5);
        } else if (s.rfind("cmd:", 0) == 0 && s.size() > 4) {
            p.kind = Kind::kCmd;
            p.target = s.substr(4);
        } else if (s.rfind("pdf:", 0) == 0 && s.size() > 4) {
            p.kind = Kind::kPdf;
            p.target = s.substr(4);
        } else if (s.rfind("lp:", 0) == 0 && queue_name_ok(s.substr(3))) {
            p.kind = Kind::kLp;
            p.target = s.substr(3);
        } else if (s.rfind("lp-raw:", 0) == 0 && queue_name_ok(s.substr(7))) {
            p.kind = Kind::kLpRaw;
            p.target = s.substr(7);
        }
        p.loaded = true;
    }
    return &p;
}

void reap(bool wait_long) {
    auto& list = printers().finishing;
    for (int waited = 0;; waited += 10) {
        for (size_t i = 0; i < list.size();) {
            pid_t r = waitpid(list[i], nullptr, WNOHANG);
            if (r == list[i] || (r < 0 && errno == ECHILD))
                list.erase(list.begin() + static_cast<long>(i));
            else
                ++i;
        }
        if (list.empty() || !wait_long || waited >= kReapWaitMs) return;
        struct timespec ten_ms = {0, 10 * 1000 * 1000};
        nanosleep(&ten_ms, nullptr);
    }
}

bool start_command(Port& p) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, sv[1], 0);
    // The command's own output would break into the screen: it goes nowhere.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    char sh[] = "sh", dash_c[] = "-c";
    char* argv[] = {sh, dash_c, p.target.data(), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    ::close(sv[1]);
    if (rc != 0) {
        ::close(sv[0]);
        return false;
    }
    p.fd = sv[0];
    p.pid = pid;
    return true;
}

std::string dir_of(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string spool_dir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// The file a pdf: or lp: job is written into: unnamed (O_TMPFILE) where the file system has
// that, else a hidden temporary name, at once removed for an lp spool and for a PDF kept
// until the finished job is linked under its own name.
bool open_spool(Port& p) {
    std::string dir = p.kind == Kind::kPdf ? dir_of(p.target) : spool_dir();
    p.fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (p.fd < 0) {
        std::string tmpl = dir + "/.printjob.XXXXXX";
        p.fd = mkostemp(tmpl.data(), O_CLOEXEC);
        if (p.fd < 0) return false;
        if (p.kind == Kind::kPdf)
            p.temp_path = tmpl;
        else
            ::unlink(tmpl.c_str());
    }
    if (!drawn(p.kind)) return true;
    p.pages = printers().make_pages(p.fd);
    if (p.pages) return true;
    ::close(p.fd);
    p.fd = -1;
    if (!p.temp_path.empty()) ::unlink(p.temp_path.c_str());
    p.temp_path.clear();
    return false;
}

bool open_port(Port& p) {
    if (p.fd >= 0) return true;
    Printers& all = printers();
    if (!all.exit_hook) {
        all.exit_hook = true;
        std::atexit(flush_all_at_exit);
    }
    if (p.kind == Kind::kCmd) return start_command(p);
    if (spooled(p.kind)) return open_spool(p);
    p.fd = ::open(p.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    return p.fd >= 0;
}

// Sends the buffer; `block` waits until all is taken (a command gets up to 5 s to take more).
// False when the file or command fails.
bool drain(Port& p, bool block) {
    if (p.pages) {
        bool ok = p.buf.empty() || p.pages->write(p.buf);
        p.buf.clear();
        return ok;
    }
    size_t done = 0;
    while (done < p.buf.size()) {
        ssize_t n;
        if (p.kind == Kind::kCmd)
            n = send(p.fd, p.buf.data() + done, p.buf.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        else
            n = ::write(p.fd, p.buf.data() + done, p.buf.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!block) break;
            // A command that takes nothing for this long is treated as failed, so that
            // neither a flush nor the program's exit hangs on it.
            struct pollfd pfd = {p.fd, POLLOUT, 0};
            if (poll(&pfd, 1, kReapWaitMs) > 0) continue;
        }
        p.buf.erase(0, done);
        return false;
    }
    p.buf.erase(0, done);
    return true;
}

void end_job(Port& p) {
    if (p.fd < 0) return;
    ::close(p.fd);
    p.fd = -1;
    if (p.pid > 0) {
        printers().finishing.push_back(p.pid);
        p.pid = -1;
        reap(true);
    }
}

// The end of a job that printer_end_job deferred: the rest goes out as far as the command takes
// it now, and once all is taken its input is closed; the command is not waited for. True when
// the job is over.
bool finish_ending(Port& p) {
    if (!p.ending) return true;
    if (!drain(p, false)) {
        p.failed = true;
        p.buf.clear();
    }
    if (!p.buf.empty()) return false;
    p.ending = false;
    ::close(p.fd);
    p.fd = -1;
    if (p.pid > 0) printers().finishing.push_back(p.pid);
    p.pid = -1;
    reap(false);
    return true;
}

bool dir_writable(const std::string& dir) {
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) == 0;
}

// A file printer that is not open yet is ready when its file could be opened for appending.
bool file_openable(const std::string& path) {
    if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0;
    return dir_writable(dir_of(path));
}

// A pdf: or lp: printer between jobs is ready when a job could be drawn and kept.
bool spool_ready(const Port& p) {
    if (drawn(p.kind) && !printers().make_pages) return false;
    return dir_writable(p.kind == Kind::kPdf ? dir_of(p.target) : spool_dir());
}

// The `lp` of the port's last job: true while it runs, waiting up to wait_ms for it to end.
// A spooler that refused the job (or could not be started) makes the port off line.
bool lp_running(Port& p, int wait_ms) {
    if (!spooled(p.kind) || p.pid <= 0) return false;
    for (int waited = 0;; waited += 10) {
        int st = 0;
        pid_t r = waitpid(p.pid, &st, WNOHANG);
        if (r == p.pid || (r < 0 && errno != EINTR)) {
            if (r != p.pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) p.failed = true;
            p.pid = -1;
            return false;
        }
        if (waited >= wait_ms) return true;
        struct timespec ten_ms = {0, 10 * 1000 * 1000};
        nanosleep(&ten_ms, nullptr);
    }
}

// PATH for the first job, then PATH-1, PATH-2, ... with the number before the extension.
std::string numbered(const std::string& path, int n) {
    if (n == 0) return path;
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1)
        dot = path.size();
    return path.substr(0, dot) + "-" + std::to_string(n) + path.substr(dot);
}

// Gives a finished PDF its name: the first of PATH, PATH-1, ... that does not exist. A link
// never replaces a file, so two programs printing into one name never take each other's.
bool place_pdf(Port& p) {
    std::string from = p.temp_path.empty() ? "/proc/self/fd/" + std::to_string(p.fd) : p.temp_path;
    for (int n = 0; n < 100000; ++n) {
        std::string to = numbered(p.target, n);
        int r = p.temp_path.empty() ? linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW)
                                    : link(from.c_str(), to.c_str());
        if (r == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

// Hands the spool file to `lp -s -d QUEUE [-o raw]` on its standard input; the queue's name
// is the only word of the setting on the command line, as one argument.
bool start_lp(Port& p) {
    if (lseek(p.fd, 0, SEEK_SET) != 0) return false;
    lp_running(p, kReapWaitMs);  // the previous job's answer first
    if (p.pid > 0) printers().finishing.push_back(p.pid);
    p.pid = -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p.fd, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    char lp[] = "lp", s[] = "-s", d[] = "-d", o[] = "-o", raw[] = "raw";
    char* argv[] = {lp, s, d, p.target.data(), o, raw, nullptr};
    if (p.kind != Kind::kLpRaw) argv[4] = nullptr;
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, "lp", &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    p.pid = pid;
    return true;
}

// Ends a pdf: or lp: job: the last page is drawn and the document closed, then the PDF gets
// its name or the spooler its job. A job that printed nothing leaves nothing behind.
void finish_spooled(Port& p, bool wait) {
    bool ok = drain(p, true);
    int pages = 0;
    if (p.pages) {
        pages = ok ? p.pages->finish() : -1;
        p.pages.reset();
    } else {
        pages = lseek(p.fd, 0, SEEK_END) > 0 ? 1 : 0;
    }
    if (!ok || pages < 0)
        p.failed = true;
    else if (pages > 0 && p.kind == Kind::kPdf && !place_pdf(p))
        p.failed = true;
    else if (pages > 0 && p.kind != Kind::kPdf && !start_lp(p))
        p.failed = true;
    ::close(p.fd);
    p.fd = -1;
    if (!p.temp_path.empty()) ::unlink(p.temp_path.c_str());
    p.temp_path.clear();
    if (wait) lp_running(p, kReapWaitMs);
}

}  // namespace

uint8_t printer_status(int port) {
    Port* p = port_of(port);
    if (!p || p->kind == Kind::kNone) return kPrnAbsent;
    if (!printers().finishing.empty()) reap(false);
    if (p->ending && !finish_ending(*p)) return kPrnSelected;  // busy: the last job is going out
    if (lp_running(*p, 0)) return kPrnSelected;  // busy: the spooler is taking the last job
    if (p->failed) return kPrnOffLine;
    if (p->fd < 0) {
        bool ok = p->kind == Kind::kCmd || (spooled(p->kind) ? spool_ready(*p) : file_openable(p->target));
        return ok ? kPrnReady : kPrnOff;
    }
    if (p->buf.size() >= kBacklog) {
        if (!drain(*p, false)) {
            p->failed = true;
            return kPrnOffLine;
        }
        if (p->buf.size() >= kBacklog) return kPrnSelected;  // busy: the command is behind
    }
    return kPrnReady;
}

uint8_t printer_init(int port) {
    Port* p = port_of(port);
    if (!p) return kPrnAbsent;
    printer_flush(port);
    if (p->fd >= 0) ::close(p->fd);
    p->fd = -1;
    p->buf.clear();
    p->failed = false;
    p->loaded = false;
    return printer_status(port);
}

uint8_t printer_output(int port, uint8_t byte) {
    Port* p = port_of(port);
    if (!p || p->kind == Kind::kNone) return kPrnAbsent;
    if (p->ending) {  // a caller that did not wait for the status: the last job ends first
        drain(*p, true);
        p->buf.clear();
        finish_ending(*p);
    }
    if (p->failed) return kPrnOffLine;
    if (!open_port(*p)) return kPrnOff;
    if (p->buf.size() >= kBacklog && !drain(*p, true)) {
        p->failed = true;
        return kPrnOffLine;
    }
    p->buf += static_cast<char>(byte);
    backend::machine_front_end().printer_byte(port, byte);  // the byte is taken
    if ((p->buf.size() >= kFlushAt || byte == 0x0C) && !drain(*p, false)) {
        p->failed = true;
        return kPrnOffLine;
    }
    return kPrnReady;
}

void printer_flush(int port) {
    Port* p = port_of(port);
    if (!p || p->fd < 0) return;
    if (spooled(p->kind)) return finish_spooled(*p, true);
    p->ending = false;
    if (!p->buf.empty() && !drain(*p, true)) p->failed = true;
    p->buf.clear();
    if (p->kind == Kind::kCmd) end_job(*p);
}

void printer_end_job(int port) {
    Port* p = port_of(port);
    if (!p || p->fd < 0) return;
    if (spooled(p->kind)) return finish_spooled(*p, false);
    if (p->kind != Kind::kCmd) {
        if (!p->buf.empty() && !drain(*p, true)) p->failed = true;
        p->buf.clear();
        return;
    }
    p->ending = true;
    finish_ending(*p);
}

int printer_count() {
    int n = 0;
    for (int k = 0; k < 3; ++k)
        if (port_of(k)->kind != Kind::kNone) ++n;
    return n;
}

void printer_shutdown() {
    for (int k = 0; k < 3; ++k) {
        printer_flush(k);
        Port& p = printers().ports[k];
        if (p.fd >= 0) ::close(p.fd);
        p.fd = -1;
        lp_running(p, kReapWaitMs);
    }
    reap(false);
}

void printer_use_pages(PageJobMaker make) { printers().make_pages = make; }

void printer_reset_for_tests() {
    printer_shutdown();
    for (Port& p : printers().ports) p = Port{};
}

}  // namespace pc

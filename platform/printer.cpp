// Printers LPT1-LPT3 of the virtual PC: each port's setting ("file:PATH" or "cmd:COMMAND"), its
// buffer, the file or command it feeds, and the INT 17h status byte.
//
// A file is opened for appending at the first byte and kept open; a command is started at the
// first byte of a job (/bin/sh -c COMMAND, the command text taken from the setting alone) and
// reads the bytes on its standard input, a socket, so that a command that has gone away gives
// an error instead of a signal. Bytes are buffered and sent every 4 KiB, at each form feed,
// and at printer_flush; a flush also ends a command's job (its input is closed, it is waited
// for), and the next byte starts a new one. While a command has not taken 64 KiB the port
// reports busy, so a caller that polls the status never blocks.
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

enum class Kind { kNone, kFile, kCmd };

struct Port {
    bool loaded = false;
    Kind kind = Kind::kNone;
    std::string target;  // the path or the command
    int fd = -1;         // the file, or our end of the command's input
    pid_t pid = -1;
    std::string buf;
    bool failed = false;  // a write failed: off line until the port is initialised
    bool ending = false;  // printer_end_job: the job ends once the command has taken the rest
};

struct Printers {
    Port ports[3];
    std::vector<pid_t> finishing;  // commands whose job ended but which still run
    bool exit_hook = false;
};

// Never destroyed: the machine's exit handler flushes the ports after static destructors ran.
Printers& printers() {
    static Printers& p = *new Printers;
    return p;
}

void flush_all_at_exit() { printer_shutdown(); }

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

bool open_port(Port& p) {
    if (p.fd >= 0) return true;
    Printers& all = printers();
    if (!all.exit_hook) {
        all.exit_hook = true;
        std::atexit(flush_all_at_exit);
    }
    if (p.kind == Kind::kCmd) return start_command(p);
    p.fd = ::open(p.target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    return p.fd >= 0;
}

// Sends the buffer; `block` waits until all is taken (a command gets up to 5 s to take more).
// False when the file or command fails.
bool drain(Port& p, bool block) {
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

// A file printer that is not open yet is ready when its file could be opened for appending.
bool file_openable(const std::string& path) {
    if (access(path.c_str(), F_OK) == 0) return access(path.c_str(), W_OK) == 0;
    size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK) == 0;
}

}  // namespace

uint8_t printer_status(int port) {
    Port* p = port_of(port);
    if (!p || p->kind == Kind::kNone) return kPrnAbsent;
    if (!printers().finishing.empty()) reap(false);
    if (p->ending && !finish_ending(*p)) return kPrnSelected;  // busy: the last job is going out
    if (p->failed) return kPrnOffLine;
    if (p->fd < 0) {
        bool ok = p->kind == Kind::kCmd || file_openable(p->target);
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
    p->ending = false;
    if (!p->buf.empty() && !drain(*p, true)) p->failed = true;
    p->buf.clear();
    if (p->kind == Kind::kCmd) end_job(*p);
}

void printer_end_job(int port) {
    Port* p = port_of(port);
    if (!p || p->fd < 0) return;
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
    }
    reap(false);
}

void printer_reset_for_tests() {
    printer_shutdown();
    for (Port& p : printers().ports) p = Port{};
}

}  // namespace pc

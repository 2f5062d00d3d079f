// DOS handles and file operations over host file descriptors: open/create/read/write/seek,
// the stamp a written file gets at close, delete/rename/attributes, directories, free space,
// the mapping of host errors to DOS errors, the extended error and the critical-error handler,
// whole-file and byte-range locks and replacing renames, and the failure rules of tests.
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/dos_internal.h"
#include "platform/printer.h"

namespace pc {
using namespace dos_detail;

namespace {

// One open file or device; handles made by dos_dup share it (and its file position).
struct OpenFile {
    int fd = -1;
    Device device = kNoDevice;
    bool written = false;   // written since the last stamp
    bool time_set = false;  // dos_set_file_time since the last write
    bool ever_written = false;
    bool writable = true;   // opened for writing (DOS refuses writes through a read handle)
    bool raw = false;       // a device switched to raw mode
    int drive = 0;
    std::string name;       // last component of the host path, folded (failure rules)
    // A file opened for reading only whose reader asked for it (dos_read_view) is read at
    // positions through a view of the host's memory map (made at the first such read of a file
    // of kViewMinimum bytes or more): no host call per read. The view covers the file as it was
    // then; reads beyond it take the host call.
    const uint8_t* view = nullptr;
    int64_t view_length = 0;
    bool view_wanted = false, view_tried = false;
    ~OpenFile() {
        if (view) munmap(const_cast<uint8_t*>(view), static_cast<size_t>(view_length));
        if (fd >= 0) ::close(fd);
    }
};

constexpr int kMaxHandles = 255;  // the largest handle table DOS gives a program

// A failure rule for tests (dos_fail_nth).
struct FailRule {
    DosOp op;
    std::string name;  // folded
    int64_t nth, times;
    int error;
    int64_t seen = 0;
};

struct State {
    bool ready = false;
    std::vector<std::shared_ptr<OpenFile>> handles;
    DosExtendedError last;
    CriticalHandler critical = nullptr;
    std::vector<FailRule> rules;
};

std::string last_component(std::string_view path) {
    size_t slash = path.find_last_of("/\\:");
    return fold(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// PC_DOS_FAIL: "op:NAME:nth[:error[:times]]" rules separated by ';'. A malformed rule is
// ignored (the setting is for tests only).
void read_fail_rules(std::vector<FailRule>& rules) {
    rules.clear();
    std::string text = setting("PC_DOS_FAIL");
    const std::pair<const char*, DosOp> ops[] = {
        {"read", DosOp::kRead},         {"write", DosOp::kWrite},   {"seek", DosOp::kSeek},
        {"truncate", DosOp::kTruncate}, {"rename", DosOp::kRename}, {"fsync", DosOp::kFsync}};
    size_t i = 0;
    while (i < text.size()) {
        size_t j = text.find(';', i);
        if (j == std::string::npos) j = text.size();
        std::vector<std::string> part;
        for (size_t a = i; a <= j;) {
            size_t b = text.find(':', a);
            if (b == std::string::npos || b > j) b = j;
            part.push_back(text.substr(a, b - a));
            a = b + 1;
        }
        i = j + 1;
        if (part.size() < 3) continue;
        const DosOp* op = nullptr;
        for (const auto& [word, o] : ops)
            if (part[0] == word) op = &o;
        long long nth = std::atoll(part[2].c_str());
        if (!op || nth < 1 || part[1].empty()) continue;
        int error = part.size() > 3 ? std::atoi(part[3].c_str()) : kErrWriteFault;
        long long times = part.size() > 4 ? std::atoll(part[4].c_str()) : 1;
        rules.push_back({*op, fold(part[1]), nth, times < 0 ? 1 : times, error > 0 ? error : kErrWriteFault});
    }
}

State& state() {
    static State s;
    if (!s.ready) {
        read_fail_rules(s.rules);
        // 0-2 the console, 3 the auxiliary port (nothing attached), 4 the printer.
        const Device std_devices[] = {kDevCon, kDevCon, kDevCon, kDevNul, kDevLpt1};
        s.handles.clear();
        for (Device d : std_devices) {
            auto f = std::make_shared<OpenFile>();
            f->device = d;
            s.handles.push_back(f);
        }
        s.ready = true;
    }
    return s;
}

OpenFile* file_of(int handle) {
    State& s = state();
    if (handle < 0 || handle >= static_cast<int>(s.handles.size())) return nullptr;
    return s.handles[handle].get();
}

int add_handle(std::shared_ptr<OpenFile> f) {
    State& s = state();
    for (size_t i = 0; i < s.handles.size(); ++i)
        if (!s.handles[i]) {
            s.handles[i] = std::move(f);
            return static_cast<int>(i);
        }
    if (s.handles.size() >= kMaxHandles) return fail(kErrTooManyFiles);
    s.handles.push_back(std::move(f));
    return static_cast<int>(s.handles.size() - 1);
}

enum class Op { kOpen, kRead, kWrite, kOther };

// The DOS error an injected failure gives this operation on the file named `name`, or 0.
int injected(DosOp op, const std::string& name) {
    for (FailRule& rule : state().rules) {
        if (rule.op != op || !(rule.name == name || dos_mask_match(rule.name, name))) continue;
        int64_t n = ++rule.seen;
        if (n >= rule.nth && (rule.times == 0 || n < rule.nth + rule.times)) return rule.error;
    }
    return 0;
}

// The DOS error for a host errno. ENOENT needs the path, so callers that know it pass
// `missing` (2 file or 3 path).
int dos_error_of(int e, Op op, int missing = kErrFileNotFound, int exists = kErrAccessDenied) {
    switch (e) {
    case ENOENT: return missing;
    case EEXIST: return exists;
    case ENOTDIR: case ENAMETOOLONG: case ELOOP: return kErrPathNotFound;
    case EACCES: case EPERM: case EISDIR: case EBADF: case ENOTEMPTY: case EBUSY:
        return kErrAccessDenied;
    case EMFILE: case ENFILE: return kErrTooManyFiles;
    case EROFS: return kErrWriteProtect;
    case EIO: return op == Op::kRead ? kErrReadFault : op == Op::kWrite ? kErrWriteFault
                                                                        : kErrGeneralFailure;
    case ENOSPC: case EDQUOT: case EFBIG: return kErrDiskFull;
    case EXDEV: return kErrNotSameDevice;
    case ETXTBSY: return kErrSharingViolation;
    case EAGAIN: return kErrLockViolation;
    case ENOMEM: return kErrInsufficientMemory;
    case ENXIO: case ENODEV: return kErrNotReady;
    case EINVAL: case ESPIPE: return kErrInvalidFunction;
    default: return kErrGeneralFailure;
    }
}

bool is_critical(int code) {
    return code == kErrWriteProtect || code == kErrNotReady || code == kErrWriteFault ||
           code == kErrReadFault || code == kErrGeneralFailure || code == kErrPaperOut;
}

// Runs a host call until it succeeds or fails for good: a device or disk failure is put to
// the critical-error handler, which may ask for a retry. Returns the call's result, or -error.
template <class F>
int64_t with_retry(Op op, int missing, F call, int exists = kErrAccessDenied) {
    for (;;) {
        int64_t r = call();
        if (r >= 0) return r;
        if (errno == EINTR) continue;
        int code = dos_error_of(errno, op, missing, exists);
        if (is_critical(code) && ask_retry(code)) continue;
        return fail(code);
    }
}

// The error a missing target gets: 3 when its directory is missing too.
int missing_code(const Resolved& r) {
    struct stat st;
    return stat(r.parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? kErrFileNotFound
                                                                   : kErrPathNotFound;
}

int open_device(Device d) {
    auto f = std::make_shared<OpenFile>();
    f->device = d;
    return add_handle(std::move(f));
}

int open_host(const std::string& path, int drive, int flags, mode_t mode, int missing) {
    int64_t fd = with_retry(
        Op::kOpen, missing,
        [&] {
            return static_cast<int64_t>(
                ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode));
        },
        kErrFileExists);
    if (fd < 0) return static_cast<int>(fd);
    struct stat st;
    if (fstat(static_cast<int>(fd), &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(static_cast<int>(fd));
        return fail(kErrAccessDenied);  // DOS opens no directory as a file
    }
    // O_NONBLOCK only kept the open from hanging on a pipe; reads and writes block as DOS's do.
    fcntl(static_cast<int>(fd), F_SETFL, fcntl(static_cast<int>(fd), F_GETFL) & ~O_NONBLOCK);
    auto f = std::make_shared<OpenFile>();
    f->fd = static_cast<int>(fd);
    f->drive = drive;
    f->writable = (flags & O_ACCMODE) != O_RDONLY;
    f->name = last_component(path);
    int h = add_handle(f);
    return h;  // on a full table `f` closes the descriptor
}

int create_file(std::string_view path, uint8_t attr, bool exclusive) {
    Resolved r = resolve(path);
    if (r.error) return fail(r.error == kErrInvalidDrive ? kErrPathNotFound : r.error);
    if (r.device != kNoDevice) return open_device(r.device);
    if (r.wildcard || (attr & (kAttrDirectory | kAttrVolume))) return fail(kErrPathNotFound);
    if (r.exists && exclusive) return fail(kErrFileExists);
    if (r.is_dir || (r.exists && (host_attributes(r.host) & kAttrReadOnly)))
        return fail(kErrAccessDenied);
    mode_t mode = (attr & kAttrReadOnly) ? 0444 : 0666;
    int flags = O_RDWR | O_CREAT | (exclusive ? O_EXCL : O_TRUNC);
    int h = open_host(r.host, r.drive, flags, mode, kErrPathNotFound);
    if (h >= 0) file_of(h)->written = true;  // a created file is stamped at close
    return h;
}

// Sends bytes to a printer port; a printer that is not ready is a device failure.
int write_printer(int port, const uint8_t* bytes, int count) {
    int done = 0;
    while (done < count) {
        uint8_t st = printer_output(port, bytes[done]);
        int code = 0;
        if (st == kPrnAbsent || st == kPrnOff)
            code = kErrNotReady;
        else if (st & (kPrnIoError | kPrnTimeout))
            code = kErrWriteFault;
        else if (st & kPrnOutOfPaper)
            code = kErrPaperOut;
        if (!code) {
            ++done;
            continue;
        }
        if (ask_retry(code)) continue;
        int r = fail(code);
        return done > 0 ? done : r;
    }
    return done;
}

// Something was written or the size set: the close stamps the file, and a time set earlier
// through the handle no longer stands.
void mark_written(OpenFile* f) {
    f->written = f->ever_written = true;
    f->time_set = false;
}

int stamp(OpenFile* f) {
    if (f->fd < 0 || !f->written || f->time_set) return 0;
    f->written = false;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    return futimens(f->fd, times) == 0 ? 0 : fail(dos_error_of(errno, Op::kOther));
}

// A write of 0 bytes: the file ends at the handle's position (cut or grown with zeros).
int truncate_at_position(OpenFile* f) {
    off_t pos = lseek(f->fd, 0, SEEK_CUR);
    int64_t r = with_retry(Op::kWrite, kErrFileNotFound, [&] {
        return static_cast<int64_t>(pos < 0 ? -1 : ftruncate(f->fd, pos));
    });
    return r < 0 ? static_cast<int>(r) : 0;
}

// Writes all bytes; a full disk gives a short count (the extended error says why), another
// failure an error unless some bytes went out.
int write_file(OpenFile* f, const uint8_t* p, int count) {
    int done = 0;
    while (done < count) {
        ssize_t n = ::write(f->fd, p + done, count - done);
        if (n > 0) {
            done += static_cast<int>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        int code = n == 0 ? kErrDiskFull : dos_error_of(errno, Op::kWrite);
        if (code == kErrDiskFull) {
            fail(code);  // DOS reports a full disk as a short count
            return done;
        }
        if (is_critical(code) && ask_retry(code)) continue;
        int r = fail(code);
        return done > 0 ? done : r;
    }
    return done;
}

}  // namespace

namespace dos_detail {

int fail(int code) {
    DosExtendedError& e = state().last;
    e = {};
    e.code = code;
    e.locus = 2;  // block device
    switch (code) {
    case kErrFileNotFound: case kErrPathNotFound: case kErrNoMoreFiles: case kErrInvalidDrive:
        e.cls = 8; e.action = 3; break;  // not found; ask the user
    case kErrTooManyFiles: case kErrInsufficientMemory: case kErrDiskFull:
        e.cls = 1; e.action = 4; break;  // out of resource; abort after cleanup
    case kErrAccessDenied: case kErrCurrentDirectory:
        e.cls = 3; e.action = 3; break;  // authorisation
    case kErrFileExists:
        e.cls = 12; e.action = 3; break;  // already exists
    case kErrWriteProtect: case kErrReadFault: case kErrWriteFault: case kErrSeek:
        e.cls = 11; e.action = 7; break;  // media; retry after the user acts
    case kErrNotReady: case kErrPaperOut:
        e.cls = 5; e.action = 7; e.locus = 4; break;  // hardware (the printer)
    case kErrSharingViolation: case kErrLockViolation:
        e.cls = 10; e.action = 2; break;  // locked; retry after a delay
    case kErrGeneralFailure:
        e.cls = 13; e.action = 4; e.locus = 1; break;
    default:
        e.cls = 7; e.action = 4; e.locus = 1; break;  // application error
    }
    return -code;
}

bool ask_retry(int code) {
    fail(code);  // the handler may ask for the extended error (class, action, locus)
    CriticalHandler h = state().critical;
    // "Ignore" and "abort" are taken as "fail": a failed transfer is never reported as done,
    // and ending the program is the caller's decision.
    return h && h(code) == 1;
}

}  // namespace dos_detail

int dos_open(std::string_view path, int mode) {
    int access = mode & 7;
    if (access > kDosReadWrite) return fail(kErrInvalidAccess);
    Resolved r = resolve(path);
    if (r.error) return fail(r.error == kErrInvalidDrive ? kErrPathNotFound : r.error);
    if (r.device != kNoDevice) return open_device(r.device);
    if (r.wildcard) return fail(kErrFileNotFound);
    if (!r.exists) return fail(missing_code(r));
    // The read-only attribute refuses writing even where the host would allow it (root).
    if (r.is_dir || (access != kDosRead && (host_attributes(r.host) & kAttrReadOnly)))
        return fail(kErrAccessDenied);
    const int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
    return open_host(r.host, r.drive, flags[access], 0, kErrFileNotFound);
}

int dos_create(std::string_view path, uint8_t attr) { return create_file(path, attr, false); }
int dos_create_new(std::string_view path, uint8_t attr) { return create_file(path, attr, true); }

int dos_close(int handle) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    std::shared_ptr<OpenFile> keep = std::move(state().handles[handle]);
    int r = stamp(f);
    if (f->device >= kDevLpt1) {
        int port = f->device - kDevLpt1;
        printer_flush(port);
        // a job that fails at its end (a spooler that refuses it, a PDF not written) fails the close
        if (printer_status(port) == kPrnOffLine) r = fail(kErrWriteFault);
    }
    if (keep.use_count() == 1 && f->fd >= 0) {
        int fd = f->fd;
        f->fd = -1;
        if (::close(fd) != 0 && errno != EINTR) return fail(dos_error_of(errno, Op::kWrite));
    }
    return r;
}

int dos_read(int handle, void* buffer, int count) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (count <= 0 || f->device != kNoDevice) return 0;  // devices give end of file
    if (int e = injected(DosOp::kRead, f->name)) return fail(e);
    int done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        int64_t n = with_retry(Op::kRead, kErrFileNotFound, [&] {
            return static_cast<int64_t>(::read(f->fd, p + done, count - done));
        });
        if (n < 0) return static_cast<int>(n);
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

namespace {

constexpr int64_t kViewMinimum = 1 << 20;
constexpr int kViewLargestRead = 16 << 10;

// A view read faults (SIGBUS) when another program, one that takes no lock, cut the file under
// the map. The copy is guarded: the fault jumps back and the read is taken by the host call,
// which sees the file as it now is. A fault outside a view copy goes to the handler that was
// there before (the instruction is run again once it is back in place).
thread_local sigjmp_buf* g_view_copy = nullptr;
struct sigaction g_bus_before;

void on_bus(int sig, siginfo_t*, void*) {
    if (g_view_copy) siglongjmp(*g_view_copy, 1);
    sigaction(sig, &g_bus_before, nullptr);
}

void guard_views() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa {};
    sa.sa_sigaction = on_bus;
    sa.sa_flags = SA_SIGINFO;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGBUS, &sa, &g_bus_before);
}

// False when the view no longer holds the bytes (the file shrank).
bool copy_from_view(void* to, const uint8_t* from, size_t n) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        g_view_copy = nullptr;
        return false;
    }
    g_view_copy = &jump;
    std::memcpy(to, from, n);
    g_view_copy = nullptr;
    return true;
}

// The view of a read-only file, made once; null where the host gives none (a small file, a
// file system without maps). A file this program only reads is locked against writers of the
// cooperating programs while it is open, so it neither shrinks nor changes under the view.
const uint8_t* view_of(OpenFile& f) {
    if (!f.view_wanted || f.view_tried) return f.view;
    f.view_tried = true;
    struct stat st;
    if (f.writable || fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < kViewMinimum) return nullptr;
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, f.fd, 0);
    if (p == MAP_FAILED) return nullptr;
    // Reads through the view are scattered records: map only the pages read, none around them.
    madvise(p, static_cast<size_t>(st.st_size), MADV_RANDOM);
    guard_views();
    f.view = static_cast<const uint8_t*>(p);
    f.view_length = st.st_size;
    return f.view;
}

}  // namespace

void dos_read_view(int handle) {
    if (OpenFile* f = file_of(handle)) f->view_wanted = true;
}

int dos_read_at(int handle, int64_t offset, void* buffer, int count) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (count <= 0 || f->device != kNoDevice) return 0;
    if (offset < 0) return fail(kErrInvalidFunction);
    // It stands for a seek and a read: a failure set for either hits it.
    if (int e = injected(DosOp::kSeek, f->name)) return fail(e);
    if (int e = injected(DosOp::kRead, f->name)) return fail(e);
    // Large reads (a scan) gain nothing from the view: the host call is cheap beside the copy.
    const uint8_t* view = count <= kViewLargestRead ? view_of(*f) : nullptr;
    if (view && offset + count <= f->view_length) {
        if (copy_from_view(buffer, view + offset, static_cast<size_t>(count))) return count;
        // Cut under the map: the view is dropped and every read takes the host call.
        munmap(const_cast<uint8_t*>(f->view), static_cast<size_t>(f->view_length));
        f->view = nullptr;
        f->view_length = 0;
    }
    int done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    while (done < count) {
        int64_t n = with_retry(Op::kRead, kErrFileNotFound, [&] {
            return static_cast<int64_t>(::pread(f->fd, p + done, count - done, static_cast<off_t>(offset + done)));
        });
        if (n < 0) return static_cast<int>(n);
        if (n == 0) break;
        done += static_cast<int>(n);
    }
    return done;
}

int dos_write(int handle, const void* buffer, int count) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (count < 0) return fail(kErrInvalidFunction);
    const auto* p = static_cast<const uint8_t*>(buffer);
    switch (f->device) {
    case kDevCon:
        console_write(std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(count)));
        return count;
    case kDevNul: return count;
    case kDevLpt1: case kDevLpt2: case kDevLpt3:
        return write_printer(f->device - kDevLpt1, p, count);
    case kNoDevice: break;
    }
    // Checked here: a failed write through a read handle must leave the file's date alone.
    if (!f->writable) return fail(kErrAccessDenied);
    int r;
    if (count == 0) {
        int e = injected(DosOp::kTruncate, f->name);
        r = e ? fail(e) : truncate_at_position(f);
    } else if (int e = injected(DosOp::kWrite, f->name)) {
        r = write_file(f, p, count / 2);  // the bytes that went out before the failure
        if (r >= 0 && e == kErrDiskFull) fail(e);
        else if (r >= 0) r = r > 0 ? r : fail(e);
    } else {
        r = write_file(f, p, count);
    }
    if (r > 0 || (r == 0 && count == 0)) mark_written(f);
    return r;
}

int64_t dos_seek(int handle, int64_t offset, int whence) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (whence < 0 || whence > 2) return fail(kErrInvalidFunction);
    if (f->device != kNoDevice) return 0;
    if (int e = injected(DosOp::kSeek, f->name)) return fail(e);
    const int host_whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    off_t r = lseek(f->fd, static_cast<off_t>(offset), host_whence[whence]);
    return r < 0 ? fail(dos_error_of(errno, Op::kOther)) : static_cast<int64_t>(r);
}

int64_t dos_file_size(int handle) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (f->device != kNoDevice) return 0;
    struct stat st;
    if (fstat(f->fd, &st) != 0) return fail(dos_error_of(errno, Op::kOther));
    return static_cast<int64_t>(st.st_size);
}

int dos_set_size(int handle, int64_t size) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (f->device != kNoDevice) return 0;
    if (size < 0) return fail(kErrInvalidFunction);
    if (!f->writable) return fail(kErrAccessDenied);
    if (int e = injected(DosOp::kTruncate, f->name)) return fail(e);
    int64_t r = with_retry(Op::kWrite, kErrFileNotFound, [&] {
        return static_cast<int64_t>(ftruncate(f->fd, static_cast<off_t>(size)));
    });
    if (r < 0) return static_cast<int>(r);
    mark_written(f);
    return 0;
}

int dos_commit(int handle) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (f->device >= kDevLpt1) printer_flush(f->device - kDevLpt1);
    if (f->fd < 0) return 0;
    if (int e = injected(DosOp::kFsync, f->name)) return fail(e);
    int64_t r = with_retry(Op::kWrite, kErrFileNotFound,
                           [&] { return static_cast<int64_t>(fsync(f->fd)); });
    if (r < 0) return static_cast<int>(r);
    return stamp(f);  // DOS writes the directory entry at commit as at close
}

bool dos_is_device(int handle) {
    OpenFile* f = file_of(handle);
    return f && f->device != kNoDevice;
}

int dos_device_info(int handle) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (f->device == kNoDevice) return (f->drive & 0x3F) | (f->ever_written ? 0 : 0x40);
    int info = 0x80 | 0x40 | (f->raw ? 0x20 : 0);
    if (f->device == kDevCon) info |= 0x01 | 0x02 | 0x10;
    if (f->device == kDevNul) info |= 0x04;
    return info;
}

int dos_set_device_info(int handle, int info) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (f->device == kNoDevice) return fail(kErrInvalidFunction);
    f->raw = (info & 0x20) != 0;
    return 0;
}

int dos_dup(int handle) {
    if (!file_of(handle)) return fail(kErrInvalidHandle);
    return add_handle(state().handles[handle]);
}

int dos_get_file_time(int handle, uint16_t* date, uint16_t* time) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    struct stat st {};
    if (f->fd < 0)
        st.st_mtime = ::time(nullptr);
    else if (fstat(f->fd, &st) != 0)
        return fail(dos_error_of(errno, Op::kOther));
    pack_mtime(st.st_mtime, date, time);
    return 0;
}

int dos_set_file_time(int handle, uint16_t date, uint16_t time) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (f->fd < 0) return 0;
    struct tm tm {};
    dos_unpack_date(date, &tm.tm_year, &tm.tm_mon, &tm.tm_mday);
    dos_unpack_time(time, &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    tm.tm_isdst = -1;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&tm), 0}};
    if (futimens(f->fd, times) != 0) return fail(dos_error_of(errno, Op::kOther));
    f->time_set = true;
    return 0;
}

int dos_delete(std::string_view path) {
    Resolved r = resolve(path);
    if (r.error) return fail(r.error == kErrInvalidDrive ? kErrPathNotFound : r.error);
    if (r.device != kNoDevice) return fail(kErrAccessDenied);
    if (r.wildcard) return fail(kErrFileNotFound);
    if (!r.exists) return fail(missing_code(r));
    if (r.is_dir || (host_attributes(r.host) & kAttrReadOnly)) return fail(kErrAccessDenied);
    int64_t res = with_retry(Op::kOther, kErrFileNotFound,
                             [&] { return static_cast<int64_t>(unlink(r.host.c_str())); });
    return res < 0 ? static_cast<int>(res) : 0;
}

namespace {

// An injected rename failure counts once for a rule that names either file.
int rename_injected(const Resolved& a, const Resolved& b) {
    std::string from = last_component(a.host), to = last_component(b.given);
    if (int e = injected(DosOp::kRename, from)) return e;
    return from == to ? 0 : injected(DosOp::kRename, to);
}

void sync_directory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    ::close(fd);
}

// What forbids moving `a` to `b` whatever the target holds (0: nothing): a source that is not an
// existing file or directory, a bad target path, another drive.
int rename_fault(const Resolved& a, const Resolved& b) {
    if (a.error) return a.error == kErrInvalidDrive ? kErrPathNotFound : a.error;
    if (a.device != kNoDevice || a.wildcard) return kErrFileNotFound;
    if (!a.exists) return missing_code(a);
    if (b.error) return b.error == kErrInvalidDrive ? kErrPathNotFound : b.error;
    if (a.drive != b.drive) return kErrNotSameDevice;
    return 0;
}

}  // namespace

int dos_rename(std::string_view from, std::string_view to) {
    Resolved a = resolve(from), b = resolve(to);
    if (int e = rename_fault(a, b)) return fail(e);
    if (b.device != kNoDevice || b.wildcard) return fail(kErrAccessDenied);
    if (int e = rename_injected(a, b)) return fail(e);
    std::string target = b.parent + (b.parent == "/" ? "" : "/") + b.given;
    if (b.exists) {
        // Only a change of case of the same entry renames onto a name that "exists".
        struct stat sa, sb;
        if (stat(a.host.c_str(), &sa) != 0 || stat(b.host.c_str(), &sb) != 0 ||
            sa.st_ino != sb.st_ino || sa.st_dev != sb.st_dev || a.parent != b.parent)
            return fail(kErrAccessDenied);
        if (a.host == target) return 0;
    }
    // No replacing of an entry that appeared meanwhile: the kernel checks atomically, or a
    // hard link (which also fails on an existing name) stands in where it cannot.
    if (renameat2(AT_FDCWD, a.host.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EINVAL && !a.is_dir) {
        if (link(a.host.c_str(), target.c_str()) != 0) return fail(dos_error_of(errno, Op::kOther));
        if (unlink(a.host.c_str()) != 0) {
            int e = errno;
            unlink(target.c_str());
            return fail(dos_error_of(e, Op::kOther));
        }
        return 0;
    }
    return fail(dos_error_of(errno, Op::kOther, kErrPathNotFound));
}

int dos_replace(std::string_view from, std::string_view to) {
    Resolved a = resolve(from), b = resolve(to);
    if (int e = rename_fault(a, b)) return fail(e);
    if (b.device != kNoDevice || b.wildcard || a.is_dir || b.is_dir) return fail(kErrAccessDenied);
    if (b.exists && (host_attributes(b.host) & kAttrReadOnly)) return fail(kErrAccessDenied);
    if (int e = rename_injected(a, b)) return fail(e);
    // An existing target keeps its host spelling and its permissions (a new file is made
    // with the default ones); a new one gets the name as given.
    std::string target = b.exists ? b.host : b.parent + (b.parent == "/" ? "" : "/") + b.given;
    struct stat old_target;
    if (b.exists && stat(target.c_str(), &old_target) == 0) chmod(a.host.c_str(), old_target.st_mode & 07777);
    if (::rename(a.host.c_str(), target.c_str()) != 0)
        return fail(dos_error_of(errno, Op::kOther, kErrPathNotFound));
    sync_directory(b.parent);
    return 0;
}

bool dos_same_file(int handle, std::string_view path) {
    OpenFile* f = file_of(handle);
    if (!f || f->fd < 0) return false;
    Resolved r = resolve(path);
    struct stat sh, sp;
    return !r.error && r.exists && fstat(f->fd, &sh) == 0 && stat(r.host.c_str(), &sp) == 0 &&
           sh.st_ino == sp.st_ino && sh.st_dev == sp.st_dev;
}

bool dos_same_path(std::string_view a, std::string_view b) {
    Resolved x = resolve(a), y = resolve(b);
    if (x.error || y.error || !x.exists || !y.exists || x.device || y.device) return false;
    struct stat sx, sy;
    return stat(x.host.c_str(), &sx) == 0 && stat(y.host.c_str(), &sy) == 0 &&
           sx.st_ino == sy.st_ino && sx.st_dev == sy.st_dev;
}

namespace {

// Takes (F_RDLCK, F_WRLCK) or releases (F_UNLCK) an open file description lock on `length` bytes
// from `offset` (0: to the end and beyond), waiting up to `wait_ms` for a conflicting lock held
// elsewhere; then -`busy`. Polled rather than waited for in the kernel: the wait is bounded, and
// a lock held by a program that stopped never hangs this one.
int set_lock(int handle, short type, int64_t offset, int64_t length, int wait_ms, int busy) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    if (f->fd < 0) return 0;
    if (offset < 0 || length < 0) return fail(kErrInvalidFunction);
    struct flock lk {};
    lk.l_type = type;
    lk.l_whence = SEEK_SET;
    lk.l_start = static_cast<off_t>(offset);
    lk.l_len = static_cast<off_t>(length);
    for (int waited = 0;; waited += 10) {
        if (fcntl(f->fd, F_OFD_SETLK, &lk) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno == EBADF) return fail(kErrAccessDenied);  // exclusive through a read handle
        if (errno != EAGAIN && errno != EACCES) return 0;  // no locks on this file system
        if (waited >= wait_ms) return fail(busy);
        usleep(10000);
    }
}

}  // namespace

int64_t dos_file_stamp(int handle) {
    OpenFile* f = file_of(handle);
    if (!f) return fail(kErrInvalidHandle);
    struct stat st;
    if (f->fd < 0) return 0;
    if (fstat(f->fd, &st) != 0) return fail(dos_error_of(errno, Op::kOther));
    return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

int dos_lock_file(int handle, bool shared, int wait_ms) {
    return set_lock(handle, shared ? F_RDLCK : F_WRLCK, 0, 0, wait_ms, kErrSharingViolation);
}

int dos_unlock_file(int handle) { return set_lock(handle, F_UNLCK, 0, 0, 0, kErrSharingViolation); }

int dos_lock_region(int handle, int64_t offset, int64_t length, bool shared, int wait_ms) {
    if (length <= 0) return fail(kErrInvalidFunction);
    return set_lock(handle, shared ? F_RDLCK : F_WRLCK, offset, length, wait_ms, kErrLockViolation);
}

int dos_unlock_region(int handle, int64_t offset, int64_t length) {
    if (length <= 0) return fail(kErrInvalidFunction);
    return set_lock(handle, F_UNLCK, offset, length, 0, kErrLockViolation);
}

void dos_fail_nth(DosOp op, std::string_view name, int nth, int error, int times) {
    state().rules.push_back({op, fold(name), nth, times < 0 ? 1 : times, error});
}

void dos_fail_clear() { state().rules.clear(); }

int dos_get_attributes(std::string_view path) {
    Resolved r = resolve(path);
    if (r.error) return fail(r.error == kErrInvalidDrive ? kErrPathNotFound : r.error);
    if (r.device != kNoDevice) return 0;
    if (r.wildcard) return fail(kErrFileNotFound);
    if (!r.exists) return fail(missing_code(r));
    int a = host_attributes(r.host);
    return a < 0 ? fail(missing_code(r)) : a;
}

int dos_set_attributes(std::string_view path, uint8_t attr) {
    Resolved r = resolve(path);
    if (r.error) return fail(r.error == kErrInvalidDrive ? kErrPathNotFound : r.error);
    if (r.device != kNoDevice || (attr & (kAttrDirectory | kAttrVolume)))
        return fail(kErrAccessDenied);
    if (r.wildcard) return fail(kErrFileNotFound);
    if (!r.exists) return fail(missing_code(r));
    struct stat st;
    if (stat(r.host.c_str(), &st) != 0) return fail(dos_error_of(errno, Op::kOther));
    // Only read-only has a host meaning: the write permissions. Hidden and system are not
    // kept (a hidden file is a dot-file on the host).
    mode_t mode = st.st_mode & 07777;
    if (attr & kAttrReadOnly) {
        mode &= ~0222;
    } else if (!(mode & S_IWUSR)) {
        mode_t mask = umask(0);
        umask(mask);
        mode |= 0222 & ~mask;
    }
    if (mode == (st.st_mode & 07777)) return 0;
    return chmod(r.host.c_str(), mode) == 0 ? 0 : fail(dos_error_of(errno, Op::kOther));
}

int dos_mkdir(std::string_view path) {
    Resolved r = resolve(path);
    if (r.error) return fail(r.error == kErrInvalidDrive ? kErrPathNotFound : r.error);
    if (r.exists || r.device != kNoDevice) return fail(kErrAccessDenied);
    if (r.wildcard) return fail(kErrPathNotFound);
    return mkdir(r.host.c_str(), 0777) == 0
               ? 0
               : fail(dos_error_of(errno, Op::kOther, kErrPathNotFound));
}

int dos_rmdir(std::string_view path) {
    Resolved r = resolve(path);
    if (r.error) return fail(r.error == kErrInvalidDrive ? kErrPathNotFound : r.error);
    if (!r.exists || r.device != kNoDevice || r.wildcard) return fail(kErrPathNotFound);
    if (!r.is_dir) return fail(kErrAccessDenied);
    if (is_cwd_or_root(r.host)) return fail(kErrCurrentDirectory);
    return rmdir(r.host.c_str()) == 0
               ? 0
               : fail(dos_error_of(errno, Op::kOther, kErrPathNotFound));
}

int dos_free_space(int drive, uint64_t* free_bytes, uint64_t* total_bytes) {
    int k = drive == 0 ? current_drive() : drive - 1;
    if (!dos_drive_valid(k)) return fail(kErrInvalidDrive);
    // The drive's current directory may lie on another host file system than the drive's root
    // (a mount below it): the space is that of the directory the program works in.
    std::string where = dos_to_host(std::string(1, static_cast<char>('A' + k)) + ":.");
    if (where.empty()) where = drive_root(k);
    struct statvfs vs;
    if (statvfs(where.c_str(), &vs) != 0) return fail(dos_error_of(errno, Op::kOther));
    *free_bytes = static_cast<uint64_t>(vs.f_bavail) * vs.f_frsize;
    *total_bytes = static_cast<uint64_t>(vs.f_blocks) * vs.f_frsize;
    return 0;
}

DosExtendedError dos_extended_error() { return state().last; }

CriticalHandler dos_set_critical_handler(CriticalHandler handler) {
    CriticalHandler old = state().critical;
    state().critical = handler;
    return old;
}

uint16_t dos_pack_date(int year, int month, int day) {
    int y = year < 1980 ? 0 : year > 2107 ? 127 : year - 1980;
    return static_cast<uint16_t>(y << 9 | (month & 15) << 5 | (day & 31));
}

uint16_t dos_pack_time(int hour, int minute, int second) {
    return static_cast<uint16_t>((hour & 31) << 11 | (minute & 63) << 5 | ((second / 2) & 31));
}

void dos_unpack_date(uint16_t date, int* year, int* month, int* day) {
    *year = 1980 + (date >> 9);
    *month = (date >> 5) & 15;
    *day = date & 31;
}

void dos_unpack_time(uint16_t time, int* hour, int* minute, int* second) {
    *hour = time >> 11;
    *minute = (time >> 5) & 63;
    *second = (time & 31) * 2;
}

void dos_reset_for_tests() {
    State& s = state();
    s.handles.clear();
    s.ready = false;
    s.last = {};
    s.critical = nullptr;
    reset_search_state();
    reset_drive_state();
}

}  // namespace pc

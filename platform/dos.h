// DOS: the INT 21h file, directory and drive services of the virtual PC, over the host's files.
//
// Paths are DOS paths: an optional drive letter, `\` or `/` between components, `.` and `..`.
// Drive letters map to host directories (setting PC_DRIVES, e.g. "C=/;D=/srv/dos/d"; default C:
// is the host root, the current drive is C: and the current directory the process's working
// directory). Each component is looked up without regard to case (an exact match wins); new
// files get the name as the program spells it. PRN, LPT1-LPT3, CON, NUL (with or without an
// extension or directory) open as devices: PRN and LPTn write to that printer port
// (printer.h), NUL takes everything and gives end of file, CON's output goes to the host's
// console (machine.h console_write; the screen itself is video memory) and reads give end of
// file.
// Handles 0-2 are CON, 3 the auxiliary port (as NUL), 4 the printer (LPT1); files get 5 up.
// DOS names are CP866; host names are UTF-8 (Cyrillic names are converted both ways).
//
// Host failures map to DOS errors: ENOENT 2 (3 when the directory is missing too), EACCES,
// EPERM and EISDIR 5, EMFILE and ENFILE 4, EROFS 19, EIO 31 (30 reading, 29 writing), ENOSPC
// a short write with the extended error 39. Device and disk failures (19, 21, 28-31) are put
// to the critical-error handler first; its "retry" repeats the call, any other answer fails it
// (a failed transfer is never reported as done).
//
// Results: a value >= 0 is success (a handle, a byte count, a position); a negative value is
// minus the DOS error code (kErr...). The last error is also kept for the extended-error
// service (DOS 59h). Every host failure is returned as an error, never turned into success.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

enum DosError : int {
    kErrNone = 0,
    kErrInvalidFunction = 1,
    kErrFileNotFound = 2,
    kErrPathNotFound = 3,
    kErrTooManyFiles = 4,
    kErrAccessDenied = 5,
    kErrInvalidHandle = 6,
    kErrInsufficientMemory = 8,
    kErrInvalidAccess = 12,
    kErrInvalidDrive = 15,
    kErrCurrentDirectory = 16,
    kErrNotSameDevice = 17,
    kErrNoMoreFiles = 18,
    kErrWriteProtect = 19,
    kErrNotReady = 21,
    kErrSeek = 25,
    kErrPaperOut = 28,  // a printer out of paper
    kErrWriteFault = 29,
    kErrReadFault = 30,
    kErrGeneralFailure = 31,
    kErrSharingViolation = 32,
    kErrLockViolation = 33,
    kErrDiskFull = 39,  // reported by DOS as a short write; kept as a code for the host's ENOSPC
    kErrFileExists = 80,
};

// Access modes of DOS 3Dh (low 3 bits); share-mode bits (70h) are accepted and ignored.
enum DosAccess : int { kDosRead = 0, kDosWrite = 1, kDosReadWrite = 2 };

// File attributes.
enum DosAttr : uint8_t {
    kAttrReadOnly = 0x01,
    kAttrHidden = 0x02,
    kAttrSystem = 0x04,
    kAttrVolume = 0x08,
    kAttrDirectory = 0x10,
    kAttrArchive = 0x20,
    kAttrAllFiles = 0x3F,  // the set the programs search with
};

// 3Dh: open an existing file or device.
int dos_open(std::string_view path, int mode);
// 3Ch: create or truncate, opened read/write.
int dos_create(std::string_view path, uint8_t attr = 0);
// 5Bh: create a new file; fails with kErrFileExists when the name exists (no probe-then-create
// race, for temporary names).
int dos_create_new(std::string_view path, uint8_t attr = 0);
// 3Eh. A file written through this handle gets the current date and time at close, as DOS
// stamps it (unless dos_set_file_time set one since the last write).
int dos_close(int handle);
// 3Fh/40h: byte counts. A write of 0 bytes sets the file's size to the current position (cut
// or grown). A write or size change through a handle opened for reading fails with
// kErrAccessDenied and leaves the file, and the date it gets at close, as it was.
int dos_read(int handle, void* buffer, int count);
// A read at `offset`, leaving the handle's position where it was (a seek and a read, as failures
// set for tests count it), in one host call. Bytes read, fewer at the end of the file, or -error.
int dos_read_at(int handle, int64_t offset, void* buffer, int count);
// For a reader about to read a large file all over (a walk in another order than the file's):
// reads of up to 16 KiB at positions through this handle take no host call when the file, of
// 1 MiB or more, is open for reading only (they are served from a memory map of it).
void dos_read_view(int handle);
int dos_write(int handle, const void* buffer, int count);
// 42h: whence 0 start, 1 current, 2 end. Returns the new position.
int64_t dos_seek(int handle, int64_t offset, int whence);
int64_t dos_file_size(int handle);
// Sets the size (grows with zero bytes or truncates).
int dos_set_size(int handle, int64_t size);
// 68h: write the file's buffers to the disk.
int dos_commit(int handle);
// 44h 00h: true when the handle is a device (PRN, CON, NUL, LPTn).
bool dos_is_device(int handle);
// 44h 00h: the device information word. Devices: bit 7 set, bit 0 console input, bit 1
// console output, bit 2 NUL, bit 4 CON, bit 5 raw (binary) mode, bit 6 not at end of input.
// Files: the drive (0 = A) in bits 0-5, bit 6 set while not written since opened.
int dos_device_info(int handle);
// 44h 01h: sets the raw bit (20h) of a device; the other bits are kept. No translation is
// ever done here, so raw and cooked output are the same bytes. Fails for a file.
int dos_set_device_info(int handle, int info);
// 45h: duplicate a handle.
int dos_dup(int handle);

// 57h: packed DOS date and time of an open file.
int dos_get_file_time(int handle, uint16_t* date, uint16_t* time);
int dos_set_file_time(int handle, uint16_t date, uint16_t time);

// 41h, 56h (fails with kErrAccessDenied when the new name exists, as DOS does), 43h.
int dos_delete(std::string_view path);
int dos_rename(std::string_view from, std::string_view to);
int dos_get_attributes(std::string_view path);  // attribute byte or -error
int dos_set_attributes(std::string_view path, uint8_t attr);

// 4Eh/4Fh. `attr` includes directories, hidden and system files when their bits are set (the
// programs search with 3Fh); volume labels are never found. Hidden files are the host's
// dot-files; system files its sockets, pipes and devices; read-only files those without write
// permission. Subdirectories list "." and ".." first, then the entries in host name order.
// Names that fit 8.3 are shown as DOS would (upper case). A host name that does not fit (too
// long, several dots, spaces, characters without a CP866 code), or that differs only in case
// from an earlier one, gets an alias: its first characters, "~N" and the first three
// characters of its extension ("LONGFI~1.HTM", "BASHRC~1"), N the lowest number free in that
// directory. Every path lookup also accepts the alias, so every entry opens by its 8.3 name;
// an alias stays the same while the directory's names do not change. Paths the service gives
// back (current directory, full path, dos_from_host) keep long names whole, so a path a program
// keeps never depends on an alias. Sizes above 4 GiB show
// as FFFFFFFFh. A mask without wildcards also finds a long name spelled out in full.
struct DosFind {
    uint8_t attr = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
    char name[13] = {};  // NUL-terminated 8.3 name
    // search state, for dos_find_next
    int state = -1;
};
int dos_find_first(std::string_view mask, uint8_t attr, DosFind* found);
int dos_find_next(DosFind* found);
// DOS mask matching of one 8.3 name (`*.PRJ`, `*.*`, `A?C.*`), without regard to case.
bool dos_mask_match(std::string_view mask, std::string_view name);

// 19h/0Eh: drives as 0 = A, 2 = C.
int dos_get_drive();
int dos_set_drive(int drive);  // returns the number of logical drives
// Number of drive letters (LASTDRIVE).
int dos_drive_count();
bool dos_drive_valid(int drive);
// 47h: current directory of a drive (0 = current, 1 = A), without drive or leading `\`, upper
// case as DOS shows it, e.g. "HOME\ANNA".
int dos_get_cwd(int drive, std::string* dir);
int dos_chdir(std::string_view path);
int dos_mkdir(std::string_view path);
int dos_rmdir(std::string_view path);
// 36h: free bytes and total bytes of a drive (0 = current): those of the host file system that
// holds the drive's current directory.
// Drives: C: is the host root unless PC_DRIVES maps it elsewhere; the count of drives is the
// highest mapped letter (at least C:). The current drive at start is the one whose directory
// holds the process's working directory, which becomes its current directory. A path's ".."
// never leaves the drive's root.
int dos_free_space(int drive, uint64_t* free_bytes, uint64_t* total_bytes);

// 59h: the extended error of the last failing call.
struct DosExtendedError {
    int code = 0;    // DosError
    int cls = 0;     // error class
    int action = 0;  // suggested action
    int locus = 0;   // 1 unknown, 2 block device, 4 serial device
};
DosExtendedError dos_extended_error();

// The critical-error handler ("interrupt 24h"), asked when a device or disk fails (not ready,
// write protect, read or write fault, general failure). It receives the DOS error and answers
// 0 ignore, 1 retry, 2 abort, 3 fail. Without a handler the operation fails.
using CriticalHandler = int (*)(int dos_error);
CriticalHandler dos_set_critical_handler(CriticalHandler handler);

// Packed DOS date ((year-1980) << 9 | month << 5 | day) and time (hour << 11 | minute << 5 |
// second / 2).
uint16_t dos_pack_date(int year, int month, int day);
uint16_t dos_pack_time(int hour, int minute, int second);
void dos_unpack_date(uint16_t date, int* year, int* month, int* day);
void dos_unpack_time(uint16_t time, int* hour, int* minute, int* second);

// The DOS path of the program's own executable (its directory is the program directory); ""
// when no drive maps it.
std::string dos_program_path();
// Full DOS path ("C:\DIR\NAME") of a DOS path, resolved against the current drive/directory.
std::string dos_full_path(std::string_view path);
// Translation between a host path and the DOS path that names it (for command-line tools and
// settings that name host files). dos_from_host returns "" when no drive maps the path.
// Components are shown by their 8.3 names. dos_to_host returns "" for a device or an invalid
// path.
std::string dos_from_host(std::string_view host_path);
std::string dos_to_host(std::string_view dos_path);
// The DOS path of the user's own data folder of a program: $XDG_DATA_HOME/NAME, else
// ~/.local/share/NAME, made (with its parents) when missing; "" when it cannot be made or no
// drive maps it.
std::string dos_user_data_folder(std::string_view name);

// Host services beyond DOS that keep files whole when several programs share them.
//
// An advisory lock on the whole file (an open file description lock: other programs, and
// other handles of this one, see it; duplicates of the handle share it), shared or exclusive.
// A conflicting lock held elsewhere is waited for up to `wait_ms` milliseconds, then the call
// fails with kErrSharingViolation. A host file system without locks grants every lock. Closing
// the last handle of the file releases it.
int dos_lock_file(int handle, bool shared, int wait_ms);
int dos_unlock_file(int handle);
// 5Ch: a lock of the same kind on `length` bytes from `offset`, shared or exclusive. A region
// may lie past the end of the file (programs that share a table lock bytes far beyond its
// data, so a lock never keeps anyone from reading). Locking part of a region this handle holds
// changes that part to the new kind; unlocking releases only the bytes named. A conflicting
// lock held elsewhere is waited for up to `wait_ms` milliseconds, then the call fails with
// kErrLockViolation. An exclusive lock needs a handle open for writing (else kErrAccessDenied).
// The locks are the host's byte-range locks, which NFS v4 and SMB 3 mounts
// carry to the server, and they go with the process: a program that is killed leaves none.
int dos_lock_region(int handle, int64_t offset, int64_t length, bool shared, int wait_ms);
int dos_unlock_region(int handle, int64_t offset, int64_t length);
// The host's time of the file's last change, in nanoseconds since 1970 (any program's write
// moves it), or -error: a program showing a file others write looks at it to learn whether to
// read it again.
int64_t dos_file_stamp(int handle);
// True when `path` names the file the handle has open (it was not renamed over or removed).
bool dos_same_file(int handle, std::string_view path);
// True when the two paths name one existing file (also through different spellings or links).
bool dos_same_path(std::string_view a, std::string_view b);
// Renames `from` to `to`, replacing an existing `to` in one step (`from` takes its host
// permissions, so a rewritten file keeps its mode): whoever opens `to` finds the
// old file or the new one, never none. The directory is synced, so the rename survives a crash.
int dos_replace(std::string_view from, std::string_view to);

// For tests: failure injection. The nth (counting from 1 after the rule is set) operation of
// the kind `op` on a file whose name (last path component, any case; a DOS mask such as
// "TV*.DBF" matches too) is `name` fails with the
// DOS error `error`, and so do the next `times - 1` ones (times 0: every later one). Rename
// counts when either name matches. A failing write first writes half of its bytes, as a disk
// that fills up does; a full disk (39) then gives the short count, any other error the error.
// The setting PC_DOS_FAIL holds rules as "op:NAME:nth[:error[:times]]" separated by ';'
// (op read, write, seek, truncate, rename or fsync; error 29 when not given), read at start
// and by dos_reset_for_tests.
enum class DosOp { kRead, kWrite, kSeek, kTruncate, kRename, kFsync };
void dos_fail_nth(DosOp op, std::string_view name, int nth, int error, int times = 1);
void dos_fail_clear();

// For tests: closes every handle, forgets searches, the critical-error handler, the last
// error and the failure rules, and reads PC_DRIVES, PC_DOS_FAIL and the working directory
// again at the next call.
void dos_reset_for_tests();

}  // namespace pc

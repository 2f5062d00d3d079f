// Inside the DOS service: names, directory listings with their 8.3 names, drives and path
// resolution, shared by dos.cpp (handles and file operations), dos_path.cpp (drives, names,
// paths) and dos_find.cpp (directory search). Only platform/ includes it.
//
// DOS names are CP866 bytes; host names are UTF-8. A DOS name becomes a host name byte for
// byte in ASCII and through the CP866 table above 7Fh. A host name is shown to DOS as its
// CP866 spelling when every character has a code and the name fits 8.3; otherwise it gets an
// alias (below).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace pc::dos_detail {

// Devices a name can open.
enum Device : int { kNoDevice = 0, kDevCon, kDevNul, kDevLpt1, kDevLpt2, kDevLpt3 };

// Upper case as DOS folds it with the Russian code page (ASCII and CP866 Cyrillic).
char fold(char c);
std::string fold(std::string_view s);
bool same_name(std::string_view a, std::string_view b);

std::string host_name_of(std::string_view dos_name);
// False when a character has no CP866 code or the bytes are not UTF-8.
bool dos_name_of(std::string_view host_name, std::string* dos_name);
// True when `name` (CP866) is a valid DOS 8.3 name.
bool fits_83(std::string_view name);
bool has_wildcards(std::string_view s);
// The device a path's last component names (PRN, LPT1-3, CON, NUL, with any extension).
Device device_of(std::string_view component);

// One directory entry as DOS sees it.
struct DirEntry {
    std::string host;   // host spelling
    std::string short_name;  // the 8.3 name shown (upper case)
    std::string dos_long;    // CP866 spelling of the host name ("" when it has none)
    uint8_t attr = 0;
    uint64_t size = 0;
    time_t mtime = 0;
};

// Every entry of a host directory (without "." and ".."), sorted by host name, with unique
// 8.3 names: names that fit are shown upper case; the others, and names that collide with an
// earlier one, get the first characters of the name, "~N" and the first three characters of
// the extension ("LONGFI~1.HTM").
std::vector<DirEntry> list_dir(const std::string& host_dir);
// The attribute byte DOS shows for a host file; -1 when it does not exist.
int host_attributes(const std::string& host_path);
// DOS's packed date and time of a host modification time, in local time.
void pack_mtime(time_t t, uint16_t* date, uint16_t* time);

// A DOS path resolved to the host.
struct Resolved {
    int error = 0;       // 0, or the DosError of a missing or invalid directory or drive
    int drive = -1;      // 0 = A
    Device device = kNoDevice;
    bool exists = false; // the target exists on the host
    bool is_dir = false;
    bool wildcard = false;  // the last component holds * or ?
    std::vector<std::string> comps;  // host components below the drive's root
    std::string host;    // host path of the target (an existing spelling, or the new name)
    std::string parent;  // host path of the directory that holds the target
    std::string given;   // the last component as a host name, spelled as the program gave it
};
Resolved resolve(std::string_view dos_path);

// A drive's host root, "" when the letter is not mapped.
const std::string& drive_root(int drive);
int current_drive();
// Sets the current directory of a drive to host components below its root.
void set_drive_cwd(int drive, std::vector<std::string> comps);
// True when `host_path` is the current directory of some drive or a drive's root.
bool is_cwd_or_root(const std::string& host_path);

// Records a failure for the extended error and returns -code.
int fail(int code);
// Asks the critical-error handler about a device or disk failure; true means retry.
bool ask_retry(int code);
void reset_search_state();
void reset_drive_state();

}  // namespace pc::dos_detail

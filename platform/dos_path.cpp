// DOS drives, names and paths over the host: the PC_DRIVES mapping, the per-drive current
// directory, case-insensitive lookup of each component, 8.3 names and aliases, masks, and the
// translations between DOS and host paths.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/dos_internal.h"
#include "platform/machine.h"

namespace pc::dos_detail {
namespace {

struct DriveMap {
    std::string root;                // host directory, no trailing '/' except for "/"
    std::vector<std::string> cwd;    // host components below the root
};

struct Drives {
    bool ready = false;
    std::array<DriveMap, 26> map;
    int current = 2;
};

Drives& drives() {
    static Drives d;
    return d;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

std::string join_host(const std::string& root, const std::vector<std::string>& comps,
                      size_t count) {
    std::string p = root;
    for (size_t i = 0; i < count; ++i) {
        if (p.empty() || p.back() != '/') p += '/';
        p += comps[i];
    }
    return p;
}

// Splits a host path into normalised components ("." and ".." applied lexically).
std::vector<std::string> host_components(std::string_view path) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        std::string_view c = path.substr(i, j - i);
        if (c == "..") {
            if (!out.empty()) out.pop_back();
        } else if (!c.empty() && c != ".") {
            out.emplace_back(c);
        }
        i = j + 1;
    }
    return out;
}

std::string absolute_host(std::string_view path) {
    std::string p(path);
    if (p.empty() || p[0] != '/') {
        std::string cwd;
        if (char* c = getcwd(nullptr, 0)) {
            cwd = c;
            free(c);
        }
        p = cwd + "/" + p;
    }
    std::vector<std::string> comps = host_components(p);
    return join_host("/", comps, comps.size());
}

// Whether `path` (absolute, normalised) lies in `root`; sets the components below it.
bool below_root(const std::string& root, const std::string& path, std::vector<std::string>* rest) {
    std::vector<std::string> r = host_components(root), p = host_components(path);
    if (p.size() < r.size() || !std::equal(r.begin(), r.end(), p.begin())) return false;
    rest->assign(p.begin() + r.size(), p.end());
    return true;
}

void read_mapping() {
    Drives& d = drives();
    for (auto& m : d.map) m = {};
    d.map[2].root = "/";
    std::string mapping = setting("PC_DRIVES");
    size_t i = 0;
    while (i < mapping.size()) {
        size_t j = mapping.find(';', i);
        if (j == std::string::npos) j = mapping.size();
        std::string_view item(mapping.data() + i, j - i);
        i = j + 1;
        if (item.size() < 3 || item[1] != '=') continue;
        char letter = fold(item[0]);
        if (letter < 'A' || letter > 'Z') continue;
        d.map[letter - 'A'].root = absolute_host(item.substr(2));
    }
    // The current drive is the one whose root holds the process's directory most closely.
    std::string here = absolute_host(".");
    size_t best_len = 0;
    int best = -1;
    for (int k = 0; k < 26; ++k) {
        std::vector<std::string> rest;
        const std::string& root = d.map[k].root;
        if (root.empty() || !below_root(root, here, &rest)) continue;
        size_t len = host_components(root).size() + 1;
        if (len > best_len) {
            best_len = len;
            best = k;
            d.map[k].cwd = rest;
        }
    }
    if (best < 0) best = 2;
    for (int k = 0; k < 26; ++k)
        if (k != best && !d.map[k].root.empty()) d.map[k].cwd.clear();
    d.current = best;
    d.ready = true;
}

Drives& ready_drives() {
    Drives& d = drives();
    if (!d.ready) read_mapping();
    return d;
}

bool valid_dos_char(unsigned char c) {
    if (c < 0x20) return false;
    return std::string_view(" \"*+,/:;<=>?[\\]|.").find(static_cast<char>(c)) ==
           std::string_view::npos;
}

// CP866 bytes of a host name, with '_' for a character that has no code.
std::string lossy_dos_name(std::string_view host) {
    std::string out;
    size_t i = 0;
    while (i < host.size()) {
        char32_t cp = pc::detail::utf8_next(host.data(), host.size(), i);
        int b = cp == 0xFFFFFFFF ? -1 : cp < 0x80 ? static_cast<int>(cp) : cp866_from_unicode(cp);
        if (cp >= 0x80 && b < 0x80) b = -1;  // PC glyphs of control codes are no name bytes
        out += b < 0 ? '_' : static_cast<char>(b);
    }
    return out;
}

// The alias basis of a name that does not fit: valid characters, upper case, name and extension.
void alias_basis(std::string_view dos_name, std::string* name, std::string* ext) {
    size_t start = dos_name.find_first_not_of('.');
    if (start == std::string_view::npos) start = dos_name.size();
    std::string_view s = dos_name.substr(start);
    size_t dot = s.rfind('.');
    std::string_view n = dot == std::string_view::npos ? s : s.substr(0, dot);
    std::string_view e = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
    auto clean = [](std::string_view in, size_t max) {
        std::string out;
        for (char c : in) {
            if (out.size() >= max) break;
            if (c == ' ' || c == '.') continue;
            out += valid_dos_char(static_cast<unsigned char>(c)) ? fold(c) : '_';
        }
        return out;
    };
    *name = clean(n, 8);
    *ext = clean(e, 3);
    if (name->empty()) *name = "_";
}

std::string make_alias(std::string_view dos_name, const std::set<std::string>& taken) {
    std::string name, ext;
    alias_basis(dos_name, &name, &ext);
    for (int n = 1;; ++n) {
        std::string tail = "~" + std::to_string(n);
        std::string candidate = name.substr(0, 8 - tail.size()) + tail;
        if (!ext.empty()) candidate += "." + ext;
        if (!taken.count(candidate)) return candidate;
    }
}

// What a scan of a directory found for a component, with the directory's modification time
// then and when the scan was made.
struct Scan {
    struct timespec dir_time, taken;
    std::string host;  // empty: nothing found
    bool is_dir = false;
};

// Scans by directory and component as given. A path whose components the host spells in other
// case (C:\TMP for /tmp) would otherwise list every such directory on the way at each lookup.
// An answer holds while the directory's modification time stays as it was at the scan, and only
// when that time lay two seconds before the scan: a change within the same tick of the file
// system's clock would leave the time as it was.
std::map<std::pair<std::string, std::string>, Scan>& scans() {
    static std::map<std::pair<std::string, std::string>, Scan> memo;
    return memo;
}
constexpr std::size_t kMaxScans = 4096;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Two seconds: the coarsest clock a file system keeps times in (FAT's, behind a share).
bool settled(const Scan& s) {
    return s.taken.tv_sec > s.dir_time.tv_sec + 2 ||
           (s.taken.tv_sec == s.dir_time.tv_sec + 2 && s.taken.tv_nsec >= s.dir_time.tv_nsec);
}

// The name equal without regard to case (the first in host order), else the entry whose 8.3
// alias the component is; empty when there is none.
std::string scan_dir(const std::string& dir, std::string_view component) {
    std::string found;
    if (DIR* dp = opendir(dir.c_str())) {
        while (dirent* e = readdir(dp)) {
            std::string_view n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string dn;
            if (dos_name_of(n, &dn) && same_name(dn, component) && (found.empty() || n < found))
                found = n;
        }
        closedir(dp);
    }
    if (found.empty() && component.find('~') != std::string_view::npos) {
        std::string want = fold(component);
        for (const DirEntry& e : list_dir(dir))
            if (e.short_name == want) {
                found = e.host;
                break;
            }
    }
    return found;
}

// The host name in `dir` that a DOS component names: the exact spelling, else a name equal
// without regard to case (the first in host order), else an entry whose 8.3 alias it is.
bool lookup(const std::string& dir, std::string_view component, std::string* host, bool* is_dir) {
    std::string exact = host_name_of(component);
    struct stat st;
    std::string base = dir == "/" ? dir : dir + "/";
    if (stat((base + exact).c_str(), &st) == 0) {
        *host = exact;
        *is_dir = S_ISDIR(st.st_mode);
        return true;
    }
    struct stat dir_st;
    bool dated = stat(dir.c_str(), &dir_st) == 0;
    auto key = std::make_pair(dir, std::string(component));
    auto known = scans().find(key);
    if (dated && known != scans().end() && same_time(known->second.dir_time, dir_st.st_mtim) &&
        settled(known->second)) {
        *host = known->second.host;
        *is_dir = known->second.is_dir;
        return !host->empty();
    }
    Scan scan;
    scan.host = scan_dir(dir, component);
    bool found = !scan.host.empty() && stat((base + scan.host).c_str(), &st) == 0;
    if (!found) scan.host.clear();
    scan.is_dir = found && S_ISDIR(st.st_mode);
    if (dated) {
        scan.dir_time = dir_st.st_mtim;
        clock_gettime(CLOCK_REALTIME, &scan.taken);
        if (scans().size() >= kMaxScans) scans().clear();
        scans()[key] = scan;
    }
    *host = scan.host;
    *is_dir = scan.is_dir;
    return found;
}

// The 8.3 name DOS shows for host component `name` inside host directory `dir`.
std::string shown_name(const std::string& dir, const std::string& name) {
    std::string dn;
    if (dos_name_of(name, &dn) && fits_83(dn)) return fold(dn);
    for (const DirEntry& e : list_dir(dir))
        if (e.host == name) return e.short_name;
    return make_alias(lossy_dos_name(name), {});
}

// A path keeps a long name whole (in CP866): an alias depends on the other names of its
// directory, and a path the program keeps must not come to name another file when they change.
// Only a name that CP866 cannot spell is given by its alias.
std::string shown_path(const std::string& root, const std::vector<std::string>& comps) {
    std::string out;
    for (size_t i = 0; i < comps.size(); ++i) {
        if (i) out += '\\';
        std::string dn;
        if (dos_name_of(comps[i], &dn) && !fits_83(dn))
            out += dn;
        else
            out += shown_name(join_host(root, comps, i), comps[i]);
    }
    return out;
}

// Drive letter of a path ("C:..."), or -1; `rest` is what follows.
int path_drive(std::string_view path, std::string_view* rest) {
    if (path.size() >= 2 && path[1] == ':') {
        char l = fold(path[0]);
        if (l >= 'A' && l <= 'Z') {
            *rest = path.substr(2);
            return l - 'A';
        }
    }
    *rest = path;
    return -1;
}

std::vector<std::string_view> dos_components(std::string_view rest) {
    std::vector<std::string_view> parts;
    size_t i = 0;
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !is_sep(rest[j])) ++j;
        if (j > i) parts.push_back(rest.substr(i, j - i));
        i = j + 1;
    }
    return parts;
}

// A component without the trailing dots DOS ignores ("NAME." is "NAME").
std::string_view trim_dots(std::string_view c) {
    if (c == "." || c == "..") return c;
    while (!c.empty() && c.back() == '.') c.remove_suffix(1);
    return c;
}

}  // namespace

char fold(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 32);
    if (u >= 0xA0 && u <= 0xAF) return static_cast<char>(u - 0x20);  // а-п
    if (u >= 0xE0 && u <= 0xEF) return static_cast<char>(u - 0x50);  // р-я
    if (u >= 0xF0 && u <= 0xF7 && (u & 1)) return static_cast<char>(u - 1);  // ё є ї ў
    return c;
}

std::string fold(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = fold(c);
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return false;
    return true;
}

std::string host_name_of(std::string_view dos_name) {
    std::string out;
    for (unsigned char c : dos_name) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            append_utf8(out, kCp866ToUnicode[c]);
    }
    return out;
}

bool dos_name_of(std::string_view host_name, std::string* dos_name) {
    std::string out = lossy_dos_name(host_name);
    if (host_name_of(out) != host_name) return false;  // a '_' stood in for something
    *dos_name = std::move(out);
    return true;
}

bool fits_83(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    size_t dot = name.find('.');
    std::string_view n = name.substr(0, dot);
    std::string_view e = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
    if (n.empty() || n.size() > 8 || e.size() > 3) return false;
    if (dot != std::string_view::npos && e.empty()) return false;  // "NAME." is another name
    for (char c : n)
        if (!valid_dos_char(static_cast<unsigned char>(c))) return false;
    for (char c : e)
        if (!valid_dos_char(static_cast<unsigned char>(c))) return false;
    return true;
}

bool has_wildcards(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

Device device_of(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    if (!base.empty() && base.back() == ':') base.remove_suffix(1);
    std::string b = fold(base);
    if (b == "PRN" || b == "LPT1") return kDevLpt1;
    if (b == "LPT2") return kDevLpt2;
    if (b == "LPT3") return kDevLpt3;
    if (b == "CON") return kDevCon;
    if (b == "NUL") return kDevNul;
    return kNoDevice;
}

int host_attributes(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return -1;
    int attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= kAttrDirectory;
    else if (S_ISREG(st.st_mode))
        attr |= kAttrArchive;
    else
        attr |= kAttrSystem;  // sockets, pipes, devices: kept out of ordinary listings
    if (!(st.st_mode & S_IWUSR) || access(host_path.c_str(), W_OK) != 0) attr |= kAttrReadOnly;
    size_t slash = host_path.rfind('/');
    std::string_view leaf = std::string_view(host_path).substr(slash + 1);
    if (leaf.size() > 1 && leaf[0] == '.' && leaf != "..") attr |= kAttrHidden;
    return attr;
}

void pack_mtime(time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm {};
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    if (year < 1980) {
        *date = dos_pack_date(1980, 1, 1);
        *time = 0;
        return;
    }
    if (year > 2107) {
        *date = dos_pack_date(2107, 12, 31);
        *time = dos_pack_time(23, 59, 58);
        return;
    }
    *date = dos_pack_date(year, tm.tm_mon + 1, tm.tm_mday);
    *time = dos_pack_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

std::vector<DirEntry> list_dir(const std::string& host_dir) {
    std::vector<DirEntry> out;
    DIR* dp = opendir(host_dir.c_str());
    if (!dp) return out;
    std::string base = host_dir == "/" ? host_dir : host_dir + "/";
    while (dirent* e = readdir(dp)) {
        std::string_view n = e->d_name;
        if (n == "." || n == "..") continue;
        DirEntry d;
        d.host = n;
        struct stat st;
        if (stat((base + d.host).c_str(), &st) != 0) continue;  // a dangling link
        d.attr = static_cast<uint8_t>(host_attributes(base + d.host));
        d.size = S_ISREG(st.st_mode) ? static_cast<uint64_t>(st.st_size) : 0;
        d.mtime = st.st_mtime;
        out.push_back(std::move(d));
    }
    closedir(dp);
    std::sort(out.begin(), out.end(),
              [](const DirEntry& a, const DirEntry& b) { return a.host < b.host; });
    std::set<std::string> taken;
    for (DirEntry& d : out) {
        std::string dn;
        if (!dos_name_of(d.host, &dn)) continue;
        d.dos_long = dn;
        if (fits_83(dn) && taken.insert(fold(dn)).second) d.short_name = fold(dn);
    }
    for (DirEntry& d : out) {
        if (!d.short_name.empty()) continue;
        d.short_name = make_alias(d.dos_long.empty() ? lossy_dos_name(d.host) : d.dos_long, taken);
        taken.insert(d.short_name);
    }
    return out;
}

Resolved resolve(std::string_view dos_path) {
    Drives& d = ready_drives();
    Resolved r;
    std::string_view rest;
    int drive = path_drive(dos_path, &rest);
    r.drive = drive < 0 ? d.current : drive;
    const DriveMap& m = d.map[r.drive];
    if (m.root.empty()) {
        r.error = kErrInvalidDrive;
        return r;
    }
    std::vector<std::string_view> parts = dos_components(rest);
    if (!rest.empty() && is_sep(rest[0]))
        r.comps.clear();
    else
        r.comps = m.cwd;
    r.exists = r.is_dir = true;  // the starting directory
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        std::string_view p = trim_dots(parts[i]);
        if (p == ".") continue;
        if (p == "..") {
            if (!r.comps.empty()) r.comps.pop_back();
            continue;
        }
        std::string dir = join_host(m.root, r.comps, r.comps.size());
        if (!last) {
            std::string host;
            bool is_dir = false;
            if (p.empty() || has_wildcards(p) || !lookup(dir, p, &host, &is_dir) || !is_dir) {
                r.error = kErrPathNotFound;
                return r;
            }
            r.comps.push_back(host);
            continue;
        }
        r.parent = dir;
        r.given = host_name_of(p);
        if (p.empty()) {
            r.error = kErrPathNotFound;
            return r;
        }
        if ((r.device = device_of(p)) != kNoDevice) {
            r.host.clear();
            r.exists = true;
            r.is_dir = false;
            return r;
        }
        r.wildcard = has_wildcards(p);
        std::string host;
        bool is_dir = false;
        r.exists = !r.wildcard && lookup(dir, p, &host, &is_dir);
        r.is_dir = r.exists && is_dir;
        r.comps.push_back(r.exists ? host : r.given);
        r.host = join_host(m.root, r.comps, r.comps.size());
        return r;
    }
    // The path names a directory already reached (the drive's root, "..", the cwd).
    r.host = join_host(m.root, r.comps, r.comps.size());
    r.parent = r.comps.empty() ? r.host : join_host(m.root, r.comps, r.comps.size() - 1);
    return r;
}

const std::string& drive_root(int drive) {
    static const std::string none;
    Drives& d = ready_drives();
    return drive >= 0 && drive < 26 ? d.map[drive].root : none;
}

int current_drive() { return ready_drives().current; }

void set_drive_cwd(int drive, std::vector<std::string> comps) {
    ready_drives().map[drive].cwd = std::move(comps);
}

bool is_cwd_or_root(const std::string& host_path) {
    Drives& d = ready_drives();
    for (const DriveMap& m : d.map) {
        if (m.root.empty()) continue;
        for (size_t n = 0; n <= m.cwd.size(); ++n)
            if (join_host(m.root, m.cwd, n) == host_path) return true;
    }
    return false;
}

void reset_drive_state() { drives().ready = false; }

}  // namespace pc::dos_detail

namespace pc {
using namespace dos_detail;

bool dos_mask_match(std::string_view mask, std::string_view name) {
    // Both sides in the 11-character form of a directory entry: name padded to 8, extension
    // to 3; '*' fills the rest of its part with '?', and '?' matches any character or padding.
    auto expand = [](std::string_view s, bool is_mask) {
        std::string out(11, ' ');
        if (!is_mask && (s == "." || s == "..")) {
            out.replace(0, s.size(), s);
            return out;
        }
        size_t dot = s.rfind('.');
        std::string_view n = dot == std::string_view::npos ? s : s.substr(0, dot);
        std::string_view e = dot == std::string_view::npos ? std::string_view{} : s.substr(dot + 1);
        auto put = [&out](std::string_view part, size_t at, size_t width) {
            for (size_t i = 0; i < part.size() && i < width; ++i) {
                if (part[i] == '*') {
                    for (size_t k = i; k < width; ++k) out[at + k] = '?';
                    return;
                }
                out[at + i] = fold(part[i]);
            }
        };
        put(n, 0, 8);
        put(e, 8, 3);
        return out;
    };
    std::string m = expand(mask, true), n = expand(name, false);
    for (size_t i = 0; i < 11; ++i)
        if (m[i] != '?' && m[i] != n[i]) return false;
    return true;
}

int dos_get_drive() { return current_drive(); }

int dos_drive_count() {
    int highest = 2;
    for (int k = 0; k < 26; ++k)
        if (!drive_root(k).empty()) highest = std::max(highest, k);
    return highest + 1;
}

int dos_set_drive(int drive) {
    if (dos_drive_valid(drive)) drives().current = drive;
    return dos_drive_count();
}

bool dos_drive_valid(int drive) { return !drive_root(drive).empty(); }

int dos_get_cwd(int drive, std::string* dir) {
    int k = drive == 0 ? current_drive() : drive - 1;
    if (!dos_drive_valid(k)) return fail(kErrInvalidDrive);
    const DriveMap& m = ready_drives().map[k];
    *dir = shown_path(m.root, m.cwd);
    return 0;
}

int dos_chdir(std::string_view path) {
    Resolved r = resolve(path);
    if (r.error) return fail(r.error == kErrInvalidDrive ? kErrPathNotFound : r.error);
    if (!r.exists || !r.is_dir || r.device != kNoDevice) return fail(kErrPathNotFound);
    set_drive_cwd(r.drive, r.comps);
    return 0;
}

std::string dos_full_path(std::string_view path) {
    std::string_view rest;
    int drive = path_drive(path, &rest);
    if (drive < 0) drive = current_drive();
    std::vector<std::string> comps;
    if (rest.empty() || !is_sep(rest[0])) {
        std::string cwd;
        if (dos_get_cwd(drive + 1, &cwd) == 0)
            for (std::string_view c : dos_components(cwd)) comps.emplace_back(c);
    }
    for (std::string_view c : dos_components(rest)) {
        c = trim_dots(c);
        if (c == ".") continue;
        if (c == "..") {
            if (!comps.empty()) comps.pop_back();
            continue;
        }
        comps.push_back(fold(c));
    }
    std::string out(1, static_cast<char>('A' + drive));
    out += ":\\";
    for (size_t i = 0; i < comps.size(); ++i) {
        if (i) out += '\\';
        out += comps[i];
    }
    return out;
}

std::string dos_from_host(std::string_view host_path) {
    std::string abs = absolute_host(host_path);
    int best = -1;
    size_t best_len = 0;
    std::vector<std::string> best_rest;
    for (int k = 0; k < 26; ++k) {
        const std::string& root = drive_root(k);
        std::vector<std::string> rest;
        if (root.empty() || !below_root(root, abs, &rest)) continue;
        size_t len = host_components(root).size() + 1;
        if (len > best_len) {
            best_len = len;
            best = k;
            best_rest = rest;
        }
    }
    if (best < 0) return "";
    std::string out(1, static_cast<char>('A' + best));
    out += ":\\";
    return out + shown_path(drive_root(best), best_rest);
}

std::string dos_to_host(std::string_view dos_path) {
    Resolved r = resolve(dos_path);
    if (r.error || r.device != kNoDevice) return "";
    return r.host;
}

std::string dos_program_path() {
    std::string buf(PATH_MAX, '\0');
    ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n <= 0) return "";
    buf.resize(static_cast<size_t>(n));
    return dos_from_host(buf);
}

std::string dos_user_data_folder(std::string_view name) {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string path = xdg && *xdg == '/' ? xdg : home && *home ? std::string(home) + "/.local/share" : "";
    if (path.empty()) return "";
    path += "/";
    path += name;
    for (std::size_t at = 1;; ++at) {
        at = path.find('/', at);
        std::string part = path.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return "";
        if (at == std::string::npos) break;
    }
    return dos_from_host(path);
}

}  // namespace pc

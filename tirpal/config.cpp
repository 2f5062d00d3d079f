// Reading and writing TIRO's configuration file.
//
// The file is TIRO's text file of lines ended by CR LF (a lone LF or CR also ends a line; each
// line keeps the end it had). An end-of-file mark 1Ah ends the text; it and anything after it
// are kept as they stand. TIRPAL owns only these characters, counted from 1:
//   line 14      character 1: the display mode, one decimal digit ("0" 16 colours with bright
//                backgrounds, "1" 8 colours with blinking; another digit is TIRO's business)
//   lines 15-30  area 1-16: characters 1-2 the foreground, 4-5 the background, each a decimal
//                number 0-15 right-aligned in two characters (" 7", "15")
// Every other byte of the file, whatever the number of lines or their length, is written back
// unchanged. A field that holds no number, or a number outside 0-15, reads as 0.
#include "tirpal/config.h"

#include <algorithm>
#include <cstdio>

#include "platform/cp866.h"
#include "platform/dos.h"

namespace tirpal {
namespace {

constexpr int kModeLine = 14;       // 1-based
constexpr int kFirstColourLine = 15;
constexpr char kEofMark = 0x1A;

uint8_t parse_colour(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    if (field.empty()) return 0;
    int value = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value <= 15 ? static_cast<uint8_t>(value) : 0;
}

std::string_view chars(const std::string& text, std::size_t first, std::size_t count) {
    if (first >= text.size()) return {};
    return std::string_view(text).substr(first, count);
}

std::string two_digits(int value) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%2d", value);
    return buf;
}

std::string directory_of(std::string_view path) {
    std::size_t cut = path.find_last_of("\\/:");
    return cut == std::string_view::npos ? std::string() : std::string(path.substr(0, cut + 1));
}

int write_all(int handle, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        int chunk = static_cast<int>(std::min<std::size_t>(bytes.size() - done, 32768));
        int n = pc::dos_write(handle, bytes.data() + done, chunk);
        if (n < 0) return n;
        if (n == 0) return -pc::kErrDiskFull;
        done += static_cast<std::size_t>(n);
    }
    return pc::dos_commit(handle) < 0 ? -pc::kErrWriteFault : 0;
}

// Writes the bytes into a new file beside the configuration; returns its name, or "" with
// *error set.
std::string write_temporary(const std::string& dir, const std::string& bytes, int* error) {
    for (int n = 0; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "TIRPAL%02d.$$$", n);
        std::string path = dir + name;
        int handle = pc::dos_create_new(path);
        if (handle == -pc::kErrFileExists) continue;
        if (handle < 0) {
            *error = handle;
            return {};
        }
        int rc = write_all(handle, bytes);
        int closed = pc::dos_close(handle);
        if (rc == 0 && closed < 0) rc = closed;
        if (rc < 0) {
            pc::dos_delete(path);
            *error = rc;
            return {};
        }
        return path;
    }
    *error = -pc::kErrFileExists;
    return {};
}

// A name beside the configuration that no file has yet, for the old file while the new one
// takes its name.
std::string unused_name(const std::string& dir) {
    for (int n = 0; n < 100; ++n) {
        char name[16];
        std::snprintf(name, sizeof name, "TIRPAL%02d.OLD", n);
        std::string path = dir + name;
        if (pc::dos_get_attributes(path) == -pc::kErrFileNotFound) return path;
    }
    return {};
}

// The path with its last name spelt as the existing file's is on the disk, so that the new
// file takes exactly the old one's name and not the spelling the user typed.
// Host names are UTF-8 and DOS names CP866; a host name with no CP866 spelling keeps the path
// as given.
std::string spelt_as_on_disk(std::string_view path) {
    std::string host = pc::dos_to_host(path);
    std::size_t slash = host.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == host.size()) return std::string(path);
    std::string host_name = host.substr(slash + 1);
    std::string name = pc::utf8_to_cp866(host_name);
    if (pc::cp866_to_utf8(name) != host_name) return std::string(path);
    return directory_of(path) + name;
}

}  // namespace

ConfigFile parse_config(std::string_view bytes) {
    ConfigFile file;
    std::size_t eof = bytes.find(kEofMark);
    if (eof != std::string_view::npos) {
        file.tail = std::string(bytes.substr(eof));
        bytes = bytes.substr(0, eof);
    }
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t cut = bytes.find_first_of("\r\n", pos);
        if (cut == std::string_view::npos) {
            file.lines.push_back({std::string(bytes.substr(pos)), ""});
            break;
        }
        std::size_t end_len = (bytes[cut] == '\r' && cut + 1 < bytes.size() && bytes[cut + 1] == '\n') ? 2 : 1;
        file.lines.push_back({std::string(bytes.substr(pos, cut - pos)), std::string(bytes.substr(cut, end_len))});
        pos = cut + end_len;
    }
    return file;
}

std::string config_bytes(const ConfigFile& file) {
    std::string out;
    for (const ConfigFile::Line& line : file.lines) out += line.text + line.end;
    return out + file.tail;
}

Colours config_colours(const ConfigFile& file) {
    Colours colours;
    int count = static_cast<int>(file.lines.size());
    if (count >= kModeLine) {
        std::string_view mode = chars(file.lines[kModeLine - 1].text, 0, 1);
        colours.mode = !mode.empty() && mode[0] >= '0' && mode[0] <= '9' ? mode[0] - '0' : 0;
    }
    for (int area = 0; area < kAreaCount; ++area) {
        int index = kFirstColourLine - 1 + area;
        if (index >= count) break;
        const std::string& text = file.lines[index].text;
        colours.fg[area] = parse_colour(chars(text, 0, 2));
        colours.bg[area] = parse_colour(chars(text, 3, 2));
    }
    return colours;
}

void set_config_colours(ConfigFile& file, const Colours& colours) {
    int count = static_cast<int>(file.lines.size());
    if (count >= kModeLine) {
        std::string& text = file.lines[kModeLine - 1].text;
        char digit = static_cast<char>('0' + (colours.mode >= 0 && colours.mode <= 9 ? colours.mode : 0));
        if (text.empty())
            text = std::string(1, digit);
        else
            text[0] = digit;
    }
    for (int area = 0; area < kAreaCount; ++area) {
        int index = kFirstColourLine - 1 + area;
        if (index >= count) break;
        std::string& text = file.lines[index].text;
        // A line too short to hold both fields grows to hold them, so the colours are saved.
        if (text.size() < 5) text.resize(5, ' ');
        text.replace(0, 2, two_digits(colours.fg[area]));
        text.replace(3, 2, two_digits(colours.bg[area]));
    }
}

int read_config(std::string_view path, ConfigFile* file) {
    int handle = pc::dos_open(path, pc::kDosRead);
    if (handle < 0) return handle;
    std::string bytes;
    char buffer[8192];
    int n = 0;
    while ((n = pc::dos_read(handle, buffer, sizeof buffer)) > 0) bytes.append(buffer, n);
    pc::dos_close(handle);
    if (n < 0) return n;
    *file = parse_config(bytes);
    return 0;
}

// The new text goes into a file of its own first; only when it is whole does the old file step
// aside (renamed, not deleted) and the new one take its name, and the old one is dropped last.
// A failure before that point deletes the new file and leaves the old one in place.
int write_config(std::string_view given_path, const ConfigFile& file) {
    int attr = pc::dos_get_attributes(given_path);
    if (attr < 0) return attr;
    if (attr & pc::kAttrReadOnly) return -pc::kErrAccessDenied;
    std::string path = spelt_as_on_disk(given_path);
    std::string dir = directory_of(path);
    int error = 0;
    std::string temporary = write_temporary(dir, config_bytes(file), &error);
    if (temporary.empty()) return error;
    std::string old = unused_name(dir);
    int rc = old.empty() ? -pc::kErrFileExists : pc::dos_rename(path, old);
    if (rc < 0) {
        pc::dos_delete(temporary);
        return rc;
    }
    rc = pc::dos_rename(temporary, path);
    if (rc < 0) {
        pc::dos_rename(old, path);
        pc::dos_delete(temporary);
        return rc;
    }
    pc::dos_delete(old);
    return 0;
}

}  // namespace tirpal

// The test kit of every room: a scratch folder per test, whole files read and written through
// the virtual PC's DOS, the output of a host command, and a run of a built program with a key
// script and a screen dump, as a user starts it. Only tests include it (it needs GoogleTest,
// and BIN_DIR from the test build).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"

namespace pc::testkit {

// The bytes of a file (a DOS path, or a host path, which the DOS layer takes too); false when
// it cannot be opened.
inline bool read_file(const std::string& path, std::string* bytes) {
    bytes->clear();
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) return false;
    char buf[65536];
    for (int n; (n = pc::dos_read(h, buf, sizeof buf)) > 0;) bytes->append(buf, static_cast<size_t>(n));
    pc::dos_close(h);
    return true;
}

// The bytes of a file, or "<missing>" when it cannot be opened.
inline std::string read_file(const std::string& path) {
    std::string bytes;
    return read_file(path, &bytes) ? bytes : "<missing>";
}

// Creates (or empties) the file and writes the bytes; the test fails where that does not work.
inline void write_file(const std::string& path, std::string_view bytes) {
    int h = pc::dos_create(path);
    ASSERT_GE(h, 0) << path;
    EXPECT_EQ(pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size())) << path;
    pc::dos_close(h);
}

inline bool exists(const std::string& path) { return pc::dos_get_attributes(path) >= 0; }

// The names of the plain files in a DOS folder, as the DOS listing gives them.
inline std::vector<std::string> file_names(const std::string& dir) {
    std::vector<std::string> out;
    pc::DosFind f;
    for (int rc = pc::dos_find_first(dir + "\\*.*", pc::kAttrArchive | pc::kAttrReadOnly, &f); rc == 0;
         rc = pc::dos_find_next(&f))
        out.push_back(f.name);
    return out;
}

// A folder of its own for a test, under the test's temporary directory: a fresh upper-case
// 8.3 name (so a DOS listing shows it as it is), removed with everything in it at the end by
// the process that made it (a death test's child leaves it to its parent).
class ScratchDir {
public:
    ScratchDir() {
        std::string base = ::testing::TempDir();
        if (base.empty() || base.back() != '/') base += '/';
        std::random_device rd;
        for (int tries = 0; tries < 100 && host_.empty(); ++tries) {
            char name[16];
            std::snprintf(name, sizeof name, "T%07X", static_cast<unsigned>(rd()) & 0xFFFFFFFu);
            std::string candidate = base + name;
            if (::mkdir(candidate.c_str(), 0700) == 0) host_ = candidate;
            else if (errno != EEXIST) break;
        }
        EXPECT_FALSE(host_.empty()) << "no scratch folder under " << base;
    }
    ~ScratchDir() {
        std::error_code ec;
        if (!host_.empty() && ::getpid() == owner_) std::filesystem::remove_all(host_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Host paths: the folder (no trailing '/'), and a name in it.
    const std::string& host() const { return host_; }
    std::string host(std::string_view name) const { return host_ + "/" + std::string(name); }
    // DOS paths: the folder (no trailing '\'), and a name in it (a relative DOS path).
    std::string dos() const { return pc::dos_from_host(host_); }
    std::string path(std::string_view name) const { return dos() + "\\" + std::string(name); }

    std::string read(std::string_view name) const { return read_file(path(name)); }
    void write(std::string_view name, std::string_view bytes) const { write_file(path(name), bytes); }
    void remove(std::string_view name) const { pc::dos_delete(path(name)); }
    std::vector<std::string> names() const { return file_names(dos()); }

private:
    std::string host_;
    pid_t owner_ = ::getpid();
};

// Text split at line feeds (a last line feed ends the last line).
inline std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A screen dump read back (the machine's dump format): 25 rows of text (UTF-8), 25 rows of
// attributes (160 hex digits), the cursor line. Empty where the file holds no whole dump.
struct Dump {
    std::vector<std::string> text;
    std::vector<std::string> attrs;
    std::string cursor;
    int attr(int row, int col) const { return std::stoi(attrs[row].substr(2 * col, 2), nullptr, 16); }
};

inline Dump read_dump(const std::string& path) {
    std::vector<std::string> lines = lines_of(read_file(path));
    Dump d;
    if (lines.size() < 52 || lines[25] != "--") return d;
    d.text.assign(lines.begin(), lines.begin() + 25);
    d.attrs.assign(lines.begin() + 26, lines.begin() + 51);
    d.cursor = lines[51];
    return d;
}

// What a host command writes on its standard output.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A text as one word of the shell's command line.
inline std::string shell_quote(std::string_view s) {
    std::string r = "'";
    for (char c : s) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

#ifdef BIN_DIR
// Runs the built program BIN_DIR/`program` as a user starts it, in the host folder `dir`: the
// key script is written there as keys.scr and given as PC_SCRIPT, the final screen goes to
// screen.txt (PC_DUMP), standard output to out.txt and standard error to err.txt. `env` adds
// words to env(1) before the settings (e.g. "-u TAVO_HOME"); `args` follow the program's name
// as they are (shell words). Returns the exit status, or -1 when the program did not end by
// itself.
inline int run_program(const std::string& program, const std::string& dir, std::string_view script,
                       const std::string& args = "", const std::string& env = "") {
    std::ofstream(dir + "/keys.scr", std::ios::binary) << script;
    std::string command = "cd " + shell_quote(dir) + " && env " + env + " PC_SCRIPT=keys.scr PC_DUMP=screen.txt " +
                          shell_quote(std::string(BIN_DIR) + "/" + program) + " " + args + " > out.txt 2> err.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

}  // namespace pc::testkit

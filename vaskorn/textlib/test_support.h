// Helpers shared by the library's tests: a scratch DOS directory per test, whole-file reads
// and writes through the virtual PC, and screen rows as text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video.h"

namespace vaskorn::test {

// The scratch names of a test: VTL_<build>_<suite>_<test>, where <build> is a number from the
// build directory, so two builds running their tests at once never share files.
inline std::string ScratchName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string build = std::to_string(std::hash<std::string_view>{}(BIN_DIR) % 100000);
    std::string name = "VTL_" + build + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// A fresh directory /tmp/<scratch name> (emptied of plain files), as a DOS path with a trailing
// backslash.
inline std::string ScratchDir() {
    std::string name = ScratchName();
    std::string dir = pc::dos_from_host("/tmp") + "\\" + name;
    pc::dos_mkdir(dir);
    pc::DosFind f;
    for (int r = pc::dos_find_first(dir + "\\*.*", 0, &f); r >= 0; r = pc::dos_find_next(&f))
        pc::dos_delete(dir + "\\" + f.name);
    return dir + "\\";
}

inline std::string ReadFile(const std::string& path) {
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) return "<missing>";
    std::string out;
    char buf[4096];
    for (int n; (n = pc::dos_read(h, buf, sizeof buf)) > 0;) out.append(buf, n);
    pc::dos_close(h);
    return out;
}

inline void WriteFile(const std::string& path, std::string_view bytes) {
    int h = pc::dos_create(path);
    ASSERT_GE(h, 0) << path;
    ASSERT_EQ(pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    pc::dos_close(h);
}

inline bool Exists(const std::string& path) { return pc::dos_get_attributes(path) >= 0; }

// The CP866 characters of a screen row from a 0-based column, `n` cells long.
inline std::string Cells(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(pc::video_cell(row, col + i).ch);
    return s;
}

inline uint8_t Attr(int row, int col) { return pc::video_cell(row, col).attr; }

// A host path for the screen dump that the machine writes at exit (PC_DUMP), removed first.
inline std::string DumpHostPath() {
    std::string path = "/tmp/" + ScratchName() + ".dump";
    pc::dos_delete(pc::dos_from_host(path));
    return path;
}

// The text part (UTF-8) of a dump written at exit.
inline std::string DumpText(const std::string& hostPath) {
    std::string d = ReadFile(pc::dos_from_host(hostPath));
    std::size_t end = d.find("\n--\n");
    return end == std::string::npos ? d : d.substr(0, end);
}

}  // namespace vaskorn::test

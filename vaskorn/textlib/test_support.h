// Helpers shared by the library's tests, over the platform's test kit: a scratch DOS directory
// per test, whole-file reads and writes through the virtual PC, and screen rows as text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/testkit.h"
#include "platform/video.h"

namespace vaskorn::test {

// The scratch name of a test: VTL_<suite>_<test>.
inline std::string ScratchName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("VTL_") + info->test_suite_name() + "_" + info->name();
    for (char& c : name)
        if (c == '/') c = '_';
    return name;
}

// The folder kept under `key` for the rest of the run (removed at its end).
inline pc::testkit::ScratchDir& KeptFolder(const std::string& key) {
    static std::map<std::string, std::unique_ptr<pc::testkit::ScratchDir>> folders;
    auto& f = folders[key];
    if (!f) f = std::make_unique<pc::testkit::ScratchDir>();
    return *f;
}

// The test's own directory, emptied of plain files, as a DOS path with a trailing backslash.
inline std::string ScratchDir() {
    pc::testkit::ScratchDir& dir = KeptFolder(ScratchName());
    for (const std::string& name : dir.names()) dir.remove(name);
    return dir.dos() + "\\";
}

inline std::string ReadFile(const std::string& path) { return pc::testkit::read_file(path); }
inline void WriteFile(const std::string& path, std::string_view bytes) { pc::testkit::write_file(path, bytes); }
inline bool Exists(const std::string& path) { return pc::testkit::exists(path); }

// The CP866 characters of a screen row from a 0-based column, `n` cells long.
inline std::string Cells(int row, int col, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(pc::video_cell(row, col + i).ch);
    return s;
}

inline uint8_t Attr(int row, int col) { return pc::video_cell(row, col).attr; }

// A host path for the screen dump that the machine writes at exit (PC_DUMP), removed first.
inline std::string DumpHostPath() {
    std::string path = KeptFolder(ScratchName() + ".dump").host("screen.dump");
    std::remove(path.c_str());
    return path;
}

// The text part (UTF-8) of a dump written at exit.
inline std::string DumpText(const std::string& hostPath) {
    std::string d = ReadFile(pc::dos_from_host(hostPath));
    std::size_t end = d.find("\n--\n");
    return end == std::string::npos ? d : d.substr(0, end);
}

}  // namespace vaskorn::test

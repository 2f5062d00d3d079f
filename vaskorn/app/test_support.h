// Helpers of the application's tests: a scratch installation reached through the DOS layer
// (with its "BASE" and "DAT" subdirectories) and the installation of the demo folder copied into
// it, over the platform's test kit; whole-file reads and writes come from the library's test
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/testkit.h"
#include "vaskorn/textlib/test_support.h"  // ReadFile, WriteFile, Exists

namespace vaskorn::test {

inline std::vector<std::string> FileNames(const std::string& dir) { return pc::testkit::file_names(dir); }

// A fresh installation directory under the test's temporary directory, removed with its
// files at the end.
class Installation {
public:
    Installation() : dos_(dir_.dos()) {}
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // The files of the demo installation's "DAT" folder.
    void CopyDemo() {
        pc::dos_mkdir(path("DAT"));
        std::string from = pc::dos_from_host(SOURCE_DIR "/demo/vaskorn/DAT");
        for (const std::string& n : FileNames(from)) WriteFile(path("DAT\\" + n), ReadFile(from + "\\" + n));
    }

    std::string path(std::string_view name) const { return dos_ + "\\" + std::string(name); }
    const std::string& dos() const { return dos_; }
    const std::string& host() const { return dir_.host(); }
    std::string read(std::string_view name) const { return ReadFile(path(name)); }
    void write(std::string_view name, std::string_view bytes) const { WriteFile(path(name), bytes); }
    void remove(std::string_view name) const { pc::dos_delete(path(name)); }

private:
    pc::testkit::ScratchDir dir_;
    std::string dos_;
};

}  // namespace vaskorn::test

// Helpers of the application's tests: a scratch installation reached through the DOS layer
// (with its "BASE" and "DAT" subdirectories) and the installation of the demo folder copied into
// it; whole-file reads and writes come from the library's test helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "vaskorn/textlib/test_support.h"  // ReadFile, WriteFile, Exists

namespace vaskorn::test {

inline std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> out;
    pc::DosFind f;
    for (int rc = pc::dos_find_first(dir + "\\*.*", pc::kAttrArchive | pc::kAttrReadOnly, &f); rc >= 0;
         rc = pc::dos_find_next(&f))
        out.push_back(f.name);
    return out;
}


// A fresh installation directory under the test's temporary directory, removed with its
// files at the end.
class Installation {
public:
    Installation() {
        std::string hostBase = ::testing::TempDir();
        if (hostBase.empty() || hostBase.back() != '/') hostBase += '/';
        std::string base = pc::dos_from_host(hostBase);
        if (!base.empty() && base.back() != '\\') base += '\\';
        for (int n = 0; n < 1000 && dos_.empty(); ++n) {
            std::string name = "VKAT" + std::to_string(n);
            if (pc::dos_mkdir(base + name) == 0) {
                dos_ = base + name;
                host_ = hostBase + name;
            }
        }
        EXPECT_FALSE(dos_.empty()) << "no scratch directory under " << hostBase;
    }
    ~Installation() {
        Clean();
        pc::dos_rmdir(dos_);
    }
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
    const std::string& host() const { return host_; }
    std::string read(std::string_view name) const { return ReadFile(path(name)); }
    void write(std::string_view name, std::string_view bytes) const { WriteFile(path(name), bytes); }
    void remove(std::string_view name) const { pc::dos_delete(path(name)); }

private:
    void Clean() {
        for (const char* sub : {"BASE", "DAT"}) {
            for (const std::string& n : FileNames(path(sub))) pc::dos_delete(path(std::string(sub) + "\\" + n));
            pc::dos_rmdir(path(sub));
        }
        for (const std::string& n : FileNames(dos_)) pc::dos_delete(path(n));
    }
    std::string host_, dos_;
};

}  // namespace vaskorn::test

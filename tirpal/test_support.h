// Helpers shared by TIRPAL's tests: a scratch directory reached through the DOS layer, the
// sample configuration file, and a headless run of the program in-process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tirpal/app.h"

namespace tirpal::test {

// The bytes of a file (DOS path), or "<missing>" when it cannot be opened.
inline std::string read_file(const std::string& path) {
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) return "<missing>";
    std::string out;
    char buf[4096];
    int n;
    while ((n = pc::dos_read(h, buf, sizeof buf)) > 0) out.append(buf, n);
    pc::dos_close(h);
    return out;
}

// A fresh directory under the test's temporary directory, removed with its files at the end.
class ScratchDir {
public:
    ScratchDir() {
        host_base_ = ::testing::TempDir();
        std::string base = pc::dos_from_host(host_base_);
        if (!base.empty() && base.back() != '\\') base += '\\';
        for (int n = 0; n < 1000 && dos_.empty(); ++n) {
            std::string candidate = base + "TIRPT" + std::to_string(n);
            if (pc::dos_mkdir(candidate) == 0) {
                dos_ = candidate;
                host_ = host_base_ + (host_base_.empty() || host_base_.back() == '/' ? "" : "/") + "TIRPT" + std::to_string(n);
            }
        }
        EXPECT_FALSE(dos_.empty()) << "no scratch directory under " << host_base_;
    }
    ~ScratchDir() {
        for (const std::string& name : names()) pc::dos_delete(path(name));
        pc::dos_rmdir(dos_);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string path(std::string_view name) const { return dos_ + "\\" + std::string(name); }
    const std::string& host() const { return host_; }

    void write(std::string_view name, std::string_view bytes) const {
        int h = pc::dos_create(path(name));
        ASSERT_GE(h, 0);
        ASSERT_EQ(pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
        pc::dos_close(h);
    }
    std::string read(std::string_view name) const { return read_file(path(name)); }
    // The names in the directory, as the DOS listing gives them.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        pc::DosFind f;
        for (int rc = pc::dos_find_first(path("*.*"), pc::kAttrArchive | pc::kAttrReadOnly, &f); rc == 0;
             rc = pc::dos_find_next(&f))
            out.push_back(f.name);
        return out;
    }

private:
    std::string host_base_, dos_, host_;
};

// The sample configuration shipped in demo/tirpal.
inline std::string sample_config() {
    std::string out = read_file(pc::dos_from_host(SOURCE_DIR "/demo/tirpal/TIRO.CFG"));
    EXPECT_NE(out, "<missing>") << "demo/tirpal/TIRO.CFG";
    return out;
}

// Runs TIRPAL on `config` with the key script; returns the exit status, or -1 when the script
// ran out of keys (the screen then shows where the program waited).
inline int run_script(std::string_view script, const std::string& config) {
    pc::machine_start_headless(script);
    try {
        return tirpal::run({config});
    } catch (const pc::ScriptExhausted&) {
        return -1;
    }
}

// The attribute of a 1-based screen cell, and the CP866 text of a 1-based row stretch.
inline int attr_at(int row, int col) { return pc::video_cell(row - 1, col - 1).attr; }
inline std::string text_at(int row, int col, int count) {
    std::string out;
    for (int c = col; c < col + count; ++c) out += static_cast<char>(pc::video_cell(row - 1, c - 1).ch);
    return out;
}

}  // namespace tirpal::test

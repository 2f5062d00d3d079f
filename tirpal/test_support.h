// Helpers shared by TIRPAL's tests, over the platform's test kit: a scratch directory reached
// through the DOS layer, the sample configuration file, and a headless run of the program
// in-process.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/testkit.h"
#include "platform/video.h"
#include "tirpal/app.h"

namespace tirpal::test {

// The bytes of a file (DOS path), or "<missing>" when it cannot be opened.
inline std::string read_file(const std::string& path) { return pc::testkit::read_file(path); }

// A fresh directory under the test's temporary directory, removed with its files at the end:
// path(name) (DOS), host(), write, read, names.
using ScratchDir = pc::testkit::ScratchDir;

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

// Test support for tavodb: a run of the tool in the test's own process or in a child process,
// with its exit status and what it wrote on its two streams, and a file patched in place.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos.h"
#include "tavo/tavodb/tavodb.h"

namespace tavodbtest {

struct Result {
    int status;
    std::string out, err;
};

// All that was written to a temporary stream; the stream is closed.
inline std::string slurp(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

// A run in this process, with `input` on its standard input.
inline Result run(const std::vector<std::string>& args, const std::string& input = "") {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::FILE* in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    int status = tavodb_run(args, out, err, in);
    std::fclose(in);
    return {status, slurp(out), slurp(err)};
}

// A run in a child process, as from the shell: an engine error ends it with status 2, a signal
// with 128 and the signal's number. Failure rules set here hold in the child.
inline Result run_in_child(const std::vector<std::string>& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int status = tavodb_run(args, out, err);
        std::fflush(nullptr);
        _exit(status);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(out), slurp(err)};
}

// Overwrites the bytes of a file from offset `at`.
inline void patch_file(const std::string& path, int64_t at, const std::string& bytes) {
    int h = pc::dos_open(path, pc::kDosReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_EQ(pc::dos_seek(h, at, 0), at);
    ASSERT_EQ(pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    pc::dos_close(h);
}

}  // namespace tavodbtest

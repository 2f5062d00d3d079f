// tavodb's commands on damaged files, read-only files, failing writes (the DOS service's
// failure rules) and two writers: each command does all of its work or none, and reading
// writes nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "tavo/tools/tavodb.h"

namespace {

// Drives the commands in the test's own process and judges them by exit status, by output and by
// the bytes left in the files. Each test gets its own temporary directory from the fixture, which
// empties and removes it afterwards. One test compares files before and after commands that only
// read; the other forks two writers onto one table and then checks sum, index and key count from
// the parent.
struct Result {
    int status;
    std::string out, err;
};

std::string slurp(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

Result run(std::vector<std::string> args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int status = tavodb_run(args, out, err);
    return {status, slurp(out), slurp(err)};
}

std::string read_file(const std::string& path) {
    std::string bytes;
    int h = pc::dos_open(path, pc::kDosRead);
    // A file that cannot be opened yields a marker instead of bytes, so comparing it with earlier
    // contents fails with a readable text.
    if (h < 0) return "<missing>";
    char buf[4096];
    for (int n; (n = pc::dos_read(h, buf, sizeof buf)) > 0;) bytes.append(buf, n);
    pc::dos_close(h);
    return bytes;
}

// The ASSERT macros need a function returning void, and a failed one leaves this function only,
// not the test that called it.
void patch_file(const std::string& path, int64_t at, const std::string& bytes) {
    int h = pc::dos_open(path, pc::kDosReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_EQ(pc::dos_seek(h, at, 0), at);
    ASSERT_EQ(pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    pc::dos_close(h);
}

class Reliability : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        char name[64];
        // Two random 32-bit numbers give 16 hex digits, which keeps test runs at the same time out
        // of each other's files.
        std::snprintf(name, sizeof name, "/tmp/tavodb-rel-%08x%08x", rd(), rd());
        dir_ = name;
        ASSERT_EQ(pc::dos_mkdir(dir_), 0);
    }
    void TearDown() override {
        // Failure rules are dropped first, or they could also hit the deletions below.
        pc::dos_fail_clear();
        pc::DosFind f;
        std::vector<std::string> names;
        // The names are collected before anything is deleted, so the search does not walk a
        // directory that is changing under it.
        for (int rc = pc::dos_find_first(dir_ + "/*.*", pc::kAttrAllFiles, &f); rc == 0; rc = pc::dos_find_next(&f))
            if (!(f.attr & pc::kAttrDirectory)) names.push_back(f.name);
        for (const std::string& n : names) {
            // DOS does not delete a read-only file, and a test that stops at a failed ASSERT may
            // leave its files at 0444.
            chmod((dir_ + "/" + n).c_str(), 0644);
            pc::dos_delete(dir_ + "/" + n);
        }
        pc::dos_rmdir(dir_);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    // Names of the directory's files, upper case.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        pc::DosFind f;
        for (int rc = pc::dos_find_first(dir_ + "/*.*", pc::kAttrAllFiles, &f); rc == 0; rc = pc::dos_find_next(&f))
            if (!(f.attr & pc::kAttrDirectory)) names.push_back(f.name);
        return names;
    }

    // A table of three people with a memo field.
    void people() {
        ASSERT_EQ(run({"create", file("p.dbf"), "NAME:C:10", "AMOUNT:N:8:2", "TEXT:M"}).status, 0);
        // The output is the number of the new record, so these lines also fix the order that later
        // tests rely on.
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Anna", "AMOUNT=12.5", "TEXT=first memo"}).out, "1\n");
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Boris", "AMOUNT=-3"}).out, "2\n");
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Vera", "AMOUNT=100"}).out, "3\n");
    }

    std::string dir_;
};

// Commands that only read work on a read-only table and leave every byte as it was, also a
// header count that disagrees with the file (the first write puts it right).
TEST_F(Reliability, ReadingCommandsWriteNothingAndWorkOnReadOnlyFiles) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    // Offset 4 of a DBF header holds the record count, four bytes with the lowest first: it now
    // says 9 while the file has 3 records.
    patch_file(file("P.DBF"), 4, std::string("\x09\x00\x00\x00", 4));
    std::string dbf = read_file(file("P.DBF")), dbt = read_file(file("P.DBT")), ndx = read_file(file("P.NDX"));
    // chmod goes straight to the host, where case matters, so it needs the upper-case names the
    // files are stored under; the commands take p.dbf through the DOS view.
    for (const char* name : {"P.DBF", "P.DBT", "P.NDX"}) chmod(file(name).c_str(), 0444);
    EXPECT_EQ(run({"info", file("p.dbf")}).status, 0);
    Result dump = run({"dump", file("p.dbf")});
    EXPECT_EQ(dump.status, 0) << dump.err;
    // Vera is the last record, so the dump got through all three despite the wrong count.
    EXPECT_NE(dump.out.find("Vera"), std::string::npos);
    EXPECT_EQ(run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).status, 0);
    EXPECT_EQ(run({"eval", file("p.dbf"), "NAME"}).status, 0);
    // 12.50 - 3.00 + 100.00, shown with the field's two decimals.
    EXPECT_EQ(run({"sum", file("p.dbf"), "AMOUNT"}).out, "109.50\n");
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "1"}).out, "first memo");
    EXPECT_EQ(read_file(file("P.DBF")), dbf);
    EXPECT_EQ(read_file(file("P.DBT")), dbt);
    EXPECT_EQ(read_file(file("P.NDX")), ndx);
    for (const char* name : {"P.DBF", "P.DBT", "P.NDX"}) chmod(file(name).c_str(), 0644);
    ASSERT_EQ(run({"set", file("p.dbf"), "2", "AMOUNT=-4"}).status, 0);
    // The low byte of the count, 9 before this write, is 3 again.
    EXPECT_EQ(read_file(file("P.DBF"))[4], 3);
}

// Two programs appending to one indexed table at once: the second waits for the first's
// lock, so every append lands and the index holds every record.
TEST_F(Reliability, TwoWritersAtOnceLoseNothing) {
    ASSERT_EQ(run({"create", file("w.dbf"), "NAME:C:10", "N:N:5"}).status, 0);
    ASSERT_EQ(run({"index", file("w.dbf"), "NAME", file("w.ndx")}).status, 0);
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    // Both children are started before either is waited for, so that their appends overlap.
    for (int w = 0; w < 2; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < kEach; ++i) {
                // The writer's number keeps the names apart, W0-0 to W1-39, and all fit the
                // field's 10 characters.
                std::string name = "NAME=W" + std::to_string(w) + "-" + std::to_string(i);
                if (run({"append", file("w.dbf"), name, "N=" + std::to_string(i), "--index", file("w.ndx")}).status != 0)
                    ++bad;
            }
            // _exit keeps the child from running the test program's own ending. The status carries
            // the number of failed appends, at most 40, which fits the 8 bits a parent can see.
            _exit(bad);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "failed appends: " << WEXITSTATUS(status);
    }
    Result info = run({"sum", file("w.dbf"), "N"});
    // Each writer adds 0 to 39, which is 780, so the two together give 1560.
    EXPECT_EQ(info.out, std::to_string(2 * (kEach - 1) * kEach / 2) + "\n");
    Result check = run({"check", file("w.dbf"), file("w.ndx")});
    // Compared inside EXPECT_TRUE so that a failure prints only the first 400 characters of a
    // possibly long report.
    EXPECT_TRUE(check.out == "ok\n") << check.out.substr(0, 400);
    Result keys = run({"keys", file("w.ndx"), "--dbf", file("w.dbf")});
    // One line for each key, so 80 lines when the index holds every record.
    EXPECT_EQ(std::count(keys.out.begin(), keys.out.end(), '\n'), 2 * kEach);
}

}  // namespace

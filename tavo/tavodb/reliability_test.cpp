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
#include "platform/testkit.h"
#include "tavo/tavodb/tavodb_testkit.h"

namespace {

using tavodbtest::patch_file;
using tavodbtest::Result;
using pc::testkit::read_file;
using pc::testkit::write_file;

// Each run is a child process, as from the shell: an engine error ends it with status 2.
Result run(const std::vector<std::string>& args) { return tavodbtest::run_in_child(args); }

class Reliability : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        char name[64];
        std::snprintf(name, sizeof name, "/tmp/tavodb-rel-%08x%08x", rd(), rd());
        dir_ = name;
        ASSERT_EQ(pc::dos_mkdir(dir_), 0);
    }
    void TearDown() override {
        pc::dos_fail_clear();
        pc::DosFind f;
        std::vector<std::string> names;
        for (int rc = pc::dos_find_first(dir_ + "/*.*", pc::kAttrAllFiles, &f); rc == 0; rc = pc::dos_find_next(&f))
            if (!(f.attr & pc::kAttrDirectory)) names.push_back(f.name);
        for (const std::string& n : names) {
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
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Anna", "AMOUNT=12.5", "TEXT=first memo"}).out, "1\n");
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Boris", "AMOUNT=-3"}).out, "2\n");
        ASSERT_EQ(run({"append", file("p.dbf"), "NAME=Vera", "AMOUNT=100"}).out, "3\n");
    }

    std::string dir_;
};

// Commands that only read work on a read-only table and leave every byte as it was, also a
// header count that disagrees with the file; a write to such a table is refused with the
// reason, and the count is never made to fit.
TEST_F(Reliability, ReadingCommandsWriteNothingAndWorkOnReadOnlyFiles) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    patch_file(file("P.DBF"), 4, std::string("\x09\x00\x00\x00", 4));
    std::string dbf = read_file(file("P.DBF")), dbt = read_file(file("P.DBT")), ndx = read_file(file("P.NDX"));
    for (const char* name : {"P.DBF", "P.DBT", "P.NDX"}) chmod(file(name).c_str(), 0444);
    EXPECT_EQ(run({"info", file("p.dbf")}).status, 0);
    Result dump = run({"dump", file("p.dbf")});
    EXPECT_EQ(dump.status, 0) << dump.err;
    EXPECT_NE(dump.out.find("Vera"), std::string::npos);
    EXPECT_EQ(run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).status, 0);
    EXPECT_EQ(run({"eval", file("p.dbf"), "NAME"}).status, 0);
    EXPECT_EQ(run({"sum", file("p.dbf"), "AMOUNT"}).out, "109.50\n");
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "1"}).out, "first memo\n");
    EXPECT_EQ(read_file(file("P.DBF")), dbf);
    EXPECT_EQ(read_file(file("P.DBT")), dbt);
    EXPECT_EQ(read_file(file("P.NDX")), ndx);
    for (const char* name : {"P.DBF", "P.DBT", "P.NDX"}) chmod(file(name).c_str(), 0644);
    Result set = run({"set", file("p.dbf"), "2", "AMOUNT=-4"});
    EXPECT_EQ(set.status, 2);
    EXPECT_NE(set.err.find("Заголовок не согласуется с файлом"), std::string::npos) << set.err;
    EXPECT_EQ(read_file(file("P.DBF")), dbf);
}

// Two programs appending to one indexed table at once: the second waits for the first's
// lock, so every append lands and the index holds every record.
TEST_F(Reliability, TwoWritersAtOnceLoseNothing) {
    ASSERT_EQ(run({"create", file("w.dbf"), "NAME:C:10", "N:N:5"}).status, 0);
    ASSERT_EQ(run({"index", file("w.dbf"), "NAME", file("w.ndx")}).status, 0);
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (int w = 0; w < 2; ++w) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int bad = 0;
            for (int i = 0; i < kEach; ++i) {
                std::string name = "NAME=W" + std::to_string(w) + "-" + std::to_string(i);
                if (run({"append", file("w.dbf"), name, "N=" + std::to_string(i), "--index", file("w.ndx")}).status != 0)
                    ++bad;
            }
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
    EXPECT_EQ(info.out, std::to_string(2 * (kEach - 1) * kEach / 2) + "\n");
    Result check = run({"check", file("w.dbf"), file("w.ndx")});
    EXPECT_TRUE(check.out == "ok\n") << check.out.substr(0, 400);
    Result keys = run({"keys", file("w.ndx"), "--dbf", file("w.dbf")});
    EXPECT_EQ(std::count(keys.out.begin(), keys.out.end(), '\n'), 2 * kEach);
}

// Pack under a header that disagrees with its file (one flipped bit in the header length or
// a field length) would drop live records: it is refused with 200 and changes nothing.
TEST_F(Reliability, PackRefusesADamagedHeader) {
    people();
    ASSERT_EQ(run({"delete", file("p.dbf"), "2"}).status, 0);
    std::string good = read_file(file("P.DBF"));
    struct Case { int at; char bit; };
    for (Case c : {Case{8, 0x10}, Case{8, 0x02}, Case{32 + 16, 0x01}, Case{64 + 16, 0x04}}) {
        std::string bad = good;
        bad[c.at] = static_cast<char>(bad[c.at] ^ c.bit);
        patch_file(file("P.DBF"), 0, bad.substr(0, 128));
        Result r = run({"pack", file("p.dbf")});
        EXPECT_EQ(r.status, 2) << c.at;
        EXPECT_NE(r.err.find("200"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(file("P.DBF")), bad) << c.at;
    }
    patch_file(file("P.DBF"), 0, good.substr(0, 128));
    ASSERT_EQ(run({"pack", file("p.dbf")}).status, 0);
    EXPECT_EQ(run({"dump", file("p.dbf")}).out.find("Boris"), std::string::npos);
}

// A "next block" (index) or "first free area" (memo file) beyond the end of the file would
// make the next write grow the file to there: both are refused at open (320 / 640), and
// check reports them.
TEST_F(Reliability, FreeSpacePointersBeyondTheFileAreRefused) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    std::string dbf = read_file(file("P.DBF")), ndx = read_file(file("P.NDX"));
    patch_file(file("P.NDX"), 4, std::string("\x00\x00\x00\x20", 4));  // block 512 Mi
    std::string bad_ndx = read_file(file("P.NDX"));
    Result r = run({"append", file("p.dbf"), "NAME=Gleb", "--index", file("p.ndx")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("320"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(file("P.NDX")), bad_ndx);
    EXPECT_EQ(read_file(file("P.DBF")), dbf);
    EXPECT_NE(run({"check", file("p.dbf"), file("p.ndx")}).status, 0);

    std::string dbt = read_file(file("P.DBT"));
    patch_file(file("P.DBT"), 0, std::string("\x00\x00\x00\x80", 4));
    std::string bad_dbt = read_file(file("P.DBT"));
    r = run({"set", file("p.dbf"), "2", "TEXT=second memo"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("640"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(file("P.DBT")), bad_dbt);
    EXPECT_EQ(run({"check", file("p.dbf")}).status, 1);
}

// A free chain that hands out a live memo (the header's first free area points at record 1's
// memo): the next memo goes to the end of the file and the old one stays whole.
TEST_F(Reliability, MemoStoreDoesNotTrustAFreeAreaThatHoldsAMemo) {
    people();
    ASSERT_EQ(run({"set", file("p.dbf"), "3", "TEXT=third"}).status, 0);  // block 2
    patch_file(file("P.DBT"), 0, std::string("\x01\x00\x00\x00", 4));
    int64_t size = static_cast<int64_t>(read_file(file("P.DBT")).size());
    ASSERT_EQ(run({"set", file("p.dbf"), "2", "TEXT=second memo"}).status, 0);
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "1"}).out, "first memo\n");
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "2"}).out, "second memo\n");
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "3"}).out, "third\n");
    int64_t end_block = (size + 511) / 512;
    EXPECT_EQ(static_cast<int64_t>(read_file(file("P.DBT")).size()), end_block * 512 + 11 + 2)
        << "the new memo starts at the end of the file";
}

// An index is never written over the table, its memo file or an open index.
TEST_F(Reliability, IndexRefusesToOverwriteTheTableOrItsMemo) {
    people();
    std::string dbf = read_file(file("P.DBF")), dbt = read_file(file("P.DBT"));
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    for (const char* out : {"p.dbf", "P.DBF", "p.dbt"}) {
        Result r = run({"index", file("p.dbf"), "NAME", file(out)});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(read_file(file("P.DBF")), dbf) << out;
        EXPECT_EQ(read_file(file("P.DBT")), dbt) << out;
    }
}

// Replacing an index is one rename over the old file: when it fails the old index stays
// whole, and leftovers of earlier stopped runs are removed.
TEST_F(Reliability, IndexIsReplacedInOneStep) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    std::string old = read_file(file("P.NDX"));
    pc::dos_close(pc::dos_create(file("TV00ABCD.NDX")));  // a stopped run's leftover
    pc::dos_fail_nth(pc::DosOp::kRename, "P.NDX", 1, pc::kErrAccessDenied);
    Result r = run({"index", file("p.dbf"), "AMOUNT", file("p.ndx")});
    pc::dos_fail_clear();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(read_file(file("P.NDX")), old);
    EXPECT_EQ(listing(), (std::vector<std::string>{"P.DBF", "P.DBT", "P.NDX"}));
    ASSERT_EQ(run({"index", file("p.dbf"), "AMOUNT", file("p.ndx")}).status, 0);
    EXPECT_EQ(run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).out.substr(0, 2), "2\t");
    EXPECT_EQ(listing(), (std::vector<std::string>{"P.DBF", "P.DBT", "P.NDX"}));
}

// Pack writes a new table and renames it over the old one: a failure at any step (writing or
// syncing the new file, the rename) leaves the old table byte for byte, its indexes usable and
// no temporary file; a pack that succeeds keeps the memo file as it was.
TEST_F(Reliability, PackIsAllOrNothing) {
    people();
    ASSERT_EQ(run({"delete", file("p.dbf"), "2"}).status, 0);
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    std::string dbf = read_file(file("P.DBF")), dbt = read_file(file("P.DBT"));
    struct Case { pc::DosOp op; const char* name; int nth; };
    for (Case c : {Case{pc::DosOp::kWrite, "TV*.DBF", 1}, Case{pc::DosOp::kWrite, "TV*.DBF", 2},
                   Case{pc::DosOp::kFsync, "TV*.DBF", 1}, Case{pc::DosOp::kRename, "P.DBF", 1}}) {
        pc::dos_fail_nth(c.op, c.name, c.nth, pc::kErrWriteFault);
        Result r = run({"pack", file("p.dbf"), file("p.ndx")});
        pc::dos_fail_clear();
        EXPECT_EQ(r.status, 2) << c.name << c.nth;
        EXPECT_EQ(read_file(file("P.DBF")), dbf) << c.name << c.nth;
        EXPECT_EQ(listing(), (std::vector<std::string>{"P.DBF", "P.DBT", "P.NDX"}));
        Result check = run({"check", file("p.dbf"), file("p.ndx")});
        EXPECT_EQ(check.out, "ok\n") << check.out;
    }
    // The packed table keeps the table's permissions, not the new file's default ones.
    chmod(file("P.DBF").c_str(), 0640);
    ASSERT_EQ(run({"pack", file("p.dbf"), file("p.ndx")}).status, 0);
    struct stat st {};
    ASSERT_EQ(stat(file("P.DBF").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(read_file(file("P.DBT")), dbt);
    EXPECT_EQ(run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).out, "1\tAnna      \n2\tVera      \n");
    EXPECT_EQ(run({"memo", file("p.dbf"), "TEXT", "1"}).out, "first memo\n");
    EXPECT_EQ(run({"check", file("p.dbf"), file("p.ndx")}).out, "ok\n");
}

// Insertion rewrites the table as pack does: a failure at any read, write, seek, sync or
// rename of the table, the new file or the index leaves the old table byte for byte or the
// finished one, never a torn or doubled record, and the index either agrees with the table
// or is refused until rebuilt.
TEST_F(Reliability, InsertIsAllOrNothing) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    std::string old_dbf = read_file(file("P.DBF")), old_ndx = read_file(file("P.NDX"));
    std::string old_keys = run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).out;
    ASSERT_EQ(run({"insert", file("p.dbf"), "2", file("p.ndx")}).out, "records: 4\n");
    std::string new_dbf = read_file(file("P.DBF"));
    std::string new_keys = run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).out;
    EXPECT_EQ(run({"dump", file("p.dbf")}).out.substr(0, 13), "1\t Anna      ");
    EXPECT_EQ(new_keys, "2\t          \n1\tAnna      \n3\tBoris     \n4\tVera      \n");
    struct Target {
        pc::DosOp op;
        const char* name;
    } targets[] = {{pc::DosOp::kRead, "P.DBF"},    {pc::DosOp::kWrite, "TV*.DBF"}, {pc::DosOp::kSeek, "TV*.DBF"},
                   {pc::DosOp::kFsync, "TV*.DBF"}, {pc::DosOp::kRename, "P.DBF"},  {pc::DosOp::kWrite, "P.NDX"},
                   {pc::DosOp::kWrite, "TV*.NDX"}, {pc::DosOp::kRename, "P.NDX"},  {pc::DosOp::kFsync, "TV*.NDX"}};
    int failed = 0, done = 0;
    for (const Target& t : targets)
        for (int nth = 1; nth <= 2; ++nth) {
            SCOPED_TRACE(std::string(t.name) + " " + std::to_string(static_cast<int>(t.op)) + " " + std::to_string(nth));
            write_file(file("P.DBF"), old_dbf);
            write_file(file("P.NDX"), old_ndx);
            pc::dos_fail_nth(t.op, t.name, nth, pc::kErrWriteFault);
            Result r = run({"insert", file("p.dbf"), "2", file("p.ndx")});
            pc::dos_fail_clear();
            std::string dbf = read_file(file("P.DBF"));
            ASSERT_TRUE(dbf == old_dbf || dbf == new_dbf) << r.err;
            if (r.status != 0) ++failed;
            if (dbf == new_dbf) ++done;
            if (r.status == 0) {
                EXPECT_EQ(dbf, new_dbf);
            }
            Result keys = run({"keys", file("p.ndx"), "--dbf", file("p.dbf")});
            if (keys.status == 0) {
                EXPECT_EQ(keys.out, dbf == new_dbf ? new_keys : old_keys);
            } else {
                EXPECT_NE(keys.err.find("320"), std::string::npos) << keys.err;
            }
        }
    EXPECT_GT(failed, 8);
    EXPECT_GT(done, 0);
}

// An append that fails (a full disk while writing the record, or the count) cuts the table
// back to its old bytes and count, and its index takes no key for it.
TEST_F(Reliability, FailedAppendLeavesTheTableAsItWas) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    std::string dbf = read_file(file("P.DBF"));
    std::string keys = run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).out;
    for (int nth : {1, 2}) {
        pc::dos_fail_nth(pc::DosOp::kWrite, "P.DBF", nth, pc::kErrDiskFull);
        Result r = run({"append", file("p.dbf"), "NAME=Gleb", "AMOUNT=1", "--index", file("p.ndx")});
        pc::dos_fail_clear();
        EXPECT_EQ(r.status, 2) << nth;
        EXPECT_EQ(read_file(file("P.DBF")), dbf) << nth;
        EXPECT_EQ(run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).out, keys) << nth;
    }
    EXPECT_EQ(run({"check", file("p.dbf"), file("p.ndx")}).out, "ok\n");
}

// `set` changes the record only when every index takes the change: a damaged index, or a
// failing record write, leaves the record and the index as they were.
TEST_F(Reliability, FailedSetLeavesTheRecordAsItWas) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    std::string dbf = read_file(file("P.DBF"));
    std::string keys = run({"keys", file("p.ndx"), "--dbf", file("p.dbf")}).out;
    // The table's write, or the index's mark that it takes a change (then the table is not
    // written at all: the failure reported is true to both files).
    for (const char* failing : {"P.DBF", "P.NDX"}) {
        SCOPED_TRACE(failing);
        pc::dos_fail_nth(pc::DosOp::kWrite, failing, 1, pc::kErrWriteFault);
        Result r = run({"set", file("p.dbf"), "2", "NAME=Zed", "--index", file("p.ndx")});
        pc::dos_fail_clear();
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(read_file(file("P.DBF")), dbf);
        // The run ends at the report: a half-marked index is refused until rebuilt, never wrong.
        Result now = run({"keys", file("p.ndx"), "--dbf", file("p.dbf")});
        if (now.status == 0) EXPECT_EQ(now.out, keys);
        else EXPECT_NE(now.err.find("320"), std::string::npos) << now.err;
        ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
        EXPECT_EQ(run({"check", file("p.dbf"), file("p.ndx")}).out, "ok\n");
    }
    Result r;

    patch_file(file("P.NDX"), 512, std::string("\xFF\x00", 2));  // the leaf's key count
    r = run({"set", file("p.dbf"), "2", "NAME=Zed", "--index", file("p.ndx")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("320"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(file("P.DBF")), dbf);
}

// An index whose changes stop short of the file after its table took the write (a failing or
// stopped index write at close) is refused at the next opening (320) until it is rebuilt,
// never one that silently lacks the new record's key.
TEST_F(Reliability, IndexStoppedBehindItsTableIsRefused) {
    people();
    ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
    for (int nth : {2, 3}) {
        pc::dos_fail_nth(pc::DosOp::kWrite, "P.NDX", nth, pc::kErrWriteFault);
        Result r = run({"append", file("p.dbf"), "NAME=Gleb", "--index", file("p.ndx")});
        pc::dos_fail_clear();
        EXPECT_EQ(r.status, 2) << nth;
        // The block write failed: refused. The header write failed after its first half went
        // out: that half holds all the header says about the tree, and the index is whole.
        Result check = run({"check", file("p.dbf"), file("p.ndx")});
        if (nth == 2) EXPECT_NE(check.err.find("320"), std::string::npos) << check.out << check.err;
        else EXPECT_EQ(check.out, "ok\n");
        ASSERT_EQ(run({"index", file("p.dbf"), "NAME", file("p.ndx")}).status, 0);
        EXPECT_EQ(run({"check", file("p.dbf"), file("p.ndx")}).out, "ok\n");
    }
}

}  // namespace

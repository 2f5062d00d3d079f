// Several programs on one table at once, each a process of its own: appends racing through
// tavodb and through the engine as TAVO's browse saves a new row, edits in lock-step of
// different records and of one record, a program killed while it holds locks, and whole-table
// work refused while another program has the table open. Afterwards every record is there
// once, and tavodb check finds the table and its index sound.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/testkit.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/error.h"
#include "tavo/engine/ndx.h"
#include "tavo/tavodb/tavodb_testkit.h"

namespace {

using tavodbtest::Result;

Result tool(const std::vector<std::string>& args) { return tavodbtest::run_in_child(args); }

// A process of its own running `body`; its exit status is the number of failures it counted.
pid_t spawn(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

int wait_for(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The engine as a program uses it, in a child: its reports go to standard error and count.
int g_reports = 0;
int count_report(int code, std::string_view, std::initializer_list<std::string_view>) {
    ++g_reports;
    std::fprintf(stderr, "report %d\n", code);
    return 0;
}
void start_engine() {
    pc::machine_start_without_screen();
    engine_set_error_reporter(count_report);
}

// A pipe that hands a turn from one process to the next.
struct Baton {
    int fd[2];
    Baton() { EXPECT_EQ(pipe(fd), 0); }
    void pass() const { EXPECT_EQ(write(fd[1], "x", 1), 1); }
    bool take() const {
        char c;
        return read(fd[0], &c, 1) == 1;
    }
};

class Sharing : public ::testing::Test {
protected:
    std::string dbf() const { return dir_.host(table_ + ".dbf"); }
    std::string ndx() const { return dir_.host(table_ + ".ndx"); }

    // A table of `rows` records NAME "R<r>", N 0, with an index on NAME.
    void make(int rows) {
        ASSERT_EQ(tool({"create", dbf(), "NAME:C:12", "N:N:6"}).status, 0);
        pid_t maker = spawn([&] {
            start_engine();
            if (dbf_open(pc::dos_from_host(dbf())) < 0) return 100;
            for (int r = 1; r <= rows; ++r) {
                std::memset(dbf_record(), ' ', dbf_reclen());
                double zero = 0;
                field_assign(dbf_field(1), ("R" + std::to_string(r)).c_str());
                field_assign(dbf_field(2), &zero);
                dbf_write(-1);
            }
            dbf_close_all();
            return g_reports;
        });
        ASSERT_EQ(wait_for(maker), 0);
        ASSERT_EQ(tool({"index", dbf(), "NAME", ndx()}).status, 0);
    }
    // The table's records as "NAME N" lines, from tavodb dump.
    std::vector<std::string> rows() {
        Result r = tool({"dump", dbf(), "--csv"});
        std::vector<std::string> out;
        std::istringstream in(r.out);
        std::string line;
        std::getline(in, line);  // the header
        while (std::getline(in, line)) out.push_back(line);
        return out;
    }
    void expect_sound(size_t records) {
        Result check = tool({"check", dbf(), ndx()});
        EXPECT_EQ(check.out, "ok\n") << check.out.substr(0, 400) << check.err.substr(0, 400);
        Result keys = tool({"keys", ndx(), "--dbf", dbf()});
        EXPECT_EQ(static_cast<size_t>(std::count(keys.out.begin(), keys.out.end(), '\n')), records);
        EXPECT_EQ(rows().size(), records);
    }
    // Opens the table and its index as TAVO's browse has them open, for the whole session; the
    // index, or -1.
    int open_shared() const {
        return dbf_open(pc::dos_from_host(dbf())) >= 0 ? ndx_open(pc::dos_from_host(ndx())) : -1;
    }
    // One edit as the browse makes it: the record locked (waiting for it), read afresh, its N
    // raised by one and its NAME given a mark, written, unlocked. 0, or 1 when it failed.
    static int edit(int32_t r, const std::string& mark) {
        if (dbf_lock(r, true) != 0 || dbf_go(r) != 0) return 1;
        double n = field_num(dbf_field(2)) + 1;
        std::string name = "R" + std::to_string(r) + mark;
        field_assign(dbf_field(1), name.c_str());
        field_assign(dbf_field(2), &n);
        int rc = dbf_write(r);
        dbf_unlock(r);
        return rc == 0 ? 0 : 1;
    }
    pc::testkit::ScratchDir dir_;
    std::string table_ = "s";
};

// 3 x 100 appends at once: two programs each run tavodb append 100 times, a third keeps the
// table and its index open and appends as the browse saves new rows. 300 records, each once,
// every one in the index.
TEST_F(Sharing, AppendRaceOfThreeProgramsLosesNothing) {
    make(0);
    constexpr int kEach = 100;
    std::vector<pid_t> writers;
    for (int w = 0; w < 2; ++w)
        writers.push_back(spawn([&, w] {
            int bad = 0;
            for (int i = 0; i < kEach; ++i) {
                Result r = tool({"append", dbf(), "NAME=T" + std::to_string(w) + "-" + std::to_string(i),
                                 "N=" + std::to_string(i), "--index", ndx()});
                if (r.status != 0) std::fprintf(stderr, "append: %s\n", r.err.c_str());
                bad += r.status != 0;
            }
            return bad;
        }));
    writers.push_back(spawn([&] {
        start_engine();
        if (open_shared() < 0) return 100;
        int bad = 0;
        for (int i = 0; i < kEach; ++i) {
            std::memset(dbf_record(), ' ', dbf_reclen());
            std::string name = "B-" + std::to_string(i);
            double n = i;
            field_assign(dbf_field(1), name.c_str());
            field_assign(dbf_field(2), &n);
            bad += dbf_write(-1) != 0;
            bad += dbf_unlock(-1) != 0;
        }
        dbf_close_all();
        return bad + g_reports;
    }));
    for (pid_t pid : writers) EXPECT_EQ(wait_for(pid), 0);
    std::vector<std::string> all = rows();
    std::set<std::string> distinct(all.begin(), all.end());
    EXPECT_EQ(all.size(), 3u * kEach);
    EXPECT_EQ(distinct.size(), all.size()) << "a record appended twice, or one over another";
    expect_sound(3 * kEach);
}

// Two and three programs with the table open edit 200 different records each, taking turns
// one edit at a time, so each works with caches the others made stale: every edit lands.
TEST_F(Sharing, LockStepEditsOfDifferentRecordsAllLand) {
    for (int programs : {2, 3}) {
        constexpr int kEach = 200;
        table_ = "s" + std::to_string(programs);
        make(programs * kEach);
        std::vector<Baton> turn(programs);
        std::vector<pid_t> editors;
        for (int p = 0; p < programs; ++p)
            editors.push_back(spawn([&, p] {
                start_engine();
                if (open_shared() < 0) return 100;
                int bad = 0;
                for (int i = 0; i < kEach; ++i) {
                    if (!turn[p].take()) return 101;
                    // Records of the programs interleave: p + 1, p + 1 + programs, ...
                    bad += edit(1 + p + i * programs, "P" + std::to_string(p));
                    turn[(p + 1) % programs].pass();
                }
                dbf_close_all();
                return bad + g_reports;
            }));
        turn[0].pass();
        for (pid_t pid : editors) EXPECT_EQ(wait_for(pid), 0) << programs << " programs";
        std::vector<std::string> all = rows();
        ASSERT_EQ(all.size(), static_cast<size_t>(programs * kEach));
        for (int r = 1; r <= programs * kEach; ++r) {
            std::string want = "R" + std::to_string(r) + "P" + std::to_string((r - 1) % programs);
            EXPECT_EQ(all[r - 1].substr(0, want.size() + 1), want + ",") << r;
            EXPECT_NE(all[r - 1].find(",1"), std::string::npos) << r << ": " << all[r - 1];
        }
        expect_sound(programs * kEach);
    }
}

// One record edited by two programs: while the first has it locked the second is refused at
// once (as the browse asks) with 400 and its message, and waits for it when it asks to; both
// edits land, one after the other.
TEST_F(Sharing, TheSameRecordIsRefusedWhileEditedAndNothingIsLost) {
    make(5);
    Baton locked, done;
    pid_t first = spawn([&] {
        start_engine();
        if (open_shared() < 0 || dbf_lock(3, true) != 0 || dbf_go(3) != 0) return 100;
        locked.pass();
        if (!done.take()) return 101;  // the other program has tried
        double n = field_num(dbf_field(2)) + 1;
        field_assign(dbf_field(2), &n);
        int bad = dbf_write(3) != 0;
        dbf_unlock(3);
        dbf_close_all();
        return bad + g_reports;
    });
    ASSERT_TRUE(locked.take());
    pid_t second = spawn([&] {
        start_engine();
        if (open_shared() < 0) return 100;
        int bad = dbf_lock(3, false) == 0;  // refused at once
        bad += g_reports != 1;
        g_reports = 0;
        done.pass();
        bad += edit(3, "");  // waits for the first program's write, then edits what it wrote
        dbf_close_all();
        return bad + g_reports;
    });
    EXPECT_EQ(wait_for(second), 0);
    EXPECT_EQ(wait_for(first), 0);
    std::vector<std::string> all = rows();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2], "R3,2") << "both edits of record 3";
    expect_sound(5);
}

// A program killed (kill -9) while it holds a record lock, the append position and the index
// leaves no lock behind: the next program edits that record and appends at once.
TEST_F(Sharing, AProgramKilledWhileItHoldsLocksLeavesNone) {
    make(4);
    Baton holding;
    pid_t victim = spawn([&] {
        start_engine();
        int i = open_shared();
        if (i < 0 || dbf_lock(2, true) != 0 || dbf_lock(0, true) != 0 || ndx_lock_for(i, true) != 0) return 100;
        holding.pass();
        for (;;) pause();
    });
    ASSERT_TRUE(holding.take());
    int h = pc::dos_open(dbf(), pc::kDosReadWrite);
    EXPECT_EQ(pc::dos_lock_region(h, 1000000000 + 2, 1, false, 0), -pc::kErrLockViolation) << "record 2 is held";
    EXPECT_EQ(pc::dos_lock_region(h, 1000000000, 1, false, 0), -pc::kErrLockViolation) << "so is the append position";
    kill(victim, SIGKILL);
    EXPECT_EQ(wait_for(victim), 128 + SIGKILL);
    EXPECT_EQ(pc::dos_lock_region(h, 1000000000, 3, false, 0), 0);
    pc::dos_close(h);
    EXPECT_EQ(tool({"set", dbf(), "2", "N=7", "--index", ndx()}).status, 0);
    EXPECT_EQ(tool({"append", dbf(), "NAME=AFTER", "--index", ndx()}).out, "5\n");
    expect_sound(5);
}

// Whole-table work (pack, index rebuild, import) is refused while another program has the
// table open, and leaves it as it was; a reading command beside the open table works.
TEST_F(Sharing, WholeTableWorkIsRefusedWhileTheTableIsOpenElsewhere) {
    make(3);
    ASSERT_EQ(tool({"delete", dbf(), "2"}).status, 0);
    Baton open, leave;
    pid_t other = spawn([&] {
        start_engine();
        if (open_shared() < 0) return 100;
        open.pass();
        leave.take();
        dbf_close_all();
        return g_reports;
    });
    ASSERT_TRUE(open.take());
    std::string before = pc::testkit::read_file(dbf());
    Result pack = tool({"pack", dbf(), ndx()});
    EXPECT_EQ(pack.status, 2);
    EXPECT_NE(pack.err.find("400"), std::string::npos) << pack.err;
    EXPECT_NE(tool({"index", dbf(), "NAME", ndx()}).status, 0);
    EXPECT_EQ(pc::testkit::read_file(dbf()), before);
    EXPECT_EQ(tool({"sum", dbf(), "N"}).status, 0) << "reading beside it";
    leave.pass();
    EXPECT_EQ(wait_for(other), 0);
    EXPECT_EQ(tool({"pack", dbf(), ndx()}).out, "records: 2\n");
    expect_sound(2);
}

}  // namespace

// The print queue's printing: files fed to file and command printers in the idle turns, the
// order of the queue, the pause of a printer reset, a held shift key, and a slow command.
#include "tavo/documents/queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/printer.h"
#include "platform/testkit.h"
#include "tavo/documents/queue_internal.h"

namespace {

namespace fs = std::filesystem;
using pc::testkit::ScratchDir;

class PrintQueueTest : public ::testing::Test {
protected:
    ScratchDir dir;

    void SetUp() override { start("wait 3600000\n"); }
    void TearDown() override {
        queue_shutdown();
        for (const char* name : {"PC_LPT1", "PC_LPT2", "PC_LPT3"}) unsetenv(name);
        pc::printer_reset_for_tests();
    }
    // A headless machine whose script lets an hour of virtual time pass while the queue prints.
    void start(const std::string& script) {
        queue_shutdown();
        pc::machine_start_headless(script);
    }
    void ports(const std::string& lpt1, const std::string& lpt2 = "", const std::string& lpt3 = "") {
        const std::string settings[3] = {lpt1, lpt2, lpt3};
        const char* names[3] = {"PC_LPT1", "PC_LPT2", "PC_LPT3"};
        for (int i = 0; i < 3; ++i) {
            if (settings[i].empty())
                unsetenv(names[i]);
            else
                setenv(names[i], settings[i].c_str(), 1);
        }
        pc::printer_reset_for_tests();
    }
    std::string file_port(const std::string& name) { return "file:" + dir.host(name); }
    std::string document(const std::string& name, const std::string& bytes) {
        pc::testkit::write_file(dir.path(name), bytes);
        return dir.path(name);
    }
    // Idle turns until every printer is done (or `turns` have passed).
    int print_all(int turns = 100000) {
        int n = 0;
        for (; n < turns && (printers_busy() > 0 || !queue_files().empty()); ++n) print_step();
        return n;
    }
};

std::string pattern(int n, char first) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>(first + i % 23);
    return s;
}

TEST_F(PrintQueueTest, TwoPrintersPrintTwoFilesAtOnce) {
    ports(file_port("out1.prn"), file_port("out2.prn"));
    std::string a = pattern(650, 'a'), b = pattern(430, 'A');
    ASSERT_EQ(queue_add(document("A.TXT", a)), kQueued);
    ASSERT_EQ(queue_add(document("B.TXT", b)), kQueued);
    EXPECT_EQ(queue_files().size(), 2u);
    print_step();  // both printers idle: each takes a file
    EXPECT_TRUE(queue_files().empty());
    EXPECT_EQ(printers_busy(), 2);
    for (int i = 0; i < 300; ++i) print_step();
    // both advance together
    EXPECT_GT(pc::headless_printer_output(0).size(), 100u);
    EXPECT_GT(pc::headless_printer_output(1).size(), 100u);
    print_all();
    EXPECT_EQ(printers_busy(), 0);
    EXPECT_EQ(pc::headless_printer_output(0), a + "\x0C\x0A");
    EXPECT_EQ(pc::headless_printer_output(1), b + "\x0C\x0A");
    EXPECT_EQ(dir.read("out1.prn"), a + "\x0C\x0A");  // the job's end reached the port's file
    EXPECT_EQ(dir.read("out2.prn"), b + "\x0C\x0A");
}

TEST_F(PrintQueueTest, SmallFileIsReadAtOnceAndClosed) {
    ports(file_port("out1.prn"));
    std::string text = "Short letter\r\n";
    ASSERT_EQ(queue_add(document("S.TXT", text)), kQueued);
    print_step();
    const PrinterSlot& s = print_queue.slots[0];
    EXPECT_EQ(s.handle, -1);  // closed: the whole file fitted
    EXPECT_EQ(s.left, static_cast<int>(text.size()) + 2);
    EXPECT_EQ(s.buffer[text.size()], 0x0C);
    EXPECT_EQ(s.buffer[text.size() + 1], 0x0A);
    // removing the file now changes nothing: it is all in the buffer
    fs::remove(dir.host("S.TXT"));
    print_all();
    EXPECT_EQ(pc::headless_printer_output(0), text + "\x0C\x0A");
}

TEST_F(PrintQueueTest, FilesOfExactlyTwoHundredBytesAndMissingFiles) {
    ports(file_port("out1.prn"));
    std::string exact = pattern(200, 'a');
    ASSERT_EQ(queue_add(document("E.TXT", exact)), kQueued);
    ASSERT_EQ(queue_add(dir.path("NOFILE.TXT")), kQueued);  // cannot be opened: an empty job
    ASSERT_EQ(queue_add(document("Z.TXT", "")), kQueued);
    print_all();
    EXPECT_EQ(pc::headless_printer_output(0), exact + "\x0C\x0A" + "\x0C\x0A" + "\x0C\x0A");
}

TEST_F(PrintQueueTest, UrgentPrintingOfTheLastEntryPrintsItNext) {
    ports(file_port("out1.prn"));
    ASSERT_EQ(queue_add(document("FIRST.TXT", "1")), kQueued);
    print_step();  // the printer takes FIRST
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) ASSERT_EQ(queue_add(document(name, name)), kQueued);
    int last = queue_entry_at(2);
    ASSERT_GE(last, 0);
    queue_to_head(last);
    EXPECT_EQ(queue_files(), (std::vector<std::string>{dir.path("C.TXT"), dir.path("A.TXT"), dir.path("B.TXT")}));
    print_all();
    EXPECT_EQ(pc::headless_printer_output(0), std::string("1\x0C\x0A") + "C.TXT\x0C\x0A" + "A.TXT\x0C\x0A" + "B.TXT\x0C\x0A");
}

TEST_F(PrintQueueTest, QueueLimitsAndNoPrinter) {
    ports("");
    EXPECT_EQ(queue_add(document("A.TXT", "x")), kNoPrinter);
    print_step();  // uninitialised: nothing happens
    EXPECT_TRUE(queue_files().empty());

    ports(file_port("out1.prn"));
    // 77 characters are kept, 78 refused; the path is kept whole
    std::string base = dir.dos() + "\\";
    std::string name77 = base + std::string(77 - base.size() - 4, 'N') + ".TXT";
    std::string name78 = base + std::string(78 - base.size() - 4, 'N') + ".TXT";
    ASSERT_EQ(name77.size(), 77u);
    EXPECT_EQ(queue_add(name78), kQueueFull);
    EXPECT_EQ(queue_add(name77), kQueued);
    EXPECT_EQ(queue_files(), std::vector<std::string>{name77});
    for (int i = 1; i < kQueueEntries; ++i) EXPECT_EQ(queue_add(document("F.TXT", "f")), kQueued) << i;
    EXPECT_EQ(queue_add(document("F.TXT", "f")), kQueueFull);
    EXPECT_EQ(queue_files().size(), static_cast<size_t>(kQueueEntries));
}

TEST_F(PrintQueueTest, OnlyAnsweringPortsBecomePrinters) {
    ports("", file_port("out2.prn"));  // nothing on LPT1
    ASSERT_EQ(queue_add(document("A.TXT", "on two")), kQueued);
    print_all();
    EXPECT_EQ(pc::headless_printer_output(1), "on two\x0C\x0A");
    EXPECT_EQ(print_queue.slots_in_use, 1);
    EXPECT_EQ(print_queue.slots[0].port, 1);
}

TEST_F(PrintQueueTest, ResetSequenceWaitsOneAndAHalfSecondsBeforeTheAt) {
    ports(file_port("out1.prn"));
    ASSERT_EQ(queue_add(document("R.TXT", "ab\x1B@cd")), kQueued);
    uint64_t esc_at = 0, at_at = 0;
    for (int turn = 0; turn < 100000 && (printers_busy() > 0 || !queue_files().empty()); ++turn) {
        print_step();
        std::string out = pc::headless_printer_output(0);
        if (!esc_at && out.find('\x1B') != std::string::npos) esc_at = pc::clock_ms();
        if (!at_at && out.find('@') != std::string::npos) at_at = pc::clock_ms();
        pc::machine_pump(20);  // time passes between the idle turns
    }
    EXPECT_EQ(pc::headless_printer_output(0), "ab\x1B@cd\x0C\x0A");
    EXPECT_GE(at_at - esc_at, 1500u);
    EXPECT_LT(at_at - esc_at, 2000u);  // the idle turns come a clock tick or so apart
}

TEST_F(PrintQueueTest, HeldShiftPausesThePrinting) {
    start("wait 100\nhold LShift\nwait 3600000\n");
    ports(file_port("out1.prn"));
    ASSERT_EQ(queue_add(document("A.TXT", pattern(500, 'a'))), kQueued);
    print_step();  // the printer takes the file
    ASSERT_EQ(printers_busy(), 1);
    for (int i = 0; i < 100 && !(pc::kbd_shift_flags() & pc::kShiftLeft); ++i) pc::machine_pump(20);  // Shift is pressed
    ASSERT_NE(pc::kbd_shift_flags() & pc::kShiftLeft, 0);
    size_t before = pc::headless_printer_output(0).size();
    for (int i = 0; i < 50; ++i) print_step();
    EXPECT_EQ(pc::headless_printer_output(0).size(), before);

    start("wait 3600000\n");  // released
    ports(file_port("out1.prn"));
    ASSERT_EQ(queue_add(document("A.TXT", pattern(500, 'a'))), kQueued);
    print_step();
    print_step();
    EXPECT_GE(pc::headless_printer_output(0).size(), 199u);  // one turn empties the buffer
}

TEST_F(PrintQueueTest, KeyWaitingEndsTheTurn) {
    start("keys Esc\n");
    ports(file_port("out1.prn"));
    ASSERT_EQ(queue_add(document("A.TXT", pattern(500, 'a'))), kQueued);
    uint16_t code = 0;
    while (!pc::kbd_peek(&code)) pc::machine_pump(0);
    print_step();
    print_step();
    EXPECT_LE(pc::headless_printer_output(0).size(), 2u);
}

// The documents a command printer received, one file per job.
std::vector<std::string> jobs_in(const std::string& host_dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(host_dir)) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> jobs;
    for (const std::string& n : names) {
        std::ifstream in(n, std::ios::binary);
        jobs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return jobs;
}

bool wait_for(const std::function<bool()>& done) {
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

TEST_F(PrintQueueTest, CommandPrinterGetsOneJobPerDocument) {
    fs::create_directory(dir.host("jobs"));
    std::string jobs = dir.host("jobs");
    ports("cmd:cat > \"$(mktemp " + jobs + "/jobXXXXXX)\"");
    ASSERT_EQ(queue_add(document("A.TXT", pattern(450, 'a'))), kQueued);
    ASSERT_EQ(queue_add(document("B.TXT", "second")), kQueued);
    print_all();
    pc::printer_shutdown();
    ASSERT_TRUE(wait_for([&] { return jobs_in(jobs).size() == 2 && !jobs_in(jobs)[0].empty() && !jobs_in(jobs)[1].empty(); }));
    std::vector<std::string> got = jobs_in(jobs);
    std::sort(got.begin(), got.end(), [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
    EXPECT_EQ(got[0], pattern(450, 'a') + "\x0C\x0A");
    EXPECT_EQ(got[1], "second\x0C\x0A");
}

TEST_F(PrintQueueTest, SlowCommandNeverHoldsUpTheTurns) {
    // The command takes its bytes only after two seconds; the document's job is ended without
    // waiting for it, and the keys are read meanwhile.
    std::string out = dir.host("slow.out");
    ports("cmd:sleep 2; cat > " + out);
    start("keys Esc\n");
    ASSERT_EQ(queue_add(document("A.TXT", "slow job")), kQueued);
    print_all();
    EXPECT_EQ(printers_busy(), 0);
    EXPECT_FALSE(fs::exists(out));  // the command has not run its cat yet: nothing waited for it
    uint16_t code = 0;
    bool key = false;
    for (int i = 0; i < 100000 && !key; ++i) {
        print_step();
        key = pc::kbd_peek(&code);
    }
    EXPECT_TRUE(key);
    EXPECT_FALSE(fs::exists(out));
    ASSERT_TRUE(wait_for([&] { return fs::exists(out) && fs::file_size(out) == 10; }));
    std::ifstream in(out, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "slow job\x0C\x0A");
}

}  // namespace

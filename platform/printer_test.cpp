// Printers: a file printer gets the bytes exactly, the status byte of each state, and a command
// printer gets the bytes on its standard input with nothing of them in its command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/machine.h"
#include "platform/printer.h"
#include "platform/testkit.h"

namespace fs = std::filesystem;
using namespace pc;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Printer : public ::testing::Test {
protected:
    testkit::ScratchDir scratch;
    fs::path dir{scratch.host()};
    void SetUp() override {
        machine_start_headless("");
        for (const char* n : {"PC_LPT1", "PC_LPT2", "PC_LPT3"}) unsetenv(n);
    }
    void configure(const char* name, const std::string& value) {
        setenv(name, value.c_str(), 1);
        printer_reset_for_tests();
    }
    void TearDown() override {
        for (const char* n : {"PC_LPT1", "PC_LPT2", "PC_LPT3"}) unsetenv(n);
        printer_reset_for_tests();
    }
};

TEST_F(Printer, FilePrinterAppendsEveryByte) {
    fs::path out = dir / "lpt1.prn";
    std::ofstream(out) << "before|";
    configure("PC_LPT1", "file:" + out.string());
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    all += std::string(10000, 'x');  // more than a buffer's worth
    for (unsigned char c : all) ASSERT_EQ(printer_output(0, c), kPrnReady);
    printer_flush(0);
    EXPECT_EQ(slurp(out), "before|" + all);
    EXPECT_EQ(headless_printer_output(0), all);  // the headless front end keeps a copy
    for (unsigned char c : std::string("more")) printer_output(0, c);
    printer_shutdown();
    EXPECT_EQ(slurp(out), "before|" + all + "more");
}

TEST_F(Printer, StatusOfEachState) {
    setenv("PC_LPT1", ("file:" + (dir / "ok.prn").string()).c_str(), 1);
    setenv("PC_LPT3", ("file:" + (dir / "no such dir" / "x.prn").string()).c_str(), 1);
    printer_reset_for_tests();
    EXPECT_EQ(printer_status(0), kPrnReady);
    EXPECT_EQ(printer_init(0), kPrnReady);
    EXPECT_FALSE(fs::exists(dir / "ok.prn"));  // opened only when something is printed
    EXPECT_EQ(printer_status(1), kPrnAbsent);
    EXPECT_EQ(printer_output(1, 'x'), kPrnAbsent);
    EXPECT_EQ(printer_status(2), kPrnOff);
    EXPECT_EQ(printer_output(2, 'x'), kPrnOff);
    EXPECT_EQ(printer_status(5), kPrnAbsent);
    EXPECT_EQ(printer_count(), 2);

    // the directory appears: the printer is "switched on"
    fs::create_directory(dir / "no such dir");
    EXPECT_EQ(printer_status(2), kPrnReady);
    EXPECT_EQ(printer_output(2, 'y'), kPrnReady);
    printer_flush(2);
    EXPECT_EQ(slurp(dir / "no such dir" / "x.prn"), "y");
    EXPECT_EQ(headless_printer_output(2), "y");  // the copy holds only what a printer took
}

TEST_F(Printer, CommandGetsTheBytesOnItsInputOnly) {
    fs::path out = dir / "out.bin", args = dir / "cmdline";
    // the shell records its own command line, then copies its input
    std::string command = "tr '\\0' '\\n' < /proc/$$/cmdline > '" + args.string() + "'; cat > '" +
                          out.string() + "'";
    configure("PC_LPT1", "cmd:" + command);
    EXPECT_EQ(printer_status(0), kPrnReady);
    std::string data = "SECRET-DATA \"quoted\" $(rm -rf /) ; `x`\n\f";
    data += std::string(9000, 'z');
    for (unsigned char c : data) ASSERT_EQ(printer_output(0, c), kPrnReady);
    printer_flush(0);  // ends the job: input closed, the command waited for
    EXPECT_EQ(slurp(out), data);
    EXPECT_EQ(slurp(args), "sh\n-c\n" + command + "\n");

    // the next byte is a new job
    for (unsigned char c : std::string("job 2")) printer_output(0, c);
    printer_flush(0);
    EXPECT_EQ(slurp(out), "job 2");
}

// printer_end_job never waits: a command that takes nothing yet keeps the port busy until it
// has taken the rest; then its input is closed and the next byte starts a new job.
TEST_F(Printer, EndingAJobNeverWaitsForTheCommand) {
    fs::path go = dir / "go", out = dir / "out.bin";
    // the command reads nothing until the file "go" appears
    configure("PC_LPT1", "cmd:while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done; cat >> '" + out.string() + "'");
    std::string data(300000, 'q');  // more than the socket and the port's backlog hold
    size_t sent = 0;
    while (sent < data.size() && printer_status(0) == kPrnReady) printer_output(0, static_cast<uint8_t>(data[sent++]));
    ASSERT_LT(sent, data.size());
    EXPECT_EQ(printer_status(0), kPrnSelected);  // busy: the command is behind
    printer_end_job(0);
    // still busy, not off line: a waiting end would have given up on the command after 5 s
    EXPECT_EQ(printer_status(0), kPrnSelected);
    std::ofstream(go).put('1');
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (printer_status(0) != kPrnReady && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(printer_status(0), kPrnReady);
    until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slurp(out).size() < sent && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(slurp(out), data.substr(0, sent));  // one job: the command ended after all of it
    for (unsigned char c : std::string("next")) printer_output(0, c);
    printer_flush(0);  // a new job of the same command
    EXPECT_EQ(slurp(out), data.substr(0, sent) + "next");
}

TEST_F(Printer, CommandThatStopsReadingIsOffLineUntilInitialised) {
    configure("PC_LPT2", "cmd:exit 0");
    uint8_t st = kPrnReady;
    // the command ends at once; sending soon fails
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (int n = 1; st == kPrnReady && std::chrono::steady_clock::now() < until; ++n) {
        st = printer_output(1, 'x');
        if (n % 4096 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(st, kPrnOffLine);
    EXPECT_EQ(printer_status(1), kPrnOffLine);
    EXPECT_EQ(printer_init(1), kPrnReady);
}

}  // namespace

// The demonstration of the demo installation, DEMO.DEM, is the recording of kDemoRun on the demo
// installation with its generated cards: a new card with its codes picked from the dictionaries
// (and the meaning of one shown), then a look at the first two cards a search finds. The test
// records the run again and compares; to change the demonstration, change kDemoRun and copy the
// recording it makes (rec.dem of the failing run) over demo/vaskorn/DEMO.DEM.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/machine.h"
#include "vaskorn/app/test_support.h"
#include "vaskorn/demo/demo_data.h"
#include "vaskorn/textlib/def.h"

namespace vaskorn::demo {
namespace {

const char kDemoRun[] =
    "clock 2026-12-20 10:00:00\n"
    "keys Enter Enter Enter\n"
    "text АО Демо\n"
    "keys Enter F1 Down Down Enter Down Enter\n"
    "keys F1\nwait 2000\n"
    "keys Esc Enter Enter Enter Enter Enter Enter Enter F1 Down Enter\nwait 1000\n"
    "keys Enter\n"
    "keys Esc Down Down Enter F2\nwait 1000\n"
    "keys Enter\nwait 1000\n"
    "keys F2\nwait 1000\n"
    "keys Esc Esc Esc\n";

TEST(DemoRecording, TheDemonstrationIsTheRecordingOfItsRun) {
    pc::machine_start_headless("");
    def::InitDef();
    test::Installation inst;
    inst.CopyDemo();
    ASSERT_EQ(pc::dos_chdir(inst.dos()), 0);
    ASSERT_TRUE(WriteCards(300));
    pc::dos_chdir(pc::dos_from_host(::testing::TempDir()));
    inst.write("keys.scr", kDemoRun);
    std::string cmd = "cd '" + inst.host() + "' && PC_SCRIPT=keys.scr PC_DUMP=screen.txt '" BIN_DIR
                      "/vaskorn' Set rec.dem > out.txt 2> err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << inst.read("err.txt");
    EXPECT_EQ(inst.read("rec.dem"), test::ReadFile(pc::dos_from_host(SOURCE_DIR "/demo/vaskorn/DEMO.DEM")));
    // The run ends where it began: back at the plain screen.
    EXPECT_NE(inst.read("screen.txt").find("cursor 24 0"), std::string::npos);
}

}  // namespace
}  // namespace vaskorn::demo

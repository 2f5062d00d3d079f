// The built program on a copy of the sample set: Alt-F5 prints the clients' table into a file of
// the start directory, Ctrl-F8 opens the calculation and Esc leaves it, and the sample's files
// are as they were.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp866.h"
#include "tavo/project/project_testkit.h"

namespace {

TEST(TablePrintProgram, AltF5PrintsTheTableIntoAFileAndCtrlF8OffersTheCalculation) {
    projecttest::DemoCopy demo;
    std::string before = projecttest::bytes_of(demo.host("BASE/CLIENTS.DBF"));
    int status = demo.run("wait 300\nkeys Enter\nwait 300\n"
                          "keys Down Enter\nwait 1500\n"  // CLIENTS.PRJ
                          "keys A-F5\nwait 300\n"
                          "expect 9 33  ПЕЧАТЬ ТЕКСТА \n"
                          "expect 11 12 Куда выводить ?\n"
                          // the printing reads the keys typed meanwhile: time for it to end
                          "text clients.txt\nkeys Enter Enter\nwait 60000\n"
                          "keys C-F8\nwait 300\n"
                          "expect 9 15 ВНИМАНИЕ:\n"
                          "keys Esc\nwait 500\n"
                          "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n");
    EXPECT_EQ(status, 0) << demo.report();
    std::string printed = projecttest::bytes_of(demo.host("CLIENTS.TXT"));
    ASSERT_GT(printed.size(), 1000u) << demo.report();
    EXPECT_EQ(printed.substr(0, 2), "\x1B" "3");
    EXPECT_NE(printed.find("Козлова"_cp), std::string::npos);  // the sample's first client
    EXPECT_EQ(projecttest::bytes_of(demo.host("BASE/CLIENTS.DBF")), before);
}

// An existing file is replaced by a printout only after "Да": "Нет" leaves it as it was (a
// mistyped name once turned a project into a printout).
TEST(TablePrintProgram, AnExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    projecttest::DemoCopy demo;
    std::string project = projecttest::bytes_of(demo.host("REPORT.PRJ"));
    std::string print = "keys A-F5\nwait 300\ntext report.prj\nkeys Enter Enter\nwait 300\n"
                        "expect 11 12 Файл REPORT.PRJ уже есть. Заменить его ?\n";
    int status = demo.run("wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n" + print +
                          "keys Right Enter\nwait 500\n" + print + "keys Esc\nwait 500\n"
                          "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n");
    EXPECT_EQ(status, 0) << demo.report();
    EXPECT_EQ(projecttest::bytes_of(demo.host("REPORT.PRJ")), project);
    status = demo.run("wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n" + print +
                      "keys Enter\nwait 60000\nkeys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n");
    EXPECT_EQ(status, 0) << demo.report();
    EXPECT_NE(projecttest::bytes_of(demo.host("REPORT.PRJ")).find("Козлова"_cp), std::string::npos);
}

}  // namespace

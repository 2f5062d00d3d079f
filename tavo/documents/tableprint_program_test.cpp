// The built program on a copy of the sample set: Alt-F5 prints the clients' table into a file of
// the start directory, Ctrl-F8 opens the calculation and Esc leaves it, and the sample's files
// are as they were; the table and a document printed to a pdf: printer read back as printed.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp866.h"
#include "platform/paper/pdf_testkit.h"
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

// On a sheet turned sideways the table of 160 condensed characters prints whole: every record
// on its line, frame to frame; the document from the first template (the delivery note of the
// first order) is the next PDF.
TEST(TablePrintProgram, TheTableAndADocumentPrintToPdf) {
    projecttest::DemoCopy demo;
    int status = demo.run("wait 300\nkeys Enter\nwait 300\n"
                          "keys Down Enter\nwait 1500\n"  // CLIENTS.PRJ
                          "keys A-F5\nwait 300\n"
                          "text PRN\nkeys Enter Enter\nwait 60000\n"
                          "keys A-F3\nwait 300\nkeys Enter\nwait 500\nkeys Enter\nwait 60000\n"
                          "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n",
                          "PC_PAPER=a4-landscape PC_LPT1=pdf:OUT.PDF");
    EXPECT_EQ(status, 0) << demo.report();
    std::string table = demo.host("OUT.PDF").string(), note = demo.host("OUT-1.PDF").string();
    EXPECT_EQ(paper::testkit::pdf_info(table, "Page size"), "841.89 x 595.276 pts (A4)");
    int rows = 0;
    std::string first;
    for (const auto& page : paper::testkit::pdf_pages(table, 72.0 * 7 / 120, paper::sideways(paper::kA4)))
        for (const std::string& line : page)
            if (line.starts_with("║ ") && line.ends_with("║") && line.find("│") != std::string::npos) {
                if (first.empty()) first = line;
                ++rows;
            }
    EXPECT_EQ(rows, 320) << demo.report();
    EXPECT_TRUE(first.starts_with("║ Козлова Ирина Владимиров │")) << first;  // the sample's first client
    // the document as made, page for page and line for line
    std::string made = projecttest::bytes_of(demo.host("BASE/DOC/DE000000"));
    ASSERT_NE(made.find("ТОВАРНАЯ НАКЛАДНАЯ"_cp), std::string::npos);
    EXPECT_EQ(paper::testkit::pdf_pages(note, 7.2, paper::sideways(paper::kA4)), paper::testkit::printout_pages(made));
    EXPECT_EQ(paper::testkit::pdf_info(note, "Pages"), "1");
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

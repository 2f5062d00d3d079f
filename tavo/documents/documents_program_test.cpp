// The built program on a copy of the sample set: the print queue manager on Alt-F4 prints a
// document to a file printer while it waits for keys, Alt-F6 exports the selection into a new
// table (read back by python3-dbfread), Alt-F7 opens its chooser on the database's folder, and
// the exit check lets the program end once nothing is printing.
#include <gtest/gtest.h>

#include <string>

#include "tavo/project/project_testkit.h"

namespace {

TEST(DocumentsProgram, QueueExportAndImportFromTheBrowseScreen) {
    projecttest::DemoCopy demo;
    std::filesystem::create_directories(demo.host("BASE/DOC"));
    projecttest::write_bytes(demo.host("BASE/DOC/LETTER.TXT"), "Dear client\r\n");
    int status = demo.run("wait 300\nkeys Enter\nwait 300\n"
                          "keys Down Enter\nwait 1500\n"  // CLIENTS.PRJ
                          "expect 1 4 Клиент\n"
                          // the manager; "Добавить в очередь" lists the template folder BASE\DOC
                          "keys A-F4\nwait 300\n"
                          "expect 6 14 ►Добавить в очередь◄\n"
                          "keys Enter\nwait 300\nkeys End Enter\nwait 2000\n"
                          "keys Esc\nwait 300\n"
                          // the export of all 320 records into SEL.DBF
                          "keys A-F6\nwait 300\n"
                          "expect 11 23 Имя файла :\n"
                          "text SEL\nkeys Enter\nwait 2000\n"
                          // the import's chooser on the database's folder (its order is the host's:
                          // the refusal of the open database is checked by the unit tests), left with Esc
                          "keys A-F7\nwait 300\n"
                          "expect 3 43 NAME\n"
                          "keys Esc\nwait 300\n"
                          // out of the browse screen, and the program ends: nothing is printing
                          "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n",
                          "PC_LPT1=file:" + pc::testkit::shell_quote(demo.host("out.prn").string()));
    EXPECT_EQ(status, 0) << demo.report();
    EXPECT_EQ(projecttest::bytes_of(demo.host("out.prn")), "Dear client\r\n\x0C\x0A");
    std::string count = pc::testkit::command_output(
        "/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('" + demo.host("SEL.DBF").string() +
        "', encoding='cp866', ignore_missing_memofile=True); print(len(list(t)), t.field_names[0])\"");
    EXPECT_EQ(count, "320 NUM\n");
}

}  // namespace

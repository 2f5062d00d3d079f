// The built program on a copy of the sample set: the print queue manager on Alt-F4 prints a
// document to a file printer while it waits for keys, Alt-F6 exports the selection into a new
// table (read back by python3-dbfread), Alt-F7 opens its chooser on the database's folder, and
// the exit check lets the program end once nothing is printing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tavo/project/project_testkit.h"

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

TEST(DocumentsProgram, QueueExportAndImportFromTheBrowseScreen) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("tavo-docs-" + std::to_string(rd()));
    projecttest::copy_tree(fs::path(SOURCE_DIR) / "demo" / "tavo", dir);
    fs::create_directories(dir / "BASE" / "DOC");
    projecttest::write_bytes(dir / "BASE" / "DOC" / "LETTER.TXT", "Dear client\r\n");
    {
        std::ofstream script(dir / "script.txt");
        script << "wait 300\nkeys Enter\nwait 300\n"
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
                  "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n";
    }
    std::string cmd = "cd " + dir.string() + " && PC_LPT1=file:" + (dir / "out.prn").string() +
                      " PC_SCRIPT=script.txt PC_DUMP=dump.txt " + BIN_DIR + "/tavo > out.txt 2>&1; echo $?";
    std::string status = run(cmd);
    EXPECT_EQ(status, "0\n") << projecttest::bytes_of(dir / "dump.txt") << projecttest::bytes_of(dir / "out.txt");
    EXPECT_EQ(projecttest::bytes_of(dir / "out.prn"), "Dear client\r\n\x0C\x0A");
    std::string count = run("/usr/bin/python3 -c \"import dbfread; t = dbfread.DBF('" + (dir / "SEL.DBF").string() +
                            "', encoding='cp866', ignore_missing_memofile=True); print(len(list(t)), t.field_names[0])\"");
    EXPECT_EQ(count, "320 NUM\n");
    fs::remove_all(dir);
}

}  // namespace

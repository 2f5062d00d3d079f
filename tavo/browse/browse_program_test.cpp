// The built program on a copy of the sample set: main-menu item " ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ",
// the project chosen in the file chooser, a cell edited, and the change read back from the
// table by an outside reader (python3-dbfread).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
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

TEST(BrowseProgram, DemoProjectIsBrowsedAndEdited) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("tavo-browse-" + std::to_string(rd()));
    projecttest::copy_tree(fs::path(SOURCE_DIR) / "demo" / "tavo", dir);
    {
        std::ofstream script(dir / "script.txt");
        script << "wait 300\nkeys Enter\nwait 300\n"
                  // the chooser lists CITIES.PRJ first
                  "keys Down Enter\nwait 1500\n"
                  "expect 0 9 ░      Т А В О\n"
                  "expect 1 4 Клиент\n"
                  "expect 22 6       1/    320\n"
                  "expect 24 4 F1ПодсказF2Канал\n"
                  "text Ж\nkeys Enter\nwait 100\nkeys Home\nwait 100\n"
                  "expect 3 4 Жозлова\n"
                  "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n";
    }
    std::string cmd = "cd " + dir.string() + " && PC_SCRIPT=script.txt PC_DUMP=dump.txt " + BIN_DIR +
                      "/tavo > out.txt 2>&1; echo $?";
    std::string status = run(cmd);
    EXPECT_EQ(status, "0\n") << projecttest::bytes_of(dir / "dump.txt") << projecttest::bytes_of(dir / "out.txt");
    std::string name = run("/usr/bin/python3 -c \"import dbfread; print(next(iter(dbfread.DBF('" +
                           (dir / "BASE" / "CLIENTS.DBF").string() + "', encoding='cp866')))['NAME'])\"");
    EXPECT_EQ(name.substr(0, name.find(' ')), "Жозлова");  // the sample's first client is Козлова
    // The project was closed properly: its open flag is clear again.
    std::string prj = projecttest::bytes_of(dir / "CLIENTS.PRJ");
    EXPECT_EQ(prj[417 + 2] & 0x80, 0);
    fs::remove_all(dir);
}

}  // namespace

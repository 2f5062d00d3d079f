// The built program on a copy of the sample set: the browse screen's keys reach their commands
// (the filter builder on F8 with its motto, the sum's refusal on a character column), and the
// demo's files are left as they were when nothing is changed.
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

TEST(CommandsProgram, DemoBrowseKeysReachTheirCommands) {
    std::random_device rd;
    fs::path dir = fs::temp_directory_path() / ("tavo-commands-" + std::to_string(rd()));
    projecttest::copy_tree(fs::path(SOURCE_DIR) / "demo" / "tavo", dir);
    std::string before = projecttest::bytes_of(dir / "BASE" / "CLIENTS.DBF");
    {
        std::ofstream script(dir / "script.txt");
        script << "wait 300\nkeys Enter\nwait 300\n"
                  "keys Down Enter\nwait 1500\n"
                  "expect 1 4 Клиент\n"
                  "keys F8\nwait 200\n"
                  "expect 3 21  Девиз фильтра: \"УБРАТЬ ВСЕ КРОМЕ...\" \n"
                  "expect 4 12   ДОБАВИТЬ ФИЛЬТР  \n"
                  "keys Esc\nwait 300\n"
                  "expect 24 4 F1ПодсказF2Канал\n"
                  "keys A-F8\nwait 200\nkeys Enter\nwait 200\n"
                  "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n";
    }
    std::string cmd = "cd " + dir.string() + " && PC_SCRIPT=script.txt PC_DUMP=dump.txt " + BIN_DIR +
                      "/tavo > out.txt 2>&1; echo $?";
    EXPECT_EQ(run(cmd), "0\n") << projecttest::bytes_of(dir / "dump.txt") << projecttest::bytes_of(dir / "out.txt");
    EXPECT_EQ(projecttest::bytes_of(dir / "BASE" / "CLIENTS.DBF"), before);
    fs::remove_all(dir);
}

}  // namespace

// `tavo PATH/TABLE.DBF`, as a user starts it: the browse screen opens on the table through its
// default project in TAVO's data folder (every field a column, field names as captions), the
// table's folder, even a read-only one, gains no file, and a second start finds the project
// again; a name that is no table gets a message and the main menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testkit.h"

namespace {

namespace fs = std::filesystem;

std::string listing(const fs::path& dir) {
    std::string out;
    for (const auto& e : fs::directory_iterator(dir)) out += e.path().filename().string() + " ";
    return out;
}

// The table: NAME C(12) "Анна"/"Борис", NOTE M, OK L; written as CP866 bytes with a memo file.
void table(const fs::path& dbf) {
    std::string h(32, '\0');
    h[0] = '\x03', h[1] = 126, h[2] = 1, h[3] = 1, h[4] = 2, h[8] = 97, h[10] = 14;
    auto field = [](const char* name, char type, int len) {
        std::string f(32, '\0');
        f.replace(0, std::strlen(name), name);
        f[11] = type, f[16] = static_cast<char>(len);
        return f;
    };
    std::string bytes = h + field("NAME", 'C', 12) + field("OK", 'L', 1) + "\r" +
                        " \x80\xad\xad\xa0        T" + " \x81\xae\xe0\xa8\xe1       F" + "\x1a";
    std::ofstream(dbf, std::ios::binary) << bytes;
}

TEST(OpenTable, TheBrowseScreenOnATableOfAReadOnlyFolder) {
    pc::testkit::ScratchDir dir;
    fs::path data = fs::path(dir.host()) / "data", home = fs::path(dir.host()) / "home";
    fs::create_directories(data);
    table(data / "PEOPLE.DBF");
    ::chmod(data.c_str(), 0555);
    std::string before = listing(data);
    std::string script = "wait 500\n"
                         "expect 1 4 NAME\n"
                         "expect 1 19 OK\n"
                         "expect 3 4 Анна\n"
                         "expect 4 4 Борис\n"
                         "keys Esc\n"
                         "wait 300\n"
                         "expect 5 10 ►ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ◄\n"
                         "keys Up Enter\n"
                         "wait 100\n"
                         "keys Enter\n";
    std::string env = "XDG_DATA_HOME=" + pc::testkit::shell_quote(home.string());
    std::string args = pc::testkit::shell_quote((data / "PEOPLE.DBF").string());
    for (int run = 0; run < 2; ++run) {
        EXPECT_EQ(pc::testkit::run_program("tavo", dir.host(), script, args, env), 0) << run << dir.read("err.txt");
        EXPECT_EQ(listing(data), before) << run;
        ASSERT_TRUE(fs::exists(home / "tavo" / "PEOPLE.PRJ")) << listing(home);
        EXPECT_FALSE(fs::exists(home / "tavo" / "PEOPLE1.PRJ")) << "the second start finds the project again";
    }
    ::chmod(data.c_str(), 0755);

    std::string missing = "wait 500\n"
                          "expect 7 10 Откытие Файла\n"
                          "keys Enter\n"
                          "wait 100\n"
                          "keys Enter\n"
                          "wait 100\n"
                          "expect 5 10 ►ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ◄\n"
                          "keys Up Enter\n"
                          "wait 100\n"
                          "keys Enter\n";
    EXPECT_EQ(pc::testkit::run_program("tavo", dir.host(), missing, pc::testkit::shell_quote((data / "NONE.DBF").string()), env),
              0)
        << dir.read("err.txt") << dir.read("screen.txt");
}

}  // namespace

namespace {

// F9 on a memo cell: the memo's text in a window, edited and stored; a text over the memo
// limit is refused with a message and the memo stays as it was.
TEST(OpenTable, TheMemoWindowShowsEditsAndStoresTheMemo) {
    pc::testkit::ScratchDir dir;
    std::string tavodb = pc::testkit::shell_quote(std::string(BIN_DIR) + "/tavodb");
    std::string table = dir.host() + "/NOTES.DBF";
    std::string longest(32767, 'z');
    std::ofstream(dir.host() + "/long.txt", std::ios::binary) << longest;
    std::string make = "cd " + pc::testkit::shell_quote(dir.host()) + " && " + tavodb + " create NOTES.DBF NAME:C:10 NOTE:M >/dev/null && " +
                       tavodb + " append NOTES.DBF NAME=Анна 'NOTE=первая строка' --utf8 >/dev/null && " + tavodb +
                       " append NOTES.DBF NAME=Борис --utf8 >/dev/null && " + tavodb +
                       " memo NOTES.DBF NOTE 2 --set long.txt --utf8 >/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    std::string script = "wait 500\n"
                         "keys Right F9\n"
                         "wait 100\n"
                         "expect 3 2 первая строка\n"
                         "keys End Enter\n"
                         "text вторая\n"
                         "keys F2 Esc\n"
                         "wait 100\n"
                         "keys Down F9\n"
                         "wait 100\n"
                         "text y\n"
                         "keys F2\n"
                         "wait 100\n"
                         "dump " + dir.host("limit.txt") + "\n"
                         "keys Enter Esc\n"
                         "wait 100\n"
                         "text N\n"
                         "wait 100\n"
                         "keys Esc\n"
                         "wait 300\n"
                         "keys Up Enter\n"
                         "wait 100\n"
                         "keys Enter\n";
    std::string env = "XDG_DATA_HOME=" + pc::testkit::shell_quote(dir.host() + "/home");
    EXPECT_EQ(pc::testkit::run_program("tavo", dir.host(), script, pc::testkit::shell_quote(table), env), 0)
        << dir.read("err.txt") << dir.read("screen.txt");
    EXPECT_NE(dir.read("limit.txt").find("Текст длиннее 32767 знаков"), std::string::npos) << dir.read("limit.txt");
    std::string read = "cd " + pc::testkit::shell_quote(dir.host()) + " && " + tavodb + " memo NOTES.DBF NOTE ";
    EXPECT_EQ(pc::testkit::command_output(read + "1 --utf8"), "первая строка\r\nвторая\n");
    EXPECT_EQ(pc::testkit::command_output(read + "2 --utf8"), longest + "\n");
}

}  // namespace

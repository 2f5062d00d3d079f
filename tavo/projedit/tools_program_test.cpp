// The built program in an empty folder (one unrelated file): the tools menu makes a database and
// a project for it, the browse screen edits its first record and Setup changes the project,
// without any other tool; the record is read back by an outside reader (python3-dbfread).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tavo/project/project_testkit.h"

namespace {

namespace fs = std::filesystem;

TEST(ToolsProgram, NewDatabaseNewProjectAndBrowse) {
    pc::testkit::ScratchDir scratch;
    fs::path dir = scratch.host();
    { std::ofstream(dir / "NOTES.TXT") << "notes\n"; }
    {
        std::ostringstream script;
        script << "wait 300\n"
                  // "     ИНСТРУМЕНТАРИЙ     ", then "  СОЗДАТЬ НОВЫЙ DBF - ФАЙЛ  "
                  "keys Down Down Enter\nwait 100\nkeys Down Down Enter\nwait 100\n"
                  "text 2\nkeys Enter\ntext NAME\nkeys Enter\ntext C\ntext 20\nkeys Enter\n"
                  "text SUM\nkeys Enter\ntext N\ntext 8\nkeys Enter\ntext 2\nkeys Enter\n"
                  // no corrections; the folder of NOTES.TXT; the name
                  "keys Right Enter\nkeys Down Enter\ntext PEOPLE\nkeys Enter\nwait 100\n"
                  "wait 1000\n"
                  // " СОЗДАТЬ НОВЫЙ ФАЙЛ ПРОЕКТА ": name, database (the last file by name, after
                  // the run's own err.txt ... out.txt), dictionary folder, captions
                  "keys Up Enter\nwait 100\ntext PEOPLE\nkeys Enter\nkeys End Enter\nwait 100\n"
                  "keys Down Enter\nwait 100\nexpect 8 4 ИМЯ ПОЛЯ: NAME\n"
                  "text Имя\nkeys PgDn\ntext Сумма\nkeys Esc\nwait 1000\n"
                  // back to the main menu, " ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ", PEOPLE.PRJ
                  "keys Esc\nwait 100\nkeys Up Up Enter\nwait 300\nkeys Down Enter\nwait 1500\n"
                  "expect 1 4 Имя                  │ Сумма\n"
                  "text Анна\nkeys Enter\nwait 100\nkeys Home\nwait 100\n"
                  "expect 3 4 Анна\n"
                  // Setup: "звук" off, then the classifier: NAME from the column menu, Enter on its
                  // code, Esc in the next menu ends the code
                  "keys S-F6\nwait 100\nkeys Down Down Down Enter\nwait 100\nexpect 5 4 звук                Нет\n"
                  "keys Down Down Down Down Enter\nwait 100\nkeys Enter\nwait 100\nkeys Enter\nwait 100\nkeys Esc\n"
                  "wait 100\nkeys Esc\nwait 100\nkeys Esc\nwait 100\nkeys Enter\nwait 500\n"
                  "keys Down Down Down Enter\nwait 300\nkeys Enter\n";
        EXPECT_EQ(pc::testkit::run_program("tavo", scratch.host(), script.str()), 0)
            << projecttest::bytes_of(dir / "screen.txt") << projecttest::bytes_of(dir / "out.txt")
            << projecttest::bytes_of(dir / "err.txt");
    }
    std::string found;
    for (const auto& e : fs::directory_iterator(dir)) found += e.path().filename().string() + " ";
    fs::path dbf, prj;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (n == "PEOPLE.DBF") dbf = e.path();
        if (n == "PEOPLE.PRJ") prj = e.path();
    }
    ASSERT_FALSE(dbf.empty()) << found;
    ASSERT_FALSE(prj.empty()) << found;
    std::string rows = pc::testkit::command_output(
        "/usr/bin/python3 -c \"import dbfread\n"
        "for r in dbfread.DBF('" + dbf.string() + "', encoding='cp866'): print(r['NAME'], r['SUM'])\"");
    EXPECT_EQ(rows, "Анна None\n");
    // The project keeps what Setup changed: the flags without the bell, the classifier "A ".
    std::string project = projecttest::bytes_of(prj);
    ASSERT_GT(project.size(), 417u + 8);
    EXPECT_EQ(project[417 + 2], 0x1D & ~0x08);
    EXPECT_EQ(project.substr(417 + 6, 2), "A ");
}

}  // namespace

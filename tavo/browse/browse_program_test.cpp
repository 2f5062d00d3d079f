// The built program on a copy of the sample set: main-menu item " ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ",
// the project chosen in the file chooser, a cell edited, and the change read back from the
// table by an outside reader (python3-dbfread).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tavo/project/project_testkit.h"

namespace {

TEST(BrowseProgram, DemoProjectIsBrowsedAndEdited) {
    projecttest::DemoCopy demo;
    int status = demo.run("wait 300\nkeys Enter\nwait 300\n"
                          // the chooser lists CITIES.PRJ first
                          "keys Down Enter\nwait 1500\n"
                          "expect 0 9 ░      Т А В О\n"
                          "expect 1 4 Клиент\n"
                          "expect 22 6       1/    320\n"
                          "expect 24 4 F1ПодсказF2Канал\n"
                          "text Ж\nkeys Enter\nwait 100\nkeys Home\nwait 100\n"
                          "expect 3 4 Жозлова\n"
                          "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n");
    EXPECT_EQ(status, 0) << demo.report();
    std::string name = pc::testkit::command_output("/usr/bin/python3 -c \"import dbfread; print(next(iter(dbfread.DBF('" +
                           demo.host("BASE/CLIENTS.DBF").string() + "', encoding='cp866')))['NAME'])\"");
    EXPECT_EQ(name.substr(0, name.find(' ')), "Жозлова");  // the sample's first client is Козлова
    // The project was closed properly: its open flag is clear again.
    std::string prj = projecttest::bytes_of(demo.host("CLIENTS.PRJ"));
    EXPECT_EQ(prj[417 + 2] & 0x80, 0);
}

}  // namespace

namespace {

// A filter that keeps no record leaves no row under the cursor: a typed letter is refused with a
// beep and taken, and the screen still answers the keys after it (the letter stayed waiting and
// the key loop fed it to the refused edit for ever).
TEST(BrowseProgram, LetterOnAnEmptySelectionIsRefused) {
    projecttest::DemoCopy demo;
    int status = demo.run("wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n"
                          "keys F8\nwait 100\n"
                          "keys Down Down Down Enter\nwait 100\nkeys Down Down Down Enter\nwait 100\n"
                          "keys Down Down Down Enter\nwait 100\nkeys Down Down Down Enter\nwait 100\n"
                          "keys Esc\nwait 100\n"
                          "expect 22 6       0/    320\n"
                          "text F\nwait 100\ntext 2\nwait 100\n"
                          "expect 22 6       0/    320\n"
                          "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n");
    EXPECT_EQ(status, 0) << demo.report();
}

// F4 narrows the cursor's column until it leaves the screen: a typed letter is refused and taken,
// never found waiting again by the key loop. The run ends when the script has no more keys (3).
TEST(BrowseProgram, LetterOnANarrowedAwayColumnIsRefused) {
    projecttest::DemoCopy demo;
    std::string script = "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n";
    for (int i = 0; i < 30; ++i) script += "keys F4\nwait 600\n";
    script += "expect 1 4 Гор\ntext Ж\nwait 100\ntext 2\nwait 100\nexpect 1 4 Гор\n";
    EXPECT_EQ(demo.run(script), 3) << demo.report();
}

// A damaged or cut project or table is never rewritten by opening it, browsing, confirming a
// cell unchanged or closing: a project whose header disagrees with its file is refused, a table
// opens read-only with the disagreement said, a cut memo file is said at opening, a read-only
// project is said to be one. Each box is answered with Enter, which also opens cells.
TEST(BrowseProgram, DamagedFilesAreSaidAndNeverRewritten) {
    struct Case {
        const char* file;
        const char* what;  // "descriptor", "cut N", "readonly"
        const char* shown;
    } cases[] = {
        {"BASE/CLIENTS.DBF", "descriptor", "Таблица открыта только для чтения"},
        {"BASE/CLIENTS.DBF", "cut 5000", "записей в заголовке 320, в файле"},
        {"CLIENTS.PRJ", "cut 1000", "Заголовок не согласуется с файлом"},
        {"BASE/CLIENTS.DBT", "cut 3000", "640"},
        {"CLIENTS.PRJ", "readonly", "Файл только для чтения"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.what);
        projecttest::DemoCopy demo;
        std::string path = demo.host(c.file).string(), bytes = projecttest::bytes_of(path);
        std::string what = c.what;
        if (what == "descriptor") bytes[32 + 16] = static_cast<char>(bytes[32 + 16] + 7);
        if (what.rfind("cut ", 0) == 0) bytes.resize(std::stoul(what.substr(4)));
        projecttest::write_bytes(path, bytes);
        if (what == "readonly") chmod(path.c_str(), 0444);
        std::string table = projecttest::bytes_of(demo.host("BASE/CLIENTS.DBF"));
        std::string project = projecttest::bytes_of(demo.host("CLIENTS.PRJ"));
        std::string script = "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n";
        for (int i = 0; i < 4; ++i) script += "dump d" + std::to_string(i) + ".txt\nkeys Enter\nwait 400\n";
        script += "text Ж\nkeys Enter\nwait 300\nkeys Enter\nwait 300\nkeys Esc\nwait 500\nkeys Esc\nwait 500\n"
                  "keys Up Enter\nwait 300\nkeys Enter\n";
        int status = demo.run(script);
        EXPECT_TRUE(status == 0 || status == 3) << status << demo.report();
        std::string screens;
        for (int i = 0; i < 4; ++i) screens += projecttest::bytes_of(demo.host("d" + std::to_string(i) + ".txt"));
        EXPECT_NE(screens.find(c.shown), std::string::npos) << screens;
        if (what != "cut 3000") {
            EXPECT_EQ(projecttest::bytes_of(demo.host("BASE/CLIENTS.DBF")), table);
        }
        EXPECT_EQ(projecttest::bytes_of(demo.host(c.file)), bytes);
        if (std::string(c.file) == "CLIENTS.PRJ") {
            EXPECT_EQ(projecttest::bytes_of(demo.host("CLIENTS.PRJ")), project);
        }
        chmod(path.c_str(), 0644);
    }
}

// A cell edit whose index cannot take the change: the failure box names the index, the row
// keeps the typed name and writes it again when it is next written (here at closing), and the
// index agrees with the table whatever happened (the table took the new name while the box
// said the write failed, and a half-written index block was settled with a record missing).
TEST(BrowseProgram, AFailedIndexWriteLeavesTheCellAsTheBoxSays) {
    for (int nth : {1, 2}) {
        SCOPED_TRACE(nth);
        projecttest::DemoCopy demo;
        const char* steps[] = {"text Ж\nkeys Enter\n", "keys Down\n", "keys Enter\n", "keys Esc\n", "keys Esc\n"};
        std::string script = "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n";
        for (int i = 0; i < 5; ++i) script += std::string(steps[i]) + "wait 500\ndump d" + std::to_string(i) + ".txt\n";
        int status = demo.run(script + "keys Up Enter\nwait 300\nkeys Enter\n",
                              "PC_DOS_FAIL=write:CLNAME.NDX:" + std::to_string(nth));
        EXPECT_TRUE(status == 0 || status == 3) << demo.report();
        std::string screens;
        for (int i = 0; i < 5; ++i) screens += projecttest::bytes_of(demo.host("d" + std::to_string(i) + ".txt"));
        EXPECT_NE(screens.find("CLNAME.NDX"), std::string::npos);
        std::string check = pc::testkit::command_output(
            pc::testkit::shell_quote(std::string(BIN_DIR) + "/tavodb") + " check " +
            demo.host("BASE/CLIENTS.DBF").string() + " " + demo.host("BASE/CLNAME.NDX").string() + " 2>&1");
        EXPECT_TRUE(check == "ok\n" || check.find("320") != std::string::npos) << check;
    }
}

}  // namespace

namespace {

// The key bar is whole again, every cell with its character and colour, after each command
// whose screens lay over it: table printing (its help line at the bottom left the cells under it
// blank in another colour), the print queue, the export and the search.
TEST(BrowseProgram, KeyBarIsWholeAgainAfterEachCommand) {
    projecttest::DemoCopy demo;
    std::string script = "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\ndump bar0.txt\n";
    const char* commands[] = {"A-F5", "A-F4", "A-F6", "F7"};
    for (int i = 0; i < 4; ++i)
        script += std::string("keys ") + commands[i] + "\nwait 300\nkeys Esc\nwait 300\ndump bar" + std::to_string(i + 1) +
                  ".txt\n";
    script += "keys Esc\nwait 500\nkeys Up Enter\nwait 300\nkeys Enter\n";
    ASSERT_EQ(demo.run(script), 0) << demo.report();
    // The dump's row 24 (line 25) and its attributes (line 51).
    auto bar = [&](int i) {
        std::vector<std::string> lines = pc::testkit::lines_of(projecttest::bytes_of(demo.host("bar" + std::to_string(i) + ".txt")));
        return lines.size() > 50 ? lines[24] + "\n" + lines[50] : std::string("no dump");
    };
    std::string before = bar(0);
    ASSERT_NE(before.find("F1Подсказ"), std::string::npos) << before;
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(bar(i), before) << commands[i - 1];
}

}  // namespace

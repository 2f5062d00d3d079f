// The built program on a copy of the sample set: main-menu item " ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ",
// the project chosen in the file chooser, a cell edited, and the change read back from the
// table by an outside reader (python3-dbfread).
#include <gtest/gtest.h>

#include <string>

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

}  // namespace

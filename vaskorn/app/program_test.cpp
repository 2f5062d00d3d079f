// The vaskorn program as a user starts it in an installation: key script in, screen dump,
// console output, exit status and the files it leaves.
#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "vaskorn/app/test_support.h"

namespace vaskorn {
namespace {

class VaskornProgram : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        inst_ = std::make_unique<test::Installation>();
        inst_->CopyDemo();
    }

    // Runs the program in the installation with a fixed date; returns its exit status.
    int Run(const std::string& script, const std::string& args = "") {
        return pc::testkit::run_program("vaskorn", inst_->host(), "clock 2026-12-20 10:00:00\n" + script, args);
    }
    std::vector<std::string> DumpLines(const std::string& name = "screen.txt") {
        return pc::testkit::lines_of(inst_->read(name));
    }
    // The attribute of a cell in a dump's lines.
    static int Attr(const std::vector<std::string>& d, int row, int col) {
        return std::stoi(d[26 + row].substr(2 * col, 2), nullptr, 16);
    }
    std::unique_ptr<test::Installation> inst_;
};

TEST_F(VaskornProgram, InstallationCheckStopsAtTheFirstMissingFile) {
    struct Case {
        std::vector<std::string> missing;
        std::string printed;
    } cases[] = {
        {{"DAT\\All.doc", "DAT\\form02.dat"}, "Отсутствует файл Dat\\All.doc в конфигурации системы\n"},
        {{"DAT\\City.DOC", "DAT\\form01.dat"}, "Отсутствует файл DAT\\City.DOC в конфигурации системы\n"},
        {{"DAT\\form02.dat", "DAT\\form01.dat"}, "Отсутствует файл DAT\\form02.dat в конфигурации системы\n"},
        {{"DAT\\form01.dat"}, "Отсутствует файл DAT\\form01.dat в конфигурации системы\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        inst_->CopyDemo();
        for (const std::string& m : c.missing) inst_->remove(m);
        EXPECT_EQ(Run("keys Enter Esc\n"), 0);
        EXPECT_EQ(inst_->read("out.txt"), c.printed);
        std::vector<std::string> d = DumpLines();
        ASSERT_EQ(d.size(), 52u);
        EXPECT_EQ(d[0].rfind(c.printed.substr(0, c.printed.size() - 1), 0), 0u) << "on the plain screen";
        EXPECT_EQ(d[1], std::string(80, ' '));
        EXPECT_FALSE(test::Exists(inst_->path("BASE"))) << "nothing set up after a failed check";
    }
}

TEST_F(VaskornProgram, FreshInstallationStartsShowsTheMenusAndEnds) {
    std::string script =
        "expect 6 20 В А С К О Р Н\n"
        "keys Enter\n"
        "expect 24 4 Enter - исполнить команду, →, ←, ↑, ↓  -  перемещение , ESC - Выход  \n"
        "expect 3 4 │    Картотека       Формирование списков          Файловый сервис   │\n"
        "dump bar.txt\n"
        "keys Enter\n"
        "expect 8 7 │  Новая карточка           │\n"
        "expect 9 7 │  Корректировка            │\n"
        "expect 10 7 │  Просмотр                 │\n"
        "dump sub.txt\n"
        // A new card: the card form, left with ESC; a correction and the lists: the search
        // form, left with ESC; each returns to its menu.
        "keys Enter\n"
        "expect 21 6  F2 - запись, ESC - выход без записи, F7 - печать \n"
        "keys Esc Down Enter\n"
        "expect 21 6  F2 - поиск, ESC - выход без поска \n"
        "keys Esc Esc Right Enter\n"
        "expect 21 6  F2 - поиск, ESC - выход без поска \n"
        "keys Esc\n"
        "dump lists.txt\n"
        "keys Esc\n";
    EXPECT_EQ(Run(script), 0) << inst_->read("err.txt");
    EXPECT_EQ(inst_->read("out.txt"), "");
    EXPECT_EQ(inst_->read("BASE\\vsk.inf"), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(inst_->read("BASE\\VBASE.DTB"), "<missing>") << "no card written at start";

    std::vector<std::string> bar = DumpLines("bar.txt");
    ASSERT_EQ(bar.size(), 52u);
    EXPECT_EQ(bar[1].rfind("│▓▓", 0), 0u);
    EXPECT_EQ(Attr(bar, 1, 1), 0x1E) << "the backdrop, yellow on blue";
    EXPECT_EQ(Attr(bar, 0, 0), 0x1E) << "the yellow frame";
    EXPECT_EQ(Attr(bar, 24, 2), 0x1F) << "the key hint in bright white";
    EXPECT_EQ(Attr(bar, 3, 7), 0x20) << "the current item, black on green";
    EXPECT_EQ(Attr(bar, 3, 24), 0x5E) << "the other items, yellow on magenta";
    EXPECT_EQ(Attr(bar, 2, 4), 0x5E) << "the frame";
    EXPECT_EQ(Attr(bar, 3, 74), 0x30) << "the cyan shadow";
    std::vector<std::string> sub = DumpLines("sub.txt");
    ASSERT_EQ(sub.size(), 52u);
    EXPECT_EQ(Attr(sub, 8, 9), 0x20);
    EXPECT_EQ(Attr(sub, 9, 9), 0x5E);
    EXPECT_EQ(Attr(sub, 11, 36), 0x30) << "the submenu's shadow";
    std::vector<std::string> lists = DumpLines("lists.txt");
    ASSERT_EQ(lists.size(), 52u);
    EXPECT_EQ(Attr(lists, 3, 24), 0x20) << "back on the bar with the second item current";

    // The end: the main window gone, the cursor on the last row.
    std::vector<std::string> end = DumpLines();
    ASSERT_EQ(end.size(), 52u);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(end[r], std::string(80, ' ')) << r;
    EXPECT_EQ(end[51], "cursor 24 0");

    // A second start keeps the counter as it stands.
    inst_->write("BASE\\vsk.inf", std::string("\x07\0\0\0", 4));
    EXPECT_EQ(Run("keys Enter Esc\n"), 0);
    EXPECT_EQ(inst_->read("BASE\\vsk.inf"), std::string("\x07\0\0\0", 4));
}

TEST_F(VaskornProgram, StartBringsTheSectionDictionariesInLine) {
    std::string all = inst_->read("DAT\\All.doc");
    std::string voc01 = inst_->read("DAT\\Voc01.DOC");
    inst_->write("DAT\\All.doc", all + std::string(std::string_view(" 12 : Связь\r\n 0 : Ошибка\r\n 100: Ошибка\r\n 13 без двоеточия"_cp)));
    EXPECT_EQ(Run("keys Enter Esc\n"), 0) << inst_->read("err.txt");
    const std::string sep(66, '\xC4');
    EXPECT_EQ(inst_->read("DAT\\Voc12.DOC"), std::string("\r\n\r\n\r\n   ") + std::string(std::string_view(" Связь"_cp)) +
                                                 "\r\n" + sep + "\r\n" +
                                                 std::string(std::string_view("  Код : Наименование"_cp)) + "\r\n" + sep +
                                                 "\r\n 001 : \r\n");
    EXPECT_EQ(inst_->read("DAT\\Voc13.DOC"), "<missing>") << "no colon: a format error";
    EXPECT_EQ(inst_->read("DAT\\Voc01.DOC"), voc01) << "an existing dictionary is left alone";
    EXPECT_EQ(inst_->read("DAT\\Voc00.DOC"), "<missing>");
    EXPECT_EQ(inst_->read("DAT\\Voc100.DOC"), "<missing>");

    // Without the master list the pass still runs (and creates nothing); the check then ends
    // the program with 0.
    inst_->remove("DAT\\All.doc");
    inst_->remove("DAT\\Voc12.DOC");
    EXPECT_EQ(Run("keys Enter Esc\n"), 0);
    EXPECT_EQ(inst_->read("DAT\\Voc12.DOC"), "<missing>");
}

TEST_F(VaskornProgram, HelpOfTheMainMenu) {
    std::string script =
        "keys Enter F1\n"
        "expect 6 5 Вы находитесь в главном меню системы\n"
        "expect 9 19 ↑ , ↓ , → , ←\n"
        "expect 13 4 Нажмите Enter или ESC для выхода из подсказки \n"
        "keys Esc Enter F1\n"
        "expect 8 5 Для перемешения по комадам меню используйте \n"
        "keys Esc Esc Esc\n";
    EXPECT_EQ(Run(script), 0) << inst_->read("err.txt");
}

TEST_F(VaskornProgram, BrokenBaseStopsTheStart) {
    // "BASE" a plain file: it can be neither entered nor made.
    inst_->write("BASE", "x");
    EXPECT_EQ(Run("keys Enter Esc\n"), 1);
    EXPECT_EQ(inst_->read("out.txt"), "Ошибка при создании подкаталога BASE\nАварийный останов программы \n");
    inst_->remove("BASE");

    // A counter file too short to hold the counter: the configuration stop.
    pc::dos_mkdir(inst_->path("BASE"));
    inst_->write("BASE\\vsk.inf", "ab");
    EXPECT_EQ(Run("keys Enter Esc\n"), 1);
    std::vector<std::string> d = DumpLines();
    ASSERT_EQ(d.size(), 52u);
    EXPECT_EQ(d[0].rfind("Ошибка конфигурации системы ", 0), 0u);
    EXPECT_EQ(d[1].rfind("Ошибка чтения информационного файла ", 0), 0u);
    EXPECT_EQ(d[2].rfind("Выполнение программы прекращается ", 0), 0u);
    EXPECT_EQ(d[3].rfind("обращайтесь к программисту ", 0), 0u);
    EXPECT_EQ(inst_->read("BASE\\vsk.inf"), "ab") << "the counter is left as it was";
}

TEST_F(VaskornProgram, RecordingAndReplayingADemonstration) {
    std::string run = "keys Enter Right Right Left Left Enter Down\nexpect 9 7 │  Корректировка            │\nkeys Esc Esc\n";
    EXPECT_EQ(Run(run, "set rec.dem"), 0);
    EXPECT_FALSE(test::Exists(inst_->path("rec.dem"))) << "\"set\" in lower case records nothing";

    EXPECT_EQ(Run(run, "Set rec.dem"), 0) << inst_->read("err.txt");
    std::string recorded = inst_->read("rec.dem");
    EXPECT_NE(recorded, "<missing>");
    EXPECT_FALSE(recorded.empty());
    std::string recordedEnd = inst_->read("screen.txt");

    // The replay needs no keys of its own.
    EXPECT_EQ(Run("", "Demo rec.dem"), 0) << inst_->read("err.txt");
    EXPECT_EQ(inst_->read("screen.txt"), recordedEnd);
    EXPECT_EQ(inst_->read("rec.dem"), recorded) << "a replay leaves the file alone";

    // The demonstration that comes with the demo installation replays to its end, on the card
    // file the demo's generator makes.
    inst_->write("DEMO.DEM", test::ReadFile(pc::dos_from_host(SOURCE_DIR "/demo/vaskorn/DEMO.DEM")));
    std::string cards = "cd '" + inst_->host() + "' && '" BIN_DIR "/vaskorn_demo' cards";
    ASSERT_EQ(std::system(cards.c_str()), 0);
    EXPECT_EQ(Run("", "Demo DEMO.DEM"), 0) << inst_->read("err.txt");
    EXPECT_EQ(DumpLines().back(), "cursor 24 0");

    // Ctrl-C is the one key a replay takes: it ends it with 255.
    EXPECT_EQ(Run("keys C-C\n", "Demo rec.dem"), 255);
    EXPECT_EQ(DumpLines()[0].rfind("Прерывание демонстрационной версии ", 0), 0u);

    EXPECT_EQ(Run("", "Demo none.dem"), 1);
    EXPECT_EQ(inst_->read("out.txt"), "Ошибка открытия демонстрационного файла\n");
    EXPECT_EQ(Run("", "Set 'NODIR\\x.dem'"), 1);
    EXPECT_EQ(inst_->read("out.txt"), "Ошибка создания демонстрационного файла\n");
}

}  // namespace
}  // namespace vaskorn

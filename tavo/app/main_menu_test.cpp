// The start-up screen, the main menu's keys and panels, help from the built "MAIN.HLP", the
// tools menu and the exit box, run in-process on the headless machine; and the built program
// run with a key script.
#include "tavo/app/main_menu.h"

#include <cstdlib>

#include "platform/cp866.h"
#include "platform/testkit.h"
#include "tavo/shell/box.h"
#include "tavo/shell/help.h"
#include "tavo/shell/shell_testkit.h"

namespace {

using namespace shelltest;

class MainMenuTest : public Fixture {
protected:
    void SetUp() override {
        setenv("TAVO_HOME", BIN_DIR, 1);
        unsetenv("PC_VIDEO");
    }
    void TearDown() override {
        Fixture::TearDown();
        unsetenv("TAVO_HOME");
        unsetenv("PC_VIDEO");
    }
    // Runs the program until the script has no key left (true) or it ends (false, `status`).
    // A last wait lets the screen of the end be taken.
    bool run(const std::string& script, int* status = nullptr) {
        start(script + "wait 100\n", false);
        return until_exhausted([&] {
            int r = tavo_main(0, nullptr, {});
            if (status) *status = r;
        });
    }
    // The main-menu item shown highlighted ('►' at its first column), or -1.
    static int highlighted(const Screen& s) {
        for (int i = 0; i < 4; ++i)
            if (chars(s, 5 + 3 * i, 10, 1) == "►"_cp) return i;
        return -1;
    }
};

TEST_F(MainMenuTest, StartUpScreen) {
    EXPECT_TRUE(run(""));
    const Screen& s = last_shot();
    EXPECT_EQ(chars(s, 0, 7, 12), "F1=подсказка"_cp);
    EXPECT_EQ(chars(s, 24, 65, 9), "│  ZELMOR"_cp);
    EXPECT_EQ(chars(s, 1, 0, 1), "█"_cp);
    EXPECT_EQ(attr(s, 1, 0), 0x08);
    // the menu window, framed with full blocks
    EXPECT_EQ(chars(s, 3, 7, 1), "█"_cp);
    EXPECT_EQ(attr(s, 3, 7), 0x79);
    EXPECT_EQ(attr(s, 19, 71), 0x79);
    EXPECT_EQ(chars(s, 3, 64, 7), "Т А В О"_cp);
    EXPECT_TRUE(attrs(s, 3, 64, 7, 0x71));
    EXPECT_EQ(chars(s, 4, 8, 63), std::string(63, '\xDB'));
    EXPECT_TRUE(attrs(s, 4, 8, 63, 0x19));
    // the buttons: item 0 highlighted, each with a half-block shadow
    EXPECT_EQ(chars(s, 5, 10, 25), "►ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ◄"_cp);
    EXPECT_TRUE(attrs(s, 5, 10, 25, 0x1E));
    const char* items[] = {" ПРОГРАММИРОВАТЬ ИМПОРТ  ", "     ИНСТРУМЕНТАРИЙ      ", "    ЗАКОНЧИТЬ РАБОТУ     "};
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(pc::cp866_to_utf8(chars(s, 5 + 3 * i, 10, 25)), items[i - 1]);
        EXPECT_TRUE(attrs(s, 5 + 3 * i, 10, 25, 0x30)) << i;
    }
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(chars(s, 5 + 3 * i, 35, 1), "▀"_cp) << i;
        EXPECT_EQ(chars(s, 6 + 3 * i, 11, 25), std::string(25, '\xDC')) << i;
        EXPECT_TRUE(attrs(s, 6 + 3 * i, 11, 25, 0x09)) << i;
        EXPECT_EQ(attr(s, 5 + 3 * i, 35), 0x09);
    }
    // the explanation of item 0: nine lines at window column 30, shadow at 62 and under it
    EXPECT_EQ(chars(s, 5, 38, 32), "   Выбор из текущего каталога   "_cp);
    EXPECT_EQ(chars(s, 13, 38, 32), "            данных.             "_cp);
    EXPECT_TRUE(attrs(s, 5, 38, 32, 0x1E));
    EXPECT_EQ(attr(s, 9, 70), 0x09);
    EXPECT_EQ(chars(s, 14, 39, 32), std::string(32, '\xDC'));
    EXPECT_EQ(chars(s, 15, 38, 33), std::string(33, '\xDB'));
    EXPECT_TRUE(pc::video_cursor_hidden() || pc::video_cursor_row() > 24);
}

TEST_F(MainMenuTest, MonochromeStartUp) {
    setenv("PC_VIDEO", "mono", 1);
    EXPECT_TRUE(run(""));
    const Screen& s = last_shot();
    EXPECT_EQ(attr(s, 3, 7), 0x77);
    EXPECT_TRUE(attrs(s, 3, 64, 7, 0x70));
    EXPECT_TRUE(attrs(s, 5, 10, 25, 0x0F));
    EXPECT_TRUE(attrs(s, 8, 10, 25, 0x70));
    EXPECT_EQ(attr(s, 4, 8), 0x07);
    EXPECT_EQ(shell.palette_selector, 1);
}

struct WrapCase {
    const char* keys;
    int item;
};

TEST_F(MainMenuTest, UpAndDownWrap) {
    const WrapCase cases[] = {
        {"Up", 3}, {"Down", 1}, {"Down Down Down", 3}, {"Down Down Down Down", 0}, {"Up Up", 2},
        {"Up Down", 0}, {"Tab Right A-X", 0},  // other keys are ignored
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(run(std::string("keys ") + c.keys + "\n"));
        const Screen& s = last_shot();
        EXPECT_EQ(highlighted(s), c.item) << c.keys;
        for (int i = 0; i < 4; ++i) {
            if (i == c.item) continue;
            EXPECT_TRUE(attrs(s, 5 + 3 * i, 10, 25, 0x30)) << c.keys << " item " << i;
        }
    }
}

TEST_F(MainMenuTest, ShorterExplanationPaintsTheRestBack) {
    EXPECT_TRUE(run("keys Down\nwait 100\nkeys Up Up\n"));
    ASSERT_EQ(snapshots::taken.size(), 2u);
    const Screen& item1 = snapshots::taken[0];
    EXPECT_EQ(chars(item1, 5, 38, 32), "   Выбор из текущего каталога   "_cp);
    EXPECT_EQ(chars(item1, 9, 38, 32), " обьемом выводимой информации.  "_cp);
    EXPECT_EQ(chars(item1, 10, 39, 32), std::string(32, '\xDC'));
    for (int r = 11; r <= 14; ++r) {
        EXPECT_EQ(chars(item1, r, 38, 33), std::string(33, '\xDB')) << r;
        EXPECT_TRUE(attrs(item1, r, 38, 33, 0x19)) << r;
    }
    const Screen& item3 = snapshots::taken.back();
    EXPECT_EQ(chars(item3, 5, 38, 32), "       Завершение работы,       "_cp);
    EXPECT_EQ(chars(item3, 6, 38, 32), "          Выход в DOS.          "_cp);
    EXPECT_EQ(chars(item3, 7, 39, 32), std::string(32, '\xDC'));
    EXPECT_EQ(chars(item3, 8, 38, 33), std::string(33, '\xDB'));
}

TEST_F(MainMenuTest, F1ShowsBothHelpTopics) {
    EXPECT_TRUE(run("keys F1\nwait 100\nkeys Esc\nwait 100\nkeys Esc\n"));
    std::string path = pc::dos_from_host(std::string(BIN_DIR) + "/MAIN.HLP");
    int found = 0;
    for (const char* topic : {"project", "project_graph"}) {
        std::vector<std::string> lines;
        ASSERT_EQ(help_read_topic(path, topic, &lines), 0);
        int n = static_cast<int>(lines.size()), w = 0;
        for (const auto& l : lines) w = std::max(w, static_cast<int>(l.size()));
        int top = 11 - n / 2, left = (78 - w) / 2;
        for (const auto& s : snapshots::taken) {
            if (chars(s, top, left, 1) == "┌"_cp && chars(s, top + 1, left + 1, lines[0].size()) == lines[0] &&
                chars(s, top + n, left + 1, lines.back().size()) == lines.back()) {
                ++found;
                break;
            }
        }
    }
    EXPECT_EQ(found, 2);
    EXPECT_EQ(highlighted(last_shot()), 0);  // back in the menu, which the help windows left intact
    EXPECT_EQ(chars(last_shot(), 5, 38, 32), "   Выбор из текущего каталога   "_cp);
}

TEST_F(MainMenuTest, ToolsMenuOverThePressedButton) {
    EXPECT_TRUE(run("keys Down Down Enter\nwait 100\nkeys Down\nwait 100\nkeys Enter Esc\n"));
    ASSERT_EQ(snapshots::taken.size(), 3u);
    const Screen& tools = snapshots::taken[0];
    EXPECT_EQ(chars(tools, 11, 38, 1), "╔"_cp);
    EXPECT_EQ(attr(tools, 11, 38), 0x30);
    EXPECT_EQ(chars(tools, 12, 40, 28), " РЕДАКТИРОВАТЬ ФАЙЛ ПРОЕКТА "_cp);
    EXPECT_TRUE(attrs(tools, 12, 40, 28, 0x1E));
    EXPECT_EQ(chars(tools, 13, 40, 28), " СОЗДАТЬ НОВЫЙ ФАЙЛ ПРОЕКТА "_cp);
    EXPECT_TRUE(attrs(tools, 13, 41, 27, 0x30));  // (its hot position, a blank, is bright)
    EXPECT_EQ(chars(tools, 14, 40, 28), "  СОЗДАТЬ НОВЫЙ DBF - ФАЙЛ  "_cp);
    // the pressed button: one column to the right, no shadow
    EXPECT_EQ(chars(tools, 11, 10, 2), "█►"_cp);
    EXPECT_EQ(attr(tools, 11, 10), 0x19);
    EXPECT_EQ(chars(tools, 12, 11, 25), std::string(25, '\xDB'));
    const Screen& second = snapshots::taken[1];
    EXPECT_TRUE(attrs(second, 13, 40, 28, 0x1E));
    EXPECT_TRUE(attrs(second, 12, 41, 27, 0x30));
    // Enter on a tool comes back to the tools menu; Esc leaves it and the menu is drawn again
    const Screen& after = snapshots::taken.back();
    EXPECT_EQ(highlighted(after), 2);
    EXPECT_EQ(chars(after, 11, 10, 25), "►    ИНСТРУМЕНТАРИЙ     ◄"_cp);
    EXPECT_EQ(chars(after, 14, 40, 28), std::string(28, '\xDB'));
}

TEST_F(MainMenuTest, ItemsNotYetConnectedReturnToTheMenu) {
    EXPECT_TRUE(run("keys Enter\nwait 100\nkeys Down Enter\n"));
    const Screen& s = last_shot();
    EXPECT_EQ(highlighted(s), 1);
    EXPECT_EQ(chars(s, 9, 11, 25), std::string(25, '\xDC'));  // its shadow is back
}

// A screen that switched the clock display off (as the file chooser does) returns to the main
// menu: the clock runs on there.
TEST_F(MainMenuTest, ClockRunsAgainAfterAScreenSwitchedItOff) {
    MainMenuScreens screens;
    screens.project = [] {
        clock_display(false);
        return 0;
    };
    start("clock 2026-03-15 10:00:00\nwait 100\nkeys Enter\nwait 3000\nexpect 0 59 10:00:03\nwait 100\n", false);
    std::string failure = script_failure([&] { tavo_main(0, nullptr, screens); });
    EXPECT_EQ(failure, "the script ran out of keys");
}

// Background printing gets its idle turns while the main menu waits, and the exit item asks the
// connected exit check: 0 keeps the menu, -1 lets the program end.
TEST_F(MainMenuTest, IdleTurnsAndTheExitCheck) {
    static int steps, checks;
    steps = checks = 0;
    MainMenuScreens screens;
    screens.exit_check = [] { return ++checks == 1 ? 0 : -1; };
    int status = 99;
    start("wait 500\nkeys Up Enter\nwait 200\nkeys Enter\nwait 200\nkeys Enter\n", false);
    shell_set_idle_step([] { ++steps; return false; });
    bool exhausted = until_exhausted([&] { status = tavo_main(0, nullptr, screens); });
    EXPECT_FALSE(exhausted);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(checks, 2);  // the first answer kept the menu
    EXPECT_GT(steps, 5);
}

TEST_F(MainMenuTest, ExitBoxAndOrderlyEnd) {
    int status = 99;
    EXPECT_FALSE(run("keys Up Enter\nwait 200\nkeys Enter\n", &status));
    EXPECT_EQ(status, 0);
    const Screen& box = last_shot();
    EXPECT_EQ(chars(box, 0, 7, 13), std::string(13, ' '));
    EXPECT_TRUE(attrs(box, 0, 7, 13, 0x70));
    EXPECT_EQ(chars(box, 3, 7, 1), "█"_cp);  // the menu window is gone: background again
    EXPECT_EQ(attr(box, 3, 7), 0x08);
    EXPECT_EQ(chars(box, 8, 23, 1), "╔"_cp);
    EXPECT_EQ(chars(box, 14, 53, 1), "╝"_cp);
    EXPECT_EQ(chars(box, 9, 33, 10), "  T A V O "_cp);
    EXPECT_EQ(chars(box, 10, 24, 29), "   Версия 3.1 от 1.10.1992   "_cp);
    EXPECT_EQ(attr(box, 10, 24), 0x17);
    std::string credits = chars(box, 12, 24, 29) + chars(box, 13, 24, 29);
    EXPECT_NE(credits.find("TAVO"), std::string::npos);
    EXPECT_NE(credits.find("VASKORN"), std::string::npos);
    // afterwards: a clear screen, no error window, no clock, the start directory current
    Screen end = now();
    EXPECT_TRUE(attrs(end, 0, 0, 80, 0x07));
    EXPECT_EQ(chars(end, 12, 0, 80), std::string(80, ' '));
    EXPECT_EQ(win_record(win_error_window()), nullptr);
    EXPECT_FALSE(shell_clock.running);
    std::string cwd;
    pc::dos_get_cwd(0, &cwd);
    EXPECT_EQ(std::string(1, static_cast<char>('A' + pc::dos_get_drive())) + ":\\" + cwd, shell.start_directory);
}

TEST_F(MainMenuTest, EngineCapacitiesByFreeMemory) {
    struct Case {
        int paragraphs;
        EngineCapacities want;
    };
    const Case cases[] = {{0x9FFF, {21, 25, 100, 3000}}, {0x3001, {21, 25, 100, 3000}}, {0x3000, {10, 18, 36, 3000}},
                          {0x1000, {10, 18, 36, 3000}}};
    for (const auto& c : cases) {
        EngineCapacities got = engine_capacities(c.paragraphs);
        EXPECT_EQ(got.databases, c.want.databases) << c.paragraphs;
        EXPECT_EQ(got.indexes, c.want.indexes) << c.paragraphs;
        EXPECT_EQ(got.blocks, c.want.blocks) << c.paragraphs;
        EXPECT_EQ(got.work_bytes, c.want.work_bytes) << c.paragraphs;
    }
    EXPECT_TRUE(run(""));
    EXPECT_EQ(engine.index_capacity, 25);  // the virtual PC has a full 640 KiB free
    EXPECT_EQ(pool_capacity(engine.databases), 21);
    EXPECT_EQ(menu_key_defaults().range_high, 16);
}

TEST_F(MainMenuTest, FailingWindowLibraryEndsBeforeDrawing) {
    start("", false);
    engine_init(10, 10, 12, 3000);  // a second engine_init fails
    Screen before = now();
    EXPECT_EQ(tavo_main(0, nullptr, {}), -1);
    EXPECT_EQ(chars(now(), 0, 0, 80), chars(before, 0, 0, 80));
    EXPECT_FALSE(shell_clock.running);
}

// The built program with a key script, as a user starts it: the help file is found beside the
// executable, the clock runs on row 0, and the exit ends it with status 0.
TEST(TavoProgram, RunsAScript) {
    std::vector<std::string> help;
    ASSERT_EQ(help_read_topic(pc::dos_from_host(std::string(BIN_DIR) + "/MAIN.HLP"), "project", &help), 0);
    int n = static_cast<int>(help.size()), w = 0;
    for (const auto& l : help) w = std::max(w, static_cast<int>(l.size()));
    // (an expect line's text starts at its first non-blank)
    std::size_t lead = help[0].find_first_not_of(' ');
    std::string help_at = std::to_string(12 - n / 2) + " " + std::to_string((78 - w) / 2 + 1 + lead) + " ";
    pc::testkit::ScratchDir dir;
    std::string script = "wait 2100\n"
                         "expect 0 7 F1=подсказка\n"
                         "expect 0 59 00:00:02\n"
                         "expect 3 64 Т А В О\n"
                         "expect 5 10 ►ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ◄\n"
                         "keys F1\n"
                         "expect " + help_at + pc::cp866_to_utf8(help[0].substr(lead)) + "\n"
                         "keys Esc Esc Up Enter\n"
                         "wait 100\n"
                         "expect 9 35 T A V O\n"
                         "dump " + dir.host("exit.txt") + "\n"
                         "keys Enter\n";
    EXPECT_EQ(pc::testkit::run_program("tavo", dir.host(), script, "", "-u TAVO_HOME"), 0) << dir.read("err.txt");
    std::vector<std::string> exit_screen = pc::testkit::lines_of(dir.read("exit.txt"));
    ASSERT_GT(exit_screen.size(), 12u);
    EXPECT_NE(exit_screen[12].find("TAVO для терминалов Linux"), std::string::npos) << exit_screen[12];
}

}  // namespace

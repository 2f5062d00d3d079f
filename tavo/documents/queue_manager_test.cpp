// The queue manager screen and the exit check, through the headless front end: the layout, the
// four buttons on the queue list, the port menu of the reset, and the three answers at exit.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/printer.h"
#include "platform/testkit.h"
#include "tavo/documents/queue.h"
#include "tavo/documents/queue_internal.h"
#include "tavo/shell/shell_testkit.h"

namespace {

using namespace shelltest;

class QueueManagerTest : public shelltest::Fixture {
protected:
    pc::testkit::ScratchDir dir;
    std::string home;

    void SetUp() override { home = pc::dos_full_path("."); }
    void TearDown() override {
        queue_shutdown();
        unsetenv("PC_LPT1");
        pc::printer_reset_for_tests();
        pc::dos_chdir(home);
        shelltest::Fixture::TearDown();
    }
    // The machine with the script; LPT1 a file printer unless `printer` is false. The scratch
    // folder is the current directory.
    void begin(const std::string& script, bool printer = true) {
        queue_shutdown();
        if (printer)
            setenv("PC_LPT1", ("file:" + dir.host("out.prn")).c_str(), 1);
        else
            unsetenv("PC_LPT1");
        pc::printer_reset_for_tests();
        start(script);
        pc::dos_mkdir(dir.path("DOCS"));
        pc::dos_chdir(dir.path("DOCS"));
    }
    // The documents live in a folder of their own (the file chooser lists it).
    std::string document(const std::string& name, const std::string& bytes) {
        pc::dos_mkdir(dir.path("DOCS"));
        pc::testkit::write_file(doc(name), bytes);
        return doc(name);
    }
    std::string doc(const std::string& name) const { return dir.path("DOCS") + "\\" + name; }
    // A path as the list's 28 columns show it.
    static std::string listed(const std::string& path) {
        std::string s = path.size() > 28 ? "..." + path.substr(path.size() - 25) : path;
        s.resize(28, ' ');
        return s;
    }
    // A long first document keeps the printer busy, so the others stay in the queue.
    void queue_four() {
        ASSERT_EQ(queue_add(document("A.TXT", std::string(100000, 'a'))), kQueued);
        print_step();
        for (const char* n : {"B.TXT", "C.TXT", "D.TXT"}) ASSERT_EQ(queue_add(document(n, n)), kQueued);
    }
    static bool shown(const Screen& s, int row, int col, std::string_view text) {
        return chars(s, row, col, static_cast<int>(text.size())) == text;
    }
    static bool any_shot(int row, int col, std::string_view text) {
        for (const Screen& s : snapshots::taken)
            if (shown(s, row, col, text)) return true;
        return false;
    }
};

// Screen positions: the window's inside starts at row 5, column 11.
constexpr int kTop = 5, kLeft = 11;

TEST_F(QueueManagerTest, LayoutOfButtonsAndList) {
    begin("wait 200\nkeys Esc\n");
    queue_four();
    EXPECT_EQ(queue_manager(), 0);
    const Screen& s = snapshots::taken.front();
    EXPECT_TRUE(shown(s, 4, 10, "┌"_cp));
    EXPECT_TRUE(shown(s, 19, 70, "┘"_cp));
    // the selected first button with its pointers, the others plain, each with its shadow
    EXPECT_TRUE(shown(s, kTop + 1, kLeft + 3, "►Добавить в очередь◄"_cp));
    EXPECT_EQ(attr(s, kTop + 1, kLeft + 5), 0x79);
    EXPECT_TRUE(shown(s, kTop + 4, kLeft + 3, " Срочно распечатать "_cp));
    EXPECT_EQ(attr(s, kTop + 4, kLeft + 5), 0x70);
    EXPECT_TRUE(shown(s, kTop + 10, kLeft + 3, " Сброс принтера     "_cp));
    EXPECT_TRUE(shown(s, kTop + 1, kLeft + 23, "▄"_cp));
    EXPECT_TRUE(shown(s, kTop + 2, kLeft + 4, std::string(20, static_cast<char>("▀"_cp[0]))));
    // the list from the head on: B, C, D (A is printing)
    EXPECT_TRUE(shown(s, kTop + 1, kLeft + 26, "►"_cp));
    EXPECT_TRUE(shown(s, kTop + 1, kLeft + 27, listed(doc("B.TXT"))));
    EXPECT_TRUE(shown(s, kTop + 3, kLeft + 27, listed(doc("D.TXT"))));
    EXPECT_EQ(attr(s, kTop + 1, kLeft + 27), 0x79);
    EXPECT_EQ(attr(s, kTop + 2, kLeft + 27), 0x70);
    EXPECT_TRUE(shown(s, kTop + 4, kLeft + 27, std::string(28, ' ')));
    EXPECT_TRUE(shown(s, kTop + 11, kLeft + 27, std::string(30, static_cast<char>("▀"_cp[0]))));
    EXPECT_FALSE(print_queue.manager_shown);
}

TEST_F(QueueManagerTest, UrgentAndRemoveActOnTheSelectedLine) {
    // "Срочно распечатать" on the last line (D), then "Удалить из очереди" on the first (now D)
    auto line = [&](int i, const std::string& name) {
        return "expect " + std::to_string(kTop + 1 + i) + " " + std::to_string(kLeft + 27) + " " +
               pc::cp866_to_utf8(listed(name.empty() ? std::string() : doc(name))) + "\n";
    };
    begin("wait 200\nkeys Down Right Down Down Enter\n" + line(0, "D.TXT") + line(1, "B.TXT") + line(2, "C.TXT") +
          "keys Left Down Right Up Up Enter\n" + line(0, "B.TXT") + line(1, "C.TXT") + line(2, "") + "keys Esc\n");
    queue_four();
    try {
        EXPECT_EQ(queue_manager(), 0);
    } catch (const pc::ExpectFailed& e) {
        ADD_FAILURE() << e.message;
    }
    EXPECT_EQ(queue_files(), (std::vector<std::string>{doc("B.TXT"), doc("C.TXT")}));
}

TEST_F(QueueManagerTest, ResetDropsThePrintersJobAndTheNextFileFollows) {
    begin("wait 200\nkeys Up Enter\nwait 100\ntext 1\nwait 2000\nkeys Esc\n");
    queue_four();
    EXPECT_EQ(queue_manager(), 0);
    EXPECT_TRUE(any_shot(kTop + 13, kLeft + 1, "Выберете принтер и нажмите ВВОД"_cp));
    EXPECT_TRUE(any_shot(18, 51, "LPT1"));
    for (int i = 0; i < 100000 && (printers_busy() > 0 || !queue_files().empty()); ++i) print_step();
    std::string out = pc::headless_printer_output(0);
    ASSERT_GT(out.size(), 20u);
    EXPECT_LT(out.size(), 1000u);  // A was cut short
    EXPECT_EQ(out.substr(out.find_first_not_of('a')), "B.TXT\x0C\x0A" "C.TXT\x0C\x0A" "D.TXT\x0C\x0A");
}

TEST_F(QueueManagerTest, AddQueuesTheChosenFileOrSaysThereIsNoPrinter) {
    document("ONLY.TXT", "the only file");
    begin("wait 200\nkeys Enter\nwait 200\nkeys End Enter\nwait 3000\nkeys Esc\n", false);
    EXPECT_EQ(queue_manager(), 0);
    EXPECT_TRUE(any_shot(kTop + 12, kLeft + 26, " Нет принтеров "_cp));
    EXPECT_TRUE(queue_files().empty());

    begin("wait 200\nkeys Enter\nwait 200\nkeys End Enter\nwait 3000\nkeys Esc\n");
    ASSERT_EQ(queue_add(document("BIG.TXT", std::string(100000, 'b'))), kQueued);
    print_step();  // BIG is printing; ONLY goes into the queue
    pc::dos_delete(doc("BIG.TXT"));
    EXPECT_EQ(queue_manager(), 0);
    EXPECT_EQ(queue_files(), std::vector<std::string>{doc("ONLY.TXT")});
}

// The main menu's exit check with one printer busy: the menu's three items.
TEST_F(QueueManagerTest, ExitCheckAnswers) {
    struct Case {
        const char* keys;
        int result;
    };
    const Case cases[] = {
        {"keys Up Enter\n", 0},  // Документы допечатать
        // Вызвать менеджер очереди, highlighted first: the manager opens
        {"keys Enter\nwait 200\nexpect 6 14 ►Добавить в очередь◄\nkeys Esc\n", 0},
        {"keys Down Enter\n", -1},  // Прекратить печать
    };
    for (const Case& c : cases) {
        begin(std::string("wait 200\n"
                          "expect 11 44 В работе ОДИН принтер\n"
                          "expect 13 43 Документы допечатать\n"
                          "expect 14 43 Вызвать менеджер очереди\n") +
              c.keys);
        queue_four();
        int w = win_define(3, 7, 19, 71);  // the main menu's window
        win_border(kFrameDouble.data(), 0x79);
        win_activate(w);
        try {
            EXPECT_EQ(print_exit_check(), c.result) << c.keys;
        } catch (const pc::ExpectFailed& e) {
            ADD_FAILURE() << e.message;
        }
    }
    begin("");
    EXPECT_EQ(print_exit_check(), -1);  // nothing printing: the program may end at once
}

}  // namespace

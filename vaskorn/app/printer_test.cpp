// Printer output: bytes on a file printer, the paper prompt, the printer's state window with its
// passing states, ESC and the stop flag.
#include "vaskorn/app/printer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "vaskorn/app/printer_testkit.h"

namespace vaskorn {
namespace {

using test::Cells;

class PrinterOutput : public ::testing::Test {
protected:
    void SetUp() override { pc::machine_start_headless(""); }
    test::Installation inst_;
};

// Rows 2 and 3 of the state window: screen rows 16 and 17, from column 13.
std::string StateRow(int n) { return Cells(14 + n, 12, 16); }

TEST_F(PrinterOutput, TextAndLinesReachTheFilePrinterByteForByte) {
    test::FilePrinter printer(inst_);
    bool stop = false;
    PrintText("Справочник"_cp, stop);
    PrintLine(" 001 : Мука"_cp, stop);
    PrintChar('\f', stop);
    EndPrintout();
    EXPECT_FALSE(stop);
    const std::string want = std::string("Справочник 001 : Мука\r\n\f"_cp);
    EXPECT_EQ(printer.Printed(), want);
    EXPECT_EQ(pc::headless_printer_output(0), want);
    // With the flag set, nothing more goes out.
    stop = true;
    PrintChar('x', stop);
    PrintText("abc", stop);
    PrintLine("def", stop);
    EXPECT_EQ(printer.Printed(), want);
}

TEST_F(PrinterOutput, SwitchedOffPrinterIsShownUntilEsc) {
    // A port whose file cannot be opened is a printer that is switched off. A key other than ESC
    // closes the window; the wait goes on and the window comes back with another bell.
    test::FilePrinter printer(inst_, "no such dir/PRINTED.PRN");
    pc::machine_start_headless("polls 3\n"
                               "expect 15 12 Включите принтер\n"
                               "keys Space\n"
                               "expect 15 12 Включите принтер\n"
                               "keys Esc\n");
    bool stop = false;
    PrintLine("Строка", stop);
    EXPECT_TRUE(stop);
    EXPECT_NE(StateRow(1), "Включите принтер"_cp) << "the window is closed";
    EXPECT_EQ(pc::headless_printer_output(0), "");
    EXPECT_EQ(printer.Printed(), "<missing>");
    std::string tones = pc::headless_tones();
    int bells = 0;
    for (std::size_t at = 0; (at = tones.find(" 800\n", at)) != std::string::npos; ++at) ++bells;
    EXPECT_EQ(bells, 2) << tones;
    PrintText("more", stop);
    EXPECT_EQ(pc::headless_printer_output(0), "");
}

// No printer set for LPT1: the port reports none there (30h), shown as a failure with its
// number until ESC; nothing is sent anywhere.
TEST_F(PrinterOutput, UnsetPortShowsThePrinterFailureUntilEsc) {
    unsetenv("PC_LPT1");
    pc::printer_reset_for_tests();
    pc::machine_start_headless("polls 3\nexpect 15 12 Сбой принтера\nexpect 16 12 Ошибка # 48\nkeys Esc\n");
    bool stop = false;
    PrintLine("Строка", stop);
    EXPECT_TRUE(stop);
    EXPECT_EQ(pc::headless_printer_output(0), "");
}

// A printout whose job the spooler refuses (a stand-in `lp` that fails) is reported at its end
// in the state window until a key; the port is on line again for the next printout.
TEST_F(PrinterOutput, AJobRefusedAtItsEndIsShownThenThePortIsOnLineAgain) {
    std::string bin = inst_.host() + "/bin";
    ASSERT_TRUE(std::filesystem::create_directory(bin));
    std::ofstream(bin + "/lp") << "#!/bin/sh\ncat > /dev/null\nexit 1\n";
    ASSERT_EQ(::chmod((bin + "/lp").c_str(), 0755), 0);
    std::string path = std::getenv("PATH");
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    setenv("PC_LPT1", "lp-raw:office", 1);
    pc::printer_reset_for_tests();
    pc::machine_start_headless("expect 15 12 Включите ON LINE\nkeys Space\n");
    bool stop = false;
    PrintLine("Строка", stop);
    EXPECT_EQ(pc::printer_status(0), 0x90);  // the job is not over yet
    EndPrintout();
    EXPECT_FALSE(stop);
    EXPECT_NE(StateRow(1), "Включите ON LINE"_cp) << "the window is closed";
    EXPECT_EQ(pc::printer_status(0), 0x90);
    setenv("PATH", path.c_str(), 1);
    unsetenv("PC_LPT1");
    pc::printer_reset_for_tests();
}

// A scripted port: the statuses it answers one after the other (then ready), and what it shows
// on the screen each time it is asked, so the state window can be checked while it is open.
struct FakePort {
    std::vector<uint8_t> statuses, outputs;
    std::size_t nextStatus = 0, nextOutput = 0;
    std::string sent;
    std::vector<std::string> seen;
};
FakePort g_port;

uint8_t FakeStatus() {
    g_port.seen.push_back(StateRow(1) + "|" + StateRow(2));
    return g_port.nextStatus < g_port.statuses.size() ? g_port.statuses[g_port.nextStatus++] : 0x90;
}
uint8_t FakeOutput(uint8_t byte) {
    g_port.seen.push_back(StateRow(1) + "|" + StateRow(2));
    g_port.sent += static_cast<char>(byte);
    return g_port.nextOutput < g_port.outputs.size() ? g_port.outputs[g_port.nextOutput++] : 0x90;
}

TEST_F(PrinterOutput, EachPrinterStateAndThePassingOnes) {
    const std::string blank = "                |                ";
    struct Case {
        std::vector<uint8_t> statuses, outputs;
        std::string shown;  // rows 2 and 3 of the window when the port is last asked ("" = none)
        std::string sent;
    } cases[] = {
        {{0x10, 0x50, 0xD0}, {}, "", "A"},
        {{0x18}, {}, "Включите ON LINE|                ", "A"},
        {{0x19}, {}, "Включите ON LINE|                ", "A"},
        {{0x38}, {}, "Нет бумаги      |                ", "A"},
        {{0x39}, {}, "Нет бумаги      |                ", "A"},
        {{0xC8}, {}, "Включите принтер|                ", "A"},
        {{0x30}, {}, "Сбой принтера   |Ошибка # 48     ", "A"},
        {{}, {0x01}, "Сбой принтера   |Ошибка # 1      ", "AA"},  // timed out: sent again
        {{}, {0xD1, 0x01}, "Сбой принтера   |Ошибка # 209    ", "AAA"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.statuses) + " " + testing::PrintToString(c.outputs));
        pc::machine_start_headless("");
        g_port = FakePort{};
        g_port.statuses = c.statuses;
        g_port.outputs = c.outputs;
        test::FilePrinter printer(inst_);
        SetPrinterPortForTests(FakeStatus, FakeOutput);
        bool stop = false;
        std::size_t tones = pc::headless_tones().size();
        PrintChar('A', stop);
        EXPECT_FALSE(stop);
        EXPECT_EQ(g_port.sent, c.sent);
        ASSERT_GE(g_port.seen.size(), 2u);
        EXPECT_EQ(g_port.seen[0], blank);
        EXPECT_EQ(g_port.seen.back(), c.shown.empty() ? blank : pc::utf8_to_cp866(c.shown));
        EXPECT_EQ(StateRow(1) + "|" + StateRow(2), blank) << "closed once the character is sent";
        EXPECT_EQ(pc::headless_tones().size() == tones, c.shown.empty()) << "a bell with the window";
        EXPECT_EQ(printer.Printed(), "<missing>") << "the machine's port is not used";
    }
}

TEST_F(PrinterOutput, PaperPrompt) {
    struct Case {
        const char* keys;
        bool stop;
    } cases[] = {{"keys Esc", true}, {"keys Enter\ntext x", false}, {"keys F1\ntext x", false}, {"text xx", false}};
    const std::string dump = test::DumpHostPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        pc::machine_start_headless("expect 18 11  Поставьте лист бумаги\n"
                                   "expect 19 11 и нажмите любую клавишу\n"
                                   "expect 21 11  ESC - отказ от печати \n"
                                   "dump " + dump + "\n" + c.keys + "\n");
        ASSERT_TRUE(pc::kbd_stuff(27)) << "a waiting ESC is discarded, not taken as the answer";
        EXPECT_EQ(PaperPrompt(), c.stop);
        std::string shown = test::ReadFile(pc::dos_from_host(dump));
        std::size_t attrs = shown.find("\n--\n");
        ASSERT_NE(attrs, std::string::npos);
        auto attr = [&](int row, int col) { return shown.substr(attrs + 4 + row * 161 + 2 * col, 2); };
        EXPECT_EQ(attr(18, 12), "0A") << "light green on black";
        EXPECT_EQ(attr(21, 12), "0C") << "light red on black";
        EXPECT_EQ(attr(15, 0), "0F");
        EXPECT_EQ(Cells(15, 0, 3), "   ") << "the window is closed";
        // An extended key is read whole: the next character read is the key after it.
        if (!c.stop) {
            EXPECT_EQ(pc::kbd_dos_getch(), 'x');
        }
    }
}

}  // namespace
}  // namespace vaskorn

// The title window with its date entry, run in-process on the headless machine.
#include "vaskorn/app/startup.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "vaskorn/app/state.h"
#include "vaskorn/app/test_support.h"
#include "vaskorn/textlib/def.h"

namespace vaskorn {
namespace {

using pc::testkit::Dump;
using test::Cells;

// Runs the title and date entry with `keys`, dumps the screen at the next key wait and returns
// that dump (the script is then used up).
Dump RunAndDump(const std::string& keys) {
    pc::testkit::ScratchDir dir;
    std::string path = dir.host("title.dump");
    pc::machine_start_headless("clock 2026-12-20 10:00:00\n" + keys + "dump " + path + "\n");
    def::InitDef();
    EXPECT_THROW(TitleAndDate(), pc::ScriptExhausted);
    return pc::testkit::read_dump(pc::dos_from_host(path));
}

// The field sits at screen row 11, columns 50-55 (0-based 10, 49).
constexpr int kRow = 10, kCol = 49;

TEST(TitleAndDate, WindowFieldAndPrefill) {
    Dump d = RunAndDump("");
    ASSERT_EQ(d.text.size(), 25u);
    EXPECT_EQ(d.text[4].substr(0, 13), std::string(13, ' '));
    EXPECT_EQ(d.text[4].substr(13, 9), "╔══") << "double frame from column 14";
    EXPECT_EQ(d.attr(4, 13), 0x1B) << "light cyan on blue";
    EXPECT_NE(d.text[6].find("║      В А С К О Р Н "), std::string::npos);
    EXPECT_EQ(d.attr(6, 20), 0x1E) << "yellow";
    EXPECT_NE(d.text[7].find("║       ( справочник по предприятиям )"), std::string::npos);
    EXPECT_NE(d.text[8].find("║       (       и организациям       )"), std::string::npos);
    EXPECT_NE(d.text[kRow].find("║     Введите дату ( ДДММГГ ) :     201226 "), std::string::npos);
    EXPECT_EQ(d.attr(kRow, kCol - 1), 0x1B);
    for (int c = kCol; c < kCol + 6; ++c) EXPECT_EQ(d.attr(kRow, c), 0x70) << "black on light grey";
    EXPECT_EQ(d.attr(kRow, kCol + 6), 0x1B);
    EXPECT_EQ(d.attr(5, 65), 0x30) << "cyan shadow on the right";
    EXPECT_EQ(d.attr(14, 20), 0x30) << "cyan shadow below";
    EXPECT_EQ(d.cursor, "cursor 10 49") << "the cursor on the first character";

    // Insert mode is off: a digit replaces the one under the cursor; BS at the first position
    // deletes the first character; the mask shows where no digit stands.
    d = RunAndDump("text 0\nkeys Left BS BS\n");
    EXPECT_NE(d.text[kRow].find(":     1226ГГ "), std::string::npos) << d.text[kRow];
}

TEST(TitleAndDate, EditingKeysOfTheDateField) {
    // The field starts as 201226 with the cursor on its first digit, insert mode off.
    struct Case {
        const char* script;
        const char* shown;
    } cases[] = {
        {"keys C-F\ntext 7\n", "201227"},                       // to the last character
        {"keys Right Right Right Right Right Right Right\ntext 5\n", "201225"},  // never beyond 6
        {"keys C-D\ntext 9\n", "291226"},
        {"keys Right Right C-S\ntext 9\n", "291226"},
        {"keys Del\n", "01226Г"}, {"keys C-G\n", "01226Г"},  // the mask shows where no digit is
        {"keys Right Right BS\n", "21226Г"},
        {"keys Ins\ntext 3\n", "320122"}, {"keys C-A\ntext 3\n", "320122"},  // a 7th pushes the last out
        {"keys Ins Ins\ntext 3\n", "301226"},
        {"text a-\n", "201226"},                                 // only digits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Dump d = RunAndDump(c.script);
        ASSERT_EQ(d.text.size(), 25u);
        EXPECT_NE(d.text[kRow].find(std::string(":     ") + c.shown + " "), std::string::npos) << d.text[kRow];
    }
}

TEST(TitleAndDate, DatesAcceptedAndRejected) {
    struct Case {
        const char* typed;
        int32_t workDate;  // 0: rejected, the field emptied and the entry goes on
    } cases[] = {
        {"310290", 31021990},  // the length of the month plays no part
        {"201226", 20122026},  // today: a two-digit year within the window
        {"010189", 1011989},
        {"000190", 0}, {"320190", 0}, {"011390", 0}, {"0101x90", 1011990}, {"0101", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string keys = std::string("keys Del Del Del Del Del Del\ntext ") + c.typed + "\nkeys Enter\n";
        WorkDate = -1;
        if (c.workDate == 0) {
            Dump d = RunAndDump(keys);
            EXPECT_NE(d.text[kRow].find(":     ДДММГГ "), std::string::npos) << "emptied: the mask shows";
            EXPECT_EQ(WorkDate, -1);
        } else {
            pc::machine_start_headless("clock 2026-12-20 10:00:00\n" + keys);
            def::InitDef();
            TitleAndDate();
            EXPECT_EQ(WorkDate, c.workDate);
            EXPECT_EQ(Cells(4, 13, 3), "   ") << "the title window closed";
        }
        pc::DosDate d = pc::clock_date();
        EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20261220) << "the machine's date is left alone";
    }
}

TEST(TitleAndDate, EscAndOtherExtendedKeysAskForValidation) {
    for (const char* key : {"Esc", "C-J", "Left", "F5", "Up", "Down"}) {  // C-J: line feed
        SCOPED_TRACE(key);
        pc::machine_start_headless(std::string("clock 1995-03-15 10:00:00\nkeys ") + key + "\n");
        def::InitDef();
        TitleAndDate();
        EXPECT_EQ(WorkDate, 15031995);
    }
}

TEST(InstallationCheck, AMissingMasterListStillRunsTheDictionaryPass) {
    pc::machine_start_headless("");
    def::InitDef();
    test::Installation inst;
    inst.CopyDemo();
    inst.remove("DAT\\All.doc");
    ASSERT_EQ(pc::dos_chdir(inst.dos()), 0);
    EXPECT_FALSE(CheckInstallation());
    // The pass reports the master list it could not read in its message box (falling tones).
    EXPECT_NE(pc::headless_tones().find(" 892\n"), std::string::npos);
    pc::dos_chdir(pc::dos_from_host(::testing::TempDir()));
}

}  // namespace
}  // namespace vaskorn

// Table printing: printouts of a small table compared byte for byte with the expected files in
// testdata/ (frame, totals, a short page with form feeds, classifier groups through a child
// project), the printer's set-up bytes, the classifier's faults, and the destinations refused.
#include "tavo/documents/print_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "platform/cp866.h"
#include "platform/paper/paper.h"
#include "platform/paper/pdf_testkit.h"
#include "platform/printer.h"
#include "platform/testkit.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project_testkit.h"
#include "tavo/screen/window.h"

namespace {

namespace fs = std::filesystem;

// The date every printout of these tests carries (the virtual clock of the script).
constexpr const char* kClock = "clock 2005-03-07 10:00:00\n";

// An expected printout: the file's UTF-8 lines in CP866 with CR LF, "<FF>" a form feed and
// "{DATE}" the date of kClock.
std::string expected(const std::string& name) {
    std::string text = projecttest::bytes_of(fs::path(SOURCE_DIR) / "tavo/documents/testdata" / name);
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line == "<FF>") line = "\f";
        if (size_t d = line.find("{DATE}"); d != std::string::npos) line.replace(d, 6, "07.03.05");
        out += pc::utf8_to_cp866(line) + "\r\n";
    }
    return out;
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

class PrintTest : public projecttest::Fixture {
protected:
    // ITEMS (NAME C 8, QTY N 5, PRICE N 8.2, WHEN D, GRP C 3 hidden, indexed, -> GROUPS) and
    // GROUPS (CODE C 3 indexed, TITLE C 12, RATE N 10.2); the project's flags and classifier as
    // given.
    void make(int flags, const char* classifier = "\0\0", int name_width = 8) {
        start(std::string(kClock) + script_);
        auto put = [](const std::vector<std::string>& v) {
            std::memset(dbf_record(), ' ', dbf_reclen());
            for (int i = 0; i < static_cast<int>(v.size()); ++i) {
                int32_t ref = dbf_field(i + 1);
                if (field_type(ref) == 'N') {
                    double x = std::stod(v[i]);
                    field_assign(ref, &x);
                } else {
                    field_assign(ref, v[i].c_str());
                }
            }
            ASSERT_EQ(dbf_write(-1), 0);
        };
        FieldDesc f[5] = {field_desc("NAME", 'C', 8), field_desc("QTY", 'N', 5), field_desc("PRICE", 'N', 8, 2),
                          field_desc("WHEN", 'D', 8), field_desc("GRP", 'C', 3)};
        ASSERT_GE(dbf_create("ITEMS.DBF", 5, f, false), 0);
        put({"Болт"_cp.data(), "3", "1.2", "20261221", "G2"});
        put({"Гайка"_cp.data(), "10", "0.75", "20050307", "G1"});
        put({"Шайба"_cp.data(), "100", "12.5", "19991231", "G2"});
        ASSERT_EQ(dbf_close(), 0);
        FieldDesc g[3] = {field_desc("CODE", 'C', 3), field_desc("TITLE", 'C', 12), field_desc("RATE", 'N', 10, 2)};
        ASSERT_GE(dbf_create("GROUPS.DBF", 3, g, false), 0);
        put({"G1", "Метизы"_cp.data(), "100000.5"});
        put({"G2", "Шайбы"_cp.data(), "23456.28"});
        ASSERT_EQ(dbf_close(), 0);
        NewProject gp;
        gp.database = "GROUPS.DBF";
        gp.fields = {field("CODE", 3), field("TITLE", 12), field("RATE", 10)};
        gp.fields[0].index_file = "GROUPS";
        project("GROUPS.PRJ", gp);
        NewProject p;
        p.database = "ITEMS.DBF";
        p.flags = flags;
        p.classifier[0] = classifier[0];
        p.classifier[1] = classifier[1];
        p.fields = {field("NAME", name_width), field("QTY", 5), field("PRICE", 8), field("WHEN", 8), field("GRP", 0)};
        p.fields[1].issum = p.fields[2].issum = 'Y';
        p.fields[4].index_file = "ITEMSGRP";
        p.fields[4].child_prj = "GROUPS";
        project("ITEMS.PRJ", p);
        slot_ = open_boxed("ITEMS.PRJ", false, true);
        ASSERT_GE(slot_, 0);
        shell.current_table = slot_;
    }
    // The printout of the open table to a file, without the set-up bytes (checked apart).
    std::string print(int page_length, std::string* setup = nullptr) {
        int h = pc::dos_create("OUT.TXT");
        EXPECT_GE(h, 0);
        PrintSetup s;
        s.page_length = page_length;
        s.flags = project_table(slot_)->flags;
        EXPECT_EQ(table_print_write(slot_, h, s), 0);
        pc::dos_close(h);
        std::string bytes = projecttest::bytes_of(host("OUT.TXT"));
        size_t head = bytes.size() > 3 && bytes[3] == '\x0F' ? 4 : 3;
        if (setup) *setup = bytes.substr(0, head);
        return bytes.substr(std::min(head, bytes.size()));
    }
    std::string script_;
    int slot_ = -1;
};

TEST_F(PrintTest, PrintoutsMatchTheExpectedFiles) {
    const struct {
        int flags, page_length;
        const char* file;
    } cases[] = {
        {kFlagTable, 60, "print_frame.txt"},
        {kFlagTable | kFlagSum, 60, "print_totals.txt"},
        {kFlagTable | kFlagFormFeed, 6, "print_short_formfeed.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        make(c.flags);
        std::string setup;
        EXPECT_EQ(print(c.page_length, &setup), expected(c.file));
        EXPECT_EQ(setup, std::string("\x1B" "3") + static_cast<char>(print_spacing(c.page_length)));
        close_all_projects();
    }
}

TEST_F(PrintTest, WithoutTheFrameBlanksTakeThePlaceOfTheFrameCharacters) {
    make(0);
    std::string frame = expected("print_frame.txt");
    for (std::string_view glyph : {"╔"_cp, "═"_cp, "╪"_cp, "╗"_cp, "║"_cp, "│"_cp, "╚"_cp, "╧"_cp, "╝"_cp})
        std::replace(frame.begin(), frame.end(), glyph[0], ' ');
    EXPECT_EQ(print(60), frame);
}

// The printouts as a printer prints them: drawn into a PDF and read back by poppler, each page
// holds the printout's lines between its form feeds, frames, Cyrillic and columns intact, in
// pica or, for a table wider than 80 characters, condensed.
TEST_F(PrintTest, PrintoutsDrawnAsPagesReadBackAsPrinted) {
    const struct {
        int flags, page_length, name_width;
        double pitch;
        size_t pages;
    } cases[] = {
        {0, 60, 8, 7.2, 1},                                   // plain
        {kFlagTable | kFlagSum, 60, 8, 7.2, 1},               // framed, with totals
        {kFlagTable | kFlagFormFeed, 6, 8, 7.2, 2},           // pages of 6 lines, form feeds
        {kFlagTable, 60, 60, 72.0 * 7 / 120, 1},              // 94 characters: condensed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        SCOPED_TRACE(c.name_width);
        make(c.flags, "\0\0", c.name_width);
        std::string setup;
        std::string body = print(c.page_length, &setup);
        close_all_projects();
        EXPECT_EQ(setup.size(), c.name_width > 8 ? 4u : 3u);
        std::string pdf = host("OUT.PDF").string();
        int fd = ::open(pdf.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        std::unique_ptr<pc::PageJob> job = paper::pdf_job(fd, paper::kA4);
        ASSERT_TRUE(job);
        EXPECT_TRUE(job->write(setup + body));
        EXPECT_EQ(job->finish(), static_cast<int>(c.pages));
        job.reset();
        ::close(fd);
        auto printed = paper::testkit::printout_pages(body);
        EXPECT_EQ(printed.size(), c.pages);
        if (c.flags & kFlagFormFeed) {
            EXPECT_EQ(std::count(body.begin(), body.end(), '\f'), 2);
        }
        EXPECT_EQ(paper::testkit::pdf_pages(pdf, c.pitch), printed);
        EXPECT_EQ(paper::testkit::pdf_info(pdf, "Pages"), std::to_string(c.pages));
    }
}

TEST_F(PrintTest, GroupsByTheClassifierWithTheHeadingFromTheChildProject) {
    make(kFlagTable | kFlagClassifier, "EB");
    int order = ndx_selected();
    EXPECT_EQ(print(60), expected("print_groups.txt"));
    EXPECT_EQ(ndx_selected(), order);  // the order of the browse comes back
    EXPECT_NE(shelltest::chars(shelltest::now(), 9, 0, 80).find("Вывод таблицы с разбивкой по группам"_cp), std::string::npos);
}

TEST_F(PrintTest, AClassifierNamingNoFieldOrAnUnindexedOnePrintsWithoutGroups) {
    const struct {
        const char* classifier;
        std::string_view message;
        int flag_after;
    } cases[] = {{"Z\0", "Неверный код доступа классификатора."_cp, 0},
                 {"B\0", "должно быть индексировано."_cp, kFlagClassifier}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.classifier);
        script_ = "wait 10\n";  // the message box waits: the run ends there
        make(kFlagTable | kFlagClassifier, c.classifier);
        EXPECT_TRUE(shelltest::until_exhausted([&] { print(60); }));
        std::string screen;
        for (int row = 0; row < pc::kScreenRows; ++row) screen += shelltest::chars(shelltest::now(), row, 0, 80);
        EXPECT_NE(screen.find(c.message), std::string::npos);
        close_all_projects();
        script_ = "keys Enter\n";
        make(kFlagTable | kFlagClassifier, c.classifier);
        EXPECT_EQ(print(60), expected("print_frame.txt"));
        EXPECT_EQ(project_table(slot_)->flags & kFlagClassifier, c.flag_after);
        close_all_projects();
    }
}

TEST_F(PrintTest, PrinterSetUpBytes) {
    EXPECT_EQ(print_spacing(60), 36);
    EXPECT_EQ(print_spacing(5), 250);
    EXPECT_EQ(print_spacing(200), 15);
    make(kFlagTable, "\0\0", 60);  // a line of 94 characters
    std::string setup;
    print(60, &setup);
    EXPECT_EQ(setup, "\x1B" "3" "\x24" "\x0F");
}

TEST_F(PrintTest, WithTotalsABlockHoldsAtMostSeventeenLinesOnAPageOfTwenty) {
    make(kFlagTable | kFlagSum);
    dbf_select(project_table(slot_)->database);
    for (int i = 0; i < 30; ++i) {  // 33 records
        ASSERT_EQ(dbf_go(1), 0);
        ASSERT_EQ(dbf_write(-1), 0);
    }
    std::string out = print(20);
    std::vector<std::string> lines;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find("\r\n", at);
        lines.push_back(out.substr(at, end - at));
        at = end + 2;
    }
    // Blocks of 3 + 14 records, totals (2) and the bottom line: 20 lines, then the page end line.
    ASSERT_GE(lines.size(), 42u);
    EXPECT_EQ(lines[17], pc::utf8_to_cp866("╟──────────┼───────┼──────────┼──────────╢"));
    EXPECT_EQ(lines[19].substr(0, 1), "╚"_cp);
    EXPECT_NE(lines[21].find("Стр. 2"_cp), std::string::npos);
}

TEST_F(PrintTest, EscClosesTheBlockAndEndsThePrintout) {
    script_ = "polls 4\nkeys Esc\n";  // typed at one of the first looks at the keyboard
    make(kFlagTable | kFlagSum);
    dbf_select(project_table(slot_)->database);
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(dbf_go(1), 0);
        ASSERT_EQ(dbf_write(-1), 0);
    }
    std::vector<std::string> lines = crlf_lines(print(60));
    // A few records, then the block's closing lines, and nothing after them.
    ASSERT_GE(lines.size(), 8u);
    EXPECT_LT(lines.size(), 20u);
    size_t n = lines.size();
    EXPECT_EQ(lines[n - 4], pc::utf8_to_cp866("╟──────────┼───────┼──────────┼──────────╢"));
    EXPECT_EQ(lines[n - 2], pc::utf8_to_cp866("╚══════════╧═══════╧══════════╧══════════╝"));
    EXPECT_EQ(lines[n - 1], " ");
    // Each line written is shown on the window's last row: the page end line is the last.
    EXPECT_EQ(shelltest::chars(shelltest::now(), 16, 10, 3), "   ");
}

TEST_F(PrintTest, ASubstitutionCodeShowsTheValueOfTheChildsField) {
    make(kFlagTable);
    Column& grp = project_table(slot_)->columns[4];
    grp.width = 7;
    std::memcpy(grp.replace, "EB     ", kReplaceBytes);
    std::vector<std::string> lines = crlf_lines(print(60));
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[3].substr(lines[3].size() - 11), pc::utf8_to_cp866("│ Шайбы   ║"));
    EXPECT_EQ(lines[4].substr(lines[4].size() - 11), pc::utf8_to_cp866("│ Метизы  ║"));
    std::memcpy(grp.replace, "EZ     ", kReplaceBytes);  // Z names no field of the child
    lines = crlf_lines(print(60));
    EXPECT_EQ(lines[3].substr(lines[3].size() - 11), pc::utf8_to_cp866("│         ║"));
}

TEST_F(PrintTest, AComputedValueTooWideForItsColumnIsMarkedAndCut) {
    make(kFlagTable);
    Column& grp = project_table(slot_)->columns[4];
    grp.width = 5;
    grp.formula = 'Y';  // the cell names a field of the child whose sum is shown
    dbf_select(project_table(slot_)->database);
    ASSERT_EQ(dbf_go(1), 0);
    field_assign(dbf_field(5), "C");  // the sum of RATE: 123456.78
    ASSERT_EQ(dbf_write(1), 0);
    std::vector<std::string> lines = crlf_lines(print(60));
    ASSERT_GE(lines.size(), 6u);
    // The separator before the column becomes "*"; the value's first five characters are kept.
    EXPECT_EQ(lines[3].substr(lines[3].size() - 9), pc::utf8_to_cp866("* 12345 ║"));
    EXPECT_EQ(lines[4].substr(lines[4].size() - 9), pc::utf8_to_cp866("│       ║"));  // G names no field
}

TEST_F(PrintTest, DestinationsThatAreDevicesOrOpenFilesAreRefused) {
    make(kFlagTable);
    for (const char* name : {"PRN", "LPT1", "LPT3", "OUT.TXT", "SUB\\REPORT"})
        EXPECT_EQ(print_destination_fault(name), "") << name;
    for (const char* name : {"ITEMS.DBF", "ITEMSGRP.NDX", "ITEMS.PRJ", "GROUPS.DBF", "CON", "NUL", "AUX", "COM1",
                             "LPT4", "LPT1.TXT", "PRN.TXT", "SUB\\CON"})
        EXPECT_NE(print_destination_fault(name), "") << name;
}

TEST_F(PrintTest, TheDialogRefusesTheWorkingDatabaseAndLeavesItWhole) {
    script_ = "text ITEMS.DBF\nkeys Enter Enter Enter\n";
    make(kFlagTable);
    std::string before = projecttest::bytes_of(host("ITEMS.DBF"));
    EXPECT_EQ(table_print(slot_), -1);
    EXPECT_EQ(projecttest::bytes_of(host("ITEMS.DBF")), before);
}

TEST_F(PrintTest, TheDialogWritesAFileInTheStartDirectoryAndPrnGoesToTheFirstPrinter) {
    setenv("PC_LPT1", ("file:" + host("lpt1.out").string()).c_str(), 1);
    pc::printer_reset_for_tests();
    // The printing reads the keys typed meanwhile: the script lets it poll before giving the next.
    script_ = "polls 100\ntext report.txt\nkeys Enter Enter\ntext prn\nkeys Enter Enter\n";
    make(kFlagTable);
    EXPECT_EQ(table_print(slot_), 0);
    EXPECT_EQ(projecttest::bytes_of(host("REPORT.TXT")).substr(3), expected("print_frame.txt"));
    EXPECT_EQ(table_print(slot_), 0);
    pc::printer_flush(0);
    EXPECT_EQ(projecttest::bytes_of(host("lpt1.out")).substr(3), expected("print_frame.txt"));
    unsetenv("PC_LPT1");
    pc::printer_reset_for_tests();
    for (const auto& e : fs::directory_iterator(root_))  // no temporary file is left behind
        EXPECT_EQ(e.path().extension().string() == ".TMP", false) << e.path();
}

}  // namespace

// The page library: the printer's language placed on sheets (pitch, spacing, resets, control
// codes never printed), PDFs read back by poppler (text as printed, pages, sheet size), and
// the pdf: and lp: printer ports (numbered PDFs, nothing torn, a stand-in `lp` on the PATH).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/paper/paper.h"
#include "platform/paper/pdf_testkit.h"
#include "platform/printer.h"
#include "platform/testkit.h"

namespace fs = std::filesystem;
using namespace paper;
using namespace std::string_literals;
using namespace pc::literals;
using pc::testkit::command_output;
using pc::testkit::shell_quote;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the printer placed: each run as "x/pitch:text" (points, rounded), sheets as "|".
struct Record : Sheets {
    std::string log;
    std::vector<double> tops;
    void draw(const Run& r) override {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.0f/%.1f%s:", r.x, r.pitch, r.strike_twice ? "b" : "");
        log += buf + pc::cp866_to_utf8(r.text) + " ";
        tops.push_back(r.y);
    }
    void eject() override { log += "| "; }
};

std::string placed(std::string_view bytes, SheetSize size = kA4, std::vector<double>* tops = nullptr) {
    Record r;
    Printer p(size, r);
    p.feed(bytes);
    p.finish();
    if (tops) *tops = r.tops;
    return r.log;
}

TEST(PrinterLanguage, PitchSpacingAndControlCodes) {
    // A4's 8-inch carriage starts 9.6 points in; pica is 7.2 points a character
    EXPECT_EQ(placed("AB\r\n"), "10/7.2:AB | ");
    // condensed from SI to DC2, elite condensed 20 per inch; ESC SI is condensed too
    EXPECT_EQ(placed("\x0f" "A\x12" "B\x1bM\x0f" "C\r\n\x1b@\x1b\x0f" "D"), "10/4.2:A 14/7.2:B 21/3.6:C 10/4.2:D | ");
    // Letter centres the carriage: 18 points in
    EXPECT_EQ(placed("X", kLetter), "18/7.2:X | ");
    // blanks inside a line stay in its run; a line of blanks prints nothing
    EXPECT_EQ(placed("A  B\r\n    \r\n"), "10/7.2:A  B | ");
    // control codes and the arguments of sequences never print: ESC x 1, a bit image of 3
    // columns holding letters, BEL, NUL, DEL, ESC 3 with a printable argument, unknown ESC z
    EXPECT_EQ(placed("\x1bx1" "A\x1bK\x03\x00QRS" "B\x07\x00\x7f\x1b\x33Z" "C\x1bzD"s), "10/7.2:ABCD | ");
    // a sequence cut at the end of the job is dropped with it
    EXPECT_EQ(placed("A\x1bK\x05"), "10/7.2:A | ");
    // CAN drops the line not yet printed; BS and CR overprint; HT goes to the next 8th column
    EXPECT_EQ(placed("gone\x18ok\r\n\x08" "a\x08_\r\n\tT"), "10/7.2:ok 10/7.2:a 10/7.2:_ 67/7.2:T | ");
    // emphasised print is struck twice; SO widens the rest of its line only
    EXPECT_EQ(placed("\x1b" "EA\x1b" "FB\r\n\x0eW\r\nN"), "10/7.2b:A 17/7.2:B 10/14.4:W 10/7.2:N | ");
}

TEST(PrinterLanguage, LinesSheetsAndTheCarriage) {
    std::vector<double> tops;
    // 1/6 inch by default, ESC 3 n is n/216 inch, ESC @ resets it; LF returns the carriage
    placed("a\nb\x1b\x33\x24\nc\x1b\x33\x12\nd\x1b@\ne", kA4, &tops);
    ASSERT_EQ(tops.size(), 5u);
    EXPECT_DOUBLE_EQ(tops[0], 36);
    EXPECT_DOUBLE_EQ(tops[1] - tops[0], 12);
    EXPECT_DOUBLE_EQ(tops[2] - tops[1], 12);  // 36/216 inch
    EXPECT_DOUBLE_EQ(tops[3] - tops[2], 6);   // 18/216 inch
    EXPECT_DOUBLE_EQ(tops[4] - tops[3], 12);
    // each form feed is a sheet, blank ones too; the job's last sheet only when inked, so the
    // line feed after a document's closing form feed adds none
    EXPECT_EQ(placed("p1\x0c\x0cp3\x0c\n"), "10/7.2:p1 | | 10/7.2:p3 | ");
    EXPECT_EQ(placed("\x1b@\r\n"), "");
    // a line past the foot of the sheet goes onto the next: 65 lines fit on A4, 61 on Letter
    std::string lines;
    for (int i = 0; i < 66; ++i) lines += "x\r\n";
    auto on_first = [](const std::string& s) { return std::count(s.begin(), s.begin() + s.find('|'), 'x'); };
    auto sheets = [](const std::string& s) { return std::count(s.begin(), s.end(), '|'); };
    std::string a4 = placed(lines), letter = placed(lines, kLetter);
    EXPECT_EQ(on_first(a4), 65);
    EXPECT_EQ(on_first(letter), 61);
    EXPECT_EQ(sheets(a4), 2);
    EXPECT_EQ(sheets(letter), 2);
    // 80 pica or 137 condensed characters fill the carriage; the next goes to a new line
    placed(std::string(81, 'w'), kA4, &tops);
    EXPECT_EQ(tops.size(), 2u);
    placed("\x0f" + std::string(137, 'w'), kA4, &tops);
    EXPECT_EQ(tops.size(), 1u);
}

// Any bytes at all (random, and random among the codes that steer the carriage): every run lies
// on the sheet, and the sheets come out as the bytes go in.
TEST(PrinterLanguage, AnyBytesStayOnTheSheet) {
    struct Bounds : Sheets {
        SheetSize size;
        int runs = 0, sheets = 0;
        void draw(const paper::Run& r) override {
            ++runs;
            EXPECT_GE(r.x, 0);
            EXPECT_LE(r.x + r.text.size() * r.pitch, size.width + 1e-6);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.y + kLineHeight, size.height);
            EXPECT_GT(r.pitch, 0);
            for (char c : r.text) EXPECT_GE(static_cast<uint8_t>(c), 0x20);
        }
        void eject() override { ++sheets; }
    };
    std::mt19937 rng(40);
    const std::string steering = "\x1b\x0f\x12\x0e\x14\r\n\x0c\x08\t\x18@3AJWlQ$\\!*K(DC0 x";
    for (int round = 0; round < 40; ++round) {
        Bounds out;
        out.size = round % 2 ? sideways(kLetter) : kA4;
        Printer p(out.size, out);
        std::string bytes;
        for (int i = 0; i < 20000; ++i)
            bytes += round % 3 ? steering[rng() % steering.size()] : static_cast<char>(rng() % 256);
        p.feed(bytes);
        p.finish();
        EXPECT_GT(out.runs + out.sheets, 0);
    }
}

class Pages : public ::testing::Test {
protected:
    pc::testkit::ScratchDir scratch;
    fs::path dir{scratch.host()};
    void SetUp() override {
        pc::machine_start_headless("");
        for (const char* n : {"PC_LPT1", "PC_LPT2", "PC_LPT3", "PC_PAPER"}) unsetenv(n);
        paper_connect();
    }
    void TearDown() override {
        for (const char* n : {"PC_LPT1", "PC_LPT2", "PC_LPT3", "PC_PAPER"}) unsetenv(n);
        pc::printer_reset_for_tests();
    }
    void configure(const std::string& value) {
        setenv("PC_LPT1", value.c_str(), 1);
        pc::printer_reset_for_tests();
    }
    void print(std::string_view bytes) {
        for (unsigned char c : bytes) ASSERT_EQ(pc::printer_output(0, c), pc::kPrnReady);
    }
    static std::string pdf_text(const fs::path& pdf) {
        return command_output("pdftotext -layout " + shell_quote(pdf.string()) + " - 2>&1");
    }
    static std::string pdf_info(const fs::path& pdf, const std::string& key) {
        return paper::testkit::pdf_info(pdf.string(), key);
    }
};

// A framed table of 136 condensed columns as table printing sends it: ESC 3 n, SI, rows with
// CP866 frames and Cyrillic, a form feed after each page.
std::string wide_table(int pages, int rows) {
    std::string out = "\x1b\x33\x24\x0f";
    for (int p = 0; p < pages; ++p) {
        std::string top = "╔";
        for (int i = 0; i < 134; ++i) top += "═";
        top += "╗";
        out += pc::utf8_to_cp866(top) + "\r\n";
        for (int r = 0; r < rows; ++r) {
            char num[32];
            std::snprintf(num, sizeof num, "%03d-%02d", p + 1, r);
            std::string row = "║ Иванов Пётр " + std::string(num) + " │";
            std::string cells = pc::utf8_to_cp866(row);
            cells += std::string(134 - cells.size() + 1, 'z');
            cells += pc::utf8_to_cp866("║");
            out += cells + "\r\n";
        }
        out += "\x0c";
    }
    return out + "\n";
}

TEST_F(Pages, PdfReadsBackAsPrinted) {
    fs::path out = dir / "table.pdf";
    configure("pdf:" + out.string());
    EXPECT_EQ(pc::printer_status(0), pc::kPrnReady);
    print(wide_table(3, 40));
    EXPECT_FALSE(fs::exists(out));  // nothing shows before the job has ended whole
    pc::printer_flush(0);
    ASSERT_TRUE(fs::exists(out));
    EXPECT_EQ(pdf_info(out, "Pages"), "3");
    EXPECT_EQ(pdf_info(out, "Page size"), "595.276 x 841.89 pts (A4)");
    std::string text = pdf_text(out);
    std::vector<std::string> lines = pc::testkit::lines_of(text);
    std::string top = "╔";
    for (int i = 0; i < 134; ++i) top += "═";
    top += "╗";
    // every row whole on its line: the frame's corners, the Cyrillic, the 136th column
    int rows = 0;
    for (const std::string& l : lines) {
        if (l.find("Иванов Пётр") == std::string::npos) continue;
        ++rows;
        EXPECT_EQ(l.find("║ Иванов Пётр "), 0u) << l;
        EXPECT_EQ(l.substr(l.size() - 3 - 1), "z║") << l;
    }
    EXPECT_EQ(rows, 120);
    EXPECT_NE(text.find(top), std::string::npos) << text.substr(0, 2000);
    EXPECT_NE(text.find("║ Иванов Пётр 003-39 │"), std::string::npos);
    EXPECT_EQ(text.find("3$"), std::string::npos);  // the spacing command is not text

    // Letter, and the next job numbered beside the first, which stays as it was
    std::string first = slurp(out);
    setenv("PC_PAPER", "letter", 1);
    print("Письмо\r\n\x0c\n"_cp);
    pc::printer_flush(0);
    EXPECT_EQ(slurp(out), first);
    fs::path second = dir / "table-1.pdf";
    EXPECT_EQ(pdf_info(second, "Page size"), "612 x 792 pts (letter)");
    EXPECT_EQ(pdf_info(second, "Pages"), "1");
    EXPECT_NE(pdf_text(second).find("Письмо"), std::string::npos);
    // a job that prints nothing leaves no file
    print("\x1b@");
    pc::printer_flush(0);
    EXPECT_FALSE(fs::exists(dir / "table-2.pdf"));
    // no stray files beside the PDFs
    int files = 0;
    for (auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);
}

TEST_F(Pages, PdfPortThatCannotWrite) {
    configure("pdf:" + (dir / "no such dir" / "x.pdf").string());
    EXPECT_EQ(pc::printer_status(0), pc::kPrnOff);
    EXPECT_EQ(pc::printer_output(0, 'x'), pc::kPrnOff);
    // without the page library a pdf: port is off too
    pc::printer_use_pages(nullptr);
    configure("pdf:" + (dir / "x.pdf").string());
    EXPECT_EQ(pc::printer_status(0), pc::kPrnOff);
    paper_connect();
    EXPECT_EQ(pc::printer_status(0), pc::kPrnReady);
}

// A stand-in `lp` first on the PATH: it records its arguments and its standard input, and
// fails when the queue is called "broken".
class Spooler : public Pages {
protected:
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    void SetUp() override {
        Pages::SetUp();
        fs::create_directory(dir / "bin");
        std::ofstream(dir / "bin" / "lp") << "#!/bin/sh\n"
                                             "cd " << shell_quote((dir / "jobs").string()) << " && n=$(ls | grep -c args)\n"
                                             "printf '%s\\n' \"$@\" > $n.args\n"
                                             "cat > $n.in\n"
                                             "case \"$*\" in *broken*) exit 1;; esac\n";
        fs::permissions(dir / "bin" / "lp", fs::perms::owner_all);
        fs::create_directory(dir / "jobs");
        setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path.c_str(), 1);
        Pages::TearDown();
    }
};

TEST_F(Spooler, EachJobGoesToTheQueue) {
    configure("lp:office");
    print("Счёт №1\r\n\x0c\n"_cp);
    pc::printer_flush(0);
    EXPECT_EQ(slurp(dir / "jobs" / "0.args"), "-s\n-d\noffice\n");
    fs::path pdf = dir / "jobs" / "0.in";
    EXPECT_EQ(slurp(pdf).substr(0, 5), "%PDF-");
    EXPECT_EQ(pdf_info(pdf, "Pages"), "1");
    EXPECT_NE(pdf_text(pdf).find("Счёт №1"), std::string::npos);
    EXPECT_EQ(pc::printer_status(0), pc::kPrnReady);

    // raw: the bytes as they are; the queue's name is one argument, never a shell's word
    configure("lp-raw:office;touch${IFS}pwned");
    std::string bytes = "\x1b\x33\x24\x0fraw \x80\xff\x0c";
    print(bytes);
    pc::printer_end_job(0);  // the print queue's end of a document: nothing waits for `lp`
    while (pc::printer_status(0) == pc::kPrnSelected) usleep(1000);
    EXPECT_EQ(pc::printer_status(0), pc::kPrnReady);
    EXPECT_EQ(slurp(dir / "jobs" / "1.args"), "-s\n-d\noffice;touch${IFS}pwned\n-o\nraw\n");
    EXPECT_EQ(slurp(dir / "jobs" / "1.in"), bytes);
    EXPECT_FALSE(fs::exists("pwned"));
    // a name the spooler cannot have is no printer
    configure("lp:-o");
    EXPECT_EQ(pc::printer_status(0), pc::kPrnAbsent);
}

TEST_F(Spooler, AFailingLpIsAPrinterFault) {
    configure("lp:broken");
    print("lost\r\n");
    pc::printer_flush(0);
    EXPECT_EQ(pc::printer_status(0), pc::kPrnOffLine);
    EXPECT_EQ(pc::printer_output(0, 'x'), pc::kPrnOffLine);
    EXPECT_EQ(pc::printer_init(0), pc::kPrnReady);  // initialised: on line again
    // through DOS: closing PRN ends the job, and the close fails with it
    pc::printer_init(0);
    int h = pc::dos_create("PRN");
    ASSERT_GE(h, 0);
    EXPECT_EQ(pc::dos_write(h, "page\r\n", 6), 6);
    EXPECT_EQ(pc::dos_close(h), -pc::kErrWriteFault);
    // no `lp` at all: the same fault
    setenv("PATH", (dir / "jobs").string().c_str(), 1);
    configure("lp:office");
    print("x");
    pc::printer_flush(0);
    EXPECT_EQ(pc::printer_status(0), pc::kPrnOffLine);
}

}  // namespace

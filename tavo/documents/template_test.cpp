// Document templates: lines read in pieces and written with CR LF, output points filled in
// a line, the document's bytes compared whole, the exclusive document name, and the generator
// and editor screens driven by key scripts, their files compared byte for byte.
#include "tavo/documents/template.h"

#include "tavo/documents/access_code.h"
#include "tavo/documents/template_testkit.h"

namespace {

namespace fs = std::filesystem;
using projecttest::bytes_of;
using projecttest::write_bytes;

const std::string kMark(1, kPointMarker);
std::string S(std::string_view v) { return std::string(v); }

class TemplateTest : public templatetest::Fixture {
protected:
    // The template directory of ORDERS (the scratch directory's DOC) with one template.
    fs::path template_file(const std::string& name, const std::string& bytes) {
        fs::create_directories(host("DOC"));
        write_bytes(host("DOC") / name, bytes);
        return host("DOC") / name;
    }
    bool on_screen(const std::string& text) {
        for (int r = 0; r < 25; ++r)
            if (shelltest::chars(shelltest::now(), r, 0, 80).find(text) != std::string::npos) return true;
        return false;
    }
    bool was_shown(const std::string& text) {
        for (const auto& s : snapshots::taken)
            for (int r = 0; r < 25; ++r)
                if (shelltest::chars(s, r, 0, 80).find(text) != std::string::npos) return true;
        return on_screen(text);
    }
    // The files of the template directory other than the templates.
    std::vector<fs::path> documents() {
        std::vector<fs::path> out;
        for (const auto& f : fs::directory_iterator(host("DOC")))
            if (f.path().extension() != ".DOC") out.push_back(f.path());
        return out;
    }
};

TEST_F(TemplateTest, LinesAreReadInPiecesAndWrittenWithCrLf) {
    write_bytes(host("T.TXT"), "ab\r\n\r\n0123456789xyz\r\nend");
    int h = pc::dos_open("T.TXT", pc::kDosRead);
    ASSERT_GE(h, 0);
    char buf[11];
    struct Step {
        int n;
        std::string line;
    } steps[] = {{4, "ab"}, {2, ""}, {10, "0123456789"}, {5, "xyz"}, {3, "end"}, {0, ""}};
    for (const Step& s : steps) {
        EXPECT_EQ(template_read_line(h, buf, sizeof buf), s.n);
        EXPECT_EQ(std::string(buf), s.line);
    }
    pc::dos_close(h);
    h = pc::dos_create("W.TXT");
    ASSERT_GE(h, 0);
    EXPECT_EQ(template_write_line(h, S("Итог"_cp)), 0);
    EXPECT_EQ(template_write_line(101, "x"), -1);
    pc::dos_close(h);
    EXPECT_EQ(bytes_of(host("W.TXT")), std::string(S("Итог"_cp)) + "\r\n");
}

TEST_F(TemplateTest, PointsOfALineAreFilledAndFailuresCounted) {
    script("keys Esc\n");  // the error window of the expression that fails
    order_set();
    int slot = open_orders(2);
    ASSERT_EQ(slot, 0);
    int errors = 0;
    // Two points: the code overwrites the text at its columns, the value goes after the marker.
    std::string line = S("Счет N "_cp) + kMark + S("A  на сумму "_cp) + kMark + "@PRICE@ .";
    std::string words = S("Одна тысяча двести тридцать четыре руб 56 коп"_cp);
    EXPECT_EQ(fill_template_line(slot, line, &errors), S("Счет N  18 на сумму  "_cp) + words);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(fill_template_line(slot, S("Без точек"_cp), &errors), S("Без точек "_cp));
    // A failing code leaves blanks and counts; the value reaching past the end grows the line.
    EXPECT_EQ(fill_template_line(slot, kMark + "Z x" + kMark + "@NOSUCH@", &errors), "   x          ");
    EXPECT_EQ(errors, 2);
    std::string end = S("Клиент:"_cp) + kMark + "B";
    EXPECT_EQ(fill_template_line(slot, end, &errors), S("Клиент: Петров "_cp));
}

TEST_F(TemplateTest, TheDocumentIsMadeWholeAndNamedExclusively) {
    order_set();
    int slot = open_orders();
    ASSERT_EQ(slot, 0);
    std::string source = S("Уважаемый "_cp) + kMark + "BB      " + kMark + "B\r\n" + "\r\n" +
                         S("Товар: "_cp) + kMark + S("CB                  цена "_cp) + kMark + S("CC        сумма "_cp) + kMark +
                         "D*CC\r\n" + S("Дата: "_cp) + kMark + "@WHEN@\r\n";
    template_file("LETTER.DOC", source);
    std::string dir = template_directory(slot);
    EXPECT_EQ(dir, pc::dos_full_path("DOC"));
    write_bytes(host("DOC") / "LE000000", "taken");
    std::string path;
    int h = document_create(dir, "LETTER", &path);
    ASSERT_GE(h, 0);
    EXPECT_EQ(path, dir + "\\LE000001");
    EXPECT_EQ(bytes_of(host("DOC") / "LE000000"), "taken");
    ASSERT_EQ(document_fill(slot, dir + "\\LETTER.DOC", h, path), 0);
    // Each value from the column after its marker over the blanked code; the date's month
    // name fills its nine places and the value reaches past the line's end.
    std::string expected = S("Уважаемый  Иван     Иванов "_cp) + "\r\n" + " \r\n" +
                           S("Товар:  Гайка М8            цена  0.75      сумма  2.25 \r\n"_cp) +
                           S("Дата:  21 Декабря   2026\r\n"_cp);
    EXPECT_EQ(bytes_of(host("DOC") / "LE000001"), expected);
}

TEST_F(TemplateTest, AFailedWriteRemovesTheHalfMadeDocument) {
    order_set();
    int slot = open_orders();
    template_file("NOTE.DOC", "one\r\ntwo\r\n");
    std::string dir = template_directory(slot), path;
    int h = document_create(dir, "NOTE", &path);
    ASSERT_GE(h, 0);
    pc::dos_fail_nth(pc::DosOp::kWrite, "NO000000", 2, pc::kErrDiskFull);
    EXPECT_EQ(document_fill(slot, dir + "\\NOTE.DOC", h, path), -1);
    pc::dos_fail_clear();
    EXPECT_FALSE(fs::exists(host("DOC") / "NO000000"));
}

}  // namespace

// Document templates: lines read in pieces and written with CR LF, output points filled in
// a line, the document's bytes compared whole, the exclusive document name, and the generator
// and editor screens driven by key scripts, their files compared byte for byte.
#include "tavo/documents/template.h"

#include <cstdlib>

#include "platform/printer.h"
#include "tavo/documents/queue.h"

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
    // A line longer than the pieces it is read in stays one line, its point near the cut
    // filled; a last line without CR LF gets one.
    std::string long_line = std::string(250, '.') + kMark + "A " + std::string(59, '-');
    template_file("LONG.DOC", long_line + "\r\nend");
    h = document_create(dir, "LONG", &path);
    ASSERT_EQ(document_fill(slot, dir + "\\LONG.DOC", h, path), 0);
    EXPECT_EQ(bytes_of(host("DOC") / "LO000000"), std::string(250, '.') + " 17" + std::string(59, '-') + " \r\nend \r\n");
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
namespace {

class GeneratorScreen : public TemplateTest {
protected:
    void TearDown() override {
        queue_shutdown();
        unsetenv("PC_LPT1");
        pc::printer_reset_for_tests();
        TemplateTest::TearDown();
    }
    // Runs the generator on order 1 with the keys; its result (-2 when the keys ran out).
    int generate(const std::string& keys) {
        script(keys);
        order_set();
        if (open_orders() != 0) return -3;
        box_close();
        int rc = -2;
        shelltest::until_exhausted([&] { rc = document_generate(); });
        return rc;
    }
};

TEST_F(GeneratorScreen, MakesTheDocumentAndPrintsIt) {
    setenv("PC_LPT1", ("file:" + host("out.prn").string()).c_str(), 1);
    pc::printer_reset_for_tests();
    template_file("LETTER.DOC", S("Уважаемый "_cp) + kMark + "BB \r\n");
    EXPECT_EQ(generate("keys Enter Enter\n"), 0);  // the template, then yes
    EXPECT_TRUE(was_shown(S("Документ готов."_cp)));
    EXPECT_TRUE(was_shown(S("Будет сделано"_cp)));
    ASSERT_EQ(documents().size(), 1u);
    std::string document = bytes_of(documents()[0]);
    EXPECT_EQ(document, S("Уважаемый  Иван \r\n"_cp));
    EXPECT_EQ(documents()[0].filename(), "LE000000");
    for (int n = 0; n < 1000 && (printers_busy() > 0 || !queue_files().empty()); ++n) print_step();
    EXPECT_EQ(bytes_of(host("out.prn")).substr(0, document.size()), document);
    // The start directory is current again.
    EXPECT_EQ(pc::dos_full_path("."), dos_root_);
}

TEST_F(GeneratorScreen, SaysWhatIsMissing) {
    // No template directory: the generator does not make one. (The keys run out while the
    // message waits.)
    EXPECT_EQ(generate(""), -2);
    EXPECT_TRUE(on_screen(S("Нет каталога для шаблонов документов."_cp)));
    EXPECT_FALSE(fs::exists(host("DOC")));
    EXPECT_EQ(generate("keys Enter\n"), -1);
    // An empty one.
    fs::create_directories(host("DOC"));
    EXPECT_EQ(generate(""), -2);
    EXPECT_TRUE(on_screen(S("Нет ни одного шаблона документа"_cp)));
    // No printer answers.
    template_file("NOTE.DOC", "x\r\n");
    EXPECT_EQ(generate("keys Enter Enter\n"), 0);
    EXPECT_TRUE(was_shown(S(" Нет принтеров "_cp)));
}

}  // namespace
namespace {

class EditorScreen : public TemplateTest {
protected:
    // Runs the editor on ORDERS with the keys and the template NOTE.DOC; its result (-2 when
    // the keys ran out).
    int edit(const std::string& keys, const std::string& note) {
        script(keys);
        order_set();
        if (open_orders() != 0) return -3;
        box_close();
        if (!note.empty()) template_file("NOTE.DOC", note);
        int rc = -2;
        shelltest::until_exhausted([&] { rc = template_edit(); });
        return rc;
    }
};

TEST_F(EditorScreen, PlacesChangesAndRemovesPointsAndSaves) {
    std::string note = S("Заказ №       от клиента"_cp) + "\r\n" + kMark + "B  " + kMark + "CB\r\n" + "end";
    // F5 after "Заказ №": the first field (no child), kept in the code field, and Esc in the
    // next chain's menu; F5 on line 3 (short: no room check): CLIENT, then the child's second field. F8 removes the
    // point at the start of line 2, F4 gives the second point a new code.
    std::string keys =
        "keys Enter Right Right Right Right Right Right F5 Enter Enter Esc\n"
        "keys Down Home F8 Right Right Right Right F4\ntext CC*2\nkeys Enter\n"
        "keys Down Home Right F5 Down Enter Down Enter Enter Esc\n"
        "keys Esc Enter\n";
    EXPECT_EQ(edit(keys, note), 27);
    std::string saved = bytes_of(host("DOC") / "NOTE.DOC");
    EXPECT_EQ(saved, S("Заказ №"_cp) + kMark + "A     " + S("от клиента"_cp) + "\r\n" + "    " + kMark + "CC*2 \r\n" +
                         "e" + kMark + "BB \r\n");
    EXPECT_FALSE(fs::exists(host("DOC") / "NOTE.$$$"));
}

TEST_F(EditorScreen, ALongTemplateIsSavedWhole) {
    std::string note;
    for (int i = 0; i < 450; ++i) note += (i == 420 ? std::string(300, 'x') : "line " + std::to_string(i)) + "\r\n";
    EXPECT_EQ(edit("keys Enter F5 Enter Enter Esc Esc Enter\n", note), 27);
    std::string expected = note;
    expected.replace(1, 3, kMark + "A ");
    EXPECT_EQ(bytes_of(host("DOC") / "NOTE.DOC"), expected);
}

TEST_F(EditorScreen, TheFirstTimeMakesTheDirectory) {
    write_bytes(host("PLAIN.TXT"), "text\r\n");
    EXPECT_EQ(edit("keys Enter\n", ""), -2);
    EXPECT_TRUE(fs::is_directory(host("DOC")));
    EXPECT_TRUE(on_screen(S("нажмите ВВОД."_cp)));
}

TEST_F(EditorScreen, RefusesATemplateOverItsSize) {
    std::string big(40000, 'x');
    EXPECT_EQ(edit("keys Enter\n", big), -2);  // the keys run out at the message
    EXPECT_TRUE(on_screen(S(" Слишком большой файл "_cp)));
    EXPECT_EQ(bytes_of(host("DOC") / "NOTE.DOC"), big);
}

TEST_F(EditorScreen, ShowsThePointsValue) {
    std::string note = S("Кому: "_cp) + kMark + "B\r\n";
    EXPECT_EQ(edit("keys Enter Right Right Right Right Right\n", note), -2);
    shelltest::Screen s = shelltest::now();
    EXPECT_EQ(shelltest::chars(s, 4, 3, 16), S("Кому: "_cp) + kMark + S("Иванов   "_cp));
    EXPECT_TRUE(shelltest::attrs(s, 4, 10, 6, palette(3)));
    EXPECT_EQ(shelltest::attr(s, 4, 9), palette(12));
}

}  // namespace

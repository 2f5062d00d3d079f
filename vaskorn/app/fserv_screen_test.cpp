// The file service on the headless machine: its screens, the commands on a scratch directory
// with the files' bytes checked after each, the refusals, the access code typed masked and
// never recorded, and printing to a file printer with the saved set-up.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/cp866.h"
#include "vaskorn/app/fserv.h"
#include "vaskorn/app/printer_testkit.h"
#include "vaskorn/app/state.h"
#include "vaskorn/app/test_support.h"
#include "vaskorn/textlib/def.h"

namespace vaskorn {
namespace {

// A screen dump read back: rows of UTF-8 text and of attribute bytes.
struct Dump {
    std::vector<std::string> text, attrs;
    std::string cursor;  // "cursor ROW COL" or "cursor hidden"
    std::string Show() const {
        std::string all;
        for (const std::string& r : text) all += pc::cp866_to_utf8(r) + "\n";
        return all;
    }
    int attr(int row, int col) const { return std::stoi(attrs[row].substr(2 * col, 2), nullptr, 16); }
    // `s` (UTF-8) on a row.
    bool has(int row, const std::string& s) const {
        return row < static_cast<int>(text.size()) && text[row].find(pc::utf8_to_cp866(s)) != std::string::npos;
    }
    bool anywhere(const std::string& s) const {
        for (int r = 0; r < static_cast<int>(text.size()); ++r)
            if (has(r, s)) return true;
        return false;
    }
};

std::string cp(std::string_view utf8) { return pc::utf8_to_cp866(utf8); }

class FileServiceScreen : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        inst_ = std::make_unique<test::Installation>();
        work_ = inst_->path("W") + "\\";
        ASSERT_EQ(pc::dos_mkdir(inst_->path("W")), 0);
        ASSERT_EQ(pc::dos_mkdir(work_ + "SUB"), 0);
        Put("A.TXT", "alpha\r\nsecond line");
        Put("B.TXT", "bravo");
        Put("C.TXT", "charlie");
    }
    void TearDown() override {
        for (std::string dir : {work_ + "SUB", inst_->path("W")}) {
            for (const std::string& n : test::FileNames(dir)) pc::dos_delete(dir + "\\" + n);
            pc::dos_rmdir(dir);
        }
    }
    void Put(const std::string& name, const std::string& bytes) { test::WriteFile(work_ + name, bytes); }
    std::string Get(const std::string& name) { return test::ReadFile(work_ + name); }
    std::vector<std::string> Names(const std::string& sub = "") {
        std::vector<std::string> n = test::FileNames(work_ + sub);
        std::sort(n.begin(), n.end());
        return n;
    }

    // Runs the file service in W (the installation is the home directory). `dump N` in the
    // script writes dump N.
    enum Demo { kNone, kRecord, kReplay };
    void Run(std::string script, Demo demo = kNone) {
        for (std::size_t at = 0; (at = script.find("dump ", at)) != std::string::npos; at += 5)
            script.insert(at + 5, inst_->host() + "/");
        pc::machine_start_headless("clock 2026-12-20 10:00:00\n" + script);
        def::InitDef();
        if (demo == kRecord) {
            ASSERT_EQ(def::StartRecord(inst_->path("REC.DEM")), 0);
        } else if (demo == kReplay) {
            ASSERT_EQ(def::StartPlayback(inst_->path("REC.DEM")), 0);
        }
        HomeDir = inst_->dos() + "\\";
        ASSERT_EQ(pc::dos_chdir(inst_->path("W")), 0);
        exhausted_ = false;
        try {
            FileService();
        } catch (pc::ScriptExhausted&) {
            exhausted_ = true;
        } catch (pc::ExpectFailed& e) {
            ADD_FAILURE() << e.message;
        }
        if (demo != kNone) def::CloseDemo();
    }
    // Message boxes shown in the last run: each rings its falling tones from 892 Hz.
    static int Messages() {
        std::string tones = pc::headless_tones();
        int n = 0;
        for (std::size_t at = 0; (at = tones.find(" 892\n", at)) != std::string::npos; ++at) ++n;
        return n;
    }
    Dump ReadDump(const std::string& n) {
        std::string all = inst_->read(n);
        inst_->remove(n);
        Dump d;
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            if (end == std::string::npos) end = all.size();
            lines.push_back(all.substr(at, end - at));
            at = end + 1;
        }
        if (lines.size() < 51) {
            ADD_FAILURE() << "no dump " << n;
            lines.assign(51, std::string(80, ' '));
            lines[25] = "--";
            for (int r = 26; r < 51; ++r) lines[r] = std::string(160, '0');
        }
        for (int r = 0; r < 25; ++r) d.text.push_back(pc::utf8_to_cp866(lines[r]));  // 80 cells each
        d.attrs.assign(lines.begin() + 26, lines.begin() + 51);
        if (lines.size() > 51) d.cursor = lines[51];
        return d;
    }

    std::unique_ptr<test::Installation> inst_;
    std::string work_;
    bool exhausted_ = false;
};

// List lines start at screen row 9 (0-based), the mark column at column 3, the name at 9.
constexpr int kFirstRow = 9;

TEST_F(FileServiceScreen, PanelsListAndNumberedMarks) {
    // Lines: "..", A.TXT, B.TXT, C.TXT, SUB. Mark B (1), C (2); unmarking B is refused while C
    // carries the highest number; C goes, then B can go and take 1 again.
    Run("dump d1\n"
        "keys Down Down Ins Down Ins Up Ins\ndump d2\n"
        "keys Down Ins Up Ins Ins\ndump d3\n"
        // help, the set-up and Enter on a file leave the marks; a command on files builds the
        // list anew
        "keys F1 Esc F10 Esc Down Enter Up\ndump d4\nkeys Home F9 Esc\ndump d5\nkeys Esc\n");
    EXPECT_FALSE(exhausted_);
    Dump d = ReadDump("d1");
    EXPECT_TRUE(d.has(10, "│ F1  - Подсказка")) << d.Show();
    EXPECT_TRUE(d.has(15, "F6  - Переименование ")) << d.text[15];
    EXPECT_TRUE(d.has(20, "F10 - Конфигурация"));
    EXPECT_EQ(d.text[8].substr(2, 3), cp("╔═ ")) << "the title at column 3 of the frame";
    EXPECT_TRUE(d.has(8, "\\W\\ ═")) << d.text[8];
    EXPECT_EQ(d.text[kFirstRow].substr(3, 30), cp("      ..           < SUB-DIR >"));
    EXPECT_EQ(d.text[kFirstRow + 1].substr(3, 21), cp("      A.TXT        18"));
    EXPECT_EQ(d.text[kFirstRow + 4].substr(3, 30), cp("      SUB          < SUB-DIR >"));
    EXPECT_EQ(d.attr(kFirstRow, 10), 0x0F) << "the current line: bright white on black";
    EXPECT_EQ(d.attr(kFirstRow + 1, 10), 0x7F) << "bright white on light grey";
    EXPECT_EQ(d.attr(8, 46), 0x70) << "key panel: black on light grey";
    EXPECT_EQ(d.attr(23, 10), 0x30) << "cyan shadow under the list";

    d = ReadDump("d2");
    EXPECT_EQ(d.text[kFirstRow + 2].substr(3, 11), cp("1   - B.TXT")) << "unmarking 1 refused";
    EXPECT_EQ(d.text[kFirstRow + 3].substr(3, 11), cp("2   - C.TXT"));
    EXPECT_EQ(d.attr(kFirstRow + 3, 10), 0x74) << "marked: red on light grey";
    EXPECT_EQ(d.attr(kFirstRow + 2, 10), 0x04) << "marked and current: red on black";
    d = ReadDump("d3");
    EXPECT_EQ(d.text[kFirstRow + 2].substr(3, 11), cp("1   - B.TXT"));
    EXPECT_EQ(d.text[kFirstRow + 3].substr(3, 11), cp("      C.TXT"));
    d = ReadDump("d4");
    EXPECT_EQ(d.text[kFirstRow + 2].substr(3, 11), cp("1   - B.TXT"));
    d = ReadDump("d5");
    EXPECT_EQ(d.text[kFirstRow + 2].substr(3, 11), cp("      B.TXT"));
    EXPECT_EQ(d.attr(kFirstRow, 10), 0x0F) << "the current line stays where it was";

    // Leaving wrote the set-up with its defaults into the home directory.
    EXPECT_EQ(inst_->read("FServ10.Cgf"), fserv::SettingsBytes(fserv::Settings{}));
}

TEST_F(FileServiceScreen, DirectoriesAreEnteredAndLeft) {
    Put("SUB\\INNER.TXT", "in");
    Run("keys End Enter\ndump d1\nkeys Enter\ndump d2\nkeys Esc\n");
    Dump d = ReadDump("d1");
    EXPECT_TRUE(d.has(8, "\\W\\SUB\\ ═")) << d.text[8];
    EXPECT_EQ(d.text[kFirstRow + 1].substr(3, 20), cp("      INNER.TXT    2"));
    d = ReadDump("d2");
    EXPECT_TRUE(d.has(8, "\\W\\ ═")) << d.text[8];
    EXPECT_EQ(d.attr(kFirstRow + 4, 10), 0x0F) << "back on SUB";
}

TEST_F(FileServiceScreen, TheDriveMenuListsTheDrivesThatExist) {
    Put("SUB\\INNER.TXT", "in");
    setenv("PC_DRIVES", ("D=" + inst_->host() + "/W/SUB").c_str(), 1);
    pc::dos_reset_for_tests();
    Run("keys F2\ndump d1\nkeys Right Enter\ndump d2\nkeys Esc\n");
    unsetenv("PC_DRIVES");
    pc::dos_reset_for_tests();
    Dump d = ReadDump("d1");
    EXPECT_TRUE(d.has(6, "│ C    D  │")) << d.Show();
    EXPECT_EQ(d.attr(6, 11), 0x0F) << "the current drive preselected";
    d = ReadDump("d2");
    EXPECT_TRUE(d.has(8, "╔═ D:\\ ═")) << d.Show();
    EXPECT_EQ(d.text[kFirstRow].substr(3, 20), cp("      INNER.TXT    2"));
}

TEST_F(FileServiceScreen, ViewEditAndCreate) {
    // F3: the whole-screen viewer; nothing changes.
    Run("keys Down F3\ndump d1\nkeys Esc Esc\n");
    Dump d = ReadDump("d1");
    EXPECT_EQ(d.text[0].substr(9, 23), cp(" Просмотр файла  A.TXT "));
    EXPECT_EQ(d.attr(0, 12), 0x34) << "red title on cyan";
    EXPECT_EQ(d.text[1].substr(0, 8), cp("║alpha  "));
    EXPECT_EQ(d.text[2].substr(0, 13), cp("║second line "));
    EXPECT_EQ(d.attr(1, 2), 0x31);
    EXPECT_EQ(Get("A.TXT"), "alpha\r\nsecond line");

    // A file that may only be read is viewed; editing it changes nothing and says so.
    ASSERT_EQ(pc::dos_set_attributes(work_ + "A.TXT", pc::kAttrReadOnly), 0);
    Run("keys Down F3\ndump d1\nkeys Esc F4\ntext new \nkeys Esc Esc\n");
    EXPECT_FALSE(exhausted_);
    EXPECT_EQ(ReadDump("d1").text[1].substr(0, 8), cp("║alpha  "));
    EXPECT_GE(Messages(), 1);
    pc::dos_set_attributes(work_ + "A.TXT", 0);
    EXPECT_EQ(Get("A.TXT"), "alpha\r\nsecond line");

    // F4: the editor writes the file.
    Run("keys Down F4\ndump d1\ntext new \nkeys Down End\ntext !\nkeys Esc Esc\n");
    d = ReadDump("d1");
    EXPECT_EQ(d.text[0].substr(9, 29), cp(" Редактирование файла  A.TXT "));
    EXPECT_EQ(Get("A.TXT"), "new alpha\r\nsecond line!");

    // F9: a new file, written in the editor; an existing name is refused and left alone.
    Run("keys F9\ntext NEW.TXT\nkeys Enter\ntext hello\nkeys Esc\n"
        "keys F9\ntext b.txt\nkeys Enter\nkeys Esc\n");
    EXPECT_FALSE(exhausted_);
    EXPECT_EQ(Messages(), 1) << "the existing name";
    EXPECT_EQ(Get("NEW.TXT"), "hello");
    EXPECT_EQ(Get("B.TXT"), "bravo");
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "NEW.TXT"}));
}

TEST_F(FileServiceScreen, CopyRenameAndDeleteWithTheirRefusals) {
    // F5 of A and C (marked) into SUB; then A onto itself (the current directory) is refused.
    Run("keys Down Ins Down Down Ins F5\ntext SUB\nkeys Enter\n"
        "keys Home Down F5\ntext .\nkeys Enter\n"
        "keys F5\ntext NODIR\nkeys Enter\ndump d1\nkeys Esc Esc\n");
    EXPECT_FALSE(exhausted_);
    EXPECT_EQ(Names("SUB"), (std::vector<std::string>{"A.TXT", "C.TXT"}));
    EXPECT_EQ(Get("SUB\\A.TXT"), "alpha\r\nsecond line");
    EXPECT_EQ(Get("SUB\\C.TXT"), "charlie");
    EXPECT_EQ(Get("A.TXT"), "alpha\r\nsecond line") << "a copy onto itself loses nothing";
    EXPECT_EQ(Messages(), 2) << "the refused copy and the path that cannot be entered";
    Dump d = ReadDump("d1");
    EXPECT_TRUE(d.anywhere("   Укажите путь")) << "a path that cannot be entered is asked again";

    // F6: onto an existing name refused; to a new name done.
    Run("keys Down F6\ntext B.TXT\nkeys Enter\nkeys Home Down F6\ntext D.TXT\nkeys Enter Esc\n");
    EXPECT_EQ(Messages(), 1);
    EXPECT_EQ(Get("B.TXT"), "bravo");
    EXPECT_EQ(Get("D.TXT"), "alpha\r\nsecond line");
    EXPECT_EQ(Names(), (std::vector<std::string>{"B.TXT", "C.TXT", "D.TXT"}));

    // F8: "N" keeps everything; marked D then C go on "Д"; a directory line is never deleted.
    Run("keys Down F8\ntext N\nkeys Down Down Ins Up Ins End F8\ntext Д\nkeys End F8\ntext y\nkeys Esc\n");
    EXPECT_EQ(Names(), std::vector<std::string>{"B.TXT"});
    EXPECT_EQ(Names("SUB"), (std::vector<std::string>{"A.TXT", "C.TXT"}));
}

// A dialog's entry field shows the cursor; once the dialog is gone the list has it hidden again,
// as before (it stayed at row 16, column 39 after F6).
TEST_F(FileServiceScreen, TheCursorIsHiddenAgainAfterEachDialog) {
    // F6 renames A, F5 copies B into SUB, F4 edits B, F6 again is left with Esc.
    Run("dump d0\nkeys Down F6\ntext D.TXT\nkeys Enter\ndump d1\nkeys Home Down F5\ntext SUB\nkeys Enter\ndump d2\n"
        "keys Home Down F4\nwait 100\nkeys Esc\ndump d3\nkeys F6\nkeys Esc\ndump d4\nkeys Esc\n");
    EXPECT_FALSE(exhausted_);
    for (const char* n : {"d0", "d1", "d2", "d3", "d4"}) {
        Dump d = ReadDump(n);
        EXPECT_EQ(d.cursor, "cursor hidden") << n << "\n" << d.Show();
    }
    EXPECT_EQ(Get("D.TXT"), "alpha\r\nsecond line");
    EXPECT_EQ(Get("SUB\\B.TXT"), "bravo");
}

TEST_F(FileServiceScreen, AccessCodeMaskedThenEncodeViewDecode) {
    std::string plain = Get("A.TXT");
    // No password yet: it is given twice and kept as a hash; then the code 7.
    Run("keys C-F1\ntext Qz9\ndump d1\nkeys Enter\ntext Qz9\nkeys Enter\ndump d2\ntext 7\nkeys Enter\n"
        "keys Down C-F2\nkeys F3\ndump d3\nkeys Esc\nkeys Esc\n");
    EXPECT_FALSE(exhausted_);
    Dump d = ReadDump("d1");
    EXPECT_FALSE(d.anywhere("Qz9")) << "the entry is never shown";
    EXPECT_TRUE(d.anywhere("Задайте личный пароль"));
    EXPECT_TRUE(d.anywhere("***       "));
    d = ReadDump("d2");
    EXPECT_TRUE(d.anywhere("Введите код доступа"));
    std::string hash = inst_->read("FServ10.Pwd");
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("Qz9"), std::string::npos);

    std::string coded = Get("A.TXT");
    ASSERT_EQ(coded.size(), plain.size());
    for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_EQ(static_cast<uint8_t>(coded[i]), static_cast<uint8_t>(plain[i] + 7));
    d = ReadDump("d3");
    EXPECT_EQ(d.text[1].substr(0, 8), cp("║alpha  ")) << "viewed through the code";

    // A new run starts without a code: encoding is refused; the password (now kept) opens it.
    Run("keys Down C-F2\nkeys C-F3\nkeys C-F1\ntext Qz9\nkeys Enter\ntext 7\nkeys Enter\nkeys C-F3\nkeys Esc\n");
    EXPECT_FALSE(exhausted_);
    EXPECT_EQ(Get("A.TXT"), plain);
    EXPECT_EQ(inst_->read("FServ10.Pwd"), hash);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
}

TEST_F(FileServiceScreen, EscDuringEncodingLeavesTheFile) {
    inst_->write("FServ10.Pwd", fserv::HashPassword("pw") + "\r\n");
    std::string big(300000, 'z');
    Put("A.TXT", big);
    Run("keys C-F1\ntext pw\nkeys Enter\ntext 3\nkeys Enter Down C-F2\nkeys Esc\nkeys Esc\n");
    EXPECT_FALSE(exhausted_);
    EXPECT_EQ(Get("A.TXT"), big);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT"}));
}

TEST_F(FileServiceScreen, AWrongPasswordEndsTheProgram) {
    inst_->write("FServ10.Pwd", fserv::HashPassword("right") + "\r\n");
    EXPECT_EXIT(Run("keys C-F1\ntext wrong\nkeys Enter\n"), ::testing::ExitedWithCode(1), "");
    // ESC and an empty entry only cancel.
    Run("keys C-F1 Esc C-F1 Enter Down C-F2 Esc\n");
    EXPECT_FALSE(exhausted_);
    EXPECT_EQ(Get("A.TXT"), "alpha\r\nsecond line");
    // A damaged setting is shown and kept: no new password replaces it, no entry ends the run.
    inst_->write("FServ10.Pwd", "damaged");
    Run("keys C-F1 Esc\n");
    EXPECT_FALSE(exhausted_) << "no entry asked for";
    EXPECT_EQ(inst_->read("FServ10.Pwd"), "damaged");
}

TEST_F(FileServiceScreen, ARecordingHoldsNoByteOfThePasswordOrTheAccessCode) {
    const std::string password = "JqWx";
    Run("keys C-F1\ntext " + password + "\nkeys Enter\ntext " + password + "\nkeys Enter\ntext 86\ndump d1\n"
        "keys Enter Down C-F2 Esc\n",
        kRecord);
    EXPECT_FALSE(exhausted_);
    EXPECT_TRUE(ReadDump("d1").anywhere("86  ")) << "the code's digits are shown as typed";
    std::string rec = inst_->read("REC.DEM");
    ASSERT_NE(rec, "<missing>");
    for (char c : password + "86") EXPECT_EQ(rec.find(c), std::string::npos) << c;
    std::string coded = Get("A.TXT");
    EXPECT_EQ(static_cast<uint8_t>(coded[0]), static_cast<uint8_t>('a' + 86));

    // The replay waits for the password and the code to be typed (the password, now kept, is
    // asked once), then goes on with the recorded keys and encodes the file again.
    Put("A.TXT", "alpha\r\nsecond line");
    Run("wait 3000\ntext " + password + "\nkeys Enter\nwait 1000\ntext 86\nkeys Enter\n", kReplay);
    EXPECT_EQ(Get("A.TXT"), coded);
}

// A damaged set-up file is said and kept aside, and the sound one written on leaving takes its
// place; a sound one is read without a word; a failed write of it is said and changes nothing.
TEST_F(FileServiceScreen, ADamagedSetUpIsKeptAsideAndAFailedWriteIsSaid) {
    const std::string garbage(622, '\xFF');
    inst_->write("FServ10.Cgf", garbage);
    Run("keys Esc Esc\n");
    EXPECT_FALSE(exhausted_);
    EXPECT_EQ(Messages(), 1);
    EXPECT_EQ(inst_->read("FServ10.Bad"), garbage);
    fserv::SettingsState state = fserv::SettingsState::kDamaged;
    fserv::ReadSettings(inst_->path("FServ10.Cgf"), &state);
    EXPECT_EQ(state, fserv::SettingsState::kSound);
    // cut short: the next name aside
    inst_->write("FServ10.Cgf", "short");
    Run("keys Esc Esc\n");
    EXPECT_EQ(Messages(), 1);
    EXPECT_EQ(inst_->read("FServ10.B01"), "short");
    EXPECT_EQ(inst_->read("FServ10.Bad"), garbage);
    // sound: not a word
    const std::string sound = inst_->read("FServ10.Cgf");
    Run("keys Esc\n");
    EXPECT_EQ(Messages(), 0);
    EXPECT_EQ(inst_->read("FServ10.Cgf"), sound);
    // the write on leaving fails: said, and the file is as it was
    pc::dos_fail_nth(pc::DosOp::kWrite, "LPRINT.TMP", 1, 29);
    Run("keys F10 Enter Down Down Enter\ntext 12\nkeys Enter Esc Esc Esc Esc\n");
    pc::dos_fail_clear();
    EXPECT_FALSE(exhausted_);
    EXPECT_EQ(Messages(), 1);
    EXPECT_EQ(inst_->read("FServ10.Cgf"), sound);
}

TEST_F(FileServiceScreen, PrintingToAFilePrinterWithTheSavedSetUp) {
    test::FilePrinter printer(*inst_);
    // Set-up (F10): 10 lines a page, margin 2, title; leaving the service saves it.
    std::string lines;
    for (int i = 1; i <= 12; ++i) lines += "line " + std::to_string(i) + (i < 12 ? "\r\n" : "");
    Put("A.TXT", lines);
    Put("B.TXT", "b one\r\nb two\fb three");
    Run("keys F10 Enter Down Down Enter\ntext 10\nkeys Enter Down Enter\ntext 2\nkeys Enter Esc\n"
        "keys Down Down Down Down Enter Enter\ntext Титул\nkeys Enter Esc Esc Esc\n");
    EXPECT_FALSE(exhausted_);
    fserv::Settings saved = fserv::ReadSettings(inst_->path("FServ10.Cgf"));
    EXPECT_EQ(saved.linesPerPage, 10);
    EXPECT_EQ(saved.leftMargin, 2);
    EXPECT_EQ(saved.title, std::string("Титул"_cp));
    EXPECT_EQ(printer.Printed(), "<missing>");

    // F7 of B (mark 1) then A (mark 2) with the saved set-up.
    Run("keys Down Down Ins Up Ins F7 Esc\n");
    EXPECT_FALSE(exhausted_);
    auto number = [](int page) {
        std::string l(2 + 40, ' ');
        return l + "- " + std::to_string(page) + "-" + std::string(8 - 3 - std::to_string(page).size(), ' ') +
               std::string("Титул"_cp);
    };
    std::string want;
    auto page = [&](int n, std::vector<std::string> body) {
        want += number(n) + "\r\n\r\n\r\n";
        for (const std::string& b : body) want += "  " + b + "\r\n";
        want += "\f";
    };
    page(1, {"b one", "b two"});
    page(2, {"b three"});
    page(3, {"line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7", "line 8", "line 9", "line 10"});
    page(4, {"line 11", "line 12"});
    EXPECT_EQ(printer.Printed(), want);
}

}  // namespace
}  // namespace vaskorn

// The file chooser over a small fixture of two drives: listing, moving, directories, ".." to
// the root, the drive bar with its mask reset, long host names, and the start directory kept.
#include "tavo/shell/chooser.h"

#include <cstdlib>

#include <filesystem>
#include <fstream>

#include "platform/cp866.h"
#include "platform/testkit.h"
#include "tavo/shell/shell_testkit.h"

namespace {

using namespace shelltest;
namespace fs = std::filesystem;

class ChooserTest : public Fixture {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "c" / "sub" / "nested");
        fs::create_directories(root_ / "c" / "many");
        fs::create_directories(root_ / "c" / "empty");
        fs::create_directories(root_ / "d" / "docs");
        setenv("PC_DRIVES", ("C=" + (root_ / "c").string() + ";D=" + (root_ / "d").string()).c_str(), 1);
        pc::dos_reset_for_tests();
        file("C:\\SUB\\a.prj", "0123456789", 2026, 3, 5);
        file("C:\\SUB\\b.dbf", std::string(123456, 'x'), 1995, 12, 31);
        file("C:\\SUB\\averyverylongname.prj", "long one", 2026, 1, 2);
        file("C:\\SUB\\averyverylongname2.prj", "long two", 2026, 1, 2);
        for (int i = 0; i < 30; ++i) file("C:\\MANY\\f" + std::to_string(100 + i) + ".txt", "x", 2026, 1, 1);
        file("D:\\x.txt", "on d", 2026, 1, 1);
        pc::dos_set_drive(2);
        pc::dos_chdir("C:\\");
    }
    void TearDown() override {
        Fixture::TearDown();
        unsetenv("PC_DRIVES");
        pc::dos_reset_for_tests();
    }
    static void file(const std::string& dos, const std::string& bytes, int y, int m, int d) {
        int h = pc::dos_create(dos);
        ASSERT_GE(h, 0) << dos;
        pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size()));
        pc::dos_set_file_time(h, pc::dos_pack_date(y, m, d), pc::dos_pack_time(12, 0, 0));
        pc::dos_close(h);
    }
    // Runs the chooser at row 0, column 46 with the script; its screens are in snapshots.
    int choose(const std::string& script, std::string_view mask, std::string& path) {
        start("wait 100\n" + script);
        return choose_file(mask, path, 0, 46);
    }
    // The text of list row i (screen row 2 + i) between the side frames.
    static std::string row(const Screen& s, int i) { return chars(s, 2 + i, 47, 31); }
    static std::string title(const Screen& s) { return chars(s, 0, 46, 33); }
    pc::testkit::ScratchDir scratch_;
    fs::path root_{scratch_.host()};
};

std::string padded(std::string_view s, std::size_t n) {
    std::string out(s);
    out.resize(n, ' ');
    return out;
}

TEST_F(ChooserTest, ListsTheDirectory) {
    std::string path = "C:\\SUB";
    EXPECT_EQ(choose("keys Esc\n", "*.*", path), -1);
    const Screen& s = snapshots::taken.front();
    EXPECT_EQ(chars(s, 0, 46, 1), "╔"_cp);
    EXPECT_EQ(chars(s, 0, 78, 1), "╗"_cp);
    EXPECT_NE(title(s).find(" C:\\SUB\\*.*"), std::string::npos);
    EXPECT_EQ(chars(s, 1, 46, 33), "║  NAME      │  SIZE   │ DATE   ║"_cp);
    EXPECT_TRUE(attrs(s, 1, 49, 4, 0x1E));
    EXPECT_EQ(row(s, 0), std::string("..") + std::string(10, ' ') + std::string("│►UP──DIR◄│"_cp) + std::string(8, ' '));
    EXPECT_TRUE(attrs(s, 2, 47, 31, 0x30));  // the first entry highlighted
    EXPECT_TRUE(attrs(s, 3, 47, 31, 0x1B));
    std::string text;
    for (int i = 0; i < 21; ++i) text += row(s, i) + "\n";
    EXPECT_NE(text.find("a.prj       │       10│ 5-03-26"_cp), std::string::npos) << pc::cp866_to_utf8(text);
    EXPECT_NE(text.find("b.dbf       │   123456│31-12-95"_cp), std::string::npos);
    EXPECT_NE(text.find("NESTED      │►SUB-DIR◄│"_cp), std::string::npos);
    EXPECT_EQ(text.find(".           │"_cp), std::string::npos);  // "." is left out
    EXPECT_EQ(chars(s, 23, 46, 33), "╚════════════╧═════════╧════════╝"_cp);
    // the start directory is current again
    std::string cwd;
    pc::dos_get_cwd(0, &cwd);
    EXPECT_EQ(cwd, "");
}

TEST_F(ChooserTest, EnterOnAFileGivesItsFullPath) {
    std::string path = "C:\\SUB";
    // "..", the directory NESTED, then the files in name order: A.PRJ first
    EXPECT_EQ(choose("keys Down Down Enter\n", "*.*", path), 0);
    EXPECT_EQ(path, "C:\\SUB\\A.PRJ");
}

// "..", then the directories, then the files, each by name, whatever order the host lists them
// in (created here in reverse); PastParent starts on the first entry after "..".
TEST_F(ChooserTest, ParentThenDirectoriesThenFilesEachByName) {
    for (const char* d : {"C:\\MANY\\ZDIR", "C:\\MANY\\MDIR", "C:\\MANY\\ADIR"}) ASSERT_EQ(pc::dos_mkdir(d), 0);
    file("C:\\MANY\\0first.txt", "x", 2026, 1, 1);
    std::string path = "C:\\MANY";
    EXPECT_EQ(choose("keys Esc\n", "*.*", path), -1);
    const Screen& s = snapshots::taken.front();
    const char* names[] = {"..", "ADIR", "MDIR", "ZDIR", "0first.txt", "f100.txt", "f101.txt"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(row(s, i).substr(0, 12), padded(names[i], 12)) << i;
    EXPECT_TRUE(attrs(s, 2, 47, 31, 0x30));  // ".." highlighted
    path = "C:\\MANY";
    start("wait 100\nkeys Down Enter\n");
    EXPECT_EQ(choose_file("*.TXT", path, 0, 46, 24, ChooserStart::PastParent), 0);
    EXPECT_EQ(path, "C:\\MANY\\F100.TXT");  // one Down past 0FIRST.TXT
}

TEST_F(ChooserTest, ParentOfAFirstLevelDirectoryIsTheRoot) {
    std::string path = "C:\\SUB";
    EXPECT_EQ(choose("keys Enter\nwait 100\nkeys Esc\n", "*.*", path), -1);
    const Screen& s = last_shot();
    EXPECT_NE(title(s).find(" C:\\*.*"), std::string::npos) << pc::cp866_to_utf8(title(s));
    std::string text;
    for (int i = 0; i < 21; ++i) text += row(s, i) + "\n";
    EXPECT_EQ(text.find(".."), std::string::npos);  // not offered in a root
    EXPECT_NE(text.find("SUB         │►SUB-DIR◄│"_cp), std::string::npos);
}

TEST_F(ChooserTest, IntoADirectoryAndBackUp) {
    std::string path = "C:\\";
    // root: EMPTY, MANY, SUB (by name); into SUB, then NESTED, then ".." back, then a file
    std::string script = "keys Down Down Enter\n";                       // SUB
    script += "keys Down Enter\n";                                        // NESTED, its directory
    script += "keys Enter\n";                                             // ".." back to SUB
    script += "keys Home Down Down Enter\n";                              // A.PRJ, after NESTED
    EXPECT_EQ(choose(script, "*.*", path), 0);
    EXPECT_EQ(path, "C:\\SUB\\A.PRJ");
}

TEST_F(ChooserTest, LetterChangesDriveAndResetsTheMask) {
    std::string path = "C:\\SUB";
    // in the bar only Enter and Esc count: Left and another letter leave the typed drive chosen
    EXPECT_EQ(choose("text q\nwait 100\ntext d\nwait 100\nkeys Left\ntext c\nkeys Enter\nwait 100\nkeys Down Down Enter\n",
                     "*.PRJ", path),
              0);
    EXPECT_EQ(path, "D:\\X.TXT");
    bool bar = false, listed = false;
    for (const auto& s : snapshots::taken) {
        // the bar: outer columns 55-64, " C: " and " D: " inside, the typed drive highlighted
        if (chars(s, 2, 56, 8) == " C:  D: " && attrs(s, 2, 60, 4, 0x1E) && attrs(s, 2, 56, 4, 0x30))
            bar = true;
        if (title(s).find(" D:\\*.*") != std::string::npos) listed = true;
    }
    EXPECT_TRUE(bar);
    EXPECT_TRUE(listed);
    // "Q" names no drive: ignored; the first screens list *.PRJ of C:\SUB
    EXPECT_NE(title(snapshots::taken.front()).find("*.PRJ"), std::string::npos);
}

TEST_F(ChooserTest, EscOnTheDriveBarKeepsTheView) {
    std::string path = "C:\\SUB";
    EXPECT_EQ(choose("text d\nwait 100\nkeys Esc\nwait 100\nkeys Enter\n", "*.PRJ", path), 0);
    EXPECT_EQ(path, "C:\\SUB\\A.PRJ");
}

TEST_F(ChooserTest, LongHostNamesSelectTheirOwnFile) {
    std::string path = "C:\\SUB";
    // entries: "..", NESTED, A.PRJ, the two long names (shown by their 8.3 names), ...
    for (int k : {3, 4}) {
        std::string script = "keys";
        for (int i = 0; i < k; ++i) script += " Down";
        path = "C:\\SUB";
        ASSERT_EQ(choose(script + " Enter\n", "*.*", path), 0);
        int h = pc::dos_open(path, pc::kDosRead);
        ASSERT_GE(h, 0) << path;
        char buf[16] = {};
        int n = pc::dos_read(h, buf, sizeof buf);
        pc::dos_close(h);
        EXPECT_EQ(std::string(buf, n), k == 3 ? "long one" : "long two") << path;
        // the kept path names the file whole, not by an alias that another name could take
        EXPECT_EQ(path, k == 3 ? "C:\\SUB\\averyverylongname.prj" : "C:\\SUB\\averyverylongname2.prj");
    }
}

TEST_F(ChooserTest, ScrollsAndPages) {
    std::string path = "C:\\MANY";  // "..", then F100.TXT .. F129.TXT; 21 rows shown
    std::string script = "keys PgDn\nwait 100\nkeys PgDn\nwait 100\nkeys End\nwait 100\nkeys Home\nwait 100\nkeys";
    for (int i = 0; i < 21; ++i) script += " Down";
    script += "\nwait 100\nkeys Up\nwait 100\nkeys Esc\n";
    EXPECT_EQ(choose(script, "*.*", path), -1);
    auto highlighted = [](const Screen& s) {
        for (int i = 0; i < 21; ++i)
            if (attrs(s, 2 + i, 47, 31, 0x30)) return i;
        return -1;
    };
    using View = std::pair<std::string, int>;  // first row shown, highlighted row
    std::vector<View> seen;
    for (const auto& s : snapshots::taken) seen.push_back({row(s, 0).substr(0, 8), highlighted(s)});
    const std::vector<View> want = {
        {padded("..", 8), 0},
        {padded("f109.txt", 8), 11},  // a window of rows down; the list ends full
        {padded("f109.txt", 8), 20},  // the last entry (End then changes nothing)
        {padded("..", 8), 0},         // Home
        {padded("f100.txt", 8), 20},  // Down past the last row scrolls by one
        {padded("f100.txt", 8), 19},
    };
    EXPECT_EQ(seen, want);
}

TEST_F(ChooserTest, LongPathTitleDropsLeadingDirectories) {
    fs::create_directories(root_ / "c" / "sub" / "nested" / "deeper1" / "deeper2" / "deeper3");
    std::string path = "C:\\SUB\\NESTED\\DEEPER1\\DEEPER2\\DEEPER3";  // 38 characters with the mask
    EXPECT_EQ(choose("keys Esc\n", "*.*", path), -1);
    std::string t = title(snapshots::taken.front());
    EXPECT_NE(t.find(" ...\\DEEPER1\\DEEPER2\\DEEPER3\\*.*"), std::string::npos) << t;
    EXPECT_EQ(t.find("NESTED"), std::string::npos);
}

TEST_F(ChooserTest, DirectoryThatCannotBeEnteredKeepsTheView) {
    static fs::path gone;
    gone = root_ / "c" / "empty";
    std::string path = "C:\\";
    start("wait 100\nkeys Enter\nwait 100\nkeys Esc\n");
    // the directory vanishes while the list shows it
    shell_set_idle_step([] {
        fs::remove(gone);
        return false;
    });
    EXPECT_EQ(choose_file("*.*", path, 0, 46), -1);
    const Screen& s = last_shot();
    EXPECT_NE(title(s).find(" C:\\*.*"), std::string::npos);
    EXPECT_EQ(row(s, 0).substr(0, 5), "EMPTY");
    EXPECT_TRUE(attrs(s, 2, 47, 31, 0x30));
}

TEST_F(ChooserTest, NothingMatchingEndsWithOne) {
    std::string path = "C:\\SUB";
    start("");
    EXPECT_EQ(choose_file("*.XYZ", path, 0, 46), 1);
    EXPECT_EQ(path, "C:\\SUB");
}

TEST_F(ChooserTest, SwitchesTheClockDisplayOff) {
    std::string path = "C:\\SUB";
    start("keys Esc\n");
    shell_clock.display = true;
    choose_file("*.*", path, 0, 46);
    EXPECT_FALSE(shell_clock.display);
}

}  // namespace

// The file service's pieces without its screens: the settings file byte for byte, encoding
// and decoding, copies, the directory list with long names, and the password hash.
#include "vaskorn/app/fserv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "platform/cp866.h"
#include "vaskorn/app/fserv_internal.h"
#include "vaskorn/app/test_support.h"

namespace vaskorn {
namespace {

using namespace fserv;

// Checks the file service's functions on real files of a temporary installation, with a headless
// machine started for each test. The first fixture supplies the installation and its DOS path, and
// its tests cover settings, byte shifting, copying, directory lists and password hashes. The
// second fixture builds on it: it writes source files, runs them through the print routine and
// collects what would go to the printer in a string. That string is then split into pages and
// compared with text built by small helpers. A test that needs scripted keys starts the machine
// again with its own script before it prints.
class FservFiles : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        inst_ = std::make_unique<test::Installation>();
        dir_ = inst_->dos() + "\\";
    }
    // Only SUB needs clearing by hand. Its files go first because DOS removes a directory only
    // when it is empty. The results are ignored, so a test that never made SUB passes through here
    // as well.
    void TearDown() override {
        for (const char* sub : {"SUB"}) {
            for (const std::string& n : test::FileNames(dir_ + sub)) pc::dos_delete(dir_ + sub + "\\" + n);
            pc::dos_rmdir(dir_ + sub);
        }
    }
    // Sorted so that comparisons do not depend on the order in which the directory is read.
    // Comparing the whole list also shows up a leftover temporary file, which a check of single
    // names would miss.
    std::vector<std::string> Names() {
        std::vector<std::string> n = test::FileNames(inst_->dos());
        std::sort(n.begin(), n.end());
        return n;
    }
    std::unique_ptr<test::Installation> inst_;
    // Ends in a backslash, so a file name can be appended directly.
    std::string dir_;
};

// Gives `times` * 256 bytes, so 70 makes 17920. The counter is an int because a byte would wrap
// from 255 to 0 and the inner loop would never end.
std::string AllBytes(int times) {
    std::string s;
    for (int t = 0; t < times; ++t)
        for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
    return s;
}

TEST_F(FservFiles, SettingsFileByteForByte) {
    Settings d;
    std::string b = SettingsBytes(d);
    // The layout adds up to 622: 10 bytes of numbers, 1 + 79 for the title, 4 flags, 1 + 8 for the
    // prefix, 1 flag, twice 1 + 255 for the printer strings, 4 flags and the last 2 bytes. Numbers
    // are low byte first, so 9999 (270Fh) is stored as 0F 27.
    ASSERT_EQ(b.size(), 622u);
    // pages 1, 1, 9999, lines 55, margin 0, copies 1
    EXPECT_EQ(b.substr(0, 10), std::string("\x01\x00\x01\x00\x0F\x27\x37\x00\x00\x01", 10));
    EXPECT_EQ(b[10], 0) << "empty title";
    EXPECT_EQ(b.substr(90, 4), std::string("\x01\x00\x00\x01", 4)) << "number at the top, continuous";
    EXPECT_EQ(b[103], 0) << "no file name";
    EXPECT_EQ(b.substr(616, 6), std::string("\x00\x00\x00\x00\x41\x00", 6)) << "editor line length 65, reserved 0";

    Settings s;
    s.firstPage = 2, s.startPage = 3, s.lastPage = 300, s.linesPerPage = 60, s.leftMargin = 5, s.copies = 2;
    s.title = std::string("Отчёт"_cp);
    s.numberTop = false, s.numberBottom = true, s.localNumbering = true, s.continuous = false;
    s.localPrefix = "A-";
    s.fileNameOnPage = true, s.narrow = true, s.quality = true, s.pause = true, s.ignoreFormFeeds = true;
    s.editorLineLength = 72;
    // Derives the two printer strings from the narrow and quality flags, so it has to run after
    // they are set and before the bytes are made. With both flags on, each string is 4 bytes long,
    // which is the length expected at 104 and 360.
    SetPrinterStrings(s);
    EXPECT_EQ(s.beforePage, "\x0F\x1Bx1");
    EXPECT_EQ(s.afterPage, "\x12\x1Bx0");
    b = SettingsBytes(s);
    EXPECT_EQ(b[10], 5);
    EXPECT_EQ(b.substr(11, 5), s.title);
    EXPECT_EQ(b[94], 2);
    EXPECT_EQ(b.substr(95, 2), "A-");
    EXPECT_EQ(b[104], 4);
    EXPECT_EQ(b.substr(105, 4), "\x0F\x1Bx1");
    // The after-page string's length byte lies at 104 + 1 + 255 = 360: strings occupy their full
    // field whatever their length, so later offsets do not move.
    EXPECT_EQ(b[360], 4);
    EXPECT_EQ(b.substr(616, 6), std::string("\x01\x01\x01\x01\x48\x00", 6));
    ASSERT_TRUE(WriteSettings(inst_->path("FServ10.Cgf"), s));
    EXPECT_EQ(inst_->read("FServ10.Cgf"), b);
    // Compares the bytes again after reading, which covers all stored fields at once without an
    // equality operator on the settings.
    EXPECT_EQ(SettingsBytes(ReadSettings(inst_->path("FServ10.Cgf"))), b);
    EXPECT_EQ(Names(), std::vector<std::string>{"FSERV10.CGF"}) << "no temporary file left";

    // Missing or short: every default.
    EXPECT_EQ(SettingsBytes(ReadSettings(inst_->path("NONE.CGF"))), SettingsBytes(Settings{}));
    // One byte short of 622 is enough to drop the whole content: none of the values in `b`
    // survive, not even those whose bytes are present.
    EXPECT_EQ(SettingsBytes(SettingsFromBytes(b.substr(0, 621))), SettingsBytes(Settings{}));
}

// Out-of-range values are pulled to the nearest limit instead of being rejected: margin 99 becomes
// 40, 0 lines per page becomes 10, 0 copies becomes 1. The start page depends on another field, so
// 9 with a last page of 5 becomes 5.
TEST_F(FservFiles, DamagedSettingsStayWithinTheirFields) {
    std::string b = SettingsBytes(Settings{});
    b[10] = static_cast<char>(255);   // title length beyond its 79
    b[94] = static_cast<char>(200);   // prefix length beyond its 8
    b[104] = static_cast<char>(255);  // before-page string: 255 is its field's size
    b[6] = 0, b[7] = 0;               // 0 lines per page
    b[0] = 0, b[1] = 0;               // first page 0
    b[4] = 5, b[5] = 0;               // last page 5 ...
    b[2] = 9, b[3] = 0;               // ... and a start page beyond it
    b[8] = 99;                        // margin
    b[9] = 0;                         // no copies
    b[620] = 0;                       // editor line length 0
    Settings s = SettingsFromBytes(b);
    EXPECT_EQ(s.title.size(), 79u);
    EXPECT_EQ(s.localPrefix.size(), 8u);
    EXPECT_EQ(s.beforePage.size(), 255u);
    EXPECT_EQ(s.linesPerPage, 10);
    EXPECT_EQ(s.firstPage, 1);
    EXPECT_EQ(s.lastPage, 5);
    EXPECT_EQ(s.startPage, 5);
    EXPECT_EQ(s.leftMargin, 40);
    EXPECT_EQ(s.copies, 1);
    EXPECT_EQ(s.editorLineLength, 1);
    EXPECT_EQ(SettingsBytes(s).size(), 622u);

    // Each damage alone makes the file unsound; the file as written is sound.
    bool sound = false;
    SettingsFromBytes(SettingsBytes(Settings{}), &sound);
    EXPECT_TRUE(sound);
    // Most values lie just past a limit: title length 80 of 79, prefix length 9 of 8, margin 41 of
    // 40. Offset 90 is a flag, where 2 is neither off nor on, and 621 is the reserved byte, which
    // has to be 0.
    const struct {
        int at;
        char value;
    } damages[] = {{10, 80}, {94, 9}, {6, 5}, {0, 0}, {8, 41}, {9, 0}, {620, 0}, {90, 2}, {621, 1}};
    for (const auto& d : damages) {
        std::string bytes = SettingsBytes(Settings{});
        bytes[d.at] = d.value;
        // Set to true first, so that a false afterwards can only come from the call.
        sound = true;
        SettingsFromBytes(bytes, &sound);
        EXPECT_FALSE(sound) << d.at;
    }
    // Only the exact size counts as sound; one byte too many is refused just like one too few.
    for (std::size_t size : {0u, 621u, 623u}) {
        sound = true;
        SettingsFromBytes(std::string(size, '\0'), &sound);
        EXPECT_FALSE(sound) << size;
    }
}

TEST_F(FservFiles, EncodeThenDecodeGivesTheFileBackByteForByte) {
    std::string longLine(1000, 'x');
    // Because 7 leaves remainder 1 when divided by 6, the steps take the six characters in turn:
    // position 0 gets the first, 7 the second, 21 a CR and 28 an LF. CR and LF are therefore
    // always 7 places apart and never form a line end.
    for (int i = 0; i < 1000; i += 7) longLine[i] = static_cast<char>("Ая\x1A\r\n\t"_cp[i % 6]);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"BIN.DAT", AllBytes(70)},  // several blocks of every byte
        {"LONG.TXT", "first\r\n" + longLine + "\r\nlast"},
        {"EMPTY.TXT", ""},
        {"Lprint.Tmp", "a source with the temporary's name\r\n"},
    };
    // Makes a file with the temporary's name exist before the first source is encoded, so the
    // encoding has to cope with finding one there.
    inst_->write("Lprint.Tmp", "");
    for (uint8_t code : {uint8_t{1}, uint8_t{7}, uint8_t{255}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " code " + std::to_string(code));
            inst_->write(c.name, c.bytes);
            std::string path = inst_->path(c.name);
            ASSERT_EQ(ShiftFile(path, code, nullptr), Outcome::Done);
            std::string coded = inst_->read(c.name);
            ASSERT_EQ(coded.size(), c.bytes.size());
            for (std::size_t i = 0; i < coded.size(); ++i)
                ASSERT_EQ(static_cast<uint8_t>(coded[i]), static_cast<uint8_t>(c.bytes[i] + code)) << i;
            // Decoding is the same shift with the complement, since bytes wrap at 256: code 7 is
            // undone by 249 because 7 + 249 = 256. A byte FFh coded with 1 becomes 00h, and adding
            // 255 brings back FFh.
            ASSERT_EQ(ShiftFile(path, static_cast<uint8_t>(256 - code), nullptr), Outcome::Done);
            EXPECT_EQ(inst_->read(c.name), c.bytes);
        }
    }
    // Each source took its copy's place: nothing else is left beside them.
    EXPECT_EQ(Names(), (std::vector<std::string>{"BIN.DAT", "EMPTY.TXT", "LONG.TXT", "LPRINT.TMP"}));

    // A coded file read through a stream with its code gives the lines of the plain file.
    inst_->write("LONG.TXT", "first\r\n" + longLine + "\r\nlast");
    ASSERT_EQ(ShiftFile(inst_->path("LONG.TXT"), 9, nullptr), Outcome::Done);
    std::unique_ptr<LocationText> stream = OpenStream(4096, inst_->path("LONG.TXT"), 9);
    ASSERT_TRUE(stream);
    std::string l;
    stream->SetLineNumber(2);
    stream->GetLine(l);
    // The long line holds no CR LF pair, so find gives npos and the whole 1000 characters are
    // expected. The lone CR, LF and 1Ah inside it must not end the line or the file.
    EXPECT_EQ(l, longLine.substr(0, longLine.find("\r\n")));
    stream->Done();
}

TEST_F(FservFiles, AStoppedOrFailedEncodingLeavesTheSource) {
    std::string bytes = AllBytes(200);  // more than one block
    inst_->write("BIN.DAT", bytes);
    int asked = 0;
    // The callback answers true the first time it is asked, and the count of 1 shows that it is
    // not asked again after that. The source is untouched because the coded bytes go to a copy
    // that replaces it only at the end.
    EXPECT_EQ(ShiftFile(inst_->path("BIN.DAT"), 5, [&] { return ++asked == 1; }), Outcome::Stopped);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(inst_->read("BIN.DAT"), bytes);
    EXPECT_EQ(Names(), std::vector<std::string>{"BIN.DAT"});

    ASSERT_EQ(pc::dos_set_attributes(inst_->path("BIN.DAT"), pc::kAttrReadOnly), 0);
    // Only "not Done" is required here, so which failure a read-only source reports is left open.
    // The attribute is cleared afterwards.
    EXPECT_NE(ShiftFile(inst_->path("BIN.DAT"), 5, nullptr), Outcome::Done);
    pc::dos_set_attributes(inst_->path("BIN.DAT"), 0);
    EXPECT_EQ(inst_->read("BIN.DAT"), bytes);
    EXPECT_EQ(ShiftFile(inst_->path("GONE.DAT"), 5, nullptr), Outcome::ReadFailed);
    EXPECT_EQ(Names(), std::vector<std::string>{"BIN.DAT"});
}

TEST_F(FservFiles, CopiesAreWholeAndNeverOntoTheirSource) {
    std::string bytes = AllBytes(100);
    inst_->write("A.DAT", bytes);
    ASSERT_EQ(pc::dos_mkdir(dir_ + "SUB"), 0);
    EXPECT_EQ(CopyFile(dir_ + "A.DAT", dir_ + "A.DAT"), Outcome::Refused);
    // SUB has to exist for this path to lead back to A.DAT, and the lower case differs too.
    // Comparing the two spellings as text would not recognise the same file.
    EXPECT_EQ(CopyFile(dir_ + "A.DAT", dir_ + "SUB\\..\\a.dat"), Outcome::Refused) << "the same file spelled otherwise";
    EXPECT_EQ(inst_->read("A.DAT"), bytes);
    // The old target has 50017 bytes against 25600 in the source, so any tail left over from it
    // would show in the comparison below.
    test::WriteFile(dir_ + "SUB\\A.DAT", "older and longer " + std::string(50000, 'o'));
    EXPECT_EQ(CopyFile(dir_ + "A.DAT", dir_ + "SUB\\A.DAT"), Outcome::Done);
    EXPECT_EQ(test::ReadFile(dir_ + "SUB\\A.DAT"), bytes);
    EXPECT_EQ(test::FileNames(dir_ + "SUB"), std::vector<std::string>{"A.DAT"});
    // A source that cannot be read must not leave an empty target behind, which the list of names
    // after it confirms.
    EXPECT_EQ(CopyFile(dir_ + "NONE.DAT", dir_ + "SUB\\NONE.DAT"), Outcome::ReadFailed);
    EXPECT_EQ(test::FileNames(dir_ + "SUB"), std::vector<std::string>{"A.DAT"});
}

TEST_F(FservFiles, TheListKeepsWholeNamesBehindCutOnes) {
    ASSERT_EQ(pc::dos_mkdir(dir_ + "SUB"), 0);
    inst_->write("averyverylongname_one.txt", "one");
    inst_->write("averyverylongname_two.txt", "two");
    inst_->write("b.txt", "12345");
    std::vector<Entry> list = ListDirectory(dir_);
    std::vector<std::string> lines;
    for (const Entry& e : list) lines.push_back(ListLineText(e));
    // In host order; a name that fits 8.3 shown as DOS shows it.
    EXPECT_EQ(lines, (std::vector<std::string>{"..           < SUB-DIR >", "SUB          < SUB-DIR >",
                                               "averyverylo~ 3", "averyverylo~ 3", "B.TXT        5"}));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_TRUE(list[0].parent);
    // Both cut names give the same line, since their sizes are 3 as well, so the entry's full name
    // is what tells them apart.
    EXPECT_EQ(list[3].name, "averyverylongname_two.txt");
    // A new name that sorts first shifts the aliases; the kept path still names its file.
    inst_->write("averyverylongname_0.txt", "zero");
    EXPECT_EQ(test::ReadFile(list[3].path), "two");
    EXPECT_EQ(test::ReadFile(list[2].path), "one");
    EXPECT_EQ(test::ReadFile(list[4].path), "12345");
    // A host name without CP866 codes keeps its alias, which opens it.
    std::ofstream(inst_->host() + "/\u65e5\u672c.txt") << "nihon";
    std::vector<Entry> again = ListDirectory(dir_);
    // The alias is not known in advance, so the entry is found by its 5 bytes. B.TXT also has 5
    // bytes and has to be excluded by name.
    auto it = std::find_if(again.begin(), again.end(), [](const Entry& e) { return e.size == 5 && e.name != "B.TXT"; });
    ASSERT_NE(it, again.end());
    EXPECT_EQ(test::ReadFile(it->path), "nihon") << it->path;
    pc::dos_delete(it->path);
    inst_->remove("averyverylongname_0.txt");
    inst_->remove("averyverylongname_one.txt");
    inst_->remove("averyverylongname_two.txt");

    // An empty root-like directory has no lines; at most 500 lines.
    for (int i = 0; i < 510; ++i) test::WriteFile(dir_ + "SUB\\F" + std::to_string(i), "");
    EXPECT_EQ(ListDirectory(dir_ + "SUB\\").size(), 500u);
}

TEST_F(FservFiles, ThePasswordIsKeptAsASaltedHash) {
    std::string password(std::string_view("Пароль1"_cp));
    // The same password gives a different hash each time, so a stored hash cannot be checked by
    // hashing again and comparing; PasswordMatches has to do it.
    std::string a = HashPassword(password), b = HashPassword(password);
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b) << "salted";
    EXPECT_EQ(a.find(password), std::string::npos);
    EXPECT_TRUE(PasswordMatches(a, password));
    EXPECT_FALSE(PasswordMatches(a, "пароль1"_cp)) << "case counts";
    EXPECT_FALSE(PasswordMatches(a, ""));
    EXPECT_FALSE(PasswordMatches("", password));
    EXPECT_FALSE(PasswordMatches("not a hash", password));
    EXPECT_TRUE(HashIsValid(a));
    EXPECT_FALSE(HashIsValid("not a hash"));
    EXPECT_FALSE(HashIsValid(a.substr(0, 20)));
    ASSERT_TRUE(WritePasswordHash(inst_->path("FServ10.Pwd"), a));
    EXPECT_EQ(ReadPasswordHash(inst_->path("FServ10.Pwd")), a);
    // The file holds the hash as one line with CR LF, and reading takes the line end off again. A
    // missing file reads as an empty string, which matches no password tried above.
    EXPECT_EQ(inst_->read("FServ10.Pwd"), a + "\r\n");
    EXPECT_EQ(ReadPasswordHash(inst_->path("NONE.PWD")), "");
}

}  // namespace
}  // namespace vaskorn

namespace vaskorn {
namespace {

using namespace fserv;

// What a printout sends, with the stop flag set after `stopAfter` lines (0: never).
struct Capture {
    std::string bytes;
    bool stop = false;
    int lines = 0, stopAfter = 0;
    // The callbacks and the stop pointer refer to this object, so it must stay in place and
    // outlive the output it returns.
    PrintOutput Output() {
        PrintOutput out;
        out.text = [this](std::string_view t) { if (!stop) bytes += t; };
        out.line = [this](std::string_view l) {
            if (stop) return;
            bytes += std::string(l) + "\r\n";
            // The line is stored before the count is checked, so stopAfter 5 keeps exactly five
            // lines. The count is already 1 at the first comparison, which is why 0 never stops.
            if (++lines == stopAfter) stop = true;
        };
        out.stop = &stop;
        return out;
    }
};

// Lines are separated, not ended, by CR LF: n = 3 gives a1, a2 and a3 with two line ends. Expected
// pages therefore add the last one themselves.
std::string Lines(const std::string& prefix, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += prefix + std::to_string(i) + (i < n ? "\r\n" : "");
    return s;
}

// The pages of a printout: its text between form feeds.
std::vector<std::string> Pages(const std::string& bytes) {
    std::vector<std::string> pages;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t ff = bytes.find('\f', at);
        if (ff == std::string::npos) ff = bytes.size();
        pages.push_back(bytes.substr(at, ff - at));
        // A form feed at the very end adds no empty page: "x\fy\f" gives x and y, and so does
        // "x\fy". A test that cares about the closing form feed has to compare the raw bytes.
        at = ff + 1;
    }
    return pages;
}

class FservPrint : public FservFiles {
protected:
    // Fills in only the path and the name; the entry's other fields keep their defaults.
    Entry File(const std::string& name, const std::string& bytes) {
        inst_->write(name, bytes);
        Entry e;
        e.path = inst_->path(name);
        e.name = name;
        return e;
    }
    std::string Print(const Settings& st, const std::vector<Entry>& files, int stopAfter = 0, uint8_t code = 0) {
        Capture c;
        c.stopAfter = stopAfter;
        PrintOutput out = c.Output();
        PrintFiles(st, files, code, out);
        return c.bytes;
    }
};

TEST_F(FservPrint, DefaultsPagesOf55WithTheNumberAtTheTopAndContinuousNumbers) {
    Entry a = File("A.TXT", Lines("a", 60)), b = File("B.TXT", Lines("b", 3));
    std::vector<std::string> pages = Pages(Print(Settings{}, {a, b}));
    ASSERT_EQ(pages.size(), 3u);
    std::string number1 = std::string(40, ' ') + "- 1-";
    EXPECT_EQ(pages[0].substr(0, number1.size() + 6), number1 + "\r\n\r\n\r\n");
    EXPECT_EQ(pages[0], number1 + "\r\n\r\n\r\n" + Lines("a", 55) + "\r\n");
    // 46 characters are the 40 blanks, the 4 of the number and the line end.
    EXPECT_EQ(pages[1].substr(0, 46), std::string(40, ' ') + "- 2-\r\n");
    EXPECT_EQ(pages[2], std::string(40, ' ') + "- 3-\r\n\r\n\r\n" + Lines("b", 3) + "\r\n") << "continuous";
}

TEST_F(FservPrint, SetUpCases) {
    // With form feeds obeyed, `b` makes three pages: x1 and x2, then x3, then x4; the CR LF right
    // after the second feed adds no blank line. With them ignored, x2 and x3 join into one line.
    Entry a = File("A.TXT", Lines("a", 25)), b = File("B.TXT", "x1\r\nx2\fx3\f\r\nx4");
    // Expected texts are cut out of longer ones: for start page 3, 25 lines at 10 a page leave a21
    // to a25, found by skipping the first 20 lines and the 2 bytes of the line end after them.
    struct Case {
        const char* what;
        std::function<void(Settings&)> set;
        std::vector<Entry> files;
        std::vector<std::string> want;  // the pages
    } cases[] = {
        {"start page 3: pages 1 and 2 formatted, not sent",
         [](Settings& s) { s.linesPerPage = 10, s.startPage = 3, s.numberTop = false; }, {a}, {Lines("a", 25).substr(Lines("a", 20).size() + 2) + "\r\n"}},
        {"number at the bottom, margin, local numbers with a prefix, file name, title",
         [](Settings& s) {
             // Margin 1 shifts the text by one column and the page number from 40 to 41. The
             // footer's left part is 24 characters long, so 41 - 24 = 17 blanks follow it.
             // Numbering begins at 4, and the local number runs along with it.
             s.linesPerPage = 20, s.numberTop = false, s.numberBottom = true, s.leftMargin = 1, s.localNumbering = true;
             s.localPrefix = "N", s.fileNameOnPage = true, s.title = "T", s.firstPage = 4, s.startPage = 4;
         },
         {b},
         {" x1\r\n x2\r\n\r\n\r\n" + std::string("   N 4      Файл - B.TXT"_cp) + std::string(41 - 24, ' ') + "- 4-    T\r\n",
          " x3\r\n\r\n\r\n" + std::string("   N 5      Файл - B.TXT"_cp) + std::string(41 - 24, ' ') + "- 5-    T\r\n",
          " x4\r\n\r\n\r\n" + std::string("   N 6      Файл - B.TXT"_cp) + std::string(41 - 24, ' ') + "- 6-    T\r\n"}},
        {"form feeds ignored, never printed; numbers start again without continuous numbering",
         [](Settings& s) { s.ignoreFormFeeds = true, s.numberTop = false, s.continuous = false; }, {b, b},
         {"x1\r\nx2x3\r\nx4\r\n", "x1\r\nx2x3\r\nx4\r\n"}},
        {"two copies, printer strings around each page",
         [](Settings& s) { s.copies = 2, s.narrow = true, s.numberTop = false, s.linesPerPage = 25, SetPrinterStrings(s); }, {a, a},
         {"\x0F" + Lines("a", 25) + "\r\n\x12", "\x0F" + Lines("a", 25) + "\r\n\x12", "\x0F" + Lines("a", 25) + "\r\n\x12",
          "\x0F" + Lines("a", 25) + "\r\n\x12"}},
        {"the last page ends the printout", [](Settings& s) { s.linesPerPage = 10, s.lastPage = 2, s.numberTop = false; },
         {a, b}, {Lines("a", 10) + "\r\n", Lines("a", 20).substr(Lines("a", 10).size() + 2) + "\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings s;
        c.set(s);
        EXPECT_EQ(Pages(Print(s, c.files)), c.want);
    }
}

TEST_F(FservPrint, APauseBeforeEachPageFromTheStartPage) {
    Settings s;
    s.pause = true, s.linesPerPage = 10, s.numberTop = false, s.startPage = 2;
    Entry a = File("A.TXT", Lines("a", 30));
    std::string dump = inst_->host() + "/pause.txt";
    // Two keys for the two pages sent; the first page is formatted without a pause.
    pc::machine_start_headless("dump " + dump + "\nkeys Space\nkeys Space\n");
    std::string printed;
    EXPECT_NO_THROW(printed = Print(s, {a}));
    EXPECT_EQ(Pages(printed).size(), 2u);
    std::string screen = test::ReadFile(pc::dos_from_host(dump));
    EXPECT_NE(screen.find("Поставьте новый лист бумаги"), std::string::npos);
    EXPECT_NE(screen.find("и нажмите любую клавишу"), std::string::npos);
    inst_->remove("pause.txt");
    // From page 1 on, the same two keys are one short.
    s.startPage = 1;
    pc::machine_start_headless("keys Space\nkeys Space\n");
    // Three pages now need three keys; the third pause finds the script empty and throws, which
    // proves that page 1 pauses too.
    EXPECT_THROW(Print(s, {a}), pc::ScriptExhausted);
}

TEST_F(FservPrint, StopFlagEndsEverythingAndCodedFilesPrintPlain) {
    Entry a = File("A.TXT", Lines("a", 100));
    Settings s;
    s.numberTop = false;
    s.copies = 3;
    // Two files in three copies are asked for, yet only five lines remain. No form feed follows
    // them, because the capture drops whatever comes after the flag is set.
    EXPECT_EQ(Print(s, {a, a}, 5), Lines("a", 5) + "\r\n");
    ASSERT_EQ(ShiftFile(a.path, 3, nullptr), Outcome::Done);
    s.copies = 1;
    // All 100 lines fit on one page, so the raw comparison below sees a single form feed, at the
    // end. The code passed to Print is the 3 the file was shifted by.
    s.linesPerPage = 100;
    EXPECT_EQ(Print(s, {a}, 0, 3), Lines("a", 100) + "\r\n\f");
}

}  // namespace
}  // namespace vaskorn

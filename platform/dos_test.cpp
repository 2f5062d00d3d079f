// The DOS file service over a temporary host directory mapped to drive D:: lookup without
// regard to case, masks, 8.3 listing and aliases, dates, error codes, devices, the close stamp.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/printer.h"
#include "platform/testkit.h"

namespace fs = std::filesystem;
using namespace pc;

namespace {

void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string read_all(std::string_view dos_path) {
    int h = dos_open(dos_path, kDosRead);
    if (h < 0) return "error " + std::to_string(-h);
    std::string out;
    char buf[100];
    int n;
    while ((n = dos_read(h, buf, sizeof buf)) > 0) out.append(buf, n);
    dos_close(h);
    return out;
}

time_t host_mtime(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_mtime;
}

void set_host_mtime(const fs::path& p, time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    utimensat(AT_FDCWD, p.c_str(), times, 0);
}

// name -> attribute of every entry a search finds
std::map<std::string, int> listing(std::string_view mask, uint8_t attr) {
    std::map<std::string, int> out;
    DosFind f;
    for (int r = dos_find_first(mask, attr, &f); r == 0; r = dos_find_next(&f)) out[f.name] = f.attr;
    return out;
}

class Dos : public ::testing::Test {
protected:
    testkit::ScratchDir scratch;
    fs::path root{scratch.host()};
    void SetUp() override {
        machine_start_headless("");
        setenv("PC_DRIVES", ("D=" + root.string()).c_str(), 1);
        unsetenv("PC_LPT1");
        unsetenv("PC_LPT2");
        dos_reset_for_tests();
        printer_reset_for_tests();
        ASSERT_EQ(dos_set_drive(3), 4);
        ASSERT_EQ(dos_get_drive(), 3);
    }
    void TearDown() override {
        dos_reset_for_tests();
        printer_reset_for_tests();
        fs::permissions(root, fs::perms::owner_all, fs::perm_options::add);
    }
};

TEST_F(Dos, LooksUpEachComponentWithoutRegardToCase) {
    fs::create_directory(root / "Sub");
    put(root / "clients.dbf", "lower");
    put(root / "Sub" / "Data.txt", "mixed");
    put(root / "Sub" / "DATA.TXT", "upper");

    EXPECT_EQ(read_all("D:\\CLIENTS.DBF"), "lower");
    EXPECT_EQ(read_all("d:/Clients.Dbf"), "lower");
    EXPECT_EQ(read_all("CLIENTS.DBF."), "lower");  // current drive; the trailing dot is no part
    // an exact spelling wins; otherwise the first in host order
    EXPECT_EQ(read_all("D:\\SUB\\Data.txt"), "mixed");
    EXPECT_EQ(read_all("D:\\sub\\DATA.TXT"), "upper");
    EXPECT_EQ(read_all("D:\\SUB\\data.TXT"), "upper");
    EXPECT_EQ(read_all("D:\\SUB\\.\\..\\sub\\..\\CLIENTS.DBF"), "lower");
    // ".." stops at the drive's root
    EXPECT_EQ(read_all("D:\\..\\..\\..\\CLIENTS.DBF"), "lower");
    EXPECT_EQ(dos_to_host("D:\\..\\..\\X.TXT"), (root / "X.TXT").string());

    // a create reuses the existing spelling, a new name keeps the program's spelling
    int h = dos_create("D:\\CLIENTS.DBF");
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "new", 3), 3);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(slurp(root / "clients.dbf"), "new");
    ASSERT_GE(h = dos_create("D:\\sub\\NewFile.Txt"), 0);
    dos_close(h);
    EXPECT_TRUE(fs::exists(root / "Sub" / "NewFile.Txt"));
    EXPECT_FALSE(fs::exists(root / "CLIENTS.DBF"));

    // Cyrillic names: CP866 in DOS, UTF-8 on the host
    put(root / "отчёт.txt", "ru");
    EXPECT_EQ(read_all("D:\\" + std::string("ОТЧЁТ.TXT"_cp)), "ru");
    EXPECT_EQ(listing("D:\\*.TXT", 0).count(std::string("ОТЧЁТ.TXT"_cp)), 1u);
    ASSERT_GE(h = dos_create("D:\\" + std::string("Новый.txt"_cp)), 0);
    dos_close(h);
    EXPECT_TRUE(fs::exists(root / "Новый.txt"));
}

// A component the host spells in other case is found by a scan of its directory once; the
// answer is taken again while the directory stays unchanged, and a change to it is seen.
TEST_F(Dos, ScansOfADirectoryAreTakenAgainOnlyWhileItIsUnchanged) {
    fs::create_directory(root / "Quiet");
    put(root / "Quiet" / "report.txt", "first");
    time_t past = time(nullptr) - 60;
    set_host_mtime(root / "Quiet", past);
    EXPECT_EQ(read_all("D:\\QUIET\\REPORT.TXT"), "first");
    EXPECT_EQ(read_all("D:\\QUIET\\REPORT.TXT"), "first");  // from the scan before
    fs::rename(root / "Quiet" / "report.txt", root / "Quiet" / "other.txt");
    EXPECT_EQ(read_all("D:\\QUIET\\REPORT.TXT"), "error 2");
    put(root / "Quiet" / "Report.TXT", "second");
    set_host_mtime(root / "Quiet", past - 60);
    EXPECT_EQ(read_all("D:\\QUIET\\REPORT.TXT"), "second");
    EXPECT_EQ(read_all("D:\\QUIET\\OTHER.TXT"), "first");
}

TEST(DosMask, MatchesAsDos) {
    struct Case {
        const char* mask;
        const char* name;
        bool match;
    } cases[] = {
        {"*.PRJ", "DEMO.PRJ", true},  {"*.PRJ", "demo.prj", true},  {"*.prj", "DEMO.PRJ", true},
        {"*.PRJ", "DEMO.PR", false},  {"*.PRJ", "DEMO", false},     {"*.PRJ", "PRJ", false},
        {"*.*", "DEMO", true},        {"*.*", "DEMO.PRJ", true},    {"*.*", "..", true},
        {"A?C.*", "ABC.TXT", true},   {"A?C.*", "AXC", true},       {"A?C.*", "AC.TXT", false},
        {"A?C.*", "ABCD.TXT", false}, {"A?C.*", "XBC.TXT", false},  {"*.", "README", true},
        {"*.", "README.TXT", false},  {"DE*.P*", "DEMO.PRJ", true}, {"DE*.P*", "DXMO.PRJ", false},
        {"D*X.TXT", "DEMO.TXT", true},  // '*' ends the name part: the 'X' after it plays no part
        {"????.?", "ABC.D", true},    {"????.?", "ABCDE.D", false}, {"CLIENTS.DBF", "clients.dbf", true},
        {"*.PRJ", "..", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dos_mask_match(c.mask, c.name), c.match) << c.mask << " vs " << c.name;
}

TEST_F(Dos, ListsEightThreeNamesWithAliasesThatOpen) {
    put(root / "clients.dbf", "0123456789");
    put(root / "VeryLongName.text", "first");
    put(root / "Verylongother.text", "second");
    put(root / "two.dots.txt", "dots");
    put(root / "My File.txt", "space");
    put(root / ".profile", "hidden");
    put(root / "a.txt", "lower a");
    put(root / "A.TXT", "upper a");
    fs::create_directory(root / "sub");

    std::map<std::string, int> want = {
        {"CLIENTS.DBF", kAttrArchive},  {"VERYLO~1.TEX", kAttrArchive}, {"VERYLO~2.TEX", kAttrArchive},
        {"TWODOT~1.TXT", kAttrArchive}, {"MYFILE~1.TXT", kAttrArchive}, {"A.TXT", kAttrArchive},
        {"A~1.TXT", kAttrArchive},
    };
    EXPECT_EQ(listing("D:\\*.*", 0), want);
    want["PROFIL~1"] = kAttrArchive | kAttrHidden;
    want["SUB"] = kAttrDirectory;
    EXPECT_EQ(listing("D:\\*.*", kAttrAllFiles), want);

    EXPECT_EQ(read_all("D:\\VERYLO~2.TEX"), "second");
    EXPECT_EQ(read_all("D:\\verylo~1.tex"), "first");
    EXPECT_EQ(read_all("D:\\MYFILE~1.TXT"), "space");
    EXPECT_EQ(read_all("D:\\A.TXT"), "upper a");
    EXPECT_EQ(read_all("D:\\A~1.TXT"), "lower a");

    DosFind f;
    ASSERT_EQ(dos_find_first("D:\\CLIENTS.DBF", 0, &f), 0);
    EXPECT_EQ(f.size, 10u);
    EXPECT_EQ(dos_find_next(&f), -kErrNoMoreFiles);
    ASSERT_EQ(dos_find_first("D:\\VeryLongName.text", 0, &f), 0);  // a long name spelled out
    EXPECT_STREQ(f.name, "VERYLO~1.TEX");
    EXPECT_EQ(dos_find_first("D:\\*.PRJ", kAttrAllFiles, &f), -kErrNoMoreFiles);
    EXPECT_EQ(dos_find_first("D:\\NOSUCH\\*.*", kAttrAllFiles, &f), -kErrPathNotFound);

    // a subdirectory lists "." and ".." first, and only when directories are asked for
    put(root / "sub" / "x.prj", "");
    DosFind g;
    ASSERT_EQ(dos_find_first("D:\\SUB\\*.*", kAttrAllFiles, &g), 0);
    EXPECT_STREQ(g.name, ".");
    ASSERT_EQ(dos_find_next(&g), 0);
    EXPECT_STREQ(g.name, "..");
    EXPECT_EQ(g.attr, kAttrDirectory);
    ASSERT_EQ(dos_find_next(&g), 0);
    EXPECT_STREQ(g.name, "X.PRJ");
    EXPECT_EQ((std::map<std::string, int>{{"X.PRJ", kAttrArchive}}), listing("D:\\SUB\\*.*", 0));
}

TEST(DosDate, PacksAndUnpacks) {
    struct Case {
        int y, mo, d, h, mi, s;
        uint16_t date, time;
    } cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
        {2026, 12, 20, 23, 59, 58, (46 << 9) | (12 << 5) | 20, (23 << 11) | (59 << 5) | 29},
        {2107, 12, 31, 12, 34, 56, (127 << 9) | (12 << 5) | 31, (12 << 11) | (34 << 5) | 28},
        {1999, 2, 28, 1, 2, 3, (19 << 9) | (2 << 5) | 28, (1 << 11) | (2 << 5) | 1},  // odd second
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos_pack_date(c.y, c.mo, c.d), c.date);
        EXPECT_EQ(dos_pack_time(c.h, c.mi, c.s), c.time);
        int y, mo, d, h, mi, s;
        dos_unpack_date(c.date, &y, &mo, &d);
        dos_unpack_time(c.time, &h, &mi, &s);
        EXPECT_EQ((std::array{y, mo, d, h, mi, s}), (std::array{c.y, c.mo, c.d, c.h, c.mi, c.s & ~1}));
    }
}

TEST_F(Dos, FileTimeRoundTripsThroughTheHostInLocalTime) {
    int h = dos_create("D:\\STAMP.DAT");
    ASSERT_GE(h, 0);
    ASSERT_EQ(dos_write(h, "x", 1), 1);
    uint16_t date = dos_pack_date(1999, 5, 6), time = dos_pack_time(12, 34, 56);
    ASSERT_EQ(dos_set_file_time(h, date, time), 0);
    ASSERT_EQ(dos_close(h), 0);  // set after the last write: the close keeps it

    struct tm tm {};
    tm.tm_year = 99, tm.tm_mon = 4, tm.tm_mday = 6, tm.tm_hour = 12, tm.tm_min = 34, tm.tm_sec = 56;
    tm.tm_isdst = -1;
    EXPECT_EQ(host_mtime(root / "STAMP.DAT"), mktime(&tm));
    DosFind f;
    ASSERT_EQ(dos_find_first("D:\\STAMP.DAT", 0, &f), 0);
    EXPECT_EQ(f.date, date);
    EXPECT_EQ(f.time, time);
    ASSERT_GE(h = dos_open("D:\\STAMP.DAT", kDosRead), 0);
    uint16_t d2 = 0, t2 = 0;
    EXPECT_EQ(dos_get_file_time(h, &d2, &t2), 0);
    EXPECT_EQ(d2, date);
    EXPECT_EQ(t2, time);
    dos_close(h);
}

TEST_F(Dos, ClosingAWrittenFileStampsItNow) {
    const time_t past = 978307200;  // 2001-01-01
    fs::path p = root / "index.ndx";
    put(p, "0123456789");
    set_host_mtime(p, past);

    // read only: no stamp
    int h = dos_open("D:\\INDEX.NDX", kDosRead);
    ASSERT_GE(h, 0);
    char buf[4];
    EXPECT_EQ(dos_read(h, buf, 4), 4);
    dos_close(h);
    EXPECT_EQ(host_mtime(p), past);

    // written: the close sets the time, whatever the host's write left
    ASSERT_GE(h = dos_open("D:\\INDEX.NDX", kDosReadWrite), 0);
    ASSERT_EQ(dos_write(h, "ab", 2), 2);
    set_host_mtime(p, past);
    time_t before = ::time(nullptr);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_GE(host_mtime(p), before);

    // a time set before a later write does not survive: the close stamps again
    set_host_mtime(p, past);
    ASSERT_GE(h = dos_open("D:\\INDEX.NDX", kDosReadWrite), 0);
    dos_set_file_time(h, dos_pack_date(1999, 1, 1), 0);
    ASSERT_EQ(dos_write(h, "c", 1), 1);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_GE(host_mtime(p), before);
}

TEST_F(Dos, WritesThroughAReadHandleFailAndLeaveTheDateAlone) {
    const time_t past = 978307200;  // 2001-01-01
    fs::path p = root / "index.ndx";
    put(p, "0123456789");
    set_host_mtime(p, past);
    int h = dos_open("D:\\INDEX.NDX", kDosRead);
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "x", 1), -kErrAccessDenied);
    EXPECT_EQ(dos_write(h, "", 0), -kErrAccessDenied);  // no cut either
    EXPECT_EQ(dos_set_size(h, 2), -kErrAccessDenied);
    EXPECT_EQ(dos_device_info(h) & 0x40, 0x40);  // still "not written"
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(slurp(p), "0123456789");
    EXPECT_EQ(host_mtime(p), past);
}

TEST_F(Dos, SeekPastTheEndThenReadOrWrite) {
    int h = dos_create("D:\\F.BIN");
    ASSERT_GE(h, 5);
    ASSERT_EQ(dos_write(h, "abc", 3), 3);
    EXPECT_EQ(dos_seek(h, 10, 0), 10);  // beyond the end: allowed, the size stays
    EXPECT_EQ(dos_file_size(h), 3);
    char c = '?';
    EXPECT_EQ(dos_read(h, &c, 1), 0);
    EXPECT_EQ(dos_seek(h, 2, 1), 12);
    EXPECT_EQ(dos_write(h, "", 0), 0);  // a write of nothing grows the file to the position
    EXPECT_EQ(dos_file_size(h), 12);
    EXPECT_EQ(dos_seek(h, -1, 2), 11);
    EXPECT_EQ(dos_write(h, "z", 1), 1);
    EXPECT_EQ(dos_seek(h, 0, 3), -kErrInvalidFunction);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(slurp(root / "F.BIN"), std::string("abc\0\0\0\0\0\0\0\0z", 12));
}

TEST_F(Dos, HandlesReadWriteSeekSizeAndDup) {
    int h = dos_create("D:\\F.BIN");
    ASSERT_GE(h, 5);
    EXPECT_EQ(dos_write(h, "0123456789", 10), 10);
    EXPECT_EQ(dos_file_size(h), 10);
    EXPECT_EQ(dos_seek(h, 4, 0), 4);
    EXPECT_EQ(dos_write(h, "", 0), 0);  // a write of nothing cuts the file here
    EXPECT_EQ(dos_file_size(h), 4);
    EXPECT_EQ(dos_seek(h, 0, 2), 4);
    EXPECT_EQ(dos_set_size(h, 6), 0);
    EXPECT_EQ(slurp(root / "F.BIN"), std::string("0123\0\0", 6));
    int d = dos_dup(h);
    ASSERT_GE(d, 5);
    EXPECT_NE(d, h);
    EXPECT_EQ(dos_seek(d, 1, 0), 1);
    char c = 0;
    EXPECT_EQ(dos_read(h, &c, 1), 1);  // the duplicate shares the position
    EXPECT_EQ(c, '1');
    EXPECT_EQ(dos_commit(h), 0);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_read(d, &c, 1), 1);
    EXPECT_EQ(dos_close(d), 0);
    EXPECT_EQ(dos_close(d), -kErrInvalidHandle);
    EXPECT_EQ(dos_read(77, &c, 1), -kErrInvalidHandle);
    EXPECT_EQ(dos_open("D:\\F.BIN", 3), -kErrInvalidAccess);
    // the lowest free handle is given again
    int a = dos_open("D:\\F.BIN", kDosRead), b = dos_open("D:\\F.BIN", kDosRead);
    dos_close(a);
    EXPECT_EQ(dos_open("D:\\F.BIN", kDosRead), a);
    dos_close(a);
    dos_close(b);
}

TEST_F(Dos, HostFailuresBecomeDosErrors) {
    put(root / "clients.dbf", "data");
    put(root / "other.dbf", "other");
    fs::create_directory(root / "dir");
    put(root / "dir" / "inside.txt", "");

    struct Case {
        const char* what;
        int got, want;
    } cases[] = {
        {"open missing file", dos_open("D:\\NOSUCH.DBF", kDosRead), -kErrFileNotFound},
        {"open in missing dir", dos_open("D:\\NOSUCH\\X.DBF", kDosRead), -kErrPathNotFound},
        {"path through a file", dos_open("D:\\CLIENTS.DBF\\X", kDosRead), -kErrPathNotFound},
        {"open a directory", dos_open("D:\\DIR", kDosRead), -kErrAccessDenied},
        {"create over a directory", dos_create("D:\\DIR"), -kErrAccessDenied},
        {"create in missing dir", dos_create("D:\\NOSUCH\\X.DBF"), -kErrPathNotFound},
        {"open with a wildcard", dos_open("D:\\*.DBF", kDosRead), -kErrFileNotFound},
        {"unmapped drive", dos_open("Q:\\X", kDosRead), -kErrPathNotFound},
        {"delete missing", dos_delete("D:\\NOSUCH.DBF"), -kErrFileNotFound},
        {"delete a directory", dos_delete("D:\\DIR"), -kErrAccessDenied},
        {"rename missing", dos_rename("D:\\NOSUCH.DBF", "D:\\NEW.DBF"), -kErrFileNotFound},
        {"rename onto existing", dos_rename("D:\\CLIENTS.DBF", "D:\\OTHER.DBF"), -kErrAccessDenied},
        {"rename across drives", dos_rename("D:\\CLIENTS.DBF", "C:\\TMP\\X.DBF"), -kErrNotSameDevice},
        {"mkdir existing", dos_mkdir("D:\\DIR"), -kErrAccessDenied},
        {"mkdir in missing dir", dos_mkdir("D:\\NOSUCH\\NEW"), -kErrPathNotFound},
        {"rmdir not empty", dos_rmdir("D:\\DIR"), -kErrAccessDenied},
        {"rmdir missing", dos_rmdir("D:\\NOSUCH"), -kErrPathNotFound},
        {"chdir to a file", dos_chdir("D:\\CLIENTS.DBF"), -kErrPathNotFound},
        {"attributes of missing", dos_get_attributes("D:\\DIR\\NOSUCH"), -kErrFileNotFound},
        {"cwd of unmapped drive", dos_get_cwd(17, nullptr), -kErrInvalidDrive},
        {"create_new on existing", dos_create_new("D:\\CLIENTS.DBF"), -kErrFileExists},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(dos_extended_error().code, kErrFileExists);
    EXPECT_EQ(slurp(root / "clients.dbf"), "data");
    EXPECT_EQ(slurp(root / "other.dbf"), "other");

    EXPECT_EQ(dos_open("D:\\NOSUCH\\X", kDosRead), -kErrPathNotFound);
    DosExtendedError e = dos_extended_error();
    EXPECT_EQ(e.code, kErrPathNotFound);
    EXPECT_EQ(e.cls, 8);  // not found
    EXPECT_EQ(e.locus, 2);

    // a read-only file cannot be deleted (the attribute, not the process's rights, decides)
    EXPECT_EQ(dos_set_attributes("D:\\CLIENTS.DBF", kAttrReadOnly), 0);
    EXPECT_EQ(dos_get_attributes("D:\\CLIENTS.DBF") & kAttrReadOnly, kAttrReadOnly);
    EXPECT_EQ(dos_delete("D:\\CLIENTS.DBF"), -kErrAccessDenied);
    EXPECT_EQ(dos_open("D:\\CLIENTS.DBF", kDosReadWrite), -kErrAccessDenied);
    EXPECT_EQ(dos_create("D:\\CLIENTS.DBF"), -kErrAccessDenied);
    int ro = dos_open("D:\\CLIENTS.DBF", kDosRead);
    EXPECT_GE(ro, 5);
    EXPECT_EQ(dos_write(ro, "x", 1), -kErrAccessDenied);  // a handle opened for reading
    dos_close(ro);
    EXPECT_EQ(slurp(root / "clients.dbf"), "data");
    EXPECT_EQ(dos_set_attributes("D:\\CLIENTS.DBF", 0), 0);
    EXPECT_EQ(dos_delete("D:\\CLIENTS.DBF"), 0);
    EXPECT_FALSE(fs::exists(root / "clients.dbf"));

    // rename: a new name, and a change of case of the same file
    EXPECT_EQ(dos_rename("D:\\OTHER.DBF", "D:\\DIR\\Moved.dbf"), 0);
    EXPECT_EQ(slurp(root / "dir" / "Moved.dbf"), "other");
    EXPECT_EQ(dos_rename("D:\\DIR\\MOVED.DBF", "D:\\DIR\\MOVED.DBF"), 0);
    EXPECT_TRUE(fs::exists(root / "dir" / "MOVED.DBF"));

    // create_new makes a name that did not exist; a second time it fails
    int h = dos_create_new("D:\\TV000001.TMP");
    ASSERT_GE(h, 0);
    dos_close(h);
    EXPECT_EQ(dos_create_new("d:\\tv000001.tmp"), -kErrFileExists);
}

TEST_F(Dos, FullDiskIsAShortWriteWithTheExtendedError) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    setenv("PC_DRIVES", "E=/dev", 1);
    dos_reset_for_tests();
    int h = dos_open("E:\\FULL", kDosWrite);
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, "abc", 3), 0);
    EXPECT_EQ(dos_extended_error().code, kErrDiskFull);
    dos_close(h);
}

TEST_F(Dos, CriticalHandlerIsAskedForDeviceFailures) {
    static int calls, last_code;
    calls = 0;
    dos_set_critical_handler([](int code) {
        ++calls;
        last_code = code;
        return 3;  // fail
    });
    int h = dos_open("LPT2", kDosWrite);  // no printer configured on LPT2
    ASSERT_GE(h, 0);
    EXPECT_TRUE(dos_is_device(h));
    EXPECT_EQ(dos_write(h, "x", 1), -kErrNotReady);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(last_code, kErrNotReady);
    EXPECT_EQ(dos_extended_error().locus, 4);
    dos_close(h);
}

// Only "retry" repeats the transfer; "ignore", "abort" and "fail" all fail it, so a byte that
// never reached the printer is never reported as written.
TEST_F(Dos, CriticalHandlerAnswers) {
    static int answer, calls;
    static std::string fixed_printer;
    fixed_printer = "file:" + (root / "lpt2.prn").string();
    dos_set_critical_handler([](int) {
        ++calls;
        if (answer == 1) {  // the user switched the printer on, then chose "retry"
            setenv("PC_LPT2", fixed_printer.c_str(), 1);
            printer_init(1);
        }
        return answer;
    });
    for (int a : {0, 2, 3, 1}) {
        answer = a;
        calls = 0;
        unsetenv("PC_LPT2");
        printer_reset_for_tests();
        int h = dos_open("LPT2", kDosWrite);
        ASSERT_GE(h, 0);
        EXPECT_EQ(dos_write(h, "x", 1), a == 1 ? 1 : -kErrNotReady) << "answer " << a;
        EXPECT_EQ(calls, 1) << "answer " << a;
        dos_close(h);
    }
    unsetenv("PC_LPT2");
    EXPECT_EQ(slurp(root / "lpt2.prn"), "x");
}

TEST_F(Dos, DeviceNamesOpenDevices) {
    fs::create_directory(root / "sub");
    fs::path out = root / "printer.out";
    setenv("PC_LPT1", ("file:" + out.string()).c_str(), 1);
    printer_reset_for_tests();

    for (const char* name : {"NUL", "nul.txt", "D:\\SUB\\NUL", "D:\\SUB\\NUL.DBF", "CON"}) {
        int h = dos_open(name, kDosReadWrite);
        ASSERT_GE(h, 0) << name;
        EXPECT_TRUE(dos_is_device(h)) << name;
        EXPECT_EQ(dos_write(h, "abc", 3), 3) << name;
        char c;
        EXPECT_EQ(dos_read(h, &c, 1), 0) << name;
        dos_close(h);
    }
    EXPECT_EQ(dos_open("D:\\NOSUCH\\NUL", kDosRead), -kErrPathNotFound);
    EXPECT_FALSE(fs::exists(root / "NUL"));
    EXPECT_FALSE(fs::exists(root / "sub" / "NUL.DBF"));

    int h = dos_create("PRN");
    ASSERT_GE(h, 0);
    EXPECT_TRUE(dos_is_device(h));
    EXPECT_EQ(dos_write(h, "Hello\r\n\f", 8), 8);
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(dos_write(4, "!", 1), 1);  // the standard printer handle
    h = dos_open("lpt1.txt", kDosWrite);
    EXPECT_EQ(dos_write(h, "?", 1), 1);
    dos_close(h);
    EXPECT_EQ(slurp(out), "Hello\r\n\f!?");

    // device information: raw mode is kept for a device, refused for a file
    ASSERT_GE(h = dos_open("LPT1", kDosWrite), 0);
    EXPECT_EQ(dos_device_info(h), 0xC0);
    EXPECT_EQ(dos_set_device_info(h, dos_device_info(h) | 0x20), 0);
    EXPECT_EQ(dos_device_info(h), 0xE0);
    dos_close(h);
    EXPECT_EQ(dos_device_info(1) & 0x93, 0x93);  // CON: console input and output
    ASSERT_GE(h = dos_create("D:\\FILE.TXT"), 0);
    EXPECT_EQ(dos_device_info(h), 0x43);  // drive D:, not written yet
    dos_write(h, "x", 1);
    EXPECT_EQ(dos_device_info(h), 0x03);
    EXPECT_EQ(dos_set_device_info(h, 0x20), -kErrInvalidFunction);
    dos_close(h);
    EXPECT_FALSE(fs::exists(root / "PRN"));
    EXPECT_TRUE(dos_is_device(1));
}

TEST_F(Dos, DrivesDirectoriesAndPaths) {
    fs::create_directories(root / "Long Directory" / "inner");
    put(root / "Long Directory" / "inner" / "clients.dbf", "x");
    EXPECT_TRUE(dos_drive_valid(2));
    EXPECT_TRUE(dos_drive_valid(3));
    EXPECT_FALSE(dos_drive_valid(4));
    EXPECT_EQ(dos_drive_count(), 4);

    std::string cwd = "?";
    ASSERT_EQ(dos_get_cwd(0, &cwd), 0);
    EXPECT_EQ(cwd, "");
    ASSERT_EQ(dos_chdir("D:\\LONGDI~1\\Inner"), 0);
    ASSERT_EQ(dos_get_cwd(4, &cwd), 0);
    // a path keeps the long name whole, so it never depends on the directory's other names
    EXPECT_EQ(cwd, "Long Directory\\INNER");
    EXPECT_EQ(read_all("CLIENTS.DBF"), "x");
    EXPECT_EQ(read_all("..\\INNER\\CLIENTS.DBF"), "x");
    EXPECT_EQ(dos_full_path("clients.dbf"), "D:\\Long Directory\\INNER\\CLIENTS.DBF");
    EXPECT_EQ(dos_full_path("D:\\A\\..\\B.TXT"), "D:\\B.TXT");
    EXPECT_EQ(dos_rmdir("D:\\LONGDI~1\\INNER"), -kErrCurrentDirectory);

    EXPECT_EQ(dos_from_host((root / "Long Directory" / "inner" / "clients.dbf").string()),
              "D:\\Long Directory\\INNER\\CLIENTS.DBF");
    // the long name of a path still names its file when a new name changes the aliases
    put(root / "Long Directorz", "");
    EXPECT_EQ(read_all("D:\\Long Directory\\INNER\\CLIENTS.DBF"), "x");
    EXPECT_EQ(dos_from_host(root.string()), "D:\\");
    EXPECT_EQ(dos_to_host("D:\\LONGDI~1\\INNER\\CLIENTS.DBF"),
              (root / "Long Directory" / "inner" / "clients.dbf").string());
    EXPECT_EQ(dos_to_host("NUL"), "");

    ASSERT_EQ(dos_mkdir("NewDir"), 0);
    EXPECT_TRUE(fs::is_directory(root / "Long Directory" / "inner" / "NewDir"));
    EXPECT_EQ(dos_rmdir("NEWDIR"), 0);

    uint64_t free_bytes = 0, total = 0;
    EXPECT_EQ(dos_free_space(0, &free_bytes, &total), 0);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free_bytes, total);
    EXPECT_EQ(dos_free_space(9, &free_bytes, &total), -kErrInvalidDrive);

    // C: is still the host root; the program's own path maps back to its file
    std::string self = dos_program_path();
    EXPECT_EQ(self.substr(0, 3), "C:\\");
    char exe[PATH_MAX] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(dos_to_host(self), exe);
}

// Failure rules: the nth operation of a kind on a named file fails, a failing write leaves
// half of its bytes, a full disk gives a short count; other files and kinds are not touched.
TEST_F(Dos, FailureRulesHitTheNthOperationOfANamedFile) {
    dos_fail_nth(DosOp::kWrite, "t.dbf", 2, kErrWriteFault);
    int h = dos_create("D:\\T.DBF");
    int o = dos_create("D:\\OTHER.DBF");
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(o, "xxxx", 4), 4);
    EXPECT_EQ(dos_write(h, "abcd", 4), 4);
    EXPECT_EQ(dos_write(h, "efgh", 4), 2);  // half went out before the fault
    EXPECT_EQ(dos_write(h, "ij", 2), 2);    // one failure only
    dos_close(h);
    EXPECT_EQ(slurp(root / "T.DBF"), "abcdefij");

    dos_fail_clear();
    dos_fail_nth(DosOp::kWrite, "T.DBF", 1, kErrDiskFull, 0);
    h = dos_open("D:\\T.DBF", kDosReadWrite);
    EXPECT_EQ(dos_write(h, "Z", 1), 0);  // a full disk: short count, extended error 39
    EXPECT_EQ(dos_extended_error().code, kErrDiskFull);
    EXPECT_EQ(dos_write(h, "ZZ", 2), 1);  // and every later write
    dos_fail_clear();

    struct Case { DosOp op; int error; };
    for (Case c : {Case{DosOp::kRead, kErrReadFault}, Case{DosOp::kSeek, kErrSeek},
                   Case{DosOp::kTruncate, kErrWriteFault}, Case{DosOp::kFsync, kErrGeneralFailure}}) {
        dos_fail_nth(c.op, "t.DBF", 1, c.error);
        char buf[4];
        int64_t r = c.op == DosOp::kRead       ? dos_read(h, buf, 4)
                    : c.op == DosOp::kSeek     ? dos_seek(h, 0, 0)
                    : c.op == DosOp::kTruncate ? dos_set_size(h, 2)
                                               : dos_commit(h);
        EXPECT_EQ(r, -c.error);
        dos_fail_clear();
    }
    EXPECT_EQ(dos_set_size(h, 3), 0);
    dos_close(h);
    dos_close(o);
    EXPECT_EQ(slurp(root / "T.DBF"), "Zbc");

    dos_fail_nth(DosOp::kRename, "NEW.DBF", 1, kErrAccessDenied);
    EXPECT_EQ(dos_rename("D:\\T.DBF", "D:\\NEW.DBF"), -kErrAccessDenied);
    EXPECT_EQ(dos_rename("D:\\T.DBF", "D:\\NEW.DBF"), 0);
    dos_fail_clear();

    // The setting holds the same rules.
    setenv("PC_DOS_FAIL", "bogus;read:NEW.DBF:2:30", 1);
    dos_reset_for_tests();
    ASSERT_EQ(dos_set_drive(3), 4);
    h = dos_open("D:\\NEW.DBF", kDosRead);
    unsetenv("PC_DOS_FAIL");
    char buf[8];
    EXPECT_EQ(dos_read(h, buf, 1), 1);
    EXPECT_EQ(dos_read(h, buf, 1), -kErrReadFault);
    dos_close(h);
}

// A replacing rename swaps the file in one step; whole-file locks exclude other handles.
TEST_F(Dos, ReplaceAndWholeFileLocks) {
    put(root / "a.ndx", "old");
    put(root / "TV1.NDX", "new");
    int h = dos_open("D:\\A.NDX", kDosRead);
    EXPECT_TRUE(dos_same_file(h, "D:\\A.NDX"));
    EXPECT_TRUE(dos_same_path("D:\\a.ndx", "d:\\A.NDX"));
    EXPECT_FALSE(dos_same_path("D:\\A.NDX", "D:\\TV1.NDX"));
    EXPECT_EQ(dos_replace("D:\\TV1.NDX", "D:\\A.NDX"), 0);
    EXPECT_FALSE(dos_same_file(h, "D:\\A.NDX"));  // the handle still reads the old file
    EXPECT_EQ(slurp(root / "a.ndx"), "new");  // the existing spelling is kept
    EXPECT_FALSE(fs::exists(root / "TV1.NDX"));
    dos_close(h);

    int a = dos_open("D:\\A.NDX", kDosReadWrite), b = dos_open("D:\\A.NDX", kDosRead);
    EXPECT_EQ(dos_lock_file(a, true, 0), 0);
    EXPECT_EQ(dos_lock_file(b, true, 0), 0);  // readers share
    EXPECT_EQ(dos_lock_file(a, false, 30), -kErrSharingViolation);
    dos_close(b);
    EXPECT_EQ(dos_lock_file(a, false, 0), 0);  // the other reader left
    int c = dos_open("D:\\A.NDX", kDosRead);
    EXPECT_EQ(dos_lock_file(c, true, 30), -kErrSharingViolation);
    int dup = dos_dup(a);
    dos_close(a);  // the duplicate still holds the lock
    EXPECT_EQ(dos_lock_file(c, true, 0), -kErrSharingViolation);
    EXPECT_EQ(dos_unlock_file(dup), 0);
    EXPECT_EQ(dos_lock_file(c, true, 0), 0);
    dos_close(dup);
    dos_close(c);
}

// Byte-range locks far past the end of a file, as programs that share a table place them:
// exclusive bytes exclude every other handle's lock on them, shared bytes only exclusive ones,
// a held region changes kind in place, unlocking frees just the bytes named, and a process that
// is killed leaves no lock behind.
TEST_F(Dos, ByteRangeLocks) {
    put(root / "t.dbf", "data");
    const int64_t base = 1000000000;
    int a = dos_open("D:\\T.DBF", kDosReadWrite), b = dos_open("D:\\T.DBF", kDosReadWrite);
    int reader = dos_open("D:\\T.DBF", kDosRead);
    EXPECT_EQ(dos_lock_region(reader, base + 1, 1, false, 0), -kErrAccessDenied);
    EXPECT_EQ(dos_lock_region(reader, base + 1, 1, true, 0), 0);
    dos_close(reader);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(dos_lock_region(a, base + 5, 1, false, 0), 0);
    EXPECT_EQ(dos_lock_region(a, base + 5, 1, false, 0), 0) << "a handle's own lock never blocks it";
    EXPECT_EQ(dos_lock_region(b, base + 5, 1, true, 30), -kErrLockViolation);
    EXPECT_EQ(dos_extended_error().code, kErrLockViolation);
    EXPECT_EQ(dos_lock_region(b, base + 6, 1, false, 0), 0) << "the next byte is free";
    EXPECT_EQ(dos_lock_region(b, base, base, false, 0), -kErrLockViolation) << "a range over held bytes";
    char c;
    EXPECT_EQ(dos_read_at(b, 0, &c, 1), 1) << "locks far past the data never keep a reader out";
    EXPECT_EQ(dos_write(b, "D", 1), 1);

    EXPECT_EQ(dos_unlock_region(b, base + 6, 1), 0);
    EXPECT_EQ(dos_lock_region(a, base, base, true, 0), 0) << "byte 5 turns shared with the rest";
    EXPECT_EQ(dos_lock_region(b, base + 7, 1, true, 0), 0) << "shared bytes share";
    EXPECT_EQ(dos_lock_region(b, base + 8, 1, false, 0), -kErrLockViolation);
    EXPECT_EQ(dos_lock_region(a, base, base, false, 0), -kErrLockViolation) << "b reads byte 7";
    EXPECT_EQ(dos_unlock_region(b, base + 7, 1), 0);
    EXPECT_EQ(dos_lock_region(a, base, base, false, 0), 0) << "alone, the shared range turns exclusive";
    EXPECT_EQ(dos_unlock_region(a, base + 10, 1), 0) << "one byte out of the middle";
    EXPECT_EQ(dos_lock_region(b, base + 10, 1, false, 0), 0);
    EXPECT_EQ(dos_lock_region(b, base + 11, 1, false, 0), -kErrLockViolation);
    EXPECT_EQ(dos_lock_region(a, base, 0, false, 0), -kErrInvalidFunction);
    EXPECT_EQ(dos_lock_region(99, base, 1, false, 0), -kErrInvalidHandle);
    dos_close(b);
    dos_close(a);

    // Another process holds byte 3 until it is killed; nothing has to unlock it.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        int h = dos_open("D:\\T.DBF", kDosReadWrite);
        char ok = dos_lock_region(h, base + 3, 1, false, 0) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    EXPECT_EQ(ok, 'y');
    int h = dos_open("D:\\T.DBF", kDosReadWrite);
    EXPECT_EQ(dos_lock_region(h, base + 3, 1, false, 0), -kErrLockViolation);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(dos_lock_region(h, base + 3, 1, false, 0), 0);
    dos_close(h);
}

TEST_F(Dos, ReadsAtAPositionLeaveTheHandleWhereItWas) {
    // A small file is read by host calls, a large one opened for reading through its map when
    // asked: the same bytes either way, past the end a short count, and failures set for reads
    // or seeks hit.
    std::string big(3 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    for (const std::string& bytes : {std::string("0123456789"), big}) {
        put(root / "r.dat", bytes);
        int h = dos_open("D:\\R.DAT", kDosRead);
        ASSERT_GE(h, 0);
        dos_read_view(h);
        EXPECT_EQ(dos_seek(h, 2, 0), 2);
        const int64_t at[] = {0, 7, static_cast<int64_t>(bytes.size()) - 3};
        for (int64_t pos : at) {
            char buf[5] = {};
            int want = static_cast<int>(std::min<int64_t>(5, bytes.size() - pos));
            EXPECT_EQ(dos_read_at(h, pos, buf, 5), want) << pos;
            EXPECT_EQ(std::string(buf, want), bytes.substr(pos, want)) << pos;
        }
        char one;
        EXPECT_EQ(dos_read(h, &one, 1), 1);
        EXPECT_EQ(one, bytes[2]) << "the position stays where the seek put it";
        EXPECT_EQ(dos_read_at(h, static_cast<int64_t>(bytes.size()) + 10, &one, 1), 0);
        for (DosOp op : {DosOp::kRead, DosOp::kSeek}) {
            dos_fail_nth(op, "r.dat", 1, kErrReadFault);
            EXPECT_EQ(dos_read_at(h, 0, &one, 1), -kErrReadFault);
            dos_fail_clear();
        }
        dos_close(h);
    }
    // A file that grew after its view was made is read past the view by a host call.
    int h = dos_open("D:\\R.DAT", kDosRead);
    dos_read_view(h);
    char buf[4];
    ASSERT_EQ(dos_read_at(h, 0, buf, 4), 4);
    {
        std::ofstream grow(root / "r.dat", std::ios::app | std::ios::binary);
        grow << "tail";
    }
    EXPECT_EQ(dos_read_at(h, static_cast<int64_t>(big.size()), buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "tail");
    // A file another program cut under the view: reads past its new end are short, not a
    // signal, and the bytes it kept still read.
    ASSERT_EQ(truncate((root / "r.dat").c_str(), 8192), 0);
    EXPECT_EQ(dos_read_at(h, 2 << 20, buf, 4), 0);
    EXPECT_EQ(dos_read_at(h, 100, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), big.substr(100, 4));
    dos_close(h);
}

TEST(DosStart, CurrentDriveAndDirectoryComeFromTheWorkingDirectory) {
    testkit::ScratchDir scratch;
    fs::path root = scratch.host();
    fs::create_directories(root / "work" / "data");
    fs::path old = fs::current_path();
    fs::current_path(root / "work" / "data");
    setenv("PC_DRIVES", ("E=" + (root / "work").string()).c_str(), 1);
    dos_reset_for_tests();
    EXPECT_EQ(dos_get_drive(), 4);
    std::string cwd;
    EXPECT_EQ(dos_get_cwd(0, &cwd), 0);
    EXPECT_EQ(cwd, "DATA");
    EXPECT_EQ(dos_get_cwd(3, &cwd), 0);  // C: (host root) starts at its root
    EXPECT_EQ(cwd, "");
    fs::current_path(old);
    unsetenv("PC_DRIVES");
    dos_reset_for_tests();
}

}  // namespace

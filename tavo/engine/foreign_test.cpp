// Tables no one here wrote: made at test time by python3-dbf, Perl's XBase and shapelib's
// tools, opened by the engine and read exactly as an independent reader reads them, then one
// edit (a text field and a memo) round-tripped and read back by the readers. A tool that is not
// installed skips its case with a notice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/cp866.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx_testkit.h"
#include "tavo/engine/outside_testkit.h"

namespace {

struct Foreign : testkit::EngineFixture {
    // Makes the table; false (with a notice) when the tool is not installed.
    bool make(const std::string& args, const std::string& path) {
        return outside::make_table(args, path);
    }
    // The table read by `reader`, compared with the engine's reading of it.
    void same(int db, const std::string& reader, const std::string& path, const std::string& encoding,
              const std::string& what) {
        outside::Run theirs = outside::read(reader, path, encoding);
        if (theirs.status == 3) return;
        EXPECT_EQ(theirs.status, 0) << what << " " << reader << ": " << theirs.out;
        EXPECT_EQ(outside::ours(db), theirs.out) << what << " " << reader;
    }
};

// One edit through the engine: the first field of record 1 and its memo (the second field).
void edit(int db, bool memo) {
    ASSERT_EQ(dbf_go(1), 0);
    ASSERT_EQ(field_assign(dbf_field(1), pc::utf8_to_cp866("Изменено").c_str()), 0);
    ASSERT_EQ(dbf_write(1), 0);
    if (!memo) return;
    std::string text = pc::utf8_to_cp866("новый текст\r\nещё строка ") + std::string(700, 'y');
    ASSERT_EQ(memo_write(1, db, 1, text.data(), static_cast<int>(text.size())), static_cast<int>(text.size()));
    std::string empty;
    ASSERT_EQ(memo_write(1, db, 2, empty.data(), 0), 0);
}

TEST_F(Foreign, DbaseThreeMemoTablesOfOtherTools) {
    struct Case {
        const char* maker;
        const char* encoding;  // how the readers are told the code page
        const char* readers[2];
    } cases[] = {
        {"dbf db3 cp866", "cp866", {"dbfread", "dbf"}},
        {"dbf clp cp866", "cp866", {"dbfread", "dbf"}},
        // XBase leaves the language driver 0: unknown means CP866 here, and the readers are told.
        {"xbase", "cp866!", {"dbfread", "xbase"}},
    };
    for (const Case& c : cases) {
        std::string path = dir.file("T.DBF");
        std::remove(path.c_str());
        std::remove(dir.file("T.DBT").c_str());
        if (!make(c.maker, path)) continue;
        int db = dbf_open(path);
        ASSERT_GE(db, 0) << c.maker;
        for (const char* reader : c.readers) same(db, reader, path, c.encoding, c.maker);
        edit(db, true);
        std::string after = outside::ours(db);
        EXPECT_NE(after.find("новый текст\\r\\nещё строка yyy"), std::string::npos) << c.maker;
        ASSERT_EQ(dbf_close(), 0);
        db = dbf_open_readonly(path);
        ASSERT_GE(db, 0);
        EXPECT_EQ(outside::ours(db), after) << c.maker;
        for (const char* reader : c.readers) same(db, reader, path, c.encoding, std::string(c.maker) + ", edited");
        ASSERT_EQ(dbf_close(), 0);
    }
}

}  // namespace

namespace {

// The first `n` fields of each line of the readers' form.
std::string first_fields(const std::string& rows, int n) {
    std::string out;
    std::size_t at = 0;
    while (at < rows.size()) {
        std::size_t end = rows.find('\n', at);
        std::string line = rows.substr(at, end - at);
        std::size_t cut = 0;
        for (int k = 0; k < n && cut != std::string::npos; ++k) cut = line.find('|', cut + (k ? 1 : 0));
        out += line.substr(0, cut) + "\n";
        at = end + 1;
    }
    return out;
}

// FoxPro 2 (0xF5, memos in an FPT file) and Visual FoxPro (0x30: the area after the field
// descriptors, 4-byte memo fields, its own field types) open read-only: the fields of the common
// types and the memos read as dbfread reads them, and an edit is refused.
TEST_F(Foreign, FoxProTablesOpenReadOnly) {
    for (const char* maker : {"dbf fp cp866", "dbf vfp cp866"}) {
        std::string path = dir.file(std::string("F") + (maker[5] == 'v' ? "V" : "P") + ".DBF");
        if (!make(maker, path)) continue;
        int db = dbf_open(path);
        ASSERT_GE(db, 0) << maker;
        EXPECT_TRUE(dbf_database(db)->read_only) << maker;
        EXPECT_FALSE(dbf_writable(*dbf_database(db))) << maker;
        outside::Run theirs = outside::read("dbfread", path, "cp866");
        if (theirs.status == 0) {
            EXPECT_EQ(first_fields(outside::ours(db), 5), first_fields(theirs.out, 5)) << maker;
        }
        std::vector<uint8_t> before = testkit::read_file(path);
        ASSERT_EQ(dbf_go(1), 0);
        field_assign(dbf_field(1), "changed");
        {
            testkit::ExpectError e(160);
            EXPECT_EQ(dbf_write(1), -1) << maker;
            EXPECT_TRUE(e.shown());
        }
        {
            testkit::ExpectError e(160);
            EXPECT_EQ(memo_write(1, db, 1, "x", 1), -1) << maker;
            EXPECT_TRUE(e.shown());
        }
        testkit::quiet_machine();
        EXPECT_EQ(testkit::read_file(path), before) << maker;
        ASSERT_EQ(dbf_close(), 0);
    }
}

}  // namespace

namespace {

// A real table no one here wrote: LibreOffice's bibliography (dBASE III with a memo file, its
// text UTF-8 with no code page named, so the setting names it), read as dbfread reads it.
TEST_F(Foreign, LibreOfficeBibliography) {
    const std::string preset = "/usr/lib/libreoffice/presets/database/biblio/biblio";
    if (!std::filesystem::exists(preset + ".dbf")) {
        std::printf("[ NOTICE ] LibreOffice is not installed: not checked\n");
        return;
    }
    std::filesystem::copy_file(preset + ".dbf", dir.file("BIBLIO.DBF"));
    std::filesystem::copy_file(preset + ".dbt", dir.file("BIBLIO.DBT"));
    setenv("TAVO_CODEPAGE", "UTF-8", 1);
    int db = dbf_open_readonly(dir.file("BIBLIO.DBF"));
    unsetenv("TAVO_CODEPAGE");
    ASSERT_GE(db, 0);
    // A letter CP866 has not (ü, à, ç) shows as '?'.
    outside::Run theirs = outside::read("dbfread", dir.file("BIBLIO.DBF"), "utf-8!");
    if (theirs.status == 3) return;
    ASSERT_EQ(theirs.status, 0) << theirs.out;
    std::string shown;
    for (std::size_t at = 0, end; at < theirs.out.size(); at = end + 1) {
        end = theirs.out.find('\n', at);
        shown += pc::cp866_to_utf8(pc::utf8_to_cp866(theirs.out.substr(at, end - at), '?')) + "\n";
    }
    EXPECT_EQ(outside::ours(db), shown);
}

}  // namespace

// Tables no one here wrote: made at test time by python3-dbf, Perl's XBase and shapelib's
// tools, opened by the engine and read exactly as an independent reader reads them, then one
// edit (a text field and a memo) round-tripped and read back by the readers. A tool that is not
// installed skips its case with a notice.
#include <gtest/gtest.h>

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
        outside::Run made = outside::make(args + " " + pc::testkit::shell_quote(path));
        if (made.status == 3) {
            std::printf("[ NOTICE ] the maker of \"%s\" is not installed: not checked\n", args.c_str());
            return false;
        }
        EXPECT_EQ(made.status, 0) << made.out;
        return made.status == 0;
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

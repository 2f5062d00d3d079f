// Our memo tables through the independent readers (dbfread, python3-dbf, Perl's XBase,
// LibreOffice, pgdbf): after rounds of rewrites (in place, moved to the end, into freed areas)
// every reader reads every record and memo text as the engine does. A reader that is not
// installed is skipped with a notice.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/cp866.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/memo.h"
#include "tavo/engine/ndx_testkit.h"
#include "tavo/engine/outside_testkit.h"

namespace {

struct MemoOutside : testkit::EngineFixture {};

// Texts of every length class a block boundary makes: empty, short, one block exactly with its
// two ends (510), one byte more (511, the ends on two blocks), several blocks; Cyrillic, lines.
std::string text_of(std::mt19937& rng, int round, int r) {
    static const int lengths[] = {0, 1, 100, 510, 511, 512, 1022, 1023, 3000};
    int n = round == 0 ? lengths[r % 9] : static_cast<int>(rng() % 3000);
    std::string t;
    std::string_view letters = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяABCxyz 0123456789.,\n"_cp;
    for (int k = 0; k < n; ++k) t += letters[rng() % letters.size()];
    return t;
}

TEST_F(MemoOutside, EveryReaderReadsOurMemoTables) {
    FieldDesc f[4] = {field_desc("NAME", 'C', 20), field_desc("NOTE", 'M', 10), field_desc("AMT", 'N', 10, 2),
                      field_desc("DAY", 'D', 8)};
    std::string path = dir.file("MEMOS.DBF");
    int db = dbf_create(path, 4, f, true);
    ASSERT_GE(db, 0);
    for (int r = 1; r <= 18; ++r) {
        std::string name = pc::utf8_to_cp866("Запись " + std::to_string(r));
        field_assign(dbf_field(1), name.c_str());
        double amount = r * 1.25 - 7;
        field_assign(dbf_field(3), &amount);
        field_assign(dbf_field(4), r % 3 ? "20260115" : "        ");
        ASSERT_EQ(dbf_write(0), 0);
    }
    std::mt19937 rng(7);
    for (int round = 0; round < 4; ++round)
        for (int r = 1; r <= 18; ++r) {
            std::string t = text_of(rng, round, r);
            ASSERT_EQ(memo_write(1, db, r, t.data(), static_cast<int>(t.size())), static_cast<int>(t.size()));
        }
    std::string expected = outside::ours(db);
    ASSERT_EQ(dbf_close(), 0);
    for (const char* reader : {"dbfread", "dbf", "xbase", "libreoffice", "pgdbf"}) {
        outside::Run theirs = outside::read(reader, path);
        if (theirs.status == 3) {
            std::printf("[ NOTICE ] %s is not installed: not checked\n", reader);
            continue;
        }
        EXPECT_EQ(theirs.status, 0) << reader << ": " << theirs.out;
        EXPECT_EQ(theirs.out, expected) << reader;
    }
}

}  // namespace

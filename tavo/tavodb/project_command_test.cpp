// tavodb project: the sample project printed as the user reads it, and a table that is not a
// project file refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tavo/tavodb/tavodb_testkit.h"

namespace {

using tavodbtest::Result;
using tavodbtest::run;

TEST(TavodbProject, PrintsTheSampleProject) {
    std::string prj = std::string(SOURCE_DIR) + "/demo/tavo/CLIENTS.PRJ";
    // The captions below are UTF-8 literals, so the output has to be requested in UTF-8 to match
    // them.
    Result r = run({"project", prj, "--utf8"});
    const std::string& text = r.out;
    EXPECT_EQ(r.status, 0) << r.err;
    // Everything before the first field record is compared exactly. 0x3D has bits 0, 2, 3, 4 and 5
    // set, so "sum" (bit 1) is absent; 13 fields means a header count of 15, less 2.
    EXPECT_EQ(text.substr(0, text.find("field 1:")),
              "database: BASE\\CLIENTS.DBF\n"
              "dictionaries: DICT\n"
              "flags: 0x3D table form-feed bell colour separate-diary\n"
              "classifier: C\n"
              "fields: 13 (field records in the file: 13)\n");
    // Field 3 comes from record 5. An empty dictionary still prints its key, colon and blank.
    EXPECT_NE(text.find("field 3: CITY\n"
                        "  caption: Город\n"
                        "  width: 3\n"
                        "  dictionary: \n"
                        "  index: CLCITY (CITY)\n"
                        "  child: CITIES\n"
                        "  substitution: CB\n"
                        "  menu/formula/issum: N/N/N\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("field 9: STATUS\n  caption: Состояние\n  width: 10\n  dictionary: STATE.TXT\n"), std::string::npos);
    EXPECT_NE(text.find("field 13: TOTAL\n"), std::string::npos);
    // This matches anywhere in the output, so it is not tied to field 13.
    EXPECT_NE(text.find("  menu/formula/issum: N/Y/N\n"), std::string::npos);
}

TEST(TavodbProject, RefusesATableThatIsNoProject) {
    std::string dbf = std::string(SOURCE_DIR) + "/demo/tavo/BASE/CITIES.DBF";
    Result r = run({"project", dbf});
    EXPECT_EQ(r.status, 2);
    // The layout fault goes through to_utf8 before it is thrown, so it matches without --utf8.
    EXPECT_NE(r.err.find("Это не файл проекта"), std::string::npos);
}

}  // namespace

// tavodb project: the sample project printed as the user reads it, and a table that is not a
// project file refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tavo/tools/tavodb.h"

namespace {

// Runs the project command in the test's own process on files of the sample set and compares its
// exit status and text. Each run writes to two temporary streams; reading one back also closes it,
// so a stream can be read only once.
std::string slurp(std::FILE* f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    std::fclose(f);
    return s;
}

TEST(TavodbProject, PrintsTheSampleProject) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::string prj = std::string(SOURCE_DIR) + "/demo/tavo/CLIENTS.PRJ";
    // The option fixes the output encoding, so the Cyrillic captions below match whatever the
    // locale.
    int status = tavodb_run({"project", prj, "--utf8"}, out, err);
    std::string text = slurp(out);
    EXPECT_EQ(status, 0) << slurp(err);
    // Everything before the first field is compared exactly, so an added or missing heading line
    // fails too.
    EXPECT_EQ(text.substr(0, text.find("field 1:")),
              "database: BASE\\CLIENTS.DBF\n"
              "dictionaries: DICT\n"
              "flags: 0x3D table form-feed bell colour separate-diary\n"
              "classifier: C\n"
              "fields: 13 (field records in the file: 13)\n");
    // One unbroken piece of text, so the order of the lines and the empty dictionary value are
    // checked as well.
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
    // Found anywhere in the output; this check does not tie the line to field 13.
    EXPECT_NE(text.find("  menu/formula/issum: N/Y/N\n"), std::string::npos);
}

TEST(TavodbProject, RefusesATableThatIsNoProject) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::string dbf = std::string(SOURCE_DIR) + "/demo/tavo/BASE/CITIES.DBF";
    int status = tavodb_run({"project", dbf}, out, err);
    slurp(out);
    EXPECT_EQ(status, 2);
    EXPECT_NE(slurp(err).find("Это не файл проекта"), std::string::npos);
}

}  // namespace

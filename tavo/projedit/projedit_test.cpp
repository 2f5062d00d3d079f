// The tools through the headless front end: a new database read back by an outside reader, a
// new project for it opened by the project opener and shown by the browse screen, the editor
// over an existing project, Setup's options, classifier and substitution codes saved with the
// project, and the refusals (existing files, too many fields, paths too long).
#include <cstdio>
#include <cstring>

#include "platform/cp866.h"
#include "platform/testkit.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/engine/error.h"
#include "tavo/project/project_testkit.h"
#include "tavo/projedit/projedit.h"

namespace projecttest {
namespace {

constexpr int kHeader1 = 32 * 12 + 33;  // a project file's header: 12 fields
constexpr int kPrj = kProjectRecordBytes;

class ProjeditTest : public Fixture {
protected:
    // Runs `tool` over the script; false with a failure when an expectation of the script
    // failed or the script ran out before the tool returned.
    template <class F>
    int run(const std::string& script, F tool) {
        start("wait 100\n" + script);
        int rc = -2;
        std::string failure = shelltest::script_failure([&] { rc = tool(); });
        if (!failure.empty()) ADD_FAILURE() << failure << "\n" << shelltest::screen_text();
        return rc;
    }
    void file(const std::string& name, const std::string& bytes) { write_bytes(host(name), bytes); }
    std::string python(const std::string& code) {
        return pc::testkit::command_output("/usr/bin/python3 -c \"" + code + "\" 2>&1");
    }
};

// The script that enters the five fields of NEWDB: one of each type.
const char* kFiveFields =
    "text 5\nkeys Enter\n"
    "text NAME\nkeys Enter\ntext C\ntext 20\nkeys Enter\n"
    "wait 50\nexpect 1 3 Незаполнено полей:   4\nexpect 5 5 │ NAME        │  C  │   20   │   0    │\n"
    "text SUM\nkeys Enter\ntext N\ntext 8\nkeys Enter\ntext 2\nkeys Enter\n"
    "wait 50\nexpect 6 5 │ SUM         │  N  │    8   │   2    │\n"
    "text DAY\nkeys Enter\ntext D\n"
    "text OK\nkeys Enter\ntext L\n"
    "wait 50\nexpect 8 5 │ OK          │  L  │    1   │   0    │\nexpect 10 5 └─────────────┴─────┴────────┴────────┘\n"
    "text NOTE\nkeys Enter\ntext M\n";

TEST_F(ProjeditTest, NewDatabaseOfEveryTypeIsReadByAnOutsideReader) {
    file("A.TXT", "x");
    // No corrections; the directory of A.TXT (the start directory); the name NEWDB.
    int rc = run(std::string(kFiveFields) + "keys Right Enter\nkeys Down Enter\ntext newdb\nkeys Enter\n"
                 "wait 50\nexpect 6 30 СОЗДАН\nwait 500\n",
                 new_database);
    EXPECT_EQ(rc, 0);
    std::string out = python(
        "import dbfread\n"
        "t = dbfread.DBF('" + host("NEWDB.DBF").string() + "', encoding='cp866', load=True)\n"
        "print(len(t.records), [(f.name, f.type, f.length, f.decimal_count) for f in t.fields])");
    EXPECT_EQ(out,
              "1 [('NAME', 'C', 20, 0), ('SUM', 'N', 8, 2), ('DAY', 'D', 8, 0), ('OK', 'L', 1, 0), "
              "('NOTE', 'M', 10, 0)]\n");
    EXPECT_TRUE(fs::exists(host("NEWDB.DBT")));
}

TEST_F(ProjeditTest, NewDatabaseNeverOverwritesAnExistingFile) {
    file("A.TXT", "x");
    file("NEWDB.DBF", "not a table, but somebody's file");
    // The engine reports 100 (a key closes it), the box shows the failure.
    int rc = run(std::string(kFiveFields) + "keys Right Enter\nkeys Down Enter\ntext NEWDB\nkeys Enter\n"
                 "wait 100\nkeys Enter\nwait 50\nexpect 6 30 ОШИБКА\nwait 500\n",
                 new_database);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(bytes_of(host("NEWDB.DBF")), "not a table, but somebody's file");
    EXPECT_FALSE(fs::exists(host("NEWDB.DBT")));
}

TEST_F(ProjeditTest, NewDatabaseEscLeavesNothingAndNarrowNumbersGetNoDecimals) {
    file("A.TXT", "x");
    // A numeric field of width 2 is not asked for decimals; Esc at the file name ends the tool.
    int rc = run("text 2\nkeys Enter\ntext N2\nkeys Enter\ntext N\ntext 2\nkeys Enter\nwait 50\n"
                 "expect 5 5 │ N2          │  N  │    2   │   0    │\n"
                 "text X\nkeys Enter\ntext L\n"
                 "keys Right Enter\nkeys Down Enter\nkeys Esc\nwait 500\n",
                 new_database);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1);
}


TEST_F(ProjeditTest, CorrectionPassShowsTheValuesAndTakesNewOnes) {
    file("A.TXT", "x");
    // One field entered 20 wide; "Да" runs the entry again over the values, and 12 replaces 20.
    int rc = run("text 1\nkeys Enter\ntext NAME\nkeys Enter\ntext C\ntext 20\nkeys Enter\n"
                 "keys Enter\nwait 50\nexpect 5 5 │ NAME        │  C  │   20   │   0    │\n"
                 "keys Enter Enter\nkeys C-Y\ntext 12\nkeys Enter\nkeys Right Enter\nkeys Down Enter\n"
                 "text ONE\nkeys Enter\nwait 500\n",
                 new_database);
    EXPECT_EQ(rc, 0);
    std::string out = python(
        "import dbfread\n"
        "t = dbfread.DBF('" + host("ONE.DBF").string() + "', load=True)\n"
        "print(len(t.records), [(f.name, f.type, f.length) for f in t.fields])");
    EXPECT_EQ(out, "1 [('NAME', 'C', 12)]\n");
}

// The corrections pass: the type list opens on the field's type (Enter chose C), its numbers
// start blank: 5 typed over a width of 10 is 5 (it became 50, capped to 17), and decimals left
// blank keep their value.
TEST_F(ProjeditTest, CorrectionPassNumbersStartBlankAndBlankKeepsTheValue) {
    file("A.TXT", "x");
    int rc = run("text 1\nkeys Enter\ntext SUM\nkeys Enter\ntext N\ntext 10\ntext 2\nkeys Enter\n"
                 "keys Enter\nwait 50\nexpect 5 5 │ SUM         │  N  │   10   │   2    │\n"
                 "keys Enter Enter\ntext 5\nkeys Enter\nwait 50\nexpect 5 5 │ SUM         │  N  │    5   │\n"
                 "keys Enter\n"
                 "keys Right Enter\nkeys Down Enter\ntext ONE\nkeys Enter\nwait 500\n",
                 new_database);
    EXPECT_EQ(rc, 0);
    std::string out = python(
        "import dbfread\n"
        "t = dbfread.DBF('" + host("ONE.DBF").string() + "', load=True)\n"
        "print([(f.name, f.type, f.length, f.decimal_count) for f in t.fields])");
    EXPECT_EQ(out, "[('SUM', 'N', 5, 2)]\n");
}

class NewProjectTest : public ProjeditTest {
protected:
    // CUST.DBF of three fields, TOWN.DBF with its project, and the dictionary DICT\TOWNS.TXT.
    void SetUp() override {
        ProjeditTest::SetUp();
        table("CUST.DBF", {field_desc("NAME", 'C', 10), field_desc("DAY", 'D', 8), field_desc("SUM", 'N', 8, 2)}, 3);
        table("TOWN.DBF", {field_desc("CODE", 'C', 3)}, 2);
        NewProject town;
        town.database = "TOWN.DBF";
        town.fields = {field("CODE", 3)};
        project("TOWN.PRJ", town);
        fs::create_directories(host("DICT"));
        file("DICT/TOWNS.TXT", "Москва\r\nТверь\r\n");
    }
};

// The name, the database (CUST.DBF, after ".." and the directory DICT), the dictionary
// directory (its chooser starts past "..", on DICT: Enter goes into it, and Enter again takes
// its file), then the editor.
const char* kCustProject = "text cust\nkeys Enter\nkeys Down Down Enter\nwait 50\nkeys Enter\nkeys Enter\nwait 50\n";

TEST_F(NewProjectTest, EditorFillsTheNewProjectAndTheBrowseScreenShowsIt) {
    int rc = run(std::string(kCustProject) +
                     "expect 3 4 ПРОЕКТ: CUST.PRJ\n"
                     "expect 8 4 ИМЯ ПОЛЯ: NAME\n"
                     "expect 8 26 НОМЕР ПОЛЯ:    1\n"
                     "text Клиент\nkeys Enter\ntext TOWNS\nkeys Enter\ntext CUSTNAME\nkeys Enter Enter Enter\n"
                     "wait 50\nexpect 24 3  Способ вызова словаря: Y - безусловно, N - через F1\n"
                     "text Y\nkeys PgDn\nwait 50\nexpect 8 4 ИМЯ ПОЛЯ: DAY\n"
                     "keys PgDn\nwait 50\nexpect 8 26 НОМЕР ПОЛЯ:    3\n"
                     "text Сумма в рублях и копейках\nkeys Enter Enter Enter Enter\ntext TOWN\n"
                     // PgDn stays on the last record, PgUp goes back and forth.
                     "keys PgDn\nwait 50\nexpect 8 26 НОМЕР ПОЛЯ:    3\nkeys PgUp\nwait 50\nexpect 8 4 ИМЯ ПОЛЯ: DAY\n"
                     "keys PgDn Esc\nwait 500\n",
                 new_project);
    EXPECT_EQ(rc, 0);
    std::string prj = bytes_of(host("CUST.PRJ"));
    ASSERT_EQ(prj.size(), static_cast<std::size_t>(kHeader1 + 5 * kPrj + 1));
    EXPECT_EQ(prj[kHeader1 + 1], 5);
    EXPECT_EQ(prj[kHeader1 + 2], 0x1D);
    // Record 1 holds the database's full path, record 2 the dictionary directory.
    EXPECT_EQ(std::string(prj.c_str() + kHeader1 + 45), dos_root_ + "\\CUST.DBF");
    EXPECT_EQ(std::string(prj.c_str() + kHeader1 + kPrj + 45), dos_root_ + "\\DICT");
    // Widths: the field, the name or the caption, whichever is widest.
    EXPECT_EQ(prj[kHeader1 + 2 * kPrj + kOffLenField], 10);
    EXPECT_EQ(prj[kHeader1 + 3 * kPrj + kOffLenField], 8);
    EXPECT_EQ(prj[kHeader1 + 4 * kPrj + kOffLenField], 25);

    int slot = run("", [this] { return open_boxed("CUST.PRJ"); });
    ASSERT_GE(slot, 0);
    Table* t = project_table(slot);
    EXPECT_EQ(t->flags, 0x1D | kFlagOpen);
    ASSERT_EQ(t->columns.size(), 3u);
    EXPECT_EQ(t->columns[0].caption, "Клиент"_cp);
    EXPECT_GE(t->columns[0].dictionary, 0);
    EXPECT_EQ(t->columns[0].menu, 'Y');
    EXPECT_GE(t->columns[0].index, 0);
    EXPECT_TRUE(fs::exists(host("CUSTNAME.NDX")));
    EXPECT_EQ(t->columns[1].caption, "");
    EXPECT_EQ(t->columns[1].index, -1);
    ASSERT_GE(t->columns[2].child, 1);
    EXPECT_EQ(project_table(t->columns[2].child)->name, "TOWN.PRJ");
    close_all_projects();
    box_close();

    // The browse screen: CUST.PRJ is the first project in the chooser.
    EXPECT_EQ(run("keys Enter\nwait 400\n"
                  "expect 1 4 Клиент     │ DAY      │ Сумма в рублях и копейках\n"
                  "expect 3 4 NAME1      │   .  .   │    10.00\n"
                  "wait 100\nkeys Esc\n",
                  browse_screen),
              0);
}

TEST_F(NewProjectTest, ExistingProjectIsNeverOverwritten) {
    file("CUST.PRJ", "somebody's file");
    // The engine reports 100; a key closes it.
    int rc = run(std::string(kCustProject) + "keys Enter\nwait 50\nexpect 7 25 ОШИБКА\nwait 500\n", new_project);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(bytes_of(host("CUST.PRJ")), "somebody's file");
}

TEST_F(NewProjectTest, MoreThan125FieldsAreRefused) {
    std::vector<FieldDesc> wide;
    for (int i = 0; i < 126; ++i) wide.push_back(field_desc("F" + std::to_string(i), 'C', 1));
    table("CUST.DBF", wide, 1);  // replaces the fixture's CUST.DBF
    int rc = run(std::string(kCustProject) + "expect 11 22 Больше 125 полей не описать в проекте\nkeys Enter\nwait 500\n",
                 new_project);
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(fs::exists(host("CUST.PRJ")));
}

TEST_F(NewProjectTest, DatabasePathLongerThanItsAreaIsRefused) {
    std::string dir = "D1234567\\D1234567\\D1234567\\D1234567";
    fs::create_directories(host("D1234567/D1234567/D1234567/D1234567"));
    table(dir + "\\LONG.DBF", {field_desc("NAME", 'C', 10)}, 1);
    ASSERT_GT((dos_root_ + "\\" + dir + "\\LONG.DBF").size(), 75u);
    // Into D1234567 four times (the first directory after ".."), LONG.DBF; then DICT (after
    // D1234567, where that chooser starts) and its file.
    int rc = run("text long\nkeys Enter\nkeys Down Enter\nkeys Down Enter\nkeys Down Enter\nkeys Down Enter\n"
                 "keys Down Enter\nwait 50\nkeys Down Enter\nkeys Enter\nwait 50\n"
                 "expect 11 19 Путь базы данных не помещается в 75 знаков\nkeys Enter\nwait 500\n",
                 new_project);
    EXPECT_EQ(rc, -1);
    EXPECT_FALSE(fs::exists(host("LONG.PRJ")));
}

TEST(JoinPath, ExactlyOneSeparator) {
    const struct { const char *directory, *name, *joined; } cases[] = {
        {"C:\\", "CUST.PRJ", "C:\\CUST.PRJ"},          {"C:\\WORK", "CUST.PRJ", "C:\\WORK\\CUST.PRJ"},
        {"C:\\WORK\\", "CUST.PRJ", "C:\\WORK\\CUST.PRJ"}, {"C:\\AB", "\\CUST.PRJ", "C:\\AB\\CUST.PRJ"},
        {"C:", "CUST.PRJ", "C:CUST.PRJ"},              {"", "CUST.PRJ", "CUST.PRJ"},
    };
    for (const auto& c : cases) EXPECT_EQ(join_path(c.directory, c.name), c.joined) << c.directory;
    EXPECT_EQ(directory_of_path("C:\\WORK\\DICT\\A.TXT"), "C:\\WORK\\DICT");
    EXPECT_EQ(directory_of_path("C:\\A.TXT"), "C:\\");
}

TEST_F(NewProjectTest, EditorRefusesATableThatIsNoProject) {
    std::string before = bytes_of(host("CUST.DBF"));
    // CUST.DBF is named through a copy: the chooser on "*.prj" (no ".." matches it) lists
    // bad.prj first, then TOWN.PRJ.
    fs::copy_file(host("CUST.DBF"), host("bad.prj"));
    int rc = run("keys Enter\nwait 50\nexpect 12 20 Это не файл проекта: нет 12 полей проекта\nkeys Enter\nwait 500\n",
                 edit_project);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(bytes_of(host("bad.prj")), before);
}

// The field-path chooser stands in for the code builder of the document templates: it gives
// the codes queued here one after the other.
std::vector<std::string> queued_codes;
std::string next_code(int) {
    if (queued_codes.empty()) return {};
    std::string code = queued_codes.front();
    queued_codes.erase(queued_codes.begin());
    return code;
}

class SetupTest : public NewProjectTest {
protected:
    void SetUp() override {
        NewProjectTest::SetUp();
        NewProject cust;
        cust.database = "CUST.DBF";
        cust.fields = {field("NAME", 10), field("DAY", 8), field("SUM", 8)};
        cust.fields[2].child_prj = "TOWN";
        project("CUST.PRJ", cust);
        projedit_connect();
        project_setup_set_path_chooser(next_code);
        queued_codes.clear();
    }
    void TearDown() override {
        project_setup_set_path_chooser(nullptr);
        NewProjectTest::TearDown();
    }
};

TEST_F(SetupTest, EveryOptionClassifierAndSubstitutionAreSavedWithTheProject) {
    std::string before = bytes_of(host("CUST.PRJ"));
    queued_codes = {std::string("BC\0D", 4), "CA"};
    std::string script = "keys Enter\nwait 400\nkeys S-F6\nwait 50\n"
                         "expect 2 4 таблица             Да \n"
                         "expect 5 4 звук                Да \n"
                         "expect 7 4 отдельный ежедн.    Нет\n"
                         "expect 9 4  ─────────────────┴──── \n"
                         "expect 11 4 определить подстановку  \n"
                         "expect 12 10 ESC - выход\n";
    // Each option in turn; the menu comes back on the item chosen last.
    script += "keys Enter\nwait 50\nexpect 2 4 таблица             Нет\n";
    for (int i = 1; i < 7; ++i) script += "keys Down Enter\nwait 50\n";
    script += "expect 8 4 классификатор       Да \n";
    // Down passes over the rule to the classifier, then the substitution.
    script += "keys Down Enter\nwait 50\nkeys Down Enter\nwait 50\nkeys Esc\nwait 100\nkeys Esc\nwait 100\n"
              "expect 11 28 Сохранить изменения ?\nkeys Enter\nwait 500\n";
    EXPECT_EQ(run(script, browse_screen), 0);
    std::string after = bytes_of(host("CUST.PRJ"));
    ASSERT_EQ(after.size(), before.size());
    std::string expected = before;
    expected[kHeader1 + 2] = static_cast<char>(0x1D ^ 0x7F);
    std::memcpy(&expected[kHeader1 + 6], "BC \0", 4);
    std::memcpy(&expected[kHeader1 + 4 * kPrj + kOffReplace], "CA     ", 7);
    EXPECT_EQ(after, expected);
}

TEST_F(SetupTest, SubstitutionCodes) {
    int slot = run("", [this] { return open_boxed("CUST.PRJ"); });
    ASSERT_GE(slot, 0);
    Table* t = project_table(slot);
    const struct { std::string code; int result; const char* stored; } cases[] = {
        {"CAB+1234", 0, "CAB+12 "},                      // cut to 7, the 7th blank
        {std::string("CA\0B", 4), 0, "CA B   "},         // NULs become blanks
        {"C", 0, "\0\0\0\0\0\0\0"},                      // one letter removes the substitution
        {"AB", -1, nullptr},                             // NAME has no child project
        {"Z", -1, nullptr},                              // no such field
        {"", 1, nullptr},                                // Esc in the chooser
    };
    for (const auto& c : cases) {
        std::memcpy(t->columns[2].replace, "KEEP   ", 7);
        t->settings_changed = false;
        EXPECT_EQ(setup_apply_substitution(slot, c.code), c.result) << c.code;
        std::string stored(t->columns[2].replace, 7);
        EXPECT_EQ(stored, c.stored ? std::string(c.stored, 7) : "KEEP   ") << c.code;
        EXPECT_EQ(t->settings_changed, c.result == 0) << c.code;
    }
}

TEST_F(SetupTest, EditorKeepsAFullCaptionAndF1StartsTheRecordAgain) {
    std::string before = bytes_of(host("CUST.PRJ"));
    std::string full(kLenUserName, 'W');
    // CUST.PRJ alone in the chooser; F1 drops what was typed, Esc saves.
    fs::remove(host("TOWN.PRJ"));
    fs::remove_all(host("DICT"));
    int rc = run("keys Down Enter\nwait 50\n"
                 "expect 4 4 База даных: \nexpect 5 6 CUST.DBF\n"
                 "text Lost\nkeys F1\nwait 50\nexpect 10 4     \n"
                 // a full caption moves on to the dictionary by itself
                 "text " + full + "\ntext DICT  \nkeys Esc\nwait 500\n",
                 edit_project);
    EXPECT_EQ(rc, 0);
    std::string after = bytes_of(host("CUST.PRJ"));
    std::string expected = before;
    std::memcpy(&expected[kHeader1 + 2 * kPrj + kOffUserName], full.data(), full.size());
    std::memcpy(&expected[kHeader1 + 2 * kPrj + kOffHelpFile], "DICT\0\0\0\0\0", 9);
    EXPECT_EQ(after, expected);
}

}  // namespace
}  // namespace projecttest

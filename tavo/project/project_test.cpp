// Projects: opening the sample project, index reuse and rebuilding by file stamps, the field
// records as the file gives them (a damaged or foreign file refused), closing with and
// without saving, the row-cache size rule and the file as an outside reader sees it.
#include <cstdio>
#include <cstring>

#include "platform/cp866.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project_internal.h"
#include "tavo/project/project_testkit.h"

namespace projecttest {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string utf8(const std::string& cp866) { return pc::cp866_to_utf8(cp866); }

class ProjectTest : public Fixture {
protected:
    // CUST.DBF (NAME C 12, CITY C 3, SUM N 8) with 5 records, an index on NAME, a child
    // project TOWN.PRJ over TOWN.DBF, and the project CUST.PRJ.
    void small_set(std::vector<ProjectField> fields = {}) {
        table("CUST.DBF", {field_desc("NAME", 'C', 12), field_desc("CITY", 'C', 3), field_desc("SUM", 'N', 8)}, 5);
        table("TOWN.DBF", {field_desc("CODE", 'C', 3), field_desc("TITLE", 'C', 20)}, 3);
        NewProject town;
        town.database = "TOWN.DBF";
        town.fields = {field("CODE", 3), field("TITLE", 20)};
        project("TOWN.PRJ", town);
        NewProject setup;
        setup.database = "CUST.DBF";
        setup.dictionaries = "DICT";
        if (fields.empty()) {
            fields = {field("NAME", 14), field("CITY", 3), field("SUM", 8)};
            fields[0].index_file = "CUSTNAME";
            fields[0].user_name = "Клиент"_cp;
            fields[1].child_prj = "TOWN";
            fields[2].child_prj = "town";
        }
        setup.fields = fields;
        project("CUST.PRJ", setup);
    }
    // Opens and closes CUST.PRJ once, so its indexes exist and carry the database's stamp.
    void open_and_close() {
        ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
        ASSERT_EQ(close_project(0), 0);
        close_all_projects();
        box_close();
    }
    // True when a screen taken during a key wait showed the text (UTF-8).
    static bool was_shown(const std::string& text) {
        for (const auto& s : snapshots::taken)
            for (int r = 0; r < pc::kScreenRows; ++r)
                if (utf8(shelltest::chars(s, r, 0, pc::kScreenCols)).find(text) != std::string::npos) return true;
        return false;
    }
    void set_time(const std::string& name, int hour, int minute, int second) {
        int h = pc::dos_open(name, pc::kDosReadWrite);
        ASSERT_GE(h, 0);
        FileStamp s = file_stamp(name);
        pc::dos_set_file_time(h, s.date, pc::dos_pack_time(hour, minute, second));
        pc::dos_close(h);
    }
};

TEST_F(ProjectTest, DemoProjectOpensWithItsChildrenIndexesAndDictionaries) {
    copy_tree(fs::path(SOURCE_DIR) / "demo" / "tavo", root_);
    std::string before = bytes_of(host("CLIENTS.PRJ"));
    ASSERT_EQ(open_boxed("CLIENTS.PRJ"), 0);
    Table* t = project_table(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name, "CLIENTS.PRJ");
    ASSERT_NE(project_table(1), nullptr);
    ASSERT_NE(project_table(2), nullptr);
    EXPECT_EQ(project_table(1)->name, "CITIES.PRJ");
    EXPECT_EQ(project_table(2)->name, "PRODUCTS.PRJ");
    EXPECT_EQ(project_table(3), nullptr);
    EXPECT_FALSE(project_table(1)->has_cache);
    ASSERT_EQ(t->columns.size(), 13u);
    // Captions and widths from the field records: NUM hidden, NAME narrowed.
    EXPECT_EQ(t->columns[0].width, 0);
    EXPECT_EQ(t->columns[0].caption, "N заказа"_cp);
    EXPECT_EQ(t->columns[1].width, 24);
    EXPECT_EQ(t->columns[1].caption, "Клиент"_cp);
    // PRODUCT and the formula column TOTAL share the one child slot.
    EXPECT_EQ(t->columns[2].child, 1);
    EXPECT_EQ(t->columns[3].child, 2);
    EXPECT_EQ(t->columns[12].child, 2);
    EXPECT_EQ(t->columns[12].formula, 'Y');
    EXPECT_EQ(std::string(t->columns[2].replace, 7), "CB     ");
    EXPECT_EQ(t->columns[8].dictionary, 0);
    EXPECT_EQ(t->columns[8].menu, 'Y');
    EXPECT_EQ(t->columns[9].dictionary, 1);
    EXPECT_EQ(shell.dictionaries[0].path, "DICT\\STATE.TXT");
    for (int c : {1, 2, 3, 6}) EXPECT_GE(t->columns[c].index, 0) << c;
    EXPECT_EQ(t->columns[4].index, -1);
    EXPECT_EQ(t->record_count, 320);
    // The indexes are reused as the generator stamped them; the open flag is on the disk.
    EXPECT_EQ(t->index_paths.size(), 4u);
    // The sample projects keep their calendar beside their database (0x20).
    EXPECT_EQ(record("CLIENTS.PRJ", 1, 417, 126)[2], static_cast<char>(0xBD));
    EXPECT_EQ(project_table(1)->columns[0].index >= 0, true);
    // The progress lines: the last one at the window's last row after scrolling.
    std::string text = window_text();
    EXPECT_THAT(utf8(text), Not(HasSubstr("Создаю :")));
    EXPECT_THAT(utf8(text), HasSubstr("Открываю ─>BASE\\CLDATE.NDX"));
    // The window scrolled: the last line stands above the empty row the next line would take.
    const Window* w = win_record(win_current());
    EXPECT_EQ(utf8(shelltest::chars(shelltest::now(), w->top + w->height - 2, w->left + 1, 29)),
              "Открываю ─>BASE\\CLDATE.NDX   ");
    EXPECT_EQ(shelltest::chars(shelltest::now(), w->top + w->height - 2, w->left + 51, 3), "Ok!");
    EXPECT_EQ(shelltest::chars(shelltest::now(), w->top + w->height - 1, w->left, w->width), std::string(w->width, ' '));
    close_all_projects();
    // Nothing was changed: the project file is as it was.
    EXPECT_EQ(bytes_of(host("CLIENTS.PRJ")), before);
}

TEST_F(ProjectTest, IndexStateFollowsTheStamps) {
    FileStamp db{true, pc::dos_pack_date(2026, 3, 5), pc::dos_pack_time(12, 0, 0), 1000};
    struct Case {
        FileStamp ndx;
        IndexState state;
    } cases[] = {
        {{true, db.date, db.time, 1024}, IndexState::Usable},
        {{true, db.date, pc::dos_pack_time(11, 59, 58), 1024}, IndexState::Stale},   // database written later
        {{true, db.date, pc::dos_pack_time(12, 0, 2), 1024}, IndexState::Foreign},   // another database's
        {{true, pc::dos_pack_date(2026, 3, 4), db.time, 1024}, IndexState::Stale},   // another day
        {{true, db.date, db.time, 10}, IndexState::Stale},                           // 10 bytes
        {{false, 0, 0, 0}, IndexState::Stale},                                       // missing
    };
    for (const Case& c : cases) EXPECT_EQ(index_state(db, c.ndx), c.state) << c.ndx.time << " " << c.ndx.size;
}

TEST_F(ProjectTest, IndexWrittenWithItsDatabaseIsReusedAndAStaleOneRebuilt) {
    small_set();
    open_and_close();  // builds CUSTNAME.NDX
    EXPECT_EQ(file_stamp("CUSTNAME.NDX").time, file_stamp("CUST.DBF").time);
    start("");
    ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
    EXPECT_THAT(utf8(window_text()), HasSubstr("Открываю ─>CUSTNAME.NDX"));
    EXPECT_THAT(utf8(window_text()), Not(HasSubstr("Создаю :")));
    // A record written in the run: the index follows it and is still usable next time.
    dbf_select(project_table(0)->database);
    dbf_go(2);
    field_assign(dbf_field(1), "AAAFIRST");
    ASSERT_EQ(dbf_write(2), 0);
    close_all_projects();
    box_close();
    start("");
    ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
    EXPECT_THAT(utf8(window_text()), Not(HasSubstr("Создаю :")));
    int ndx = project_table(0)->columns[0].index;
    ASSERT_GE(ndx, 0);
    ndx_top(ndx);
    EXPECT_EQ(ndx_key_record(ndx), 2);
    close_all_projects();
    box_close();

    // Another program writes the database later: the index is stale and built again.
    table("OTHER.DBF", {field_desc("X", 'C', 1)}, 0);
    set_time("CUST.DBF", 23, 59, 58);
    start("");
    ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
    EXPECT_THAT(utf8(window_text()), HasSubstr("Создаю : CUSTNAME.NDX"));
    EXPECT_THAT(utf8(window_text()), HasSubstr("Это займет какое-то время"));
    close_all_projects();
    box_close();
    EXPECT_EQ(file_stamp("CUSTNAME.NDX").time, file_stamp("CUST.DBF").time);
}

TEST_F(ProjectTest, IndexOfAnotherDatabaseIsReportedAndRebuilt) {
    small_set();
    open_and_close();
    set_time("CUST.DBF", 10, 0, 0);
    set_time("CUSTNAME.NDX", 10, 0, 4);
    start("wait 100\nkeys Enter\n");
    ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
    EXPECT_TRUE(was_shown("назначен для нескольких баз данных."));
    EXPECT_TRUE(was_shown("Индексный файл"));
    EXPECT_THAT(utf8(window_text()), HasSubstr("Создаю : CUSTNAME.NDX"));
    EXPECT_GE(project_table(0)->columns[0].index, 0);
}

TEST_F(ProjectTest, TinyIndexAndUncleanCloseForceARebuild) {
    small_set();
    open_and_close();
    // An index of 10 bytes.
    std::string whole = bytes_of(host("CUSTNAME.NDX"));
    write_bytes(host("CUSTNAME.NDX"), whole.substr(0, 10));
    ASSERT_TRUE(stamp_index_like("CUSTNAME.NDX", "CUST.DBF"));
    start("");
    ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
    EXPECT_THAT(utf8(window_text()), HasSubstr("Создаю : CUSTNAME.NDX"));
    close_all_projects();
    box_close();
    EXPECT_GT(fs::file_size(host("CUSTNAME.NDX")), 10u);
    // The project left open (flag 0x80 on the disk): every index is built again.
    std::string prj = bytes_of(host("CUST.PRJ"));
    int header = 32 * 13 + 1;
    prj[header + 2] = static_cast<char>(prj[header + 2] | 0x80);
    write_bytes(host("CUST.PRJ"), prj);
    start("");
    ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
    EXPECT_THAT(utf8(window_text()), HasSubstr("Создаю : CUSTNAME.NDX"));
    EXPECT_EQ(project_table(0)->flags & 0x80, 0x80);
    close_all_projects();
    EXPECT_EQ(record("CUST.PRJ", 1, header, 126)[2] & 0x80, 0);
}

TEST_F(ProjectTest, ChildNamedByTwoColumnsTakesOneSlot) {
    small_set();
    ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
    Table* t = project_table(0);
    EXPECT_EQ(t->columns[1].child, 1);
    EXPECT_EQ(t->columns[2].child, 1);
    EXPECT_EQ(project_table(2), nullptr);
    EXPECT_EQ(t->columns[0].caption, "Клиент"_cp);
    // Without children the columns get none unless the child is open already.
    close_all_projects();
    ASSERT_EQ(open_project("CUST.PRJ", true, false), 0);
    EXPECT_EQ(project_table(0)->columns[1].child, -1);
    EXPECT_EQ(project_table(1), nullptr);
}

TEST_F(ProjectTest, IndexNameWithADotStopsTheFieldRecords) {
    std::vector<ProjectField> fields = {field("NAME", 12), field("CITY", 3), field("SUM", 8)};
    fields[0].user_name = "Имя"_cp;
    fields[1].index_file = "CITY.NDX";
    fields[1].menu = 'Y';
    fields[1].child_prj = "TOWN";
    fields[2].user_name = "Сумма"_cp;
    small_set(fields);
    ASSERT_EQ(open_boxed("CUST.PRJ"), 0);
    Table* t = project_table(0);
    EXPECT_EQ(t->columns[0].caption, "Имя"_cp);
    EXPECT_EQ(t->columns[1].index, -1);
    EXPECT_EQ(t->columns[1].menu, 0);
    EXPECT_EQ(t->columns[1].child, -1);
    EXPECT_EQ(t->columns[2].caption, "");
    EXPECT_EQ(t->columns[2].width, 8);  // the default: the field's length
    EXPECT_FALSE(fs::exists(host("CITY.NDX")));
}

TEST_F(ProjectTest, RecordCountByteIsCheckedAgainstFieldsAndRecords) {
    small_set({field("NAME", 5), field("CITY", 2), field("SUM", 4)});
    std::string prj = bytes_of(host("CUST.PRJ"));
    int header = 32 * 13 + 1;
    struct Case {
        int n;
        std::vector<int> widths;
    } cases[] = {
        {100, {5, 2, 4}},     // more than the file holds
        {4, {5, 2, 8}},       // two field records applied
        {-3, {12, 3, 8}},     // negative: none
        {2, {12, 3, 8}},
    };
    for (const Case& c : cases) {
        std::string changed = prj;
        changed[header + 1] = static_cast<char>(c.n);
        write_bytes(host("CUST.PRJ"), changed);
        start("");
        ASSERT_EQ(open_project("CUST.PRJ", true, false), 0) << c.n;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(project_table(0)->columns[i].width, c.widths[i]) << c.n << " " << i;
        close_all_projects();
    }
    // More database fields than field records: the rest keep their defaults.
    table("CUST.DBF", {field_desc("NAME", 'C', 12), field_desc("CITY", 'C', 3), field_desc("SUM", 'N', 8),
                       field_desc("MORE", 'C', 90)}, 1);
    write_bytes(host("CUST.PRJ"), prj);
    start("");
    ASSERT_EQ(open_project("CUST.PRJ", true, false), 0);
    EXPECT_EQ(project_table(0)->columns[3].width, 70);
}

TEST_F(ProjectTest, PathsFillingTheir76BytesAreReadWhole) {
    std::string dir = "DIR5678901234567890123456789012345678901234567890123456789012345678901";
    fs::create_directories(host(dir));
    std::string path = dir + "\\LONG.DBF";  // 78 characters: too long for the field
    NewProject setup;
    setup.database = path;
    EXPECT_NE(project_new_fault(setup), "");
    // The record count is one signed byte: 125 fields are the most a project describes.
    NewProject wide;
    wide.fields.assign(125, field("F", 1));
    EXPECT_EQ(project_new_fault(wide), "");
    wide.fields.push_back(field("G", 1));
    EXPECT_NE(project_new_fault(wide), "");
    path = dir.substr(0, 67) + "\\LONG.DBF";  // 76 characters, no NUL left in the field
    ASSERT_EQ(path.size(), 76u);
    fs::create_directories(host(dir.substr(0, 67)));
    table(path, {field_desc("A", 'C', 4)}, 2);
    setup.database = path.substr(0, 75);
    setup.fields = {field("A", 4)};
    project("LONG.PRJ", setup);
    // Put the 76th character where the NUL was, as another program may write it.
    std::string prj = bytes_of(host("LONG.PRJ"));
    int header = 32 * 13 + 1;
    prj[header + 45 + 75] = 'F';
    write_bytes(host("LONG.PRJ"), prj);
    ASSERT_EQ(open_project("LONG.PRJ", true, false), 0);
    EXPECT_EQ(project_table(0)->database_path, path);
}

TEST_F(ProjectTest, ForeignOrDamagedFileIsRefused) {
    table("NOTPRJ.DBF", {field_desc("ORIGINAL", 'C', 11), field_desc("OTHER", 'C', 20)}, 3);
    fs::rename(host("NOTPRJ.DBF"), host("NOTPRJ.PRJ"));
    start("wait 100\nkeys Enter\n");
    box_open(7, 9, 10, 60, "X");
    EXPECT_EQ(open_project("NOTPRJ.PRJ", true, true), -1);
    EXPECT_TRUE(was_shown("NOTPRJ.PRJ"));
    EXPECT_TRUE(was_shown("Это не файл проекта"));
    EXPECT_EQ(project_table(0), nullptr);
    EXPECT_EQ(dbf_find("NOTPRJ.PRJ"), -1);
    // A project file of one record.
    small_set();
    std::string prj = bytes_of(host("CUST.PRJ"));
    int header = 32 * 13 + 1;
    prj.resize(header + 126 + 1);
    prj[4] = 1;  // the count in the header agrees
    prj[5] = prj[6] = prj[7] = 0;
    prj.back() = 0x1A;
    write_bytes(host("CUST.PRJ"), prj);
    start("wait 100\nkeys Enter\n");
    EXPECT_EQ(open_project("CUST.PRJ", true, true), -1);
    EXPECT_TRUE(was_shown("меньше двух записей"));
}

TEST_F(ProjectTest, MissingDatabaseShowsTheEngineErrorOnItsLine) {
    NewProject setup;
    setup.database = "GONE.DBF";
    setup.fields = {field("A", 4)};
    project("GONE.PRJ", setup);
    start("wait 100\nkeys Enter\n");  // the engine's report of the failed open
    box_open(7, 9, 10, 60, "X");
    EXPECT_EQ(open_project("GONE.PRJ", true, true), -1);
    std::string text = utf8(window_text());
    EXPECT_THAT(text, HasSubstr("Открываю ─>GONE.DBF"));
    EXPECT_THAT(text, HasSubstr("Откытие Файла"));
    EXPECT_EQ(project_table(0), nullptr);
    EXPECT_EQ(dbf_find("GONE.PRJ"), -1);  // the project file was closed again
}

TEST_F(ProjectTest, RecordsTooLongForNineCachedRowsAreRefused) {
    std::vector<FieldDesc> wide;
    for (int i = 0; i < 28; ++i) wide.push_back(field_desc("F" + std::to_string(i), 'C', 250));
    table("WIDE.DBF", wide, 1);
    NewProject setup;
    setup.database = "WIDE.DBF";
    project("WIDE.PRJ", setup);
    box_open(7, 9, 10, 60, "X");
    EXPECT_EQ(open_project("WIDE.PRJ", true, false), -1);
    EXPECT_THAT(utf8(window_text()), HasSubstr("Мало памяти"));
    EXPECT_EQ(dbf_find("WIDE.DBF"), -1);
    EXPECT_EQ(dbf_find("WIDE.PRJ"), -1);
    // Without a row cache (a child project) the same table opens.
    EXPECT_EQ(open_project("WIDE.PRJ", false, false), 0);
}

TEST_F(ProjectTest, SeventeenSlotsAtMost) {
    small_set();
    for (int i = 0; i < kTableSlots; ++i) shell.tables[i] = new Table;
    box_open(7, 9, 10, 60, "X");
    EXPECT_EQ(open_project("CUST.PRJ", true, true), -1);
    EXPECT_EQ(utf8(window_text().substr(0, 32)), " ОШИБКА!  СЛИШКОМ МНОГО ОБЬЕКТОВ");
    for (auto& t : shell.tables) {
        delete t;
        t = nullptr;
    }
}

TEST_F(ProjectTest, ClosingSavesChangedSettingsOnlyWhenAsked) {
    small_set();
    std::string before = bytes_of(host("CUST.PRJ"));
    int header = 32 * 13 + 1;
    auto change = [&] {
        Table* t = project_table(0);
        t->columns[0].width = 7;
        std::memcpy(t->columns[1].replace, "BB     ", 7);
        t->flags |= kFlagSum;
        t->settings_changed = true;
        project_classifier[0] = 'B';
        project_classifier[1] = 'A';
    };
    // No: the file is as before, byte for byte.
    start("expect 9 26 ПРОЕКТ  CUST.PRJ изменен.\nexpect 11 28 Сохранить изменения ?\nkeys Right Enter\n");
    ASSERT_EQ(open_project("CUST.PRJ", true, false), 0);
    change();
    ASSERT_EQ(close_project(0), 0);
    EXPECT_EQ(bytes_of(host("CUST.PRJ")), before);
    // Yes: widths, codes, flags and classifier written, nothing else changed.
    start("keys Enter\n");
    ASSERT_EQ(open_project("CUST.PRJ", true, false), 0);
    change();
    ASSERT_EQ(close_project(0), 0);
    std::string expected = before;
    expected[header + 2] = static_cast<char>(kNewProjectFlags | kFlagSum);
    std::memcpy(&expected[header + 6], "BA \0", 4);
    expected[header + 2 * 126 + 112] = 7;
    std::memcpy(&expected[header + 3 * 126 + 105], "BB     ", 7);
    EXPECT_EQ(bytes_of(host("CUST.PRJ")), expected);
    EXPECT_EQ(project_table(0), nullptr);
}

TEST_F(ProjectTest, RowCacheSizeRule) {
    struct Case {
        int fields, reclen, budget;
        bool made;
        int entries, rows, read_ahead, last_row;
    } cases[] = {
        {5, 50, 0xF800, true, 955, 18, 27, 23},
        {10, 1000, 0x7C00, true, 28, 9, 10, 14},
        {1, 6000, 0xF800, true, 10, 3, 4, 8},
        {1, 7000, 0xF800, false, 0, 0, 0, 0},
        {600, 10, 0x7C00, false, 0, 0, 0, 0},  // the columns alone take more than the budget
    };
    for (const Case& c : cases) {
        CacheSize s;
        ASSERT_EQ(row_cache_size(c.fields, c.reclen, c.budget, &s), c.made) << c.reclen;
        if (!c.made) continue;
        EXPECT_EQ(s.entries, c.entries);
        EXPECT_EQ(s.rows, c.rows);
        EXPECT_EQ(s.read_ahead, c.read_ahead);
        EXPECT_EQ(s.last_row, c.last_row);
    }
    EXPECT_EQ(row_cache_budget(0x1401, 0x1400), 0xF800);
    EXPECT_EQ(row_cache_budget(0x1400, 0x1400), 0x7C00);
}

TEST_F(ProjectTest, OutsideReaderSeesAProjectFile) {
    small_set();
    std::string cmd = "perl -MXBase -e '$t = XBase->new(name => \"" + host("CUST.PRJ").string() +
                      "\", memofile => \"" + host("CUST.DBT").string() +
                      "\") or die; for $i (0 .. $t->last_record) { @r = $t->get_record($i, \"ORIGINAL\", \"HELP_FILE\", "
                      "\"INDEX_FILE\", \"CHILD_PRJ\", \"LEN_FIELD\", \"MENU\"); print join(\"|\", map { defined $_ ? $_ : \"-\" } @r), \"\\n\" }'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ASSERT_EQ(pclose(p), 0) << out;
    auto z = [](int n) { return std::string(n, '\0'); };
    // Header records: count 5 and flags 1Dh in ORIGINAL, the paths from byte 45 (HELP_FILE's
    // place), zeros elsewhere; a logical holding a zero is no value for the reader.
    EXPECT_EQ(out, "0|\x05\x1d" + z(9) + "|CUST.DBF" + z(1) + "|" + z(9) + "|" + z(9) + "|" + z(1) + "|-\n" +
                       "0|" + z(11) + "|DICT" + z(5) + "|" + z(9) + "|" + z(9) + "|" + z(1) + "|-\n" +
                       "0|NAME" + z(7) + "|" + z(9) + "|CUSTNAME" + z(1) + "|" + z(9) + "|\x0e|0\n" +
                       "0|CITY" + z(7) + "|" + z(9) + "|" + z(9) + "|TOWN" + z(5) + "|\x03|0\n" +
                       "0|SUM" + z(8) + "|" + z(9) + "|" + z(9) + "|town" + z(5) + "|\x08|0\n");
}

}  // namespace
}  // namespace projecttest

// The statistics command on small projects through the headless front end: the report read
// back with an outside reader (python3-dbfread), the chart checked at a few pixels of its PNG
// dumps (bar ends, baseline, colours, the thumb, the mean line), filtered tables, the value
// order, a report over an open table, a machine without graphics, and the scale rules.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/graphics.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/engine/filter.h"
#include "tavo/project/project_testkit.h"
#include "tavo/stats/graph.h"
#include "tavo/stats/graph_chart.h"

namespace projecttest {
namespace {

// The plot's rows and the bar places of a three-group chart: each 203 pixels, the bar drawn
// from x to x + 199.
constexpr int kTop = 21, kBottom = 438, kLowest = kBottom - 5;
constexpr int place_x(int place, int width = 203) { return 13 + place * width; }

// A framebuffer read back from its PNG dump, as colour numbers.
struct Picture {
    std::vector<int> pixels;
    int at(int x, int y) const { return pixels.empty() ? -1 : pixels[static_cast<std::size_t>(y) * 640 + x]; }
    bool any(int x0, int x1, int y, int colour) const {
        for (int x = x0; x <= x1; ++x)
            if (at(x, y) == colour) return true;
        return false;
    }
};

Picture read_picture(const fs::path& path) {
    Picture p;
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return p;
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, rgb.data(), 0, nullptr) || img.width != 640 || img.height != 480) return p;
    p.pixels.resize(640 * 480);
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        uint32_t v = (uint32_t{rgb[3 * i]} << 16) | (uint32_t{rgb[3 * i + 1]} << 8) | rgb[3 * i + 2];
        p.pixels[i] = -1;
        for (int c = 0; c < 16; ++c)
            if (pc::gfx_palette_rgb(c) == v) p.pixels[i] = c;
    }
    return p;
}

int32_t rejected_kind = 0;  // a filter of the tests: rejects the records of kind "B"
int reject_b(void*) { return std::string(field_str(dbf_field(1))).substr(0, 1) == "B" ? 1 : 0; }
void install_filter(int slot) {
    Table* t = project_table(slot);
    dbf_select(t->database);
    filter_pool_init(4);
    filter_add(reject_b, nullptr);
    ++rejected_kind;
}

class GraphTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        graph_connect();
        browse_set_command(0x7000, install_filter);  // Alt-F9
        graph_ring_limit = 0;
    }
    void TearDown() override {
        ::unsetenv("PC_GRAPHICS");
        pc::dos_fail_clear();
        browse_set_command(0x7000, nullptr);
        graph_ring_limit = 0;
        Fixture::TearDown();
    }
    // T.PRJ over T.DBF: KIND C 4, AMT N 6 2, DAY D, NOTE C 5; one record per (kind, amount).
    void make(const std::vector<std::pair<std::string, double>>& rows, const std::string& table = "T.DBF") {
        table_name_ = table;
        ASSERT_GE(dbf_create(table, 4,
                             std::vector<FieldDesc>{field_desc("KIND", 'C', 4), field_desc("AMT", 'N', 6, 2),
                                                    field_desc("DAY", 'D', 8), field_desc("NOTE", 'C', 5)}
                                 .data(),
                             false),
                  0);
        for (const auto& [kind, amount] : rows) {
            std::memset(dbf_record(), ' ', dbf_reclen());
            field_assign(dbf_field(1), kind.c_str());
            field_assign(dbf_field(2), &amount);
            field_assign(dbf_field(3), "20260105");
            ASSERT_EQ(dbf_write(-1), 0);
        }
        ASSERT_EQ(dbf_close(), 0);
        NewProject setup;
        setup.database = table;
        setup.fields = {field("KIND", 4), field("AMT", 6), field("DAY", 8), field("NOTE", 5)};
        project("T.PRJ", setup);
    }
    // Runs the browse screen on T.PRJ with `script`; a failed expect is a test failure.
    void browse(const std::string& script) {
        start("wait 100\nkeys Enter\nwait 400\n" + script + "\nwait 400\nkeys Esc\n");
        if (failing_write_ > 0) pc::dos_fail_nth(pc::DosOp::kWrite, "GRAPHICS.DBF", failing_write_, 29, 0);
        std::string failure = shelltest::script_failure([] { EXPECT_EQ(browse_screen(), 0); });
        if (!failure.empty()) ADD_FAILURE() << failure;
    }
    std::string dump(const std::string& name) { return "dump " + host(name).string() + "\n"; }
    // The report's records as "FIELD=value;..." lines, read by python3-dbfread.
    std::string report() {
        return pc::testkit::command_output("/usr/bin/python3 -c \"import dbfread\nt = dbfread.DBF('" + host("GRAPHICS.DBF").string() +
                   "', encoding='cp866')\nprint(' '.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in t.fields))\n"
                   "for r in t: print(';'.join('%s=%s' % (k, str(v).strip()) for k, v in r.items()))\"");
    }
    bool temporary_indexes_left() const {
        for (const auto& e : fs::directory_iterator(root_))
            if (e.path().filename().string().rfind("TMP", 0) == 0) return true;
        return false;
    }
    std::string table_name_;
    int failing_write_ = 0;  // from this write of the report on, every write fails
};

// Ctrl-F5, the argument (first column: KIND) and the function chosen by its menu position
// (0 = KIND again: count).
std::string open_chart(int function_downs) {
    std::string keys = "keys C-F5\nwait 200\nkeys Enter\nwait 200\nkeys";
    for (int i = 0; i < function_downs; ++i) keys += " Down";
    return keys + " Enter\nwait 600\n";
}

TEST_F(GraphTest, CountWithTheArgumentChosenTwice) {
    // A once, B three times, C five times: all positive, so A (the minimum) has zero height.
    make({{"B", 1}, {"C", 1}, {"A", 1}, {"C", 1}, {"B", 1}, {"C", 1}, {"C", 1}, {"B", 1}, {"C", 1}});
    browse(open_chart(0) + dump("chart.txt") + "keys End\nwait 100\n" + dump("end.txt") + "keys Esc\nwait 500\n" +
           "expect 1 4 KIND\n");
    EXPECT_EQ(report(), "KIND:C:4:0 FUNCTION_G:N:5:0\nKIND=B;FUNCTION_G=3\nKIND=C;FUNCTION_G=5\nKIND=A;FUNCTION_G=1\n");
    EXPECT_FALSE(temporary_indexes_left());
    Picture p = read_picture(host("chart.txt.png"));
    ASSERT_FALSE(p.pixels.empty());
    // Scale 407 / (5 - 1): A zero height on the baseline, B up to 433 - 203.5, C to the top.
    EXPECT_EQ(p.at(place_x(0) + 60, kLowest), 1);
    EXPECT_EQ(p.at(place_x(0) + 60, kLowest - 1), 0);
    EXPECT_EQ(p.at(place_x(1) + 60, 230), 2);
    EXPECT_EQ(p.at(place_x(1) + 60, 229), 0);
    EXPECT_EQ(p.at(place_x(2) + 60, kTop + 5), 3);
    EXPECT_EQ(p.at(place_x(2) + 60, kTop + 4), 0);
    EXPECT_EQ(p.at(place_x(2) + 199, kLowest), 3);  // the bar's right edge, and the gap after it
    EXPECT_EQ(p.at(place_x(2) + 200, kLowest), 0);
    EXPECT_EQ(p.at(13 + 99, kLowest + 3), 4);  // the cursor diamond under the first bar
    EXPECT_TRUE(p.any(200, 440, 466, 4));     // the caption in red below the plot
    // The thumb (pattern 9 in colour 3) at 10 + 609 * 1 / 3, and at the end of the track after End.
    EXPECT_TRUE(p.any(213, 223, 449, 3));
    EXPECT_FALSE(p.any(10, 212, 449, 3));
    Picture e = read_picture(host("end.txt.png"));
    EXPECT_TRUE(e.any(619, 629, 449, 3));
    EXPECT_FALSE(e.any(10, 618, 449, 3));
    EXPECT_EQ(e.at(place_x(2) + 99, kLowest + 3), 4);  // the diamond moved to the last bar
    EXPECT_NE(e.at(place_x(0) + 99, kLowest + 3), 4);
}

TEST_F(GraphTest, MixedSignsPutTheZeroLineInProportion) {
    // Sums: A 300, B -100, C 0. Zero line at 21 + int(417 / (100 / 300 + 1)) = 333.
    make({{"A", 100}, {"B", -50}, {"A", 200}, {"C", 0}, {"B", -50}});
    browse(open_chart(1) + dump("chart.txt") + "keys Esc\nwait 500\n");
    EXPECT_EQ(report(), "KIND:C:4:0 AMT:N:9:2\nKIND=A;AMT=300.0\nKIND=B;AMT=-100.0\nKIND=C;AMT=0.0\n");
    Picture p = read_picture(host("chart.txt.png"));
    ASSERT_FALSE(p.pixels.empty());
    // Scale 407 / 400: A up to 333 - 305.25, B down to 333 + 101.75 (limited to 435), C flat.
    EXPECT_EQ(p.at(place_x(0) + 60, 28), 1);
    EXPECT_EQ(p.at(place_x(0) + 60, 27), 0);
    EXPECT_EQ(p.at(place_x(1) + 60, 333), 2);
    EXPECT_EQ(p.at(place_x(1) + 60, 332), 0);
    EXPECT_EQ(p.at(place_x(1) + 60, 435), 2);
    EXPECT_EQ(p.at(place_x(1) + 60, 436), 0);
    EXPECT_EQ(p.at(place_x(2) + 60, 333), 3);
    EXPECT_EQ(p.at(place_x(2) + 60, 334), 0);
}

TEST_F(GraphTest, FilteredTableCountsOnlyWhatPasses) {
    make({{"A", 1}, {"B", 1}, {"B", 1}, {"C", 1}, {"A", 1}});
    browse("keys A-F9\nwait 100\n" + open_chart(0) + "keys Esc\nwait 500\n");
    EXPECT_EQ(rejected_kind, 1);
    EXPECT_EQ(report(), "KIND:C:4:0 FUNCTION_G:N:5:0\nKIND=A;FUNCTION_G=2\nKIND=C;FUNCTION_G=1\n");
}

TEST_F(GraphTest, ValueOrderIndexIsMadeOnceAndRootScaleDrawsTheMean) {
    // Counts A 5, B 1, C 3: by value B, C, A.
    make({{"A", 1}, {"A", 1}, {"B", 1}, {"A", 1}, {"C", 1}, {"A", 1}, {"C", 1}, {"A", 1}, {"C", 1}});
    browse(open_chart(0) + "keys F3\nwait 100\n" + dump("value.txt") + "keys F2\nwait 100\nkeys F3\nwait 100\n" +
           "keys F4\nwait 100\n" + dump("root.txt") + "keys Esc\nwait 500\n");
    EXPECT_EQ(graph_chart_counters.value_index_builds, 1);
    EXPECT_FALSE(temporary_indexes_left());
    Picture v = read_picture(host("value.txt.png"));
    ASSERT_FALSE(v.pixels.empty());
    EXPECT_EQ(v.at(place_x(0) + 60, kLowest), 1);      // B, flat
    EXPECT_EQ(v.at(place_x(0) + 60, kLowest - 1), 0);
    EXPECT_EQ(v.at(place_x(1) + 60, 230), 2);          // C: 433 - 2 * 407 / 4
    EXPECT_EQ(v.at(place_x(2) + 60, kTop + 5), 3);     // A at the top
    // Root scale: f(x) = sqrt(100 x), span f(4) = 20, C up to 433 - sqrt(200) * 407 / 20 = 145.2;
    // the mean 3 lies at the same height, a line of colour 1 across the gaps between bars.
    Picture r = read_picture(host("root.txt.png"));
    ASSERT_FALSE(r.pixels.empty());
    EXPECT_EQ(r.at(place_x(1), 146), 2);
    EXPECT_EQ(r.at(place_x(1), 144), 0);
    EXPECT_EQ(r.at(place_x(1) + 60, 145), 1);  // the mean line over C's top edge
    EXPECT_EQ(r.at(place_x(0) + 201, 145), 1);
    EXPECT_EQ(r.at(place_x(0) + 201, 146), 0);
}

TEST_F(GraphTest, ManyGroupsScrollThroughASmallRing) {
    // 200 groups G000..G199 counting 1..200 records; a ring of 60 holds 55 bars of 11 pixels.
    std::vector<std::pair<std::string, double>> rows;
    for (int g = 0; g < 200; ++g) {
        char name[8];
        std::snprintf(name, sizeof name, "G%03d", g);
        for (int i = 0; i <= g; ++i) rows.emplace_back(name, 1);
    }
    make(rows);
    graph_ring_limit = 60;
    // 55 places drawn; three moves inside the screen redraw two places each.
    browse(open_chart(0) + "keys Right Right Right\nwait 100\n" + dump("moved.txt") + "keys Esc\nwait 500\n");
    EXPECT_EQ(graph_chart_counters.bars_drawn, 55 + 3 * 2);
    // End, then back by PgUp and Left past the screen's left edge, read through the ring.
    browse(open_chart(0) + "keys End\nwait 100\n" + dump("end.txt") + "keys PgUp PgUp Left\nwait 100\n" +
           dump("back.txt") + "keys Home Left Right\nwait 100\n" + dump("home.txt") + "keys Esc\nwait 500\n");
    const double scale = 407.0 / 199;
    auto top_of = [&](int32_t group) { return static_cast<int>(std::lround(433 - group * scale)); };
    auto check = [&](const Picture& p, int32_t first, const char* what) {
        for (int place : {0, 1, 27, 54}) {
            int32_t group = first + place;
            int x = 13 + place * 11 + 6;  // clear of the cursor diamond
            EXPECT_EQ(p.at(x, top_of(group)), 1 + group % 10) << what << " place " << place;
            EXPECT_EQ(p.at(x, top_of(group) - 1), 0) << what << " place " << place;
        }
    };
    Picture end = read_picture(host("end.txt.png"));
    ASSERT_FALSE(end.pixels.empty());
    check(end, 145, "end");
    EXPECT_TRUE(end.any(619, 629, 449, 3));
    // PgUp twice from 145 gives 35; the cursor stayed on the last place, so Left only moves it.
    check(read_picture(host("back.txt.png")), 35, "back");
    check(read_picture(host("home.txt.png")), 0, "home");
}

TEST_F(GraphTest, DateAndLogicalArgumentsGroup) {
    FieldDesc f[2] = {field_desc("DAY", 'D', 8), field_desc("OK", 'L', 1)};
    ASSERT_GE(dbf_create("L.DBF", 2, f, false), 0);
    const char* days[] = {"20260105", "20251231", "20260105", "20260105"};
    for (int i = 0; i < 4; ++i) {
        std::memset(dbf_record(), ' ', dbf_reclen());
        field_assign(dbf_field(1), days[i]);
        int16_t ok = i % 2;
        field_assign(dbf_field(2), &ok);
        ASSERT_EQ(dbf_write(-1), 0);
    }
    ASSERT_EQ(dbf_close(), 0);
    NewProject setup;
    setup.database = "L.DBF";
    setup.fields = {field("DAY", 8), field("OK", 3)};
    project("T.PRJ", setup);
    browse(open_chart(0) + "keys Esc\nwait 500\n");
    EXPECT_EQ(report(), "DAY:D:8:0 FUNCTION_G:N:5:0\nDAY=2026-01-05;FUNCTION_G=3\nDAY=2025-12-31;FUNCTION_G=1\n");
    browse("keys C-F5\nwait 200\nkeys Down Enter\nwait 200\nkeys Down Enter\nwait 600\nkeys Esc\nwait 500\n");
    EXPECT_EQ(report(), "OK:L:1:0 FUNCTION_G:N:5:0\nOK=False;FUNCTION_G=2\nOK=True;FUNCTION_G=2\n");
}

TEST_F(GraphTest, NonNumericFunctionAsksAgain) {
    make({{"A", 1}, {"B", 2}});
    // NOTE (the fourth column) is text: the message, a key, the list again; AMT then.
    browse("keys C-F5\nwait 200\nkeys Enter\nwait 200\nkeys Down Down Down Enter\nwait 200\n"
           "expect 9 3 ФУНКЦИЯ, при наличии аргумента должна\n"
           "expect 10 10 быть числового типа.\n"
           "expect 11 9 Повторите выбор.\n"
           "keys Space\nwait 200\nexpect 9 3 ФУНКЦИЯ:  \nkeys Down Enter\nwait 600\nkeys Esc\nwait 500\n");
    EXPECT_EQ(report(), "KIND:C:4:0 AMT:N:9:2\nKIND=A;AMT=1.0\nKIND=B;AMT=2.0\n");
}

TEST_F(GraphTest, ReportOverTheOpenWorkingTableIsRefused) {
    // The working table is itself named GRAPHICS: error 100, and it is neither closed nor emptied.
    make({{"A", 1}, {"B", 2}, {"A", 3}}, "GRAPHICS.DBF");
    std::string before = bytes_of(host("GRAPHICS.DBF"));
    browse(open_chart(0) + "wait 200\n" + dump("error.txt") + "keys Enter\nwait 500\nexpect 22 6       1/      3\n");
    EXPECT_NE(bytes_of(host("error.txt")).find("100"), std::string::npos) << bytes_of(host("error.txt"));
    EXPECT_FALSE(fs::exists(host("error.txt.png")));
    EXPECT_EQ(bytes_of(host("GRAPHICS.DBF")), before);
}

TEST_F(GraphTest, ClosedReportFileIsReplaced) {
    make({{"A", 1}, {"B", 2}, {"A", 3}});
    write_bytes(host("GRAPHICS.DBF"), "old report");
    browse(open_chart(1) + "keys Esc\nwait 500\n");
    EXPECT_EQ(report(), "KIND:C:4:0 AMT:N:9:2\nKIND=A;AMT=4.0\nKIND=B;AMT=2.0\n");
}

TEST_F(GraphTest, MachineWithoutGraphicsKeepsTheTextScreen) {
    ::setenv("PC_GRAPHICS", "none", 1);
    make({{"A", 1}, {"B", 2}, {"A", 3}});
    browse(open_chart(0) + dump("nographics.txt") + "keys Enter\nwait 500\n" + "expect 3 4 A   \n" +
           "expect 22 6       1/      3\n");
    EXPECT_FALSE(fs::exists(host("nographics.txt.png")));
    EXPECT_NE(bytes_of(host("nographics.txt")).find("Графический режим недоступен"), std::string::npos);
    EXPECT_FALSE(pc::gfx_active());
    // The report was still made and grouped, and the order indexes are gone.
    EXPECT_EQ(report(), "KIND:C:4:0 FUNCTION_G:N:5:0\nKIND=A;FUNCTION_G=2\nKIND=B;FUNCTION_G=1\n");
    EXPECT_FALSE(temporary_indexes_left());
}

TEST_F(GraphTest, FailingWritesLeaveNoReportBehind) {
    // The new file's header refused: the creation fails with the box; a refused record block:
    // the engine's error, and the half-made report is removed.
    struct Case {
        int write;
        bool box;
    } cases[] = {{1, true}, {2, false}};
    for (const Case& c : cases) {
        make({{"A", 1}, {"B", 2}, {"A", 3}});
        failing_write_ = c.write;
        // The engine's error 160 first, then (for the creation) the box.
        browse(open_chart(0) + "wait 200\nexpect 5 10 Номер Ошибки:    160\nkeys Enter\nwait 300\n" + dump("fail.txt") +
               (c.box ? "keys Enter\nwait 500\n" : "") + "expect 22 6       1/      3\n");
        failing_write_ = 0;
        pc::dos_fail_clear();
        std::string screen = bytes_of(host("fail.txt"));
        EXPECT_EQ(screen.find("Файл отчета не удалось создать.") != std::string::npos, c.box) << c.write << screen;
        EXPECT_FALSE(fs::exists(host("GRAPHICS.DBF"))) << c.write;
        EXPECT_FALSE(fs::exists(host("fail.txt.png"))) << c.write;
        fs::remove(host("T.DBF"));
        fs::remove(host("T.PRJ"));
    }
}

TEST_F(GraphTest, EmptySelectionMakesNoChart) {
    make({{"B", 1}, {"B", 2}});
    browse("keys A-F9\nwait 100\n" + open_chart(0) + "wait 200\n" + dump("empty.txt") + "keys Enter\nwait 500\n");
    EXPECT_NE(bytes_of(host("empty.txt")).find("Нет записей для отчета."), std::string::npos);
    EXPECT_FALSE(fs::exists(host("empty.txt.png")));
}

TEST(GraphScale, TheThreeCasesOfSign) {
    struct Case {
        double min, max;
        bool root;
        double base, scale;
        int baseline;
    } cases[] = {
        {1, 5, false, 1, 407.0 / 4, 433},             // all positive: the minimum at the bottom
        {-5, -1, false, -1, 407.0 / 4, 26},           // all negative: the maximum at the top
        {-100, 300, false, 0, 407.0 / 400, 333},      // mixed: in proportion
        {-100, 0, false, 0, 407.0 / 100, 26},         // nothing above zero: the top
        {0, 300, false, 0, 407.0 / 300, 433},         // nothing below zero: the bottom
        {7, 7, false, 7, 1, 433},                     // one value: no span, scale 1
        {1, 5, true, 1, 407.0 / 20, 433},             // root: f(4) = 20
        {-4, 1, true, 0, 407.0 / 30, 21 + 139},       // root mixed: f(1) = 10, f(4) = 20
    };
    for (const Case& c : cases) {
        GraphScale s = graph_scale(c.min, c.max, c.root, 21, 438);
        EXPECT_DOUBLE_EQ(s.base, c.base) << c.min << ".." << c.max;
        EXPECT_DOUBLE_EQ(s.scale, c.scale) << c.min << ".." << c.max;
        EXPECT_EQ(s.baseline, c.baseline) << c.min << ".." << c.max;
    }
}

TEST(GraphScale, CaptionsNameTheMonthAndTrimTheRest) {
    GraphReport by_day;
    by_day.argument = field_desc("DAY", 'D', 8);
    by_day.function = field_desc("AMT", 'N', 9, 2);
    EXPECT_EQ(graph_caption(by_day, "20260105", -100), "F( 05 Января   2026 ) = -100.00"_cp);
    EXPECT_EQ(graph_caption(by_day, "19920915", 0.5), "F( 15 Сентября 1992 ) = 0.50"_cp);
    GraphReport by_name;
    by_name.argument = field_desc("NAME", 'C', 6);
    by_name.function = field_desc("FUNCTION_G", 'N', 5);
    EXPECT_EQ(graph_caption(by_name, " AB   ", 3), "F( AB ) = 3");
    EXPECT_EQ(graph_caption(by_name, "      ", 12), "F(  ) = 12");
}

TEST(GraphScale, RingCapacityFromFreeMemory) {
    EXPECT_EQ(graph_ring_capacity(655360, 4, 1000000), (655360 - 0x8000) / 25);
    EXPECT_EQ(graph_ring_capacity(655360, 4, 300), 300);
    EXPECT_EQ(graph_ring_capacity(40000, 9, 1000000), (40000 - 0x4000) / 30);
    EXPECT_EQ(graph_ring_capacity(20000, 9, 1000000), (20000 - 8192) / 30);
    EXPECT_EQ(graph_ring_capacity(16000, 9, 1000000), 0);
}

}  // namespace
}  // namespace projecttest

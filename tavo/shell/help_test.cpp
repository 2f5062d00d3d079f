// The help file: topics of the built "MAIN.HLP", topic lookup and the help window's geometry.
#include "tavo/shell/help.h"

#include <filesystem>
#include <fstream>

#include "platform/cp866.h"
#include "platform/testkit.h"
#include "tavo/shell/shell_testkit.h"

namespace {

using namespace shelltest;
namespace fs = std::filesystem;

// Checks the topic lookup and the help window, both on the MAIN.HLP of the build and on small
// files written to a scratch directory. A window test gives start() a key script, writes a file,
// calls show_help and then compares the last screen shot with the expected frame and text.
// write_help also moves the program directory, which is how help_path, and so show_help, finds the
// file.
class HelpTest : public Fixture {
protected:
    void SetUp() override { pc::dos_reset_for_tests(); }
    // Writes MAIN.HLP (CP866 lines, CR LF) and makes its directory the program directory.
    void write_help(const std::vector<std::string>& lines) {
        std::ofstream f(dir_ / "MAIN.HLP", std::ios::binary);
        for (const auto& l : lines) f << l << "\r\n";
        // Closed here so that the text is written out before the code under test opens the file by
        // itself.
        f.close();
        shell_set_program_directory(pc::dos_from_host(dir_.string()));
    }
    // Must stay above dir_, which is initialised from it; members are initialised in the order of
    // declaration.
    pc::testkit::ScratchDir scratch_;
    fs::path dir_{scratch_.host()};
};

TEST_F(HelpTest, BuiltFileHoldsEveryTopicInCp866) {
    start("");
    std::string path = pc::dos_from_host(std::string(BIN_DIR) + "/MAIN.HLP");
    ASSERT_FALSE(path.empty());
    const std::string_view topics[] = {"project"_cp, "project_graph"_cp, "меню1"_cp,      "меню2_1"_cp,
                                       "меню2_2"_cp, "меню3"_cp,         "меню4"_cp,      "фильтр"_cp,
                                       "выбор поля"_cp, "выбор граф"_cp, "ограничение"_cp};
    // Checks the limits that show_help relies on: at most 22 lines of at most 78 bytes, so no
    // shipped topic is cut.
    for (auto topic : topics) {
        std::vector<std::string> lines;
        ASSERT_EQ(help_read_topic(path, topic, &lines), 0) << pc::cp866_to_utf8(topic);
        EXPECT_GE(lines.size(), 3u) << pc::cp866_to_utf8(topic);
        EXPECT_LE(lines.size(), 22u);
        for (const auto& l : lines) {
            EXPECT_LE(l.size(), 78u) << pc::cp866_to_utf8(l);
            EXPECT_EQ(l[0], ' ');
            EXPECT_EQ(pc::utf8_to_cp866(pc::cp866_to_utf8(l)), l);  // plain CP866, no stray bytes
        }
    }
    // "project" finds its own text, not the one of "project_graph"
    std::vector<std::string> a, b;
    // The lookup goes by prefix and takes the first match. Were "project_graph" to come first in
    // the file, both calls would return its text and the comparison below would fail.
    help_read_topic(path, "project", &a);
    help_read_topic(path, "project_graph", &b);
    EXPECT_NE(a, b);
    std::ifstream f(std::string(BIN_DIR) + "/MAIN.HLP", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The name must fill a line of its own; a mere search for "project" would also be satisfied by
    // "project_graph".
    EXPECT_NE(bytes.find("\r\nproject\r\n"), std::string::npos);
    EXPECT_NE(bytes.find(std::string("\r\n") + std::string("меню1"_cp) + "\r\n"), std::string::npos);
}

TEST_F(HelpTest, TopicLookup) {
    start("");
    // "next line ends it" has no leading blank, so " four" belongs to no wanted topic. "long" has
    // 23 lines, one more than the limit.
    write_help({"other", " not this", "Topic", " one", " two", "  three", "next line ends it", " four",
                "long", " 1", " 2", " 3", " 4", " 5", " 6", " 7", " 8", " 9", " 10", " 11", " 12", " 13", " 14",
                " 15", " 16", " 17", " 18", " 19", " 20", " 21", " 22", " 23", std::string("меню1"_cp), " м"});
    std::vector<std::string> lines;
    std::string path = help_path();
    EXPECT_EQ(help_read_topic(path, "TOPIC", &lines), 0);  // case does not matter
    EXPECT_EQ(lines, (std::vector<std::string>{" one", " two", "  three"}));
    EXPECT_EQ(help_read_topic(path, "long", &lines), 0);
    EXPECT_EQ(lines.size(), 22u);  // at most 22
    EXPECT_EQ(lines.back(), " 22");
    // Covers both Russian ranges of the case folding: the first three letters lie in 0xA0-0xAF,
    // the fourth is 0xEE.
    EXPECT_EQ(help_read_topic(path, "МЕНЮ1"_cp, &lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{" м"}));
    EXPECT_EQ(help_read_topic(path, "missing", &lines), 1);
    EXPECT_EQ(help_read_topic(path + "X", "topic", &lines), -1);
}

// A topic of `lines` lines, the widest of `width` characters, and the frame expected for it. For 4
// lines of 41: top 11 - 2 = 9, left (78 - 41) / 2 = 18, bottom 4 - 2 + 12 = 14, right 41 + 18 + 1
// = 60.
struct GeometryCase {
    int lines, width;
    int top, left, bottom, right;  // outer rectangle on the screen
};

TEST_F(HelpTest, WindowSizedFromTheTopic) {
    const GeometryCase cases[] = {
        {3, 10, 10, 34, 14, 45},
        {1, 20, 11, 29, 13, 50},
        {4, 41, 9, 18, 14, 60},
        {22, 78, 0, 0, 23, 79},
        {22, 95, 0, 0, 23, 79},  // a line wider than the screen is cut, the window stays on it
    };
    for (const auto& c : cases) {
        std::vector<std::string> file = {"t"};
        for (int i = 0; i < c.lines; ++i) {
            std::string l = " " + std::to_string(i);
            // Only the last line gets the full width, so the window has to be sized by the widest
            // line and not by the first.
            if (i == c.lines - 1) l.resize(c.width, 'x');
            file.push_back(l);
        }
        start("wait 100\nkeys Esc\n");
        write_help(file);
        Screen before = now();
        EXPECT_EQ(show_help("t"), 0);
        const Screen& s = last_shot();
        SCOPED_TRACE(std::to_string(c.lines) + " lines of " + std::to_string(c.width));
        EXPECT_EQ(chars(s, c.top, c.left, 1), "┌"_cp);
        EXPECT_EQ(chars(s, c.bottom, c.right, 1), "┘"_cp);
        // 0x17 is entry 2 of the colour palette, so this holds only with the colour set selected.
        EXPECT_EQ(attr(s, c.top, c.left), 0x17);
        EXPECT_EQ(chars(s, c.top + 1, c.left + 1, 2), " 0");
        EXPECT_EQ(attr(s, c.top + 1, c.left + 1), 0x17);
        int shown = std::min(c.width, 78);
        // Text starts one row below the frame's top, which puts the last line at top + lines. It
        // is the widest one, so this also shows the cut of 95 characters to 78.
        EXPECT_EQ(chars(s, c.top + c.lines, c.left + 1, shown), file.back().substr(0, shown));
        // the window is gone afterwards and the screen is as it was
        Screen after = now();
        // Compares the characters of the frame's top row over the full screen width, not the
        // attributes.
        EXPECT_EQ(chars(after, c.top, 0, 80), chars(before, c.top, 0, 80));
    }
}

TEST_F(HelpTest, MissingFileShowsAMessage) {
    start("wait 100\nkeys Esc\n");
    // The scratch directory is still empty here, so opening MAIN.HLP fails.
    shell_set_program_directory(pc::dos_from_host(dir_.string()));
    EXPECT_EQ(show_help("project"), -1);
    const Screen& s = last_shot();
    std::string text;
    // All 25 rows are joined, so the checks do not depend on where the message box stands.
    for (int r = 0; r < 25; ++r) text += chars(s, r, 0, 80) + "\n";
    EXPECT_NE(text.find(" Ошибка "_cp), std::string::npos);
    EXPECT_NE(text.find("Не могу открыть файл"_cp), std::string::npos);
    EXPECT_NE(text.find(help_path()), std::string::npos);
}

TEST_F(HelpTest, UnknownTopicShowsNothing) {
    start("");
    write_help({"a", " text"});
    Screen before = now();
    EXPECT_EQ(show_help("b"), 0);  // no key was asked for
    // Row 11 is where the frame of a one-line topic such as "a" would have its top edge.
    EXPECT_EQ(chars(now(), 11, 0, 80), chars(before, 11, 0, 80));
}

}  // namespace

namespace {

using namespace shelltest;

// A plain TEST without the fixture, so it has to call tear_down itself. With no lines and no width
// the frame shrinks to its four corners, at rows 11-12 and columns 39-40.
TEST(HelpEmptyTopic, ShowsAnEmptyFrame) {
    pc::testkit::ScratchDir scratch;
    fs::path dir = scratch.host();
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. "next" does not begin with a blank and leaves "empty" without text.
    std::ofstream(dir / "MAIN.HLP", std::ios::binary) << "empty\r\nnext\r\n";
    start("wait 100\nkeys Esc\n");
    shell_set_program_directory(pc::dos_from_host(dir.string()));
    EXPECT_EQ(show_help("empty"), 0);
    const Screen& s = last_shot();
    EXPECT_EQ(chars(s, 11, 39, 2), "┌┐"_cp);
    EXPECT_EQ(chars(s, 12, 39, 2), "└┘"_cp);
    tear_down();
}

}  // namespace

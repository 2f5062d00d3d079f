// TIRO's configuration file: what TIRPAL reads from it, that it changes only its own
// characters, and that replacing the file never leaves a broken one behind.
#include "tirpal/config.h"

#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "tirpal/layout.h"
#include "tirpal/test_support.h"

namespace tirpal {
namespace {

// A file of `count` numbered lines ("line 1" ...), each ended by `end`.
std::vector<std::string> numbered_lines(int count) {
    std::vector<std::string> lines;
    for (int i = 1; i <= count; ++i) lines.push_back("line " + std::to_string(i));
    return lines;
}
// The end is added after the last line too, so the joined text parses into exactly as many lines
// as the list holds.
std::string join(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string out;
    for (const std::string& line : lines) out += line + end;
    return out;
}

TEST(ConfigFile, BytesComeBackAsTheyWereRead) {
    for (std::string bytes : {std::string(""), std::string("a\r\nb\r\n"), std::string("a\nb\r\nc\rd"),
                              std::string("\r\n\r\n\n"), std::string("x\r\ny\r\n\x1A\x1A junk\r\n"),
                              std::string("no end at all")}) {
        EXPECT_EQ(config_bytes(parse_config(bytes)), bytes);
    }
    ConfigFile f = parse_config("a\nb\r\nc\rd");
    // CR LF counts as one end, so the lines are a, b, c and d; taken as two ends it would give a
    // fifth, empty line.
    ASSERT_EQ(f.lines.size(), 4u);
    EXPECT_EQ(f.lines[1].text, "b");
    EXPECT_EQ(f.lines[1].end, "\r\n");
    EXPECT_EQ(f.lines[3].end, "");
}

TEST(ConfigFile, SampleHoldsTheStandardScheme) {
    ConfigFile f = parse_config(test::sample_config());
    EXPECT_EQ(f.lines.size(), 30u);
    EXPECT_EQ(config_colours(f), scheme(5));
}

TEST(ConfigFile, FieldsThatHoldNoNumberInRangeReadAsZero) {
    struct Case {
        std::string line;
        int fg, bg;
    } cases[] = {
        {" 7 15 rest", 7, 15}, {"15 0", 15, 0},   {"99 -1", 0, 0}, {"-1 16", 0, 0},
        {"ab cd", 0, 0},       {"15", 15, 0},     {"", 0, 0},      {" 9 1x", 9, 0},
        {"12  3", 12, 3},      {"3   4", 3, 4},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = numbered_lines(30);
        lines[14] = c.line;
        Colours colours = config_colours(parse_config(join(lines)));
        EXPECT_EQ(colours.fg[0], c.fg) << c.line;
        EXPECT_EQ(colours.bg[0], c.bg) << c.line;
    }
}

TEST(ConfigFile, ModeIsTheFirstDigitOfLine14) {
    for (auto [line, mode] : {std::pair<std::string, int>{"1 blink", 1}, {"0", 0}, {"5x", 5}, {"x1", 0}, {"", 0}}) {
        std::vector<std::string> lines = numbered_lines(30);
        lines[13] = line;
        EXPECT_EQ(config_colours(parse_config(join(lines))).mode, mode) << line;
    }
}

TEST(ConfigFile, ShortFileReadsZeroAndGainsNoLines) {
    std::string bytes = join(numbered_lines(16));  // mode line and area 1-2 lines only
    ConfigFile f = parse_config(bytes);
    Colours c = config_colours(f);
    EXPECT_EQ(c.fg[2], 0);
    c = scheme(7);
    set_config_colours(f, c);
    std::vector<std::string> expected = numbered_lines(16);
    expected[13] = "0ine 14";
    expected[14] = " 1n1515";  // "line 15" with fields " 1" and "15"
    // Area 2 gets 0 on 10: " 0" replaces "li", "n" stays, "10" replaces "e ", and the line's own
    // "16" is left at the end.
    expected[15] = " 0n1016";
    EXPECT_EQ(config_bytes(f), join(expected));
}

// Lines beyond the 30th, lines longer than 80 characters and the file's own line ends all
// survive; only the mode digit and the colour fields change.
TEST(ConfigFile, OnlyTheOwnedCharactersChange) {
    std::vector<std::string> lines = numbered_lines(35);
    lines[4] = std::string(100, 'L');                   // a 100-character line 5
    lines[13] = "1" + std::string(90, 'm') + "END";     // a long mode line
    for (int i = 14; i < 30; ++i) lines[i] = " 1 2 | area " + std::to_string(i - 13);
    // The bar stands at character 5, inside the background field, so it is expected to give way to
    // a digit.
    lines[29] = " 1 2|" + std::string(95, 'z') + "!";  // area 16, long
    std::string bytes;
    // Odd indexes get a lone LF and even ones CR LF, so an end normalised on the way would show in
    // the final comparison.
    for (std::size_t i = 0; i < lines.size(); ++i) bytes += lines[i] + (i % 2 ? "\n" : "\r\n");
    ConfigFile f = parse_config(bytes);

    Colours c = scheme(6);  // mode 1 ... the owned characters are written from these
    // Scheme 6 carries mode 1 and the line already begins with "1"; 0 makes the written digit
    // differ from the old one.
    c.mode = 0;
    set_config_colours(f, c);

    std::vector<std::string> expected = lines;
    expected[13][0] = '0';
    // The colours of scheme 6 spelt out as text, so that the expectation does not pass through the
    // formatting under test. Index 2 of a pair is a blank that is not copied: the file's own third
    // character must survive.
    const char* pairs[16] = {"11  1", " 0  3", " 0  3", "14  1", " 7  0", " 0  3", "14  1", "11  1",
                             " 0  7", " 0  7", " 0  3", "15  3", "14  4", "15  4", "15  7", " 0  7"};
    for (int a = 0; a < 16; ++a) {
        std::string& line = expected[14 + a];
        line[0] = pairs[a][0];
        line[1] = pairs[a][1];
        line[3] = pairs[a][3];
        line[4] = pairs[a][4];
    }
    std::string want;
    for (std::size_t i = 0; i < expected.size(); ++i) want += expected[i] + (i % 2 ? "\n" : "\r\n");
    EXPECT_EQ(config_bytes(f), want);
}

TEST(ConfigFile, AnyModeDigitIsWrittenBackAsItWas) {
    std::vector<std::string> lines = numbered_lines(30);
    lines[13] = "7 other mode";
    ConfigFile f = parse_config(join(lines));
    set_config_colours(f, config_colours(f));
    EXPECT_EQ(f.lines[13].text, "7 other mode");
}

class ConfigWrite : public ::testing::Test {
protected:
    void SetUp() override { pc::machine_start_headless(""); }
};

TEST_F(ConfigWrite, ReplacesTheFileAndLeavesNothingElse) {
    test::ScratchDir dir;
    std::string old_bytes = join(numbered_lines(40));
    dir.write("TIRO.CFG", old_bytes);
    ConfigFile f;
    ASSERT_EQ(read_config(dir.path("tiro.cfg"), &f), 0);
    EXPECT_EQ(config_bytes(f), old_bytes);
    set_config_colours(f, scheme(8));
    std::string new_bytes = config_bytes(f);
    // Without a difference here, the check after the write would also pass on a file that was
    // never replaced.
    ASSERT_NE(new_bytes, old_bytes);

    ASSERT_EQ(write_config(dir.path("TIRO.CFG"), f), 0);
    EXPECT_EQ(dir.read("TIRO.CFG"), new_bytes);
    // A leftover TIRPAL00.$$$ or TIRPAL00.OLD would show up as a second name.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TIRO.CFG"});
}

TEST_F(ConfigWrite, KeepsTheNameAsSpeltOnTheDisk) {
    // on the disk / as the user typed it (CP866) / the host name the file must keep
    struct Case {
        std::string disk, typed, host;
    } cases[] = {{"tiro.cfg", "TIRO.CFG", "/tiro.cfg"},
                 {std::string("цвета.cfg"_cp), std::string("ЦВЕТА.CFG"_cp), "/цвета.cfg"},
                 {"Tiro.Long.Config", "tiro.long.config", "/Tiro.Long.Config"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        test::ScratchDir dir;
        dir.write(c.disk, join(numbered_lines(30)));
        ConfigFile f = parse_config(join(numbered_lines(30)));
        set_config_colours(f, scheme(5));
        ASSERT_EQ(write_config(dir.path(c.typed), f), 0);
        std::string host = pc::dos_to_host(dir.path(c.typed));
        // Guards the subtraction on the next line, which would wrap round if the path were shorter
        // than the expected ending.
        ASSERT_GE(host.size(), c.host.size());
        // The slash at the head of the expected ending ties the match to the whole last name.
        EXPECT_EQ(host.substr(host.size() - c.host.size()), c.host);
        EXPECT_EQ(dir.read(c.disk), config_bytes(f));
        EXPECT_EQ(dir.names().size(), 1u);
    }
}

TEST_F(ConfigWrite, FailureChangesNothing) {
    test::ScratchDir dir;
    std::string bytes = join(numbered_lines(30));
    dir.write("TIRO.CFG", bytes);
    ConfigFile f = parse_config(bytes);
    set_config_colours(f, scheme(9));

    // Both calls stop at the attribute lookup, before a temporary file is made.
    EXPECT_LT(write_config(dir.path("NODIR\\TIRO.CFG"), f), 0);
    EXPECT_LT(write_config(dir.path("OTHER.CFG"), f), 0);  // not there: nothing is created

    ASSERT_EQ(pc::dos_set_attributes(dir.path("TIRO.CFG"), pc::kAttrReadOnly), 0);
    EXPECT_EQ(write_config(dir.path("TIRO.CFG"), f), -pc::kErrAccessDenied);
    pc::dos_set_attributes(dir.path("TIRO.CFG"), 0);

    EXPECT_EQ(dir.read("TIRO.CFG"), bytes);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TIRO.CFG"});
}

TEST_F(ConfigWrite, MissingFileIsAnError) {
    test::ScratchDir dir;
    ConfigFile f;
    EXPECT_EQ(read_config(dir.path("TIRO.CFG"), &f), -pc::kErrFileNotFound);
}

}  // namespace
}  // namespace tirpal

// The tirpal program as a user starts it: through a key script and a screen dump, its exit
// status, what it prints, and the file it leaves.
#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "tirpal/config.h"
#include "tirpal/layout.h"
#include "tirpal/test_support.h"

namespace tirpal {
namespace {

// An attribute line of the dump for a row of blanks in attribute 07h.
std::string blank_attrs() {
    std::string out;
    for (int c = 0; c < 80; ++c) out += "07";
    return out;
}

class TirpalProgram : public ::testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        dir_ = std::make_unique<test::ScratchDir>();
    }

    // Runs the program in the scratch directory; returns its exit status.
    int run(const std::string& script, const std::string& args = "") {
        return pc::testkit::run_program("tirpal", dir_->host(), script, args);
    }
    std::vector<std::string> dump_lines() { return pc::testkit::lines_of(dir_->read("screen.txt")); }
    std::unique_ptr<test::ScratchDir> dir_;
};

TEST_F(TirpalProgram, MissingFileIsReportedOffScreen) {
    EXPECT_EQ(run("keys F10\n", "NONE.CFG"), 1);
    EXPECT_EQ(dir_->read("out.txt"), "Файл NONE.CFG не найден\n");
    std::vector<std::string> lines = dump_lines();
    ASSERT_EQ(lines.size(), 52u);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(lines[r], std::string(80, ' ')) << r;
    for (int r = 26; r < 51; ++r) EXPECT_EQ(lines[r], blank_attrs()) << r;
    EXPECT_EQ(lines[51], "cursor 0 0");

    EXPECT_EQ(run("keys F10\n"), 1);  // no argument: TIRO.CFG of the current directory
    EXPECT_EQ(dir_->read("out.txt"), "Файл TIRO.CFG не найден\n");
    EXPECT_EQ(run("keys F10\n", "НЕТ.CFG"), 1);
    EXPECT_EQ(dir_->read("out.txt"), "Файл НЕТ.CFG не найден\n");

    // A file that is there but cannot be read is said to be so, and is left as it was.
    std::string sample = test::sample_config();
    dir_->write("TIRO.CFG", sample);
    EXPECT_EQ(pc::testkit::run_program("tirpal", dir_->host(), "keys F10\n", "", "PC_DOS_FAIL=read:TIRO.CFG:1"), 1);
    EXPECT_EQ(dir_->read("out.txt"), "Ошибка чтения файла TIRO.CFG\n");
    EXPECT_EQ(dir_->read("TIRO.CFG"), sample);
}

// The host's command line is UTF-8; the program opens, shows and saves the file by that name.
TEST_F(TirpalProgram, CyrillicFileName) {
    std::string sample = test::sample_config();
    dir_->write("цвета.cfg"_cp, sample);
    EXPECT_EQ(run("expect 1 3 ЦВЕТА.CFG\nkeys F7 F2 F10\n", "ЦВЕТА.CFG"), 0) << dir_->read("out.txt");
    ConfigFile want = parse_config(sample);
    set_config_colours(want, scheme(7));
    EXPECT_EQ(dir_->read("цвета.cfg"_cp), config_bytes(want));
}

TEST_F(TirpalProgram, ScriptedSessionWritesTheFileAndEnds) {
    std::string sample = test::sample_config();
    dir_->write("tiro.cfg", sample);
    std::string script =
        "expect 0 0 * TIRO * Установка цветов интерфейса *\n"
        "expect 24 1 1Помощь 2Запись 3Чтение 4Режим  5Станд  6Нортон 7Яркий  8Моно1  9Моно2 10Выход\n"
        "expect 1 3 TIRO.CFG\n"
        "keys Right Right F2\n"
        "expect 1 29 ──────────────── 1. Основные окна ────────────────\n"
        "keys F10\n";
    EXPECT_EQ(run(script), 0) << dir_->read("err.txt");
    EXPECT_EQ(dir_->read("out.txt"), "");
    ConfigFile want = parse_config(sample);
    want.lines[14].text.replace(0, 2, " 1");
    EXPECT_EQ(dir_->read("TIRO.CFG"), config_bytes(want));
    std::vector<std::string> lines = dump_lines();
    ASSERT_EQ(lines.size(), 52u);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(lines[r], std::string(80, ' ')) << r;
    for (int r = 26; r < 51; ++r) EXPECT_EQ(lines[r], blank_attrs()) << r;
    EXPECT_EQ(lines[51], "cursor 0 0");
}

}  // namespace
}  // namespace tirpal

// The input unit: recording and playback byte format, pace, synchronisation errors, Ctrl-C,
// the text reader's end rule and the mouse keys.
#include "vaskorn/textlib/def.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "vaskorn/textlib/test_support.h"

namespace vaskorn::def {
namespace {

using vaskorn::test::ReadFile;
using vaskorn::test::ScratchDir;
using vaskorn::test::WriteFile;

TEST(MouseKeys, ReleasesAndMovesGiveKeys) {
    struct Case {
        int x, y;
        uint8_t buttons;
        bool left, right;
        int first, second;  // -1: no key / no second byte
    };
    // Each case starts from a centre of (319, 99) with the left button held before it.
    const Case cases[] = {
        {319, 99, 0, false, false, 13, -1},  // left button let go
        {319, 99, 1, false, true, 0, 82},    // right button released
        {299, 99, 1, false, false, 0, 75},   // 20 units left
        {300, 99, 1, false, false, -1, -1},  // 19 units: still the centre
        {341, 99, 1, false, false, 0, 77},
        {319, 89, 1, false, false, 0, 72},
        {319, 111, 1, false, false, 0, 80},
        {250, 50, 1, false, false, 0, 72},   // up and left: the vertical move wins
    };
    for (const Case& c : cases) {
        MouseKeys m;
        m.Centre(319, 99);
        m.Poll(319, 99, 1, false, false);
        MouseKeys::Key k = m.Poll(c.x, c.y, c.buttons, c.left, c.right);
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        if (c.first < 0) {
            EXPECT_FALSE(k.any);
            continue;
        }
        ASSERT_TRUE(k.any);
        EXPECT_EQ(k.first, c.first);
        EXPECT_EQ(k.hasSecond, c.second >= 0);
        if (c.second >= 0) {
            EXPECT_EQ(k.second, c.second);
        }
    }
}

TEST(MouseKeys, CentreFollowsTheLastMove) {
    MouseKeys m;
    m.Centre(319, 99);
    EXPECT_TRUE(m.Poll(290, 99, 0, false, false).any);
    EXPECT_FALSE(m.Poll(280, 99, 0, false, false).any);  // 10 units from the new centre
    EXPECT_EQ(m.Poll(270, 99, 0, false, false).second, 75);
}

// The mouse of a headless script, through ReadKey: releases give Enter and Ins, a pointer
// moved 3 cells across or 2 rows down or up gives an arrow key, smaller moves give none, and
// the centre follows the pointer. A recording holds the generated keys like typed ones.
TEST(Mouse, ScriptedMouseGivesKeysThroughReadKeyAndIsRecorded) {
    std::string dir = ScratchDir();
    pc::machine_start_headless(
        "mouse 12 40 1\nwait 200\nmouse 12 40 0\nwait 200\n"  // left click
        "mouse 12 40 2\nwait 200\nmouse 12 40 0\nwait 200\n"  // right click
        "mouse 12 44 0\nwait 200\n"                          // 4 cells right
        "mouse 12 42 0\nwait 200\n"                          // 2 cells back: no key
        "mouse 13 42 0\nwait 200\n"                          // 1 row down: no key
        "mouse 10 42 0\nwait 200\n"                          // 3 rows up
        "mouse 10 38 0\nwait 200\n"                          // 4 cells left
        "mouse 12 38 0\nwait 200\n"                          // 2 rows down
        "mouse 10 34 0\nwait 200\n"                          // up and left: up wins
        "keys Esc\n");
    InitDef();
    ASSERT_EQ(StartRecord(dir + "m.set"), 0);
    std::string got;
    for (int i = 0; i < 14; ++i) got += ReadKey();
    CloseDemo();
    const std::string want("\r" "\0\x52" "\0\x4D" "\0\x48" "\0\x4B" "\0\x50" "\0\x48" "\x1B", 14);
    EXPECT_EQ(got, want);
    EXPECT_EQ(ReadFile(dir + "m.set"), want);
}

// A typed CP866 letter р (E0h) is a character, not the lead byte of an extended key.
TEST(Keys, TypedLetterErIsOneCharacter) {
    pc::machine_start_headless("text рx\n");
    InitDef();
    EXPECT_EQ(static_cast<uint8_t>(ReadKey()), 0xE0);
    EXPECT_EQ(ReadKey(), 'x');
}

// The run that is recorded: keys, a poll, a text file read to its end.
struct RunLog {
    std::string keys;
    std::vector<bool> polls;
    std::vector<std::string> lines;
    std::vector<bool> eofs;
};

RunLog DoRun(const std::string& textFile) {
    RunLog r;
    for (int i = 0; i < 4; ++i) r.keys += ReadKey();
    r.polls.push_back(KeyPressed());
    r.keys += ReadKey();
    r.polls.push_back(KeyPressed());
    TextOpen(textFile);
    for (;;) {
        bool e = TextEof();
        r.eofs.push_back(e);
        if (e) break;
        std::string line;
        TextReadLine(line);
        r.lines.push_back(line);
    }
    TextClose();
    return r;
}

TEST(Demo, RecordingHasTheByteFormatAndReplaysTheSameRun) {
    std::string dir = ScratchDir();
    WriteFile(dir + "dict.doc", "ab\r\ncd");
    pc::machine_start_headless("keys F1\ntext x\nkeys Enter\ntext q\nkeys Esc\n");
    InitDef();
    ASSERT_EQ(StartRecord(dir + "run.set"), 0);
    RunLog recorded = DoRun(dir + "dict.doc");
    WaitKey();  // takes the Esc and is not recorded
    CloseDemo();

    EXPECT_EQ(recorded.keys, std::string("\0\x3Bx\r", 4) + "q");
    EXPECT_EQ(recorded.lines, (std::vector<std::string>{"ab", "cd "}));
    std::string expected = std::string("\0\x3Bx\r", 4);
    expected += static_cast<char>(recorded.polls[0]);
    expected += 'q';
    expected += static_cast<char>(recorded.polls[1]);
    expected += std::string("\0ab\0\0cd \0\xFF", 10);
    EXPECT_EQ(ReadFile(dir + "run.set"), expected);

    // The dictionary changes after the recording: playback takes its lines from the recording.
    WriteFile(dir + "dict.doc", "zz");
    pc::machine_start_headless("");
    InitDef();
    ASSERT_EQ(StartPlayback(dir + "run.set"), 0);
    uint64_t t0 = pc::clock_ms();
    RunLog replayed = DoRun(dir + "dict.doc");
    uint64_t t1 = pc::clock_ms();
    EXPECT_GE(t1 - t0, 5u * kPaceMs);  // one pace per key (idle polls let a little more pass)
    EXPECT_LT(t1 - t0, 6u * kPaceMs);
    WaitKey();
    EXPECT_EQ(pc::clock_ms() - t1, 5u * kPaceMs);
    CloseDemo();
    EXPECT_EQ(replayed.keys, recorded.keys);
    EXPECT_EQ(replayed.polls, recorded.polls);
    EXPECT_EQ(replayed.lines, recorded.lines);
    EXPECT_EQ(replayed.eofs, recorded.eofs);
}

TEST(Demo, KeysTypedDuringPlaybackAreIgnored) {
    std::string dir = ScratchDir();
    WriteFile(dir + "k.set", "ab");
    pc::machine_start_headless("text xy\nkeys F5\n");
    InitDef();
    ASSERT_EQ(StartPlayback(dir + "k.set"), 0);
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadKey(), 'b');
    CloseDemo();
}

// A recording replayed by a program that asks for other inputs stops at the first poll or
// end-of-text test that meets a byte of another kind.
TEST(DemoDeath, PlaybackOfAnotherRunStopsWithASynchronisationError) {
    std::string dir = ScratchDir();
    WriteFile(dir + "dict.doc", "ab");
    pc::machine_start_headless("text kq\n");
    InitDef();
    ASSERT_EQ(StartRecord(dir + "run.set"), 0);
    ReadKey();
    ReadKey();
    TextOpen(dir + "dict.doc");
    std::string line;
    while (!TextEof()) TextReadLine(line);
    TextClose();
    CloseDemo();

    struct Case {
        bool readKeyFirst;  // else a key poll meets the recorded key
        const char* heading;
        const char* ch;
    };
    const Case cases[] = {{false, "Ошибка синхронизации #2, модуль DEF", "Ch = k  107"},
                          {true, "Ошибка синхронизации #1, модуль DEF", "Ch = q  113"}};
    std::string dump = test::DumpHostPath();
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("PC_DUMP", dump.c_str(), 1);
                pc::machine_start_headless("");
                InitDef();
                StartPlayback(dir + "run.set");
                if (c.readKeyFirst) {
                    ReadKey();
                    TextEof();
                } else {
                    KeyPressed();
                }
            },
            testing::ExitedWithCode(1), "");
        std::string screen = test::DumpText(dump);
        EXPECT_EQ(screen.substr(0, screen.find('\n')), c.heading + std::string(45, ' '));
        EXPECT_NE(screen.find(c.ch), std::string::npos) << screen;
    }
}

TEST(DemoDeath, SynchronisationErrorScreens) {
    std::string dir = ScratchDir();
    std::string dump = test::DumpHostPath();
    WriteFile(dir + "s.set", std::string("line one\0Q", 10) + std::string(100, 'L') + std::string("\0x", 2));
    pc::machine_start_headless("");
    InitDef();
    ASSERT_EQ(StartPlayback(dir + "s.set"), 0);
    std::string line;
    TextReadLine(line);
    EXPECT_EQ(line, "line one");
    EXPECT_EXIT(
        {
            setenv("PC_DUMP", dump.c_str(), 1);
            TextEof();
        },
        testing::ExitedWithCode(1), "");
    std::string screen = test::DumpText(dump);
    EXPECT_EQ(screen.substr(0, screen.find('\n')), "Ошибка синхронизации #1, модуль DEF" + std::string(45, ' '));
    EXPECT_NE(screen.find("Ch = Q  81"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Help = line one "), std::string::npos) << screen;

    // A long replayed line is returned whole; the error shows its first 79 characters.
    EXPECT_EXIT(
        {
            setenv("PC_DUMP", dump.c_str(), 1);
            std::string skip;
            ReadKey();  // the 'Q'
            TextReadLine(skip);
            if (skip.size() != 100) std::exit(9);
            KeyPressed();
        },
        testing::ExitedWithCode(1), "");
    screen = test::DumpText(dump);
    EXPECT_NE(screen.find("Ошибка синхронизации #2, модуль DEF"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Ch = x  120"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Help = " + std::string(73, 'L') + "\n" + std::string(6, 'L') + " "), std::string::npos)
        << screen;
    CloseDemo();
}

TEST(DemoDeath, CtrlCEndsPlaybackWith255AndARecordedRunCanEnd) {
    std::string dir = ScratchDir();
    WriteFile(dir + "c.set", "abc");
    std::string dump = test::DumpHostPath();
    EXPECT_EXIT(
        {
            setenv("PC_DUMP", dump.c_str(), 1);
            pc::machine_start_headless("keys C-C\n");
            InitDef();
            StartPlayback(dir + "c.set");
            for (int i = 0; i < 4; ++i) ReadKey();  // Ctrl-C comes during the first pace
        },
        testing::ExitedWithCode(255), "");
    EXPECT_EQ(test::DumpText(dump).substr(0, 66), "Прерывание демонстрационной версии");
    // The end of the demonstration file is a read error.
    EXPECT_EXIT(
        {
            pc::machine_start_headless("");
            InitDef();
            StartPlayback(dir + "c.set");
            for (int i = 0; i < 4; ++i) ReadKey();
        },
        testing::ExitedWithCode(1), "");
}

TEST(TextReader, EndRuleLongLinesAndLoneCarriageReturns) {
    std::string dir = ScratchDir();
    std::string longLine(5000, 'w');
    WriteFile(dir + "t.txt", "a\rb\r\n" + longLine + "\r\n");
    pc::machine_start_headless("");
    InitDef();
    TextOpen(dir + "t.txt");
    std::vector<std::string> lines;
    while (!TextEof()) {
        std::string l;
        TextReadLine(l);
        lines.push_back(l);
    }
    TextClose();
    EXPECT_EQ(TextError(), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a\rb");
    EXPECT_EQ(lines[1], longLine);  // kept whole
    EXPECT_EQ(lines[2], " ");       // a file ending in CR LF has a last line of one blank

    TextOpen(dir + "missing.txt");
    EXPECT_EQ(TextError(), pc::kErrFileNotFound);
    EXPECT_EQ(TextError(), 0);
}

}  // namespace
}  // namespace vaskorn::def

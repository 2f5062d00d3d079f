// Text streams: the file format, in-place edits checked byte for byte against the same edits
// done in memory, error codes and the fatal block, coded files and line-list streams.
#include "vaskorn/textlib/locationtext.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "vaskorn/textlib/test_support.h"

namespace vaskorn {
namespace {

using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

LinePtr Lines(const std::vector<std::string>& v) {
    LinePtr head;
    for (const auto& s : v) AddListText(head, s);
    return head;
}

// SetLineNumber(1) clears Exhausted, which is set again once the last line has been read. The
// stream is left on its last line, so callers choose a position again before editing.
std::vector<std::string> ReadAll(LocationText& t) {
    std::vector<std::string> out;
    t.SetLineNumber(1);
    while (!t.Exhausted()) {
        std::string s;
        t.GetLine(s);
        out.push_back(s);
    }
    return out;
}

// CR LF goes between lines only, as in the file format: {"a", "b"} gives "a\r\nb" and {""} gives
// an empty string.
std::string Join(const std::vector<std::string>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? "\r\n" : "") + v[i];
    return s;
}

class Stream : public testing::Test {
protected:
    void SetUp() override {
        pc::machine_start_headless("");
        dir = ScratchDir();
    }
    std::string dir;
};

TEST_F(Stream, NewFileIsOneEmptyLineAndAppendsJoinWithCrLf) {
    // The buffer size of 100 is raised to 512, and opening a name that does not exist creates the
    // file.
    auto t = LocationText::Init(100, dir + "new.txt");
    ASSERT_TRUE(t);
    EXPECT_TRUE(test::Exists(dir + "new.txt"));
    EXPECT_EQ(t->LineCount(), 1);
    EXPECT_TRUE(t->Exhausted());
    EXPECT_EQ(ReadAll(*t), std::vector<std::string>{""});
    LinePtr two = Lines({"first", "second"});
    // Asks for 5 lines from a list of 2: the count is an upper limit and the end of the list stops
    // the append.
    t->AddLines(5, two.get());
    EXPECT_EQ(t->LineCount(), 2);
    t->Done();
    EXPECT_EQ(ReadFile(dir + "new.txt"), "first\r\nsecond");
    EXPECT_FALSE(LocationText::Init(512, ""));
    // In a missing directory the file can be neither opened nor created, so there is no stream at
    // all.
    EXPECT_FALSE(LocationText::Init(512, dir + "nodir\\x.txt"));
}

TEST_F(Stream, DeletingTheLastLinesLeavesNoTrailingCrLf) {
    WriteFile(dir + "five.txt", "1\r\n2\r\n3\r\n4\r\n5");
    auto t = LocationText::Init(512, dir + "five.txt");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->LineCount(), 5);
    t->SetLineNumber(4);
    t->DelLines(2);
    EXPECT_EQ(t->LineCount(), 3);
    EXPECT_EQ(ReadAll(*t), (std::vector<std::string>{"1", "2", "3"}));
    t->SetLineNumber(1);
    // Deleting the whole text leaves one empty line, which is a file of 0 bytes.
    t->DelLines(3);
    EXPECT_EQ(t->LineCount(), 1);
    t->Done();
    EXPECT_EQ(ReadFile(dir + "five.txt"), "");
}

TEST_F(Stream, LineNumbersOutsideTheStreamAreError4) {
    WriteFile(dir + "five.txt", "1\r\n2\r\n3\r\n4\r\n5");
    auto t = LocationText::Init(512, dir + "five.txt");
    std::vector<int> seen;
    t->SetErrorHandler([&](int code) { seen.push_back(code); });
    t->SetLineNumber(4);
    LinePtr list;
    t->ReadLines(3, list);
    EXPECT_EQ(t->TakeError(), 4);
    EXPECT_FALSE(list);
    t->SetLineNumber(6);
    EXPECT_EQ(t->TakeError(), 4);
    t->SetLineNumber(4);
    t->DelLines(3);
    EXPECT_EQ(t->TakeError(), 4);
    // The count is checked before the list, so a negative count is an error even with no lines to
    // add.
    t->AddLines(-1, nullptr);
    EXPECT_EQ(t->TakeError(), 4);
    // The handler runs once for each failure, whether or not the code is taken afterwards.
    EXPECT_EQ(seen, (std::vector<int>{4, 4, 4, 4}));
    // GetLine leaves the text alone while an error is pending.
    t->SetLineNumber(9);
    std::string text = "keep";
    t->GetLine(text);
    EXPECT_EQ(text, "keep");
    t->TakeError();
    t->Done();
    EXPECT_EQ(ReadFile(dir + "five.txt"), "1\r\n2\r\n3\r\n4\r\n5");
}

TEST_F(Stream, UntakenErrorStopsTheNextOperation) {
    WriteFile(dir + "f.txt", "a\r\nb");
    std::string dump = test::DumpHostPath();
    struct Case {
        const char* op;
        std::function<void(LocationText&)> call;
    };
    LinePtr one = Lines({"x"});
    const ListLine* list = one.get();
    const Case cases[] = {
        {"NextChar", [](LocationText& t) { t.NextChar(); }},
        {"PrevChar", [](LocationText& t) { t.PrevChar(); }},
        {"SetLineNumber", [](LocationText& t) { t.SetLineNumber(1); }},
        {"ReadLines", [](LocationText& t) { LinePtr l; t.ReadLines(1, l); }},
        {"TruncateLines", [](LocationText& t) { t.TruncateLines(); }},
        {"DelLines", [](LocationText& t) { t.DelLines(1); }},
        {"AddLines", [&](LocationText& t) { t.AddLines(1, list); }},
        {"InsertLines", [&](LocationText& t) { t.InsertLines(1, list); }},
        {"ReplaseLines", [&](LocationText& t) { t.ReplaseLines(1, 1, list); }},
        {"RestoreState", [](LocationText& t) { t.RestoreState(); }},
    };
    // Each operation runs on a fresh stream that has error 4 pending, and must stop the program
    // before it touches the file.
    for (const Case& c : cases) {
        // EXPECT_EXIT runs its block in a child process, so the environment variable and the exit
        // do not affect this one. The screen comes back through the dump file.
        EXPECT_EXIT(
            {
                setenv("PC_DUMP", dump.c_str(), 1);
                auto t = LocationText::Init(512, dir + "f.txt");
                t->SetLineNumber(7);  // error 4, not taken
                c.call(*t);
            },
            testing::ExitedWithCode(1), "");
        std::string screen = test::DumpText(dump);
        EXPECT_EQ(screen.find("Критический сбой в обьекте LocationText"), 0u) << screen;
        // The operation's name differs from case to case, so a dump left by the previous case
        // would not pass here.
        EXPECT_NE(screen.find("\nУстановлен код ошибки #4 при входе в " + std::string(c.op) + " "), std::string::npos)
            << screen;
        EXPECT_NE(screen.find("\nВыполнение программы прекращается, обращайтесь к программисту"), std::string::npos);
        EXPECT_EQ(ReadFile(dir + "f.txt"), "a\r\nb");
    }
}

TEST_F(Stream, LongLinesAndLfOnlyTextsSurviveEditsByteForByte) {
    std::string lfText = "unix\nstyle\nlines\n";
    std::string longLine(700, 'L');
    // The file covers three edge cases: lone LFs within a line, a line of 700 bytes that crosses
    // the 512-byte buffer boundary, and a lone CR as the last byte.
    WriteFile(dir + "f.txt", lfText + "\r\n" + longLine + "\r\nend\r");
    auto t = LocationText::Init(512, dir + "f.txt");
    EXPECT_EQ(t->LineCount(), 3);
    EXPECT_EQ(ReadAll(*t), (std::vector<std::string>{lfText, longLine, "end\r"}));
    t->SetLineNumber(3);
    LinePtr one = Lines({"last"});
    t->ReplaseLines(1, 1, one.get());
    t->Done();
    EXPECT_EQ(ReadFile(dir + "f.txt"), lfText + "\r\n" + longLine + "\r\nlast");
}

// Random in-place edits of a file many times the buffer, each checked against the same edit
// of a vector of lines.
TEST_F(Stream, InPlaceEditsMatchTheSameEditsInMemory) {
    // A fixed seed repeats the same edits on each run, so a failing step can be reproduced.
    std::mt19937 rng(12345);
    auto randomLine = [&] {
        // About one line in ten is 300 to 699 bytes long, so that some lines cross block
        // boundaries; the others have 0 to 39.
        int len = std::uniform_int_distribution<int>(0, 9)(rng) == 0 ? 300 + rng() % 400 : rng() % 40;
        std::string s;
        // The literal has 8 characters, so index 8 is its closing zero: lines may hold zero bytes
        // as well as lone CRs and LFs.
        for (int i = 0; i < len; ++i) s += static_cast<char>("abc \r\n\x80\xE0"[rng() % 9]);
        // CR LF inside would be a line end; so would a CR at the end before the next CR LF.
        for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p, 1);
        while (!s.empty() && s.back() == '\r') s.pop_back();
        return s;
    };
    std::vector<std::string> model;
    for (int i = 0; i < 150; ++i) model.push_back(randomLine());
    // A line must not start with LF after a CR end either.
    for (auto& s : model)
        while (!s.empty() && s.front() == '\n') s.erase(0, 1);
    WriteFile(dir + "big.txt", Join(model));
    auto t = LocationText::Init(512, dir + "big.txt");
    ASSERT_EQ(t->LineCount(), static_cast<int32_t>(model.size()));
    for (int step = 0; step < 120; ++step) {
        int32_t n = static_cast<int32_t>(model.size());
        int32_t at = 1 + rng() % n;
        t->SetLineNumber(at);
        int op = rng() % 4;
        // k may be 0, so deleting and replacing no lines is tried as well.
        int32_t k = rng() % 4;
        std::vector<std::string> add;
        // The limit is drawn again at each check, but it stays between 1 and 3, so one to three
        // lines are added.
        for (int32_t i = 0; i < 1 + static_cast<int32_t>(rng() % 3); ++i) {
            std::string s = randomLine();
            while (!s.empty() && s.front() == '\n') s.erase(0, 1);
            add.push_back(s);
        }
        LinePtr list = Lines(add);
        // A stream of one empty line is a file of 0 bytes: added lines take its place.
        bool emptyFile = model.size() == 1 && model[0].empty();
        // The replace case, op 3, does this for itself further down, since it may only become
        // empty after its own deletion.
        if (emptyFile && (op == 1 || op == 2)) model.clear();
        SCOPED_TRACE(testing::Message() << "step " << step << " op " << op << " at " << at << " k " << k);
        if (op == 0) {
            // Limits k to the lines left, so no error 4 arises. With n = 10 and at = 9, at most 2
            // lines go, which also covers deleting up to the end.
            k = std::min(k, n - at + 1);
            t->DelLines(k);
            model.erase(model.begin() + (at - 1), model.begin() + (at - 1 + k));
            if (model.empty()) model.push_back("");
        } else if (op == 1) {
            // 9 is more than the three lines a list can have, so the whole list is inserted.
            t->InsertLines(9, list.get());
            model.insert(model.begin() + (at - 1), add.begin(), add.end());
        } else if (op == 2) {
            t->AddLines(9, list.get());
            model.insert(model.end(), add.begin(), add.end());
        } else {
            k = std::min(k, n - at + 1);
            t->ReplaseLines(k, 9, list.get());
            model.erase(model.begin() + (at - 1), model.begin() + (at - 1 + k));
            if (model.empty()) model.push_back("");
            bool empty = model.size() == 1 && model[0].empty() && at == 1;
            if (empty) model.clear();
            model.insert(model.begin() + std::min<std::size_t>(at - 1, model.size()), add.begin(), add.end());
        }
        ASSERT_EQ(t->ErrorCode(), 0);
        ASSERT_EQ(t->LineCount(), static_cast<int32_t>(model.size()));
        // The line count is checked at each step, the full text only at every tenth. Reading moves
        // the position, which the next step sets again.
        if (step % 10 == 0) {
            ASSERT_EQ(ReadAll(*t), model);
        }
    }
    t->Done();
    EXPECT_EQ(ReadFile(dir + "big.txt"), Join(model));
}

TEST_F(Stream, SaveAndRestoreState) {
    WriteFile(dir + "f.txt", "a\r\nb\r\nc\r\nd");
    auto t = LocationText::Init(512, dir + "f.txt");
    t->SetLineNumber(3);
    t->SaveState();
    t->SetLineNumber(1);
    t->RestoreState();
    std::string s;
    t->GetLine(s);
    EXPECT_EQ(s, "c");
    t->SetLineNumber(1);
    t->SaveState();  // line 1, then line 1 is deleted: the saved number is used
    t->DelLines(1);
    t->SetLineNumber(3);
    // The deletion started at the saved offset, so the saved number 1 is looked up again and now
    // names "b".
    t->RestoreState();
    t->GetLine(s);
    EXPECT_EQ(s, "b");
}

TEST_F(Stream, RestoringAStateWhoseLineIsGoneStops) {
    WriteFile(dir + "f.txt", "a\r\nb\r\nc\r\nd");
    std::string dump = test::DumpHostPath();
    struct Case {
        const char* text;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"Невозможно восстановить сохраненное состояние - RestoreState",
         [&] {
             auto t = LocationText::Init(512, dir + "f.txt");
             t->SetLineNumber(4);
             t->SaveState();
             t->SetLineNumber(3);
             t->DelLines(2);
             // Only 2 lines are left, so the saved number 4 names nothing and the program stops
             // rather than choose another line.
             t->RestoreState();
         }},
        {"Невозможно восстановить состояние спискового потока",
         [] {
             ListText t(Lines({"a", "b", "c"}), 10);
             t.SetLineNumber(3);
             t.SaveState();
             t.SetLineNumber(2);
             t.DelLines(2);
             t.RestoreState();
         }},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                setenv("PC_DUMP", dump.c_str(), 1);
                c.run();
            },
            testing::ExitedWithCode(1), "");
        std::string screen = test::DumpText(dump);
        EXPECT_EQ(screen.find("Критический сбой в обьекте LocationText"), 0u) << screen;
        EXPECT_NE(screen.find(std::string("\n") + c.text + " "), std::string::npos) << screen;
    }
}

TEST_F(Stream, CodedTextShiftsEveryByteAndCodeZeroIsPlain) {
    const std::string content = "abc\r\n\xFF\xFE\r\nx";
    WriteFile(dir + "plain.txt", content);
    WriteFile(dir + "zero.txt", content);
    auto plain = LocationText::Init(512, dir + "plain.txt");
    auto zero = CodedText::Init(512, dir + "zero.txt", 0);
    for (LocationText* t : {plain.get(), static_cast<LocationText*>(zero.get())}) {
        t->SetLineNumber(2);
        LinePtr l = Lines({"new", "rows"});
        t->ReplaseLines(1, 2, l.get());
        t->SetLineNumber(1);
        t->DelLines(1);
    }
    EXPECT_EQ(ReadAll(*plain), ReadAll(*zero));
    plain->Done();
    zero->Done();
    EXPECT_EQ(ReadFile(dir + "plain.txt"), ReadFile(dir + "zero.txt"));

    // With code 200 the line ends are shifted too: CR is stored as 213 and LF as 210. Byte 255
    // wraps round to 199.
    auto coded = CodedText::Init(512, dir + "coded.txt", 200);
    LinePtr l = Lines({"abc", "\xFF\xFE", "x"});
    coded->AddLines(3, l.get());
    EXPECT_EQ(ReadAll(*coded), (std::vector<std::string>{"abc", "\xFF\xFE", "x"}));
    // ReadAll has left the stream on its last line, so the character position must be brought back
    // to the first byte.
    coded->SetLineNumber(1);
    EXPECT_EQ(coded->GetChar(), 'a');
    coded->SetChar('z');
    // SetChar has changed only the buffer; Done writes the block out before the file is read here.
    coded->Done();
    std::string expect;
    for (char c : std::string("zbc\r\n\xFF\xFE\r\nx")) expect += static_cast<char>(static_cast<uint8_t>(c) + 200);
    EXPECT_EQ(ReadFile(dir + "coded.txt"), expect);
    // Opening again shows that the lines are counted on decoded bytes, as the stored file holds no
    // plain CR LF.
    auto again = CodedText::Init(512, dir + "coded.txt", 200);
    EXPECT_EQ(again->LineCount(), 3);
    EXPECT_EQ(ReadAll(*again)[0], "zbc");
}

TEST(ListTextStream, ListOperations) {
    ListText t(Lines({"a", "b", "c"}), 4);
    EXPECT_EQ(t.LineCount(), 3);
    t.SetLineNumber(2);
    LinePtr l = Lines({"x", "y"});
    t.InsertLines(2, l.get());  // a x y b c -> trimmed to 4
    EXPECT_EQ(t.LineCount(), 4);
    // The current line is still "b", which moved from 2 to 4 and is now the last one kept.
    EXPECT_EQ(t.Line(), 4);
    std::vector<std::string> all = ReadAll(t);
    EXPECT_EQ(all, (std::vector<std::string>{"a", "x", "y", "b"}));
    EXPECT_TRUE(t.Exhausted());
    t.SetLineNumber(1);
    t.DelLines(4);
    EXPECT_EQ(ReadAll(t), std::vector<std::string>{""});
    // Takes only "x" from a list of two, and puts it in place of the single empty line left by the
    // deletion.
    t.AddLines(1, l.get());
    EXPECT_EQ(ReadAll(t), std::vector<std::string>{"x"});
    t.SetLineNumber(5);
    EXPECT_EQ(t.TakeError(), 4);
    ListText empty(nullptr, 10);
    EXPECT_EQ(ReadAll(empty), std::vector<std::string>{""});
}

TEST(LineList, Operations) {
    LinePtr h = Lines({"1", "2", "3", "4"});
    EXPECT_EQ(ListCount(h.get()), 4);
    EXPECT_EQ(ListNode(h.get(), 3)->text, "3");
    EXPECT_EQ(ListNode(h.get(), 0), nullptr);
    EXPECT_EQ(ListNode(h.get(), 5), nullptr);
    ListDelete(h, 2);
    ListInsert(h, 1, Lines({"0"}));
    // A position beyond the end appends. The list has become 0, 1, 3, 4, 9.
    ListInsert(h, 99, Lines({"9"}));
    LinePtr c = ListCopy(h.get(), 3);
    ListTrim(h, 2);
    EXPECT_EQ(ListCount(h.get()), 2);
    // The copy holds 0, 1, 3 in nodes of its own, so trimming the source to two lines does not
    // shorten it.
    EXPECT_EQ(ListNode(c.get(), 3)->text, "3");
    LinePtr built = NewListLine("x", NewListLine("y"));
    EXPECT_EQ(built->next->text, "y");
    LinePtr big;
    for (int i = 0; i < 200000; ++i) big = NewListLine("l", std::move(big));  // freed without recursion
    ListFree(big);
    EXPECT_FALSE(big);
}

}  // namespace
}  // namespace vaskorn

// Views over streams: the viewer's paging, line marks, blocks, the form engine and the editor,
// driven by key scripts and checked on the screen and in the files.
#include "vaskorn/textlib/viewtext.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/editform.h"
#include "vaskorn/textlib/texteditor.h"
#include "vaskorn/textlib/test_support.h"

namespace vaskorn {
namespace {

using test::Cells;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

class Views : public testing::Test {
protected:
    void Begin(std::string_view script, const std::string& content) {
        pc::machine_start_headless(script);
        def::InitDef();
        dir = ScratchDir();
        WriteFile(dir + "t.txt", content);
        stream = LocationText::Init(512, dir + "t.txt");
        ASSERT_TRUE(stream);
    }
    static std::string Numbered(int n, const char* prefix = "line ") {
        std::string s;
        for (int i = 1; i <= n; ++i) s += (i > 1 ? "\r\n" : "") + std::string(prefix) + std::to_string(i);
        return s;
    }
    std::string dir;
    std::unique_ptr<LocationText> stream;
};

TEST_F(Views, ViewerPagesAndReturnsTheTopLine) {
    Begin("keys PgDn Down\nexpect 0 0 line 7\nkeys End\nexpect 4 0 line 20\nkeys Up Enter", Numbered(20));
    TextWindow w(1, 1, 30, 5, 1, 15);
    ViewText v(w, *stream);
    EXPECT_EQ(v.Run(), 15);
    EXPECT_EQ(Cells(0, 0, 8), "line 15 ");
    EXPECT_EQ(Cells(4, 0, 8), "line 19 ");
}

// End in a text shorter than the window keeps line 1 at the top (it never goes below 1).
TEST_F(Views, ViewerEndInAShortText) {
    Begin("keys End PgDn Enter", "one\r\ntwo");
    TextWindow w(1, 1, 30, 5, 1, 15);
    ViewText v(w, *stream);
    EXPECT_EQ(v.Run(), 1);
    EXPECT_EQ(Cells(0, 0, 4), "one ");
}

TEST_F(Views, ViewerEscReturnsZeroAndScrollsSideways) {
    Begin("keys Right Right Esc", "abcdef\r\nxy");
    TextWindow w(1, 1, 10, 4, 1, 15);
    ViewText v(w, *stream);
    v.SetFrame(true, false);
    EXPECT_EQ(v.Run(), 0);
    EXPECT_EQ(Cells(1, 1, 5), "cdef ");
    EXPECT_EQ(Cells(2, 1, 3), "   ");
}

// A file cut short behind the stream's back: the read failure is shown in the message box,
// taken, and ends Run through loadError.
TEST_F(Views, ReadFailureIsShownAndEndsRun) {
    Begin("keys End Enter", Numbered(300));  // many buffers long
    int h = pc::dos_open(dir + "t.txt", pc::kDosReadWrite);
    ASSERT_GE(h, 0);
    ASSERT_GE(pc::dos_set_size(h, 10), 0);
    pc::dos_close(h);
    TextWindow w(1, 1, 30, 5, 1, 15);
    ViewText v(w, *stream);
    static std::string seen;
    seen.clear();
    pc::clock_set_tick_handler([] {
        if (seen.empty() && pc::video_cell(19, 21).ch != ' ') seen = Cells(19, 21, 31);
    });
    EXPECT_EQ(v.Run(), 0);
    pc::clock_set_tick_handler(nullptr);
    EXPECT_EQ(v.LoadError(), 1);
    EXPECT_EQ(stream->ErrorCode(), 0);
    EXPECT_EQ(seen, "Ошибка чтения текстового потока"_cp);
}

TEST_F(Views, LineMarksAndTheCurrentLine) {
    Begin("keys Down Ins Down Ins Up Ins Down Down Enter", Numbered(5));
    TextWindow w(1, 1, 30, 5, 0, 7);
    ViewLineText v(w, *stream);
    EXPECT_EQ(v.Run(), 4);
    EXPECT_EQ(v.IsMarked(2), 1);  // not the highest mark: stays
    EXPECT_EQ(v.IsMarked(3), 2);
    EXPECT_EQ(v.IsMarked(0), 0);
    EXPECT_EQ(Cells(1, 0, 12), "1   - line 2");
    EXPECT_EQ(Cells(3, 0, 12), "      line 4");
    EXPECT_EQ(test::Attr(3, 0), 0x41);  // current line: blue on red
    EXPECT_EQ(test::Attr(1, 0), 0x3E);  // marked line: yellow on cyan
}

TEST_F(Views, BlocksOfADictionary) {
    // A line that ends a block starts the next one, even an empty one or one without a leading
    // blank; a block ends after ten lines, and then only an entry line starts the next.
    std::string text = "Title\r\n 001 : one\r\n   more\r\n 002 : two\r\n\r\n 003 : three\r\nX\r\n   x\r\n 004 : long";
    for (int i = 0; i < 10; ++i) text += "\r\n   c";
    text += "\r\nY\r\n 005 : five";
    Begin("keys Down Down Down\nexpect 5 1 003 : three\nkeys Up Enter", text);
    TextWindow w(1, 1, 30, 6, 0, 7);
    ViewBlockText v(w, *stream);
    v.MarkBlock();
    const std::pair<int32_t, int32_t> blocks[] = {{2, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 8}, {9, 18}, {21, 21}};
    ASSERT_EQ(v.BlockCount(), 7);
    for (int b = 1; b <= 7; ++b) EXPECT_EQ(v.Block(b), blocks[b - 1]) << b;
    EXPECT_EQ(v.Run(), 5);  // the empty line's block
    EXPECT_EQ(test::Attr(4, 1), 0x2F);
    EXPECT_EQ(test::Attr(3, 1), 0x07);
}

TEST_F(Views, FormFieldsMoveByLineAndKeepTheirWidth) {
    Begin("keys Enter Down\ntext xyz\nkeys F2", "Name #_____ end\r\n#__ and #__\r\nlast #___");
    TextWindow w(1, 1, 40, 6, 1, 14);
    EditForm f(w, *stream);
    ASSERT_EQ(f.FieldCount(), 4);
    EXPECT_EQ(f.FieldAt(1).column, 6);
    EXPECT_EQ(f.FieldAt(1).width, 6);
    EXPECT_EQ(f.FieldAt(3).ordinal, 2);
    f.SetLineEdit(1, "abcdefgh");
    EXPECT_EQ(f.GetFullLineEdit(1), "abcdef");
    f.SetLineEdit(2, "q");
    // Field 1, Enter to field 2 (first of line 2)... and Down from field 2 goes to field 4.
    f.SetFieldColour(15);
    EXPECT_TRUE(f.Control_Inf());
    EXPECT_EQ(f.GetLineEdit(4), "xyz");
    EXPECT_EQ(f.GetLineEdit(2), "q");
    EXPECT_EQ(Cells(2, 5, 4), "xyz ");
    EXPECT_EQ(Cells(0, 5, 6), "abcdef");
    EXPECT_EQ(test::Attr(0, 5), 0x1F);
    EXPECT_EQ(test::Attr(0, 0), 0x1E);
}

TEST_F(Views, FormDownFromTheSecondFieldTakesTheOnlyFieldBelow) {
    Begin("keys Enter Down Esc", "#__ #__\r\n#___");
    TextWindow w(1, 1, 40, 6, 1, 14);
    EditForm f(w, *stream);
    EXPECT_FALSE(f.Control_Inf());
    EXPECT_EQ(f.CurrentField(), 3);
}

TEST_F(Views, FormWithoutFieldsStops) {
    Begin("", "no fields here");
    TextWindow w(1, 1, 40, 6, 1, 14);
    EXPECT_EXIT(EditForm(w, *stream), testing::ExitedWithCode(1), "");
}

TEST_F(Views, EditorWrapsTheLastWordAndWritesOnlyTheChangedLines) {
    std::string big = Numbered(120, "row ");
    Begin("keys C-PgDn End\ntext  aa bb cc\nkeys Esc", big);
    {
        TextWindow w(1, 1, 40, 10, 1, 15);
        TextEditor e(w, *stream);
        e.SetLineLimit(12);
        e.Run();
    }
    stream->Done();
    // "row 120 aa bb" passes 12 characters: "bb" moves to a new line and the cursor with it;
    // the 119 lines before are left byte for byte.
    EXPECT_EQ(ReadFile(dir + "t.txt"), Numbered(119, "row ") + "\r\nrow 120 aa \r\nbb cc");
}

TEST_F(Views, EditorBackspaceAtTheStartAndLineJoins) {
    Begin("keys BS Down BS Esc", "abc\r\ndef\r\nghi");
    TextWindow w(1, 1, 40, 10, 1, 15);
    {
        TextEditor e(w, *stream);
        e.Run();
    }
    stream->Done();
    EXPECT_EQ(ReadFile(dir + "t.txt"), "bcdef\r\nghi");
}

// The editor's line keys, each case a key script over a small file and the file it leaves.
TEST_F(Views, EditorKeysAsATable) {
    struct Case {
        const char* script;
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"keys End\ntext X\nkeys Esc", "ab\r\ncd", "abX\r\ncd"},
        {"keys End Home\ntext X\nkeys Esc", "abc", "Xabc"},
        {"keys C-D C-D C-S\ntext X\nkeys Esc", "abc", "aXbc"},
        {"keys Right Enter Esc", "ab\r\ncd", "a\r\nb\r\ncd"},                 // insert: split
        {"keys Ins Right Enter\ntext X\nkeys Esc", "ab\r\ncd", "ab\r\nXd"},  // overwrite: next line
        {"keys Ins Down Right Enter Esc", "ab\r\ncd", "ab\r\nc\r\nd"},       // the last line splits
        {"keys C-V\ntext X\nkeys Esc", "abc", "Xbc"},
        {"keys Del C-G Esc", "abc", "c"},
        {"keys C-Y Esc", "ab\r\ncd", "cd"},
        {"keys C-Y Esc", "ab", ""},  // a lone line is emptied
        {"keys Down Del Esc", "ab\r\n\r\ncd", "ab\r\ncd"},
        {"keys Down BS Esc", "ab\r\n\r\ncd", "ab\r\ncd"},
        {"keys C-Right\ntext X\nkeys Esc", "ab cd(ef", "ab Xcd(ef"},
        {"keys End C-Left\ntext X\nkeys Esc", "ab cd(ef", "ab cd(Xef"},
        {"keys Down Down C-PgUp\ntext X\nkeys C-PgDn\ntext Y\nkeys Esc", "a\r\nb\r\nc\r\nd", "Xa\r\nb\r\nc\r\nYd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Begin(c.script, c.before);
        {
            TextWindow w(1, 1, 40, 10, 1, 15);
            TextEditor e(w, *stream);
            e.Run();
        }
        stream->Done();
        EXPECT_EQ(ReadFile(dir + "t.txt"), c.after);
    }
}

// A slice that grows to 80 lines is written back and read again from the view's top.
TEST_F(Views, EditorSliceGrowingTo80LinesIsWrittenBack) {
    std::string script = "keys";
    for (int i = 0; i < 75; ++i) script += " Enter";
    Begin(script + "\ntext X\nkeys Up Home\ntext Y\nkeys Esc", Numbered(10));
    {
        TextWindow w(1, 1, 40, 10, 1, 15);
        TextEditor e(w, *stream);
        e.Run();
    }
    stream->Done();
    std::string expect(74 * 2, ' ');
    for (int i = 0; i < 74; ++i) expect.replace(2 * i, 2, "\r\n");
    expect += "Y\r\nX" + Numbered(10);
    EXPECT_EQ(ReadFile(dir + "t.txt"), expect);
}

TEST_F(Views, EditorReloadsItsSliceFarDownAFile) {
    std::string big = Numbered(300, "row ");
    Begin("keys PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn "
          "PgDn PgDn PgDn PgDn PgDn PgDn PgDn Home\ntext X\nkeys C-PgUp\ntext Y\nkeys Esc",
          big);
    {
        TextWindow w(1, 1, 40, 10, 1, 15);
        TextEditor e(w, *stream);
        e.Run();
    }
    stream->Done();
    // 25 pages of 10 rows from line 1: the cursor on line 251.
    std::string expect = big;
    expect.replace(expect.find("row 251"), 7, "Xrow 251");
    expect.insert(0, "Y");
    EXPECT_EQ(ReadFile(dir + "t.txt"), expect);
}

TEST_F(Views, EditorJoinsAcrossTheSliceStartAndTabs) {
    std::string big = Numbered(200, "r");
    Begin("keys PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn PgDn Home BS\n"
          "keys C-PgUp Tab\ntext T\nkeys Tab\ntext U\nkeys Esc",
          big);
    {
        TextWindow w(1, 1, 40, 10, 1, 15);
        TextEditor e(w, *stream);
        e.Run();
    }
    stream->Done();
    std::string expect = big;
    expect.replace(expect.find("\r\nr101\r\n"), 6, "r101");  // line 101 joined to line 100
    expect.replace(0, 2, "    T    Ur1");
    EXPECT_EQ(ReadFile(dir + "t.txt"), expect);
}

TEST_F(Views, FormHelpAndCheckProcedures) {
    Begin("text bad\nkeys Enter F1 Enter", "#___");
    TextWindow w(1, 1, 40, 6, 1, 14);
    EditForm f(w, *stream);
    int helps = 0;
    f.SetHelp(1, [&](std::string& t) { ++helps; t = "ok"; });
    f.SetCheck(1, [](const std::string& t) { return t != "bad"; });
    try {
        f.Control_Inf();
    } catch (const pc::ScriptExhausted&) {
    }
    EXPECT_EQ(helps, 1);
    EXPECT_EQ(f.GetLineEdit(1), "ok");
}

TEST_F(Views, HelpViewerShowsTheHelpListAndClearsIt) {
    Begin("expect 6 4 first\nexpect 6 75 ↑\nexpect 15 75 ↓\nkeys Esc", "");
    AddListText(HelpList(), "");
    AddListText(HelpList(), " first");
    for (int i = 0; i < 13; ++i) AddListText(HelpList(), "more");
    auto before = std::vector<pc::Cell>(pc::video_memory(), pc::video_memory() + 2000);
    ShowHelp();
    EXPECT_FALSE(HelpList());
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(pc::video_memory()[i].ch, before[i].ch);
}

// A run of the editor and a dictionary read, recorded and replayed on a fresh copy of the file,
// gives the same screen and the same file.
std::string Session(const std::string& file, const std::string& dict) {
    TextWindow w(1, 1, 60, 12, 1, 15);
    auto s = LocationText::Init(512, file);
    def::TextOpen(dict);
    std::string line;
    while (!def::TextEof()) def::TextReadLine(line);
    def::TextClose();
    w.WriteText(30, 12, line);
    def::KeyPressed();
    TextEditor e(w, *s);
    e.Run();
    s->Done();
    return line;
}

TEST_F(Views, RecordedEditorRunReplaysToTheSameScreenAndFile) {
    const std::string original = Numbered(40, "entry ");
    Begin("keys Down Down End\ntext  added\nkeys Enter\ntext new line\nkeys Down C-Y Up Esc", original);
    stream.reset();
    WriteFile(dir + "voc.doc", "head\r\n 001 : one");
    ASSERT_EQ(def::StartRecord(dir + "run.set"), 0);
    EXPECT_EQ(Session(dir + "t.txt", dir + "voc.doc"), " 001 : one ");
    def::CloseDemo();
    std::string recordedScreen = pc::screen_dump();
    std::string recordedFile = ReadFile(dir + "t.txt");
    std::string edited = original;
    edited.replace(edited.find("entry 3\r\nentry 4\r\n"), 18, "entry 3 added\r\nnew line\r\n");
    EXPECT_EQ(recordedFile, edited);

    pc::machine_start_headless("");
    def::InitDef();
    WriteFile(dir + "t.txt", original);
    WriteFile(dir + "voc.doc", "changed");  // the recording supplies the dictionary lines
    ASSERT_EQ(def::StartPlayback(dir + "run.set"), 0);
    EXPECT_EQ(Session(dir + "t.txt", dir + "voc.doc"), " 001 : one ");
    def::CloseDemo();
    EXPECT_EQ(pc::screen_dump(), recordedScreen);
    EXPECT_EQ(ReadFile(dir + "t.txt"), recordedFile);
}

}  // namespace
}  // namespace vaskorn

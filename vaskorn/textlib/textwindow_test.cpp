// Windows, the field editor, the key table, menus, the message box and the fatal stop, driven
// through the headless machine and checked on the screen cells.
#include "vaskorn/textlib/textwindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/editline.h"
#include "vaskorn/textlib/keytable.h"
#include "vaskorn/textlib/menu.h"
#include "vaskorn/textlib/message.h"
#include "vaskorn/textlib/test_support.h"

namespace vaskorn {
namespace {

using test::Attr;
using test::Cells;

// Runs the text-screen classes on a scripted machine without a display and checks screen cells,
// return values and tones. The script supplies keys, text, mouse moves and clock settings; a test
// builds its window or menu, lets it consume the script, then reads video memory. That memory is
// shared, so the machine is started before a window is built, since a window saves the screen it
// finds. Window coordinates count from 1, the cell checks and the script's expect lines from 0.
// Where a widget would keep waiting for keys, the script runs out and an exception hands control
// back.
void Start(std::string_view script) {
    pc::machine_start_headless(script);
    def::InitDef();
}

// Copies the 25 x 80 = 2000 cells by value, so later drawing does not change the snapshot.
std::vector<pc::Cell> Screen() {
    return std::vector<pc::Cell>(pc::video_memory(), pc::video_memory() + 2000);
}

// Needs a snapshot of 2000 cells. Colours count as well as characters, so a leftover attribute
// makes the screens differ.
bool SameScreen(const std::vector<pc::Cell>& a) {
    for (int i = 0; i < 2000; ++i)
        if (a[i].ch != pc::video_memory()[i].ch || a[i].attr != pc::video_memory()[i].attr) return false;
    return true;
}

TEST(TextWindow, FullScreenIsValidAndBadRectanglesStop) {
    Start("");
    TextWindow full(1, 1, 80, 25, 1, 14);
    full.Show();
    // Row 24, column 79 is the window's cell (80, 25); text 14 on background 1 gives 14 + 16 * 1 =
    // 0x1E.
    EXPECT_EQ(Attr(24, 79), 0x1E);
    full.Close();
    // The constructor ends the process, so EXPECT_EXIT runs it in a child; the empty pattern
    // accepts whatever the child prints.
    EXPECT_EXIT(TextWindow(0, 1, 80, 25, 1, 14), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TextWindow(1, 1, 81, 25, 1, 14), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(TextWindow(5, 5, 4, 6, 1, 14), testing::ExitedWithCode(1), "");
}

TEST(TextWindow, TextIsCutAtTheRightEdgeAndWindowsCloseInReverseOrder) {
    Start("");
    // Neighbouring cells differ, and the cell one row down is two letters further on (80 mod 26),
    // so a cell put back in the wrong place shows up.
    for (int i = 0; i < 2000; ++i) pc::video_memory()[i] = {static_cast<uint8_t>('a' + i % 26), static_cast<uint8_t>(i % 128)};
    auto before = Screen();
    {
        TextWindow a(10, 5, 19, 8, 1, 15);
        // The window is ten columns wide: X, Y and Z take positions 8 to 10, and W would need
        // position 11.
        a.WriteText(8, 2, "XYZW");
        a.Show();
        EXPECT_EQ(Cells(5, 16, 3), "XYZ") << "cut at column 19";
        EXPECT_EQ(Attr(5, 17), 0x1F);
        // Column 19 lies just outside the window and still holds the pattern: cell 5 * 80 + 19 =
        // 419, and 419 mod 26 = 3 gives 'd'.
        EXPECT_NE(Cells(5, 19, 1), "W");
        // Overlaps a in columns 15-19 and rows 6-8, so b's saved copy contains part of a. Closing
        // a first would let b put that part back afterwards.
        TextWindow b(15, 6, 30, 12, 4, 14);
        b.Fill('#', 4, 14);
        b.Show();
        b.Close();
        a.Close();
    }
    EXPECT_TRUE(SameScreen(before));
    {
        // The same nesting with animation; the first snapshot still serves because the first round
        // has just been shown to restore it.
        TextWindow a(10, 5, 19, 8, 1, 15);
        a.OpenAnimated(0xDB);
        TextWindow b(12, 2, 40, 20, 2, 0);
        b.OpenAnimated(0xCD);
        b.CloseAnimated(0xCD);
        a.CloseAnimated(0xDB);
    }
    EXPECT_TRUE(SameScreen(before));
}

TEST(TextWindow, FrameStylesAndShadow) {
    struct Case {
        uint8_t style;
        std::string tl_top_tr, left, bl_bottom_br;
    };
    const Case cases[] = {
        {0xC4, std::string("┌─┐"_cp), std::string("│"_cp), std::string("└─┘"_cp)},
        {0xCD, std::string("╔═╗"_cp), std::string("║"_cp), std::string("╚═╝"_cp)},
        {0xDB, std::string("█▀█"_cp), std::string("█"_cp), std::string("█▄█"_cp)},
        {0xF2, "\xF2" + std::string("─"_cp) + "\xF3", std::string("│"_cp), "\xF5" + std::string("─"_cp) + "\xF4"},
        {'*', "***", "*", "***"},
    };
    for (const Case& c : cases) {
        // A fresh screen for each style, so that cells of the previous frame cannot satisfy the
        // checks.
        Start("");
        TextWindow w(1, 1, 5, 4, 1, 14);
        // Target 2 draws on the screen and in the window's cells. The window starts at (1, 1), so
        // the 3 x 3 frame covers screen rows and columns 0 to 2.
        w.Frame(1, 1, 3, 3, 2, c.style);
        SCOPED_TRACE(int(c.style));
        EXPECT_EQ(Cells(0, 0, 3), c.tl_top_tr);
        EXPECT_EQ(Cells(1, 0, 1), c.left);
        EXPECT_EQ(Cells(2, 0, 3), c.bl_bottom_br);
        // Reads the window's own cell, which shows that target 2 reached the copy and not just the
        // screen.
        EXPECT_EQ(w.GetCell(2, 1).ch, static_cast<uint8_t>(c.tl_top_tr[1]));
    }
    Start("");
    TextWindow w(3, 3, 8, 6, 1, 14);
    // The window covers columns 2-7 and rows 2-5 counted from 0, so its shadow lies in column 7
    // and row 5, with attribute 0 + 16 * 3 = 0x30.
    w.Shadow(3, 0);
    w.Show();
    EXPECT_EQ(Attr(2, 7), 0x1E);  // first cell of the last column keeps its colours
    EXPECT_EQ(Attr(3, 7), 0x30);
    EXPECT_EQ(Attr(5, 2), 0x1E);  // first cell of the last row too
    EXPECT_EQ(Attr(5, 3), 0x30);
    EXPECT_EQ(Attr(4, 6), 0x1E);
}

struct EditCase {
    // One run of the editor: the script drives it, mode picks the character filter, and expect and
    // exitKey are what it must hand back. An exit by an extended key is given by its scan code,
    // such as 75 for Left, others by their character code, such as 13 for Enter.
    const char* script;
    int mode;
    bool insert;
    std::string start;
    std::string_view expect;
    int exitKey;
};

TEST(EditLine, KeysAndFiltersAsATable) {
    const EditCase cases[] = {
        {"text Qq\nkeys Enter", 5, true, "", "Йй"_cp, 13},
        {"text Qq\nkeys Enter", 4, true, "", "ЙЙ"_cp, 13},
        {"text ]a\nkeys Enter", 4, true, "", "Ф"_cp, 13},
        {"text ,<;:[{\nkeys Enter", 5, true, "", "бБжЖхХ"_cp, 13},
        {"text '\".>\nkeys Enter", 5, true, "", "эЭюЮ"_cp, 13},
        {"text жЖ1-!\nkeys Enter", 5, true, "", "жЖ1-!"_cp, 13},
        {"text жq1\nkeys Enter", 4, true, "", "ЖЙ"_cp, 13},
        {"text a1x-+.E\nkeys Esc", 2, true, "", "1-+.E", 27},
        {"text 1.+-e\nkeys Esc", 3, true, "", "1+-", 27},
        {"text 9x8\nkeys F2", 1, true, "", "98", 60},
        {"text abcdefgh\nkeys Enter", 0, true, "", "abcdeh", 13},        // width 6: pushed out
        {"keys Right Right\ntext X\nkeys Enter", 0, true, "abc", "abXc", 13},
        {"keys Right\ntext X\nkeys Enter", 0, false, "abc", "aXc", 13},
        {"keys Ins Right\ntext X\nkeys Enter", 0, true, "abc", "aXc", 13},
        {"keys Right BS Enter", 0, true, "abc", "bc", 13},
        {"keys BS Enter", 0, true, "abc", "", 13},                    // at position 1: empties
        {"keys Del C-G Enter", 0, true, "abcd", "cd", 13},
        {"keys C-F\ntext Z\nkeys Enter", 0, true, "abc", "abZc", 13},
        {"keys Left", 0, true, "abc", "abc", 75},
        {"keys Right C-S C-S", 0, true, "abc", "abc", 75},
        {"keys F1", 0, true, "ab  ", "ab", 59},                       // trailing blanks go
        {"keys C-J", 0, true, "x", "x", 10},
    };
    for (const EditCase& c : cases) {
        Start(c.script);
        TextWindow w(1, 1, 20, 3, 1, 15);
        w.SetInputMode(c.mode);
        w.SetInsert(c.insert);
        std::string text = c.start;
        // A value that is no key code, so an exit key left unset fails the comparison.
        int exitKey = -1;
        // The text is edited in place in a field of six cells. With "abcdefgh" the letters a to f
        // fill it, then g and h in turn take the last cell, which leaves "abcdeh".
        EditLine(2, 2, exitKey, 6, text, w);
        SCOPED_TRACE(c.script);
        EXPECT_EQ(text, c.expect);
        EXPECT_EQ(exitKey, c.exitKey);
    }
}

// The whole Russian layout, key by key in the order of the letters: mode 5 keeps the case of
// the key (the shifted punctuation key gives the capital), mode 4 always gives the capital.
TEST(EditLine, RussianLayoutTranslation) {
    // The four strings run in step: index i is the same letter as shifted key, plain key, capital
    // and small. Index 0 is F, f, А and а.
    const std::string shifted = "F<DULT:PBQRKVYJGHCNEA{WXIOSM\">Z";
    const std::string plain = "f,dult;pbqrkvyjghcnea[wxiosm'.z";
    // The code page holds one byte per letter, so indexing by i picks whole letters; in UTF-8 it
    // would pick halves.
    const std::string capitals(std::string_view("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЫЬЭЮЯ"_cp));
    const std::string smalls(std::string_view("абвгдежзийклмнопрстуфхцчшщыьэюя"_cp));
    // The alphabet's 33 letters less Ё, tested on its own below, and Ъ, whose usual key ] is
    // refused below.
    ASSERT_EQ(shifted.size(), 31u);
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        SCOPED_TRACE(shifted.substr(i, 1) + plain.substr(i, 1));
        EXPECT_EQ(FilterChar(5, shifted[i]), static_cast<uint8_t>(capitals[i]));
        EXPECT_EQ(FilterChar(5, plain[i]), static_cast<uint8_t>(smalls[i]));
        EXPECT_EQ(FilterChar(4, shifted[i]), static_cast<uint8_t>(capitals[i]));
        EXPECT_EQ(FilterChar(4, plain[i]), static_cast<uint8_t>(capitals[i]));
        // Letters that are already Russian pass too: unchanged in mode 5, raised to capitals in
        // mode 4.
        EXPECT_EQ(FilterChar(5, smalls[i]), static_cast<uint8_t>(smalls[i]));
        EXPECT_EQ(FilterChar(4, smalls[i]), static_cast<uint8_t>(capitals[i]));
    }
    for (char c : std::string("!#$%&()*+-0123456789=\\^_| @")) EXPECT_EQ(FilterChar(5, c), static_cast<uint8_t>(c)) << c;
    for (char c : std::string("]}`~?/")) {
        // -1 marks a refused character; it lies outside the byte range, so it cannot be mistaken
        // for a letter of the code page.
        EXPECT_EQ(FilterChar(5, c), -1) << c;
        EXPECT_EQ(FilterChar(4, c), -1) << c;
    }
    EXPECT_EQ(FilterChar(4, ' '), ' ');
    EXPECT_EQ(FilterChar(4, '1'), -1);
    // Ё and ё stand apart from the other letters in the code page and their codes differ by 1, not
    // 32, so they need a check of their own.
    EXPECT_EQ(FilterChar(4, static_cast<uint8_t>("ё"_cp[0])), static_cast<uint8_t>("Ё"_cp[0]));
}

TEST(EditLine, UntouchedFieldIsReplacedAndTheBarShowsItsColours) {
    Start("text Z\nkeys Enter");
    TextWindow w(1, 1, 20, 3, 1, 15);
    w.SetMask(7, 0);
    w.SetFreshColours(2, 14);
    // An untouched field drops its old text at the first typed character, so Z replaces "old"
    // instead of being inserted before it.
    w.SetUntouched(true);
    w.padChar = '.';
    w.Show();
    std::string text = "old";
    int exitKey = 0;
    EditLine(3, 2, exitKey, 5, text, w);
    EXPECT_EQ(text, "Z");
    EXPECT_EQ(Cells(1, 2, 5), "Z....");
    // Text 0 on background 7 gives 0x70, the mask colours; the fresh colours would give 14 + 16 *
    // 2 = 0x2E. The five cells run from column 2 to column 6.
    EXPECT_EQ(Attr(1, 2), 0x70);
    EXPECT_EQ(Attr(1, 6), 0x70);
    EXPECT_EQ(w.GetCell(3, 2).ch, 'Z');
}

TEST(DateField, TwoDigitYearsSlideAndTheMachineDateStays) {
    // Two digits are read as a year at most 19 ahead of the given one: 2026 + 19 = 2045, so 45
    // stays in this century and 46 falls back to 1946.
    EXPECT_EQ(TwoDigitYear(45, 2026), 2045);
    EXPECT_EQ(TwoDigitYear(46, 2026), 1946);
    EXPECT_EQ(TwoDigitYear(0, 2026), 2000);
    EXPECT_EQ(TwoDigitYear(99, 2026), 1999);
    // The value is day * 1000000 + month * 10000 + year: 31000000 + 20000 + 1990.
    EXPECT_EQ(DateFieldValue("310290", 2026), 31021990);  // no month-length rule
    EXPECT_EQ(DateFieldValue("201226", 2026), 20122026);
    // 0 stands for an invalid date; here the day is 32, and the lines below try month 13, a
    // non-digit and a text of five characters.
    EXPECT_EQ(DateFieldValue("320190", 2026), 0);
    EXPECT_EQ(DateFieldValue("011390", 2026), 0);
    EXPECT_EQ(DateFieldValue("00019x", 2026), 0);
    EXPECT_EQ(DateFieldValue("01019", 2026), 0);

    // Pre-filled with today; a wrong date empties the field; ESC with a valid date ends it.
    Start("clock 2026-12-20 10:00:00\nkeys Right Right\ntext 99\nkeys Enter\ntext 150392\nkeys Esc");
    TextWindow w(1, 1, 40, 5, 1, 11);
    w.SetMask(7, 0);
    std::string text;
    int exitKey = 0;
    // The field starts as 201226. Typing 99 after the day makes the month 99, so Enter empties the
    // field and editing goes on; 150392 is then read as 15 March 1992.
    int32_t date = EditDateField(5, 2, exitKey, text, w);
    EXPECT_EQ(text, "150392");
    EXPECT_EQ(date, 15031992);
    EXPECT_EQ(exitKey, 27);
    pc::DosDate d = pc::clock_date();
    // Entering a date must leave the machine's clock alone: 2026 * 10000 + 12 * 100 + 20.
    EXPECT_EQ(d.year * 10000 + d.month * 100 + d.day, 20261220);

    Start("clock 2026-12-20 10:00:00\nkeys Enter");
    TextWindow w2(1, 1, 40, 5, 1, 11);
    text.clear();
    EXPECT_EQ(EditDateField(5, 2, exitKey, text, w2), 20122026);
    EXPECT_EQ(text, "201226");

    // The mask shows where no digit stands.
    Start("keys BS BS BS BS BS BS\ntext 1\nkeys F5 F5");
    TextWindow w3(1, 1, 40, 5, 1, 11);
    text = "";
    try {
        // The field keeps asking for keys after the invalid date, so the call ends by the script
        // running out, with the emptied field still on the screen.
        EditDateField(5, 2, exitKey, text, w3);
    } catch (const pc::ScriptExhausted&) {
    }
    EXPECT_EQ(Cells(1, 4, 6), "ДДММГГ"_cp);  // emptied after the invalid "1"
}

TEST(KeyTable, BindingsLevelsParamsAndDispatch) {
    KeyTable t;
    int calls = 0;
    t.SetKey(59, [&] { ++calls; });
    uint32_t v = 0xDEADBEEF, out = 0;
    t.SetParam(59, &v, sizeof v);
    EXPECT_EQ(t.GetParam(59, &out), sizeof v);
    EXPECT_EQ(out, v);
    // Opens a level that starts with the bindings of the one below, whereas Push opens an empty
    // one; that is why 59 is bound here and not after Push.
    t.PushCopy();
    EXPECT_TRUE(t.IsBound(59));
    t.Push();
    EXPECT_FALSE(t.IsBound(59));
    int key = 59;
    // An unbound key is left in the variable for the caller; a bound one runs its action and is
    // set to 0, as the second Dispatch shows.
    t.Dispatch(key);
    EXPECT_EQ(key, 59);
    t.Pop();
    t.Dispatch(key);
    EXPECT_EQ(key, 0);
    EXPECT_EQ(calls, 1);
    t.Pop();
    t.Pop();  // the base level stays
    EXPECT_EQ(t.Levels(), 1);

    Start("keys F1 F2\ntext a");
    // F1 has scan code 59, so its action runs inside ReadKey and the caller gets 0; F2 and 'a' are
    // unbound and come through.
    EXPECT_EQ(t.ReadKey(), 0);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(t.ReadKey(), pc::key::F(2));
    EXPECT_EQ(t.ReadKey(), 'a');
}

MenuLook Look(int x1, int y1, int x2, int y2, int orientation) {
    MenuLook l;
    l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2;
    // 0 lays the items out as a bar, 1 as a column.
    l.orientation = orientation;
    // As attributes these give 0x5E for an item, 0x20 for the current item and 0x30 for the
    // shadow.
    l.background = 5, l.text = 14, l.currentBackground = 2, l.currentText = 0;
    l.shadowBackground = 3, l.shadowText = 0;
    l.frameAndShadow = true;
    return l;
}

TEST(PickMenu, MovesWithoutWrappingAndShowsTheCurrentItem) {
    Start("keys Up Down Down Down Enter");
    auto before = Screen();
    PickMenu m(Look(10, 5, 30, 10, 1));
    m.AddItem(3, 2, " one ");
    m.AddItem(3, 3, " two ");
    m.AddItem(3, 4, " three ");
    // Run returns the item's number counted from 1; 0 is left for Esc.
    EXPECT_EQ(m.Run(), 3);
    EXPECT_TRUE(SameScreen(before));

    // Item 2 starts at screen row 5 + 3 - 1 = 7 and column 10 + 3 - 1 = 12, which is row 6, column
    // 11 from 0. The label's leading blank puts "two" at column 12.
    Start("keys Down\nexpect 6 12 two\nkeys Esc");
    PickMenu m2(Look(10, 5, 30, 10, 1));
    m2.AddItem(3, 2, " one ");
    m2.AddItem(3, 3, " two ");
    EXPECT_EQ(m2.Run(), 0);
}

TEST(PickMenu, DrawsFrameShadowAndItemColours) {
    Start("keys Down");
    PickMenu m(Look(10, 5, 30, 10, 1));
    m.AddItem(3, 2, " one ");
    m.AddItem(3, 3, " two ");
    try {
        // No key ends the menu, so Run throws when it wants another one and the drawn menu stays
        // for the checks.
        m.Run();
    } catch (const pc::ScriptExhausted&) {
    }
    EXPECT_EQ(Cells(4, 9, 3), "┌──"_cp);
    EXPECT_EQ(Cells(8, 28, 1), "┘"_cp);  // frame one smaller than the window
    // The window's last row, 10, is row 9 from 0; the frame stops one row above to leave room for
    // the shadow.
    EXPECT_EQ(Attr(9, 20), 0x30);        // shadow row
    EXPECT_EQ(Cells(6, 11, 5), " two ");
    EXPECT_EQ(Attr(6, 11), 0x20);
    EXPECT_EQ(Attr(5, 11), 0x5E);
}

// A bar of three items: a submenu, a command, a submenu.
struct Tree {
    PullDownMenu bar{Look(5, 3, 75, 6, 0)};
    // Takes the label of each command as it runs, so tests can check the order as well as the
    // count.
    std::vector<std::string> log;
    Tree() {
        PullDownMenu& a = bar.AddSubmenu(3, 2, " A ", Look(8, 8, 37, 13, 1));
        // The actions hold this, so a Tree has to stay where it was built for as long as its menus
        // can run.
        a.AddCommand(3, 2, " a1 ", [this] { log.push_back("a1"); });
        a.AddCommand(3, 3, " a2 ", [this] { log.push_back("a2"); });
        bar.AddCommand(20, 2, " B ", [this] { log.push_back("B"); });
        PullDownMenu& c = bar.AddSubmenu(50, 2, " C ", Look(40, 8, 60, 13, 1));
        c.AddCommand(3, 2, " c1 ", [this] { log.push_back("c1"); });
    }
};

TEST(PullDownMenu, SubmenusFollowLeftAndRight) {
    // Into A, down, Enter runs a2 (A stays open); Right leaves A and lands on the command B,
    // which waits; Right moves to C without opening it; Enter opens C and runs c1; Right at
    // the last item opens C again (c1 shows) and Enter runs c1; ESC closes C and the bar
    // waits; Left and Enter run B; ESC ends the bar.
    Start("keys Enter Down Enter Right Right Enter Enter Right\nexpect 8 42 c1\n"
          "keys Enter Esc Left Enter Esc");
    auto before = Screen();
    Tree t;
    // Run returns the key that ended the bar, not an item number as PickMenu does.
    EXPECT_EQ(t.bar.Run(), pc::key::ascii::Esc);
    EXPECT_EQ(t.log, (std::vector<std::string>{"a2", "c1", "c1", "B"}));
    EXPECT_TRUE(SameScreen(before));
}

TEST(PullDownMenu, LeftFromTheFirstSubmenuReopensItAndArrowsEndTheBar) {
    Start("keys Enter Left\nexpect 8 10 a1\nkeys Esc Down");
    Tree t;
    EXPECT_EQ(t.bar.Run(), pc::key::Down);
    // A still is current: Left had no item before it to go to, and Down ended the bar without
    // moving along it.
    EXPECT_EQ(t.bar.Current(), 1);
}

// The mouse drives a menu: moving it 4 cells right is →, which passes the submenu A and
// lands on B; a left click is Enter and runs B.
TEST(PullDownMenu, MouseMovesAndClicks) {
    // The first mouse line sets the starting place, and 44 - 40 gives the four cells of movement.
    // The click is a press followed by a release, and must run B once.
    Start("mouse 12 40 0\nwait 200\nmouse 12 44 0\nwait 200\nmouse 12 44 1\nwait 200\nmouse 12 44 0\nwait 200\n"
          "keys Esc");
    Tree t;
    EXPECT_EQ(t.bar.Run(), pc::key::ascii::Esc);
    EXPECT_EQ(t.log, std::vector<std::string>{"B"});
}

TEST(ShowMessage, RedBoxClosesByItself) {
    Start("");
    auto before = Screen();
    uint64_t t0 = pc::clock_ms();
    // The box is on the screen while the tones play: look at it from the tick handler.
    static std::string seen;
    // The tick handler is a lambda without captures, so the text it sees goes through a static,
    // which keeps its value between runs and is emptied first.
    seen.clear();
    pc::clock_set_tick_handler([] {
        if (seen.empty() && pc::video_cell(19, 21).ch != ' ') seen = Cells(19, 21, 5);
    });
    ShowMessage("Hello");
    // Taken out again so that ticks of later tests do not run it.
    pc::clock_set_tick_handler(nullptr);
    EXPECT_EQ(seen, "Hello");
    // Eight tones of 100 + 50 ms make 1200 ms, and the box stays at least 1500 ms more.
    EXPECT_GE(pc::clock_ms() - t0, 8u * 150 + 1500);
    EXPECT_TRUE(SameScreen(before));
    // Eight tones falling from 892 Hz by 8 Hz, 100 ms each and 50 ms of silence after each.
    std::istringstream tones(pc::headless_tones());
    std::vector<std::pair<uint64_t, std::string>> log;
    uint64_t ms;
    std::string what;
    while (tones >> ms >> what) log.push_back({ms, what});
    // Eight tones with one "on" and one "off" entry apiece: even indexes hold the frequency, odd
    // ones "off".
    ASSERT_EQ(log.size(), 16u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(log[2 * i].second, std::to_string(900 - 8 * (i + 1)));
        EXPECT_EQ(log[2 * i + 1].second, "off");
        EXPECT_EQ(log[2 * i + 1].first - log[2 * i].first, 100u);
        if (i > 0) {
            // The pause is measured from the previous "off", which the first tone does not have.
            EXPECT_EQ(log[2 * i].first - log[2 * i - 1].first, 50u);
        }
    }
}

// Covers the screen with a visible character, so a row that the fatal stop fails to clear shows in
// the dump.
void FillScreen(uint8_t ch) {
    for (int i = 0; i < 2000; ++i) pc::video_memory()[i] = pc::Cell{ch, 0x1E};
}

TEST(FatalStopDeath, HeadingsClosingLinesAndExitCode) {
    struct Case {
        // A plain function pointer; the lambdas below convert to it because they capture nothing.
        void (*stop)();
        const char* lines[4];
    };
    const Case cases[] = {
        {[] { ObjectFatal("ViewText", "boom"); },
         {"Критический сбой в обьекте ViewText", "boom", "Выполнение программы прекращается, обращайтесь к программисту", ""}},
        {[] { StCheckFatal("bad"); },
         {"Критический сбой в модуле StCheck", "bad", "Выполнение программы прекращается", "обращайтесь к программисту"}},
        {[] { ConfigFatal("cfg"); },
         {"Ошибка конфигурации системы", "cfg", "Выполнение программы прекращается", "обращайтесь к программисту"}},
        {[] { TextWindow w(0, 1, 80, 25, 1, 14); },
         {"Критический сбой в обьекте Text Window", "Неправильно заданны координаты размещения для MakeWindow",
          "Выполнение программы прекращается, обращайтесь к программисту", ""}},
    };
    for (const Case& c : cases) {
        // The stop ends the child process and its video memory with it, so the screen reaches the
        // parent through this dump file.
        std::string dump = test::DumpHostPath();
        EXPECT_EXIT(
            {
                setenv("PC_DUMP", dump.c_str(), 1);
                Start("");
                FillScreen('x');
                c.stop();
            },
            testing::ExitedWithCode(1), "");
        std::istringstream screen(test::DumpText(dump));
        std::string row;
        // Compares the top four rows in order, without trailing blanks; an empty string expects a
        // cleared row.
        for (const char* want : c.lines) {
            std::getline(screen, row);
            while (!row.empty() && row.back() == ' ') row.pop_back();
            EXPECT_EQ(row, want);
        }
    }
}

}  // namespace
}  // namespace vaskorn

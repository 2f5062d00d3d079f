// Menus run on the headless screen: keys from a script, results and highlighted items checked
// against what the user sees (screens taken while the menu waits for its next key).
#include "tavo/screen/menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/machine.h"
#include "tavo/screen/snapshots_for_tests.h"
#include "tavo/screen/window.h"

namespace {

using snapshots::Screen;

class MenuTest : public ::testing::Test {
protected:
    void start(const std::string& script) {
        win_shutdown();
        menu_keys(27, 3, 0, 0);
        pc::machine_start_headless(script);
        snapshots::start();
    }
    void SetUp() override { start(""); }
    void TearDown() override { win_shutdown(); }

    // A framed window (inner rows top+1.., columns left+1..) with items returning 1, 2, ...
    int menu(int top, int left, int bottom, int right, const std::vector<const char*>& items) {
        int w = win_define(top, left, bottom, right);
        win_border(kFrameSingle.data(), 7);
        win_alloc_beneath();
        menu_colours(0x07, 0x70);
        for (std::size_t i = 0; i < items.size(); ++i) {
            menu_item(items[i]);
            menu_item_action(nullptr, static_cast<int>(i + 1), 0, 0, 0);
        }
        return w;
    }
    int run(int w) { return menu_run(&w); }
    const Screen& last_shot() {
        EXPECT_FALSE(snapshots::taken.empty());
        static Screen empty(2000);
        return snapshots::taken.empty() ? empty : snapshots::taken.back();
    }
};

const std::vector<const char*> kPrintMenu = {"Печать"_cp.data(), "Просмотр"_cp.data(), "Выход"_cp.data()};

struct KeyCase {
    const char* script;
    bool select_on_hot;
    bool fold;
    int result;
};

struct HotCase {
    const char* script;
    int start;  // item highlighted first (-1: the first)
    bool select_on_hot;
    bool fold;
    int result;
};

TEST_F(MenuTest, HotKeysWithCaseFolding) {
    const HotCase cases[] = {
        {"text п\nkeys Enter\n", 2, false, true, 1},   // from Выход: Печать
        {"text пп\nkeys Enter\n", 2, false, true, 2},  // again: Просмотр
        {"text ппп\nkeys Enter\n", 2, false, true, 1}, // a third time: Печать
        {"text п\nkeys Enter\n", -1, false, true, 2},  // the current item does not match first
        {"text П\nkeys Enter\n", 2, false, true, 1},
        {"text п\nkeys Enter\n", 2, false, false, 3},  // unfolded: п is not П
        {"text П\nkeys Enter\n", 2, false, false, 1},
        {"text в\nkeys Enter\n", 2, false, true, 3},   // its only item: it stays
        {"text в\nkeys Enter\n", -1, false, true, 3},
        {"text x\nkeys Enter\n", 2, false, true, 3},   // nothing matches: ignored
        {"text п\n", 2, true, true, 1},                 // select-on-hot-key runs the item at once
        {"text в\n", 2, true, true, 3},
        {"keys Down Enter\n", 2, true, true, 1},
    };
    for (const HotCase& c : cases) {
        start(c.script);
        int w = menu(2, 2, 8, 30, {});
        for (std::size_t i = 0; i < kPrintMenu.size(); ++i) {
            int item = menu_item(kPrintMenu[i]);
            menu_item_action(nullptr, static_cast<int>(i + 1), 0, 0, 0);
            menu_item_key(static_cast<unsigned char>(kPrintMenu[i][0]), c.select_on_hot, 0);
            if (static_cast<int>(i) == c.start) menu_start_item(item);
        }
        menu_mode(1, c.fold);
        try {
            EXPECT_EQ(run(w), c.result) << c.script << " from " << c.start;
        } catch (const pc::ScriptExhausted&) {
            ADD_FAILURE() << "menu still running after: " << c.script;
        }
    }
}

TEST_F(MenuTest, MovingWrapsAndPassesOverSkippedItems) {
    const KeyCase cases[] = {
        {"keys Down Enter\n", 0, 0, 3},            // b is skipped
        {"keys Up Enter\n", 0, 0, 4},              // from the first to the last
        {"keys Down Down Enter\n", 0, 0, 4},
        {"keys Down Down Down Enter\n", 0, 0, 1},  // from the last to the first
        {"keys End Home Enter\n", 0, 0, 1},
        {"keys End Enter\n", 0, 0, 4},
        {"keys C-X C-X C-E Enter\n", 0, 0, 3},
        {"keys Right Left Enter\n", 0, 0, 1},      // the horizontal keys do nothing here
        {"keys Esc\n", 0, 0, 27},
        {"keys C-C\n", 0, 0, 3},
        {"keys 0x8500 C-P Enter\n", 0, 0, 1},      // above 7F00h, and outside the return range
    };
    for (const KeyCase& c : cases) {
        start(c.script);
        int w = menu(2, 2, 8, 30, {"a", "b", "c", "d"});
        menu_item_skip(1, 1);
        EXPECT_EQ(menu_item_skip(1, 1), 1);
        try {
            EXPECT_EQ(run(w), c.result) << c.script;
        } catch (const pc::ScriptExhausted&) {
            ADD_FAILURE() << "menu still running after: " << c.script;
        }
    }
}

TEST_F(MenuTest, ReturnKeyRangeAndExitKeysComeFromTheDefaults) {
    start("text t\nkeys C-Q C-P\n");
    menu_keys(27, 3, 1, 16);
    int w = menu(2, 2, 8, 30, {"one", "two"});
    menu_mode(0, 1);
    EXPECT_EQ(run(w), 16);  // mode 0: "t" is no hot key; Ctrl-Q (17) is outside the range
    start("keys F2\n");
    menu_keys(0x3C00, 3, 0, 0);
    w = menu(2, 2, 8, 30, {"one"});
    EXPECT_EQ(run(w), 0x3C00);
    EXPECT_EQ(menu_key_defaults().exit1, 0x3C00);
}

TEST_F(MenuTest, SkippedOnlyMenusAndEmptyMenus) {
    int empty = win_define(5, 5, 10, 20);
    win_alloc_beneath();
    pc::video_cell(6, 6).ch = '#';
    EXPECT_EQ(menu_run(&empty), 0);  // no items: nothing shown, no key read
    EXPECT_EQ(pc::video_cell(6, 6).ch, '#');
    EXPECT_EQ(win_record(empty)->shown, 0);
    int none = -1;
    EXPECT_EQ(menu_run(&none), 0);
}

namespace actions {
int calls = 0;
int32_t seen1 = 0, seen2 = 0;
int record(int32_t a, int32_t b) {
    ++calls;
    seen1 = a;
    seen2 = b;
    return 0;
}
int give_down(int32_t, int32_t) { return calls++ == 0 ? 0x5000 : 0; }
int give_escape(int32_t, int32_t) { return 27; }
int finish(int32_t a, int32_t) { return -static_cast<int>(a); }
}  // namespace actions

TEST_F(MenuTest, ActionsContinueFeedKeysOrEnd) {
    start("keys Enter Down Enter\n");
    int w = menu(2, 2, 8, 30, {});
    menu_item("record");
    menu_item_action(&actions::record, 0x1234, 0x0001, -1, 0x7FFF);
    menu_item("end");
    menu_item_action(&actions::finish, 5, 0, 0, 0);
    EXPECT_EQ(run(w), -5);
    EXPECT_EQ(actions::calls, 1);
    EXPECT_EQ(actions::seen1, 0x00011234);  // first and second value: low and high half
    EXPECT_EQ(actions::seen2, 0x7FFFFFFF);

    // A positive result is the next key: Down, then Enter runs the second item.
    start("keys Enter Enter\n");
    actions::calls = 0;
    w = menu(2, 2, 8, 30, {});
    menu_item("down");
    menu_item_action(&actions::give_down, 0, 0, 0, 0);
    menu_item("second");
    menu_item_action(nullptr, 2, 0, 0, 0);
    EXPECT_EQ(run(w), 2);

    // A pending key equal to exit key 1 is dropped, so the action cannot end the menu with it.
    start("keys Enter C-C\n");
    w = menu(2, 2, 8, 30, {});
    menu_item("esc");
    menu_item_action(&actions::give_escape, 0, 0, 0, 0);
    EXPECT_EQ(run(w), 3);

    // A zero return value without an action does not end the menu.
    start("keys Enter Down Enter\n");
    w = menu(2, 2, 8, 30, {});
    menu_item("zero");
    menu_item("one");
    menu_item_action(nullptr, 1, 0, 0, 0);
    EXPECT_EQ(run(w), 1);
}

TEST_F(MenuTest, DrawingMarksHotKeysSkippedAndSelectedItems) {
    start("wait 100\nkeys Esc\n");
    int w = menu(2, 2, 8, 30, {"Alpha", "Beta", "Gamma"});
    menu_item_skip(2, 1);
    win_select(w);
    menu_item_key('e', 1, 1);  // the last item: hot position 1
    EXPECT_EQ(run(w), 27);
    const Screen& s = last_shot();
    // inner area from row 3, column 3; items at column 1 of it
    EXPECT_EQ(snapshots::chars(s, 3, 4, 5), "Alpha");
    EXPECT_EQ(snapshots::attr(s, 3, 4), 0x70);  // selected
    EXPECT_EQ(snapshots::attr(s, 3, 8), 0x70);
    EXPECT_EQ(snapshots::attr(s, 4, 4), 0x0F);  // hot position 0 bright
    EXPECT_EQ(snapshots::attr(s, 4, 5), 0x07);
    EXPECT_EQ(snapshots::attr(s, 5, 4), 0x07);  // skipped: no bright hot key
    EXPECT_EQ(snapshots::attr(s, 5, 5), 0x07);
    EXPECT_EQ(snapshots::chars(s, 2, 2, 3), "┌──"_cp);
    // afterwards the window is hidden again and the screen beneath restored
    EXPECT_EQ(pc::video_cell(2, 2).ch, ' ');
    EXPECT_EQ(win_record(w)->shown, 0);
}

TEST_F(MenuTest, IncrementalSearchWithBlinkingPrefix) {
    start("text п\nwait 100\ntext р\nwait 100\nkeys BS\nwait 100\ntext ы\nwait 100\nkeys Enter\n");
    int w = menu(2, 2, 8, 30, {"иванов"_cp.data(), "петров"_cp.data(), "прохоров"_cp.data(), "пронин"_cp.data()});
    menu_mode(2, 1);
    EXPECT_EQ(run(w), 3);
    ASSERT_EQ(snapshots::taken.size(), 3u);
    const Screen& p = snapshots::taken[0];
    EXPECT_EQ(snapshots::attr(p, 4, 4), 0xF8);  // "п" of петров: selected + blink + bright
    EXPECT_EQ(snapshots::attr(p, 4, 5), 0x70);
    const Screen& pr = snapshots::taken[1];
    EXPECT_EQ(snapshots::attr(pr, 4, 4), 0x07);  // петров no longer selected
    EXPECT_EQ(snapshots::attr(pr, 5, 4), 0xF8);  // прохоров with two marked characters
    EXPECT_EQ(snapshots::attr(pr, 5, 5), 0xF8);
    EXPECT_EQ(snapshots::attr(pr, 5, 6), 0x70);
    const Screen& back = snapshots::taken[2];  // Backspace: one character again
    EXPECT_EQ(snapshots::attr(back, 5, 4), 0xF8);
    EXPECT_EQ(snapshots::attr(back, 5, 5), 0x70);
    // "ы" matched nothing and was dropped: the screen did not change, Enter chose прохоров
}

TEST_F(MenuTest, SearchFoldsCaseAndMovementEmptiesIt) {
    start("text ПРО\nkeys Down Up Enter\n");
    int w = menu(2, 2, 8, 30, {"abc", "Zeta", "проба"_cp.data(), "zulu"});
    menu_mode(2, 1);
    EXPECT_EQ(run(w), 3);
    start("text zu\nkeys Enter\n");
    w = menu(2, 2, 8, 30, {"abc", "Zeta", "проба"_cp.data(), "zulu"});
    menu_mode(2, 1);
    EXPECT_EQ(run(w), 4);
    start("text zu\nkeys Enter\n");
    w = menu(2, 2, 8, 30, {"abc", "Zeta", "проба"_cp.data(), "ZULU"});
    menu_mode(2, 0);  // no folding: "zu" finds nothing, the highlight stays
    EXPECT_EQ(run(w), 1);
}

class PagingTest : public MenuTest {
protected:
    std::vector<std::string> names;
    int thirty() {
        names.clear();
        for (int i = 1; i <= 30; ++i) names.push_back("item " + std::to_string(i));
        std::vector<const char*> items;
        for (const std::string& n : names) items.push_back(n.c_str());
        return menu(2, 2, 13, 30, items);  // 10 inner rows from screen row 3
    }
    // The number of the item shown on inner row r, and whether it is highlighted.
    static int item_at(const Screen& s, int r) { return std::stoi(snapshots::chars(s, 3 + r, 9, 2)); }
    static bool selected(const Screen& s, int r) { return snapshots::attr(s, 3 + r, 4) == 0x70; }
};

TEST_F(PagingTest, PageDownMovesToTheBottomThenAPageOn) {
    start("wait 100\nkeys PgDn\nwait 100\nkeys PgDn\nwait 100\nkeys PgUp\nwait 100\nkeys PgUp\nwait 100\nkeys Enter\n");
    int w = thirty();
    EXPECT_EQ(run(w), 1);
    ASSERT_EQ(snapshots::taken.size(), 5u);
    EXPECT_EQ(item_at(snapshots::taken[0], 0), 1);
    EXPECT_TRUE(selected(snapshots::taken[0], 0));
    EXPECT_EQ(item_at(snapshots::taken[1], 9), 10);  // the highlight to the bottom
    EXPECT_TRUE(selected(snapshots::taken[1], 9));
    EXPECT_FALSE(selected(snapshots::taken[1], 0));
    EXPECT_EQ(item_at(snapshots::taken[2], 0), 11);  // items 11-20, 20 highlighted
    EXPECT_EQ(item_at(snapshots::taken[2], 9), 20);
    EXPECT_TRUE(selected(snapshots::taken[2], 9));
    EXPECT_TRUE(selected(snapshots::taken[3], 0));  // PgUp: to the top of the page
    EXPECT_EQ(item_at(snapshots::taken[3], 0), 11);
    EXPECT_EQ(item_at(snapshots::taken[4], 0), 1);  // then a page back
    EXPECT_TRUE(selected(snapshots::taken[4], 0));
}

TEST_F(PagingTest, ScrollingPastThePageAndJumpsKeepTheLastPageFull) {
    start("wait 100\nkeys End\nwait 100\nkeys Down\nwait 100\nkeys Up\nwait 100\nkeys Enter\n");
    int w = thirty();
    menu_start_item(24);  // item 25
    EXPECT_EQ(run(w), 30);
    ASSERT_EQ(snapshots::taken.size(), 4u);
    EXPECT_EQ(item_at(snapshots::taken[0], 0), 21);  // 25 at slot 4: the last page full
    EXPECT_TRUE(selected(snapshots::taken[0], 4));
    EXPECT_EQ(item_at(snapshots::taken[1], 9), 30);  // End: the last slot
    EXPECT_TRUE(selected(snapshots::taken[1], 9));
    EXPECT_EQ(item_at(snapshots::taken[2], 0), 1);  // Down wraps to the first, slot 0
    EXPECT_TRUE(selected(snapshots::taken[2], 0));
    EXPECT_EQ(item_at(snapshots::taken[3], 9), 30);  // Up wraps back to the last
}

TEST_F(PagingTest, DownAtTheBottomScrollsByOne) {
    start("keys PgDn Down\nwait 100\nkeys Enter\n");
    int w = thirty();
    EXPECT_EQ(run(w), 11);
    const Screen& s = last_shot();
    EXPECT_EQ(item_at(s, 0), 2);
    EXPECT_EQ(item_at(s, 9), 11);
    EXPECT_TRUE(selected(s, 9));
}

TEST_F(MenuTest, HorizontalLayoutFillsRowByRow) {
    start("keys Right Right Right\nwait 100\nkeys Down Enter\n");
    int w = menu(2, 2, 5, 33, {"one", "two", "three", "four", "five"});  // inner 30 wide
    menu_horizontal();
    menu_column_width(10);  // (30 - 2) / 10 = 2 per row
    EXPECT_EQ(run(w), 4);
    const Screen& s = last_shot();
    EXPECT_EQ(snapshots::chars(s, 3, 4, 3), "one");
    EXPECT_EQ(snapshots::chars(s, 3, 14, 3), "two");
    EXPECT_EQ(snapshots::chars(s, 4, 4, 5), "three");
    EXPECT_EQ(snapshots::chars(s, 4, 14, 4), "four");
    EXPECT_EQ(snapshots::attr(s, 4, 14), 0x70);
}

TEST_F(MenuTest, OneColumnLayoutFillsDownThenAcross) {
    start("wait 100\nkeys Down Down Down\nwait 100\nkeys Down\nwait 100\nkeys Enter\n");
    int w = menu(2, 2, 5, 33, {"one", "two", "three", "four", "five"});  // inner 2 rows x 30
    menu_column_width(10);  // 2 columns of 2 rows: 4 slots
    EXPECT_EQ(run(w), 5);
    ASSERT_EQ(snapshots::taken.size(), 3u);
    const Screen& first = snapshots::taken[0];
    EXPECT_EQ(snapshots::chars(first, 3, 4, 3), "one");
    EXPECT_EQ(snapshots::chars(first, 4, 4, 3), "two");
    EXPECT_EQ(snapshots::chars(first, 3, 14, 5), "three");
    EXPECT_EQ(snapshots::chars(first, 4, 14, 4), "four");
    EXPECT_EQ(snapshots::attr(snapshots::taken[1], 4, 14), 0x70);  // "four" in the last slot
    const Screen& scrolled = snapshots::taken[2];  // past the page: items 2-5
    EXPECT_EQ(snapshots::chars(scrolled, 3, 4, 3), "two");
    EXPECT_EQ(snapshots::chars(scrolled, 4, 14, 4), "five");
    EXPECT_EQ(snapshots::attr(scrolled, 4, 14), 0x70);
}

TEST_F(MenuTest, ExplicitPositionsAndCutToTheColumnWidth) {
    start("wait 100\nkeys Down Enter\n");
    int w = win_define(0, 0, 10, 40);
    menu_column_width(4);
    menu_item_at(5, 20, "right");
    menu_item_action(nullptr, 1, 0, 0, 0);
    menu_item_at(1, 3, "left");
    menu_item_action(nullptr, 2, 0, 0, 0);
    EXPECT_EQ(run(w), 2);
    const Screen& s = last_shot();
    EXPECT_EQ(snapshots::chars(s, 5, 20, 5), "righ ");
    EXPECT_EQ(snapshots::chars(s, 1, 3, 4), "left");
}

TEST_F(MenuTest, PopupPlacesTheWindowFromItsItems) {
    start("wait 100\nkeys Esc\n");
    int w = win_define(0, 0, 0, 0);
    win_title(0, -1, " Длинный заголовок "_cp.data(), 7);  // 19 characters
    menu_item("short");
    menu_item_at(4, 4, "a longer item");  // 13
    int other = win_define(20, 0, 21, 10);
    menu_popup_at(w, 5, 70);
    EXPECT_EQ(win_current(), other);
    Window* r = win_record(w);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 19);  // max(19 - 2, 13) + 2
    EXPECT_EQ(r->height, 2);
    EXPECT_EQ(r->top, 6);
    EXPECT_EQ(r->left, 80 - 19 - 2 + 1);  // moved left to fit the screen
    EXPECT_NE(r->frame, nullptr);
    EXPECT_NE(r->beneath, nullptr);
    EXPECT_EQ(menu_item_text(1), std::string("a longer item"));
    EXPECT_EQ(run(w), 27);
    const Screen& s = last_shot();
    EXPECT_EQ(snapshots::chars(s, 5, 59, 1), "┌"_cp);
    EXPECT_EQ(snapshots::chars(s, 7, 61, 13), "a longer item");  // automatic position now
    EXPECT_EQ(snapshots::chars(s, 8, 79, 1), "┘"_cp);
}

TEST_F(MenuTest, PopupOfAnUndefinedWindowIsError700) {
    start("wait 100\nkeys Enter\n");
    win_init(5, 0, 0);
    menu_popup_at(9, 1, 1);
    const Screen& s = last_shot();
    EXPECT_EQ(snapshots::chars(s, 7, 10, 31), "Illegal Window Reference Number");
    EXPECT_EQ(snapshots::chars(s, 8, 10, 6), "(меню)"_cp);
}

TEST_F(MenuTest, KeyReadGivesExtendedKeysAsScanTimes256) {
    start("keys F1 Enter Down C-A\ntext я\n");
    EXPECT_EQ(key_read(), 0x3B00);
    EXPECT_EQ(key_read(), 13);
    EXPECT_EQ(key_read(), 0x5000);
    EXPECT_EQ(key_read(), 1);
    EXPECT_EQ(key_read(), 0xEF);
}

}  // namespace

// Entry fields on the headless screen: key-by-key editing under pictures, the number, date and
// logical rules, moving between fields, validation and the date box, the help line and the
// bell, fields over a database record, and pick lists dropping under their field.
#include "tavo/screen/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "tavo/engine/dbf.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/snapshots_for_tests.h"
#include "tavo/screen/window.h"

namespace {

// The form's inner area starts at screen row 6, column 11.
constexpr int kTop = 6, kLeft = 11;

class EntryTest : public ::testing::Test {
protected:
    void start(const std::string& script, bool keep_settings = false) {
        win_shutdown();
        if (!keep_settings) entry_reset_settings();
        menu_keys(27, 3, 0, 0);
        pc::machine_start_headless("clock 2026-01-01 10:00:00\n" + script);
        snapshots::start();
        ASSERT_EQ(win_init(16, 20, 50), 0);
        form = win_define(kTop - 1, kLeft - 1, kTop + 8, kLeft + 50);
        win_border(kFrameSingle.data(), 7);
        win_alloc_beneath();
        win_activate(form);
    }
    void TearDown() override { win_shutdown(); }

    // Runs entry_read on the form; the standard output (bells) is kept in `out`.
    int read() {
        testing::internal::CaptureStdout();
        int key = -99;
        std::string failure;  // reported once the standard output is ours again
        try {
            win_select(form);
            key = entry_read();
        } catch (const pc::ExpectFailed& e) {
            failure = e.message;
        } catch (const pc::ScriptExhausted&) {
            failure = "the script ran out of keys";
        }
        out = testing::internal::GetCapturedStdout();
        if (!failure.empty()) ADD_FAILURE() << failure;
        return key;
    }
    int bells() const { return static_cast<int>(std::count(out.begin(), out.end(), '\a')); }
    std::string row_text(int row, int col, int n) const {
        std::string text;  // CP866, as in video memory
        for (int k = 0; k < n; ++k) text += static_cast<char>(pc::video_memory()[row * pc::kScreenCols + col + k].ch);
        return text;
    }

    int form = -1;
    std::string out;
};

struct TextCase {
    const char* what;
    char type;            // C N D
    const char* picture;  // null: none
    const char* initial;
    const char* script;
    const char* stored;
    int key;
    int bells;
};

TEST_F(EntryTest, KeyByKeyEditingUnderPictures) {
    const TextCase cases[] = {
        {"N: 1, 2 and . push 12 against the point", 'N', nullptr, "    0.00",
         "text 12.\nexpect 6 16 12.00\ntext 3\nkeys Enter\n", "   12.30", 13, 0},
        {"N: . on a blank keeps the integer part", 'N', nullptr, "   45.67", "text .5\nkeys Esc\n", "   45.50", 27, 0},
        {"N: letters refused, the number stored right-aligned", 'N', nullptr, "    0.00", "text a7\nkeys Enter\n",
         "    7.00", 13, 1},
        {"D: dots skipped, letters refused", 'D', "DD.MM.YY", "19920115", "text 20x\nkeys Enter\n", "19920120", 13, 1},
        {"D: same two year digits keep the century", 'D', "DD.MM.YY", "19350101", "text 15\nkeys Enter\n",
         "19350115", 13, 0},
        {"D: new year digits 36 fall in the window", 'D', "DD.MM.YY", "19350101", "text 150136\n", "20360115", 13, 0},
        {"D: new year digits 99 fall in the window", 'D', "DD.MM.YY", "20350101", "text 150199\n", "19990115", 13, 0},
        {"D: four-digit years as typed", 'D', "DD.MM.CCYY", "19350101", "text 0203\nkeys Enter\n", "19350302", 13, 0},
        {"D: a Cyrillic month name", 'D', nullptr, "        ", "text мар0592\n", "19920305", 13, 0},
        {"D: a month name in capitals", 'D', nullptr, "        ", "text МАР0592\n", "19920305", 13, 0},
        {"D: digits refused under a month name", 'D', nullptr, "        ", "text 3\nkeys Enter\n", "        ", 13, 1},
        {"D: a blanked day becomes the 1st", 'D', "DD.MM.YY", "19920115", "keys C-Y Enter\n", "19920101", 13, 0},
        {"D: a blank date is accepted", 'D', "DD.MM.YY", "        ", "keys Enter\n", "        ", 13, 0},
        {"C: ! upper-cases, literals kept", 'C', "!!-99", "     ", "text ab12\n", "AB-12", 13, 0},
        {"C: A refuses digits", 'C', "AA", "  ", "text 1ab\n", "ab", 13, 1},
        {"C: End, Del, Backspace, insert, Ctrl-Y", 'C', nullptr, "abc   ",
         "keys End\ntext d\nkeys Home Del Right BS Ins\ntext XY\nkeys Ins\ntext Z\nkeys C-Y Enter\n", "XYZ   ", 13, 0},
        {"C: Left and Right skip literals", 'C', "9-9", "1-2", "keys Right Right Left\ntext 4\nkeys Enter\n",
         "4-2", 13, 0},
        {"C: other control keys ignored", 'C', nullptr, "ab", "keys C-K C-P\ntext x\nkeys Enter\n", "xb", 13, 0},
        {"C: an extended key ends editing", 'C', nullptr, "ab", "text z\nkeys F5\n", "zb", 0x3F00, 0},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.script);
        char var[32] = {};
        std::memcpy(var, c.initial, std::strlen(c.initial));
        if (c.type == 'C') entry_char(0, 2, var);
        if (c.type == 'N') entry_numeric(0, 2, var);
        if (c.type == 'D') entry_date(0, 2, var);
        if (c.picture) entry_picture(c.picture);
        EXPECT_EQ(read(), c.key);
        EXPECT_EQ(std::string(var), c.stored);
        EXPECT_EQ(bells(), c.bells);
    }
}

TEST_F(EntryTest, NumbersAndLogicalValues) {
    start("text 1234\ntext 12.5\nkeys Enter\ntext x\ntext y\ntext n\n");
    int16_t count = 42, yes = 0, no = 1;
    double amount = 3.5;
    entry_int(0, 0, &count);
    entry_double(1, 0, &amount);
    entry_logical(2, 0, &yes);
    entry_logical(3, 0, &no);
    entry_picture("Y");
    EXPECT_EQ(read(), 13);
    EXPECT_EQ(count, 1234);
    EXPECT_DOUBLE_EQ(amount, 12.5);
    EXPECT_EQ(yes, 1);
    EXPECT_EQ(no, 0);
    EXPECT_EQ(bells(), 1);  // x is no logical value
    // shown from the stored values
    EXPECT_EQ(row_text(kTop, kLeft, 4), "1234");
    EXPECT_EQ(row_text(kTop + 1, kLeft, 8), "   12.50");
    EXPECT_EQ(row_text(kTop + 2, kLeft, 1), "T");
    EXPECT_EQ(row_text(kTop + 3, kLeft, 1), "N");
}

TEST_F(EntryTest, MovingBetweenFields) {
    // typing past the end of the first field goes on in the second; Shift-Tab on the first
    // field enters it again; Ctrl-End and Ctrl-Home jump; Enter after the last field ends.
    start("text abcd\nkeys S-Tab\ntext e\nkeys S-Tab S-Tab\ntext f\nkeys C-End\ntext g\nkeys C-Home Right\ntext h\n"
          "keys Tab Tab Enter\n");
    char a[4] = "   ", b[4] = "   ", c[4] = "   ";
    entry_char(0, 0, a);
    entry_char(1, 0, b);
    entry_char(2, 0, c);
    EXPECT_EQ(read(), 13);
    EXPECT_STREQ(a, "fhc");
    EXPECT_STREQ(b, "d  ");
    EXPECT_STREQ(c, "g  ");
    // the fields were released after the read
    EXPECT_EQ(win_record(form)->first_field, -1);
}

int validations = 0;
int refuse(EntryField*) {
    ++validations;
    return 1;
}

TEST_F(EntryTest, EscStoresWithoutValidationAndRefusalKeepsTheField) {
    start("text xy\nkeys Enter\ntext z\nkeys Esc\n");
    validations = 0;
    char a[4] = "abc", b[4] = "   ";
    entry_char(0, 0, a);
    entry_valid(refuse);
    entry_char(1, 0, b);
    EXPECT_EQ(read(), 27);
    EXPECT_EQ(validations, 1);  // Enter asked; Esc did not
    EXPECT_STREQ(a, "zyc");     // the refused field was entered again, then stored by Esc
    EXPECT_STREQ(b, "   ");
}

TEST_F(EntryTest, IllegalDateShowsTheBoxAndStaysInTheField) {
    start("text 3102\nkeys Enter\nexpect 10 34 Illegal Date:\nexpect 12 33 31.02.92\nkeys Enter\ntext 2802\nkeys Enter\n");
    char day[9] = "19920115";
    entry_date(0, 0, day);
    entry_picture("DD.MM.YY");
    EXPECT_EQ(read(), 13);
    EXPECT_STREQ(day, "19920228");
}

TEST_F(EntryTest, DelimitersHelpLineAndBell) {
    start("wait 100\ntext a\nkeys Enter\nwait 100\nkeys Enter\n");
    entry_delimiters('[', ']');
    entry_attribute(0x1E);
    menu_colours(0x3F, -1);  // the help line takes the window's menu item attribute
    entry_help_at(22, 40);
    beep_enable(1);
    char a[3] = "  ", b[3] = "  ";
    entry_char(0, 5, a);
    entry_help("Первое"_cp.data());
    entry_char(1, 5, b);
    entry_help("Второе поле"_cp.data());
    EXPECT_EQ(read(), 13);
    EXPECT_EQ(bells(), 2);  // one per field change, with the bell flag set
    ASSERT_GE(snapshots::taken.size(), 2u);
    const auto& first = snapshots::taken[snapshots::taken.size() - 2];
    const auto& second = snapshots::taken.back();
    EXPECT_EQ(snapshots::chars(first, 22, 40, 8), std::string("Первое"_cp) + "  ");
    EXPECT_EQ(snapshots::attr(first, 22, 40), 0x3F);
    EXPECT_EQ(snapshots::chars(second, 22, 40, 11), std::string("Второе поле"_cp));
    EXPECT_EQ(snapshots::chars(second, kTop, kLeft + 4, 4), "[a ]");
    EXPECT_EQ(snapshots::attr(second, kTop, kLeft + 4), 7);
    EXPECT_EQ(snapshots::attr(second, kTop, kLeft + 5), 0x1E);
    // after the read the help line is empty and the cursor hidden
    EXPECT_EQ(row_text(22, 40, 11), std::string(11, ' '));
    EXPECT_EQ(pc::video_cursor_row(), pc::kScreenRows);
}

TEST_F(EntryTest, ANarrowFieldScrollsWithTheCursor) {
    // 10 characters shown in 4: the view follows the cursor both ways
    start("text abcdef\nexpect 6 11 def \nkeys Home\nexpect 6 11 abcd\nkeys Enter\n");
    char a[11] = "          ";
    entry_char(0, 0, a);
    entry_width(10, 4);
    EXPECT_EQ(read(), 13);
    EXPECT_STREQ(a, "abcdef    ");
    EXPECT_EQ(row_text(kTop, kLeft, 5), "abcd ");  // shown again from the start, 4 wide
}

TEST_F(EntryTest, InsertModeSetsTheCursorShape) {
    start("keys Ins\nkeys Enter\n");
    char a[3] = "  ";
    entry_char(0, 0, a);
    read();
    EXPECT_EQ(pc::video_cursor_start(), 4);
    EXPECT_EQ(pc::video_cursor_end(), 7);
    // insert mode lasts into the next read
    start("text x\nkeys Ins Enter\n", true);
    char b[4] = "abc";
    entry_char(0, 0, b);
    entry_release(0);
    read();
    EXPECT_STREQ(b, "xab");
    EXPECT_EQ(pc::video_cursor_start(), 6);
    EXPECT_NE(win_record(form)->first_field, -1);  // kept for another read
}

EntryField* field_with_picture(char* var, const char* picture) {
    EntryField* f = entry_char(0, 0, var);
    entry_picture(picture);
    return f;
}

TEST_F(EntryTest, PreparedLengthsAndFormats) {
    start("keys Esc\n");
    char n[9] = "  12.345", c[6] = "abc", d[9] = "19920115";
    int16_t i = -7;
    double x = 2.0;
    EntryField* fn = entry_numeric(0, 0, n);
    EntryField* fc = field_with_picture(c, "(AA)");
    EntryField* fd = entry_date(2, 0, d);
    EntryField* fi = entry_int(3, 0, &i);
    EntryField* fx = entry_double(4, 0, &x);
    entry_picture("###.#");
    entry_release(0);
    win_select(form);
    // no keys: preparation and display happen before the first key wait
    read();
    EXPECT_EQ(fn->length, 8);
    EXPECT_EQ(fn->decimals, 3);
    EXPECT_EQ(fc->length, 4);
    EXPECT_EQ(fd->length, 9);
    EXPECT_EQ(fi->length, 4);
    EXPECT_EQ(fx->length, 5);
    EXPECT_EQ(fx->decimals, 1);
    EXPECT_EQ(row_text(kTop + 2, kLeft, 9), std::string("Янв/15/92"_cp));
    EXPECT_EQ(row_text(kTop + 3, kLeft, 4), "  -7");
    EXPECT_EQ(row_text(kTop + 4, kLeft, 5), "  2.0");
}

// A list of names under a field; items in the order given.
int name_list(const std::vector<const char*>& names) {
    int form = win_current();
    int m = win_define(0, 0, 0, 0);
    for (const char* n : names) menu_item(n);
    win_select(form);
    return m;
}

TEST_F(EntryTest, PickListOpensOnTheMatchingItemAndFillsTheField) {
    start("wait 100\nkeys Down\nwait 100\nkeys Enter\n");
    int m = name_list({"Петров"_cp.data(), "Прохоров"_cp.data(), "Сидоров"_cp.data()});
    char name[11];
    std::memcpy(name, "Прохоров  "_cp.data(), 11);
    entry_char(1, 3, name);
    entry_key_hook(pick_hook, m);
    entry_pick_lists(form);
    EXPECT_EQ(read(), 13);
    EXPECT_EQ(std::string(name, 10), std::string("Сидоров   "_cp));
    // the list dropped under the field, its frame on the next row, on the matching item
    ASSERT_GE(snapshots::taken.size(), 2u);
    const auto& opened = snapshots::taken[snapshots::taken.size() - 2];
    EXPECT_EQ(snapshots::chars(opened, kTop + 2, kLeft + 3, 1), std::string("┌"_cp));
    EXPECT_EQ(snapshots::chars(opened, kTop + 4, kLeft + 5, 8), std::string("Прохоров"_cp));
    EXPECT_EQ(snapshots::attr(opened, kTop + 4, kLeft + 5), 0x70);
    EXPECT_EQ(snapshots::attr(opened, kTop + 3, kLeft + 6), 7);
    EXPECT_EQ(snapshots::chars(snapshots::taken.back(), kTop + 5, kLeft + 5, 7), std::string("Сидоров"_cp));
    EXPECT_EQ(snapshots::attr(snapshots::taken.back(), kTop + 5, kLeft + 5), 0x70);
    win_close(m);
}

TEST_F(EntryTest, PickListKeysAndTheFirstItem) {
    struct Case {
        const char* script;
        std::string_view stored;  // first 6 characters
        int key;
    };
    const Case cases[] = {
        {"keys Home Enter\n", "Петров"_cp, 13},        // item 0 of the pool is chosen too
        {"keys Esc\n", "Иванов"_cp, 27},               // the list's Esc ends the form
        {"keys S-Tab Esc\n", "Иванов"_cp, 27},         // back to the previous field: this one again
        {"keys C-Q\n", "Иванов"_cp, 17},               // a key of the form
        {"keys C-B\n", "Иванов"_cp, 2},                // returned as it is: the next field
        {"keys C-C Esc\n", "Иванов"_cp, 27},           // returned, ignored by the form: the list again
        {"keys C-Z Esc\n", "Иванов"_cp, 27},           // the previous field: this one again
        {"text 5\n", "Иванов"_cp, 13},                 // any other key counts as Enter
        {"keys C-W\n", "Иванов"_cp, 13},               // though it would end the form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        start(c.script);
        int m = name_list({"Петров"_cp.data(), "Сидоров"_cp.data()});
        char name[7];
        std::memcpy(name, "Иванов"_cp.data(), 7);
        entry_char(0, 0, name);
        entry_key_hook(pick_hook, m);
        entry_pick_lists(form);
        EXPECT_EQ(read(), c.key);
        EXPECT_EQ(std::string_view(name, 6), c.stored);
        win_close(m);
    }
}

TEST_F(EntryTest, PickListStartsOnTheItemThatEqualsTheWholeText) {
    // the field shows 6 characters; "Иванов Петр" goes on past them and is not the field's text
    start("keys Down Enter\n");
    int m = name_list({"Иванов Петр"_cp.data(), "Иванов"_cp.data(), "Сидоров"_cp.data()});
    char name[7];
    std::memcpy(name, "Иванов"_cp.data(), 7);
    entry_char(0, 0, name);
    entry_key_hook(pick_hook, m);
    entry_pick_lists(form);
    EXPECT_EQ(read(), 13);
    EXPECT_EQ(std::string(name, 6), std::string("Сидоро"_cp));
    win_close(m);
}

TEST_F(EntryTest, PageKeysTurnThePickListsPages) {
    // the list drops to screen row 8 and shows 15 of its 20 items; PgDn moves to the 15th and
    // does not leave the form
    static char names[20][4];
    std::vector<const char*> items;
    for (int k = 0; k < 20; ++k) {
        std::snprintf(names[k], sizeof names[k], "N%02d", k + 1);
        items.push_back(names[k]);
    }
    start("keys PgDn Enter\n");
    int m = name_list(items);
    char name[4] = "   ";
    entry_char(1, 0, name);
    entry_key_hook(pick_hook, m);
    entry_pick_lists(form);
    EXPECT_EQ(read(), 13);
    EXPECT_STREQ(name, "N15");
    win_close(m);
}

TEST_F(EntryTest, ListOnF1OnlyAndEscInItGoesOnEditing) {
    start("text a\nkeys F1 Esc F1 Down Enter\n");
    int m = name_list({"Петров"_cp.data(), "Сидоров"_cp.data()});
    char name[8] = "       ";
    entry_char(0, 0, name);
    entry_key_hook(menu_on_f1, m);
    entry_pick_lists(form);
    EXPECT_EQ(read(), 13);
    EXPECT_EQ(std::string(name, 7), std::string("Сидоров"_cp));
    win_close(m);
}

TEST_F(EntryTest, PickListOverTooLongAFieldEndsTheProgram) {
    EXPECT_EXIT(
        {
            start("wait 100\nkeys Enter\n");
            snapshots::echo_to_stderr();
            int m = name_list({"Петров"_cp.data()});
            static char text[300];
            std::memset(text, ' ', sizeof text);
            entry_char(0, 0, text);
            entry_width(258, 20);
            entry_key_hook(pick_hook, m);
            entry_read();
        },
        ::testing::ExitedWithCode(1), "950[^\n]*\n(.*\n)*.*pick_hook");
}

TEST_F(EntryTest, FieldsOverADatabaseRecord) {
    start("text Ann\nkeys Enter\ntext 7.5\nkeys Enter\ntext 02\nkeys Enter\ntext t\n");
    std::string dir = pc::dos_from_host("/tmp") + "\\tavo-entry-" + std::to_string(pc::clock_ms());
    pc::dos_mkdir(dir);
    FieldDesc f[4] = {};
    const char* names[] = {"NAME", "SUM", "DAY", "OK"};
    const char types[] = {'C', 'N', 'D', 'L'};
    const int lengths[] = {6, 7, 8, 1};
    for (int k = 0; k < 4; ++k) {
        std::strcpy(f[k].name, names[k]);
        f[k].type = types[k];
        f[k].length = static_cast<uint16_t>(lengths[k]);
    }
    f[1].decimals = 2;
    ASSERT_GE(dbf_create(dir + "\\PEOPLE", 4, f, true), 0);
    std::memcpy(field_ptr(dbf_field(3)), "19920115", 8);
    std::memcpy(field_ptr(dbf_field(4)), "F", 1);
    for (int k = 1; k <= 4; ++k) {
        ASSERT_NE(entry_db_field(k - 1, 0, dbf_field(k)), nullptr);
        if (k == 3) entry_picture("DD.MM.CCYY");
    }
    EXPECT_EQ(read(), 13);
    EXPECT_EQ(std::string(dbf_record() + 1, 22), "Ann      7.5019920102T");
    dbf_close_all();
    pc::dos_delete(dir + "\\PEOPLE.DBF");
    pc::dos_rmdir(dir);
}

}  // namespace

// Access codes: formulas over fields with their decimals, quoted character values, chains of
// child projects through their indexes, expression codes by result type, and the codes that
// fail.
#include "tavo/documents/access_code.h"

#include "tavo/documents/template_testkit.h"
#include "tavo/engine/date.h"
#include "tavo/engine/ndx.h"

namespace {

class AccessCodeTest : public templatetest::Fixture {};

std::string value_of(int slot, const std::string& code, int* rc = nullptr) {
    std::string v;
    int r = access_code_value(slot, code, v);
    if (rc) *rc = r;
    return r == 0 ? v : "<failed>";
}

TEST_F(AccessCodeTest, FormulaCodesOverFieldsAndChildren) {
    order_set();
    int slot = open_orders();
    ASSERT_EQ(slot, 0);
    struct Case {
        std::string code, value;
    } cases[] = {
        {"A", "17"},
        {"E*1.2", "12.60"},         // "   10.50*1.2": two decimals, no leading blanks
        {"D*E", "31.50"},           // two fields, the decimals of the price
        {"(D+1)*E ", "42.00"},      // the code ends at its blank
        {"B+BB", "Иванов Иван "_cp.data()},  // quoted values each end with a blank
        {"CB", "Гайка М8 "_cp.data()},       // a child found through its index
        {"CC*D", "2.25"},                    // a child's number in a formula
        {"CDB", "Метиз-Урал "_cp.data()},    // two links
        {"F", "21.12.2026"},
        {"H", "Дом \"Ромашка\" "_cp.data()}, // a double quote survives the quoting
        {"G", "Y"},
        {"5", "5"},                          // shorter than 2: left as written
        {"J*2", "3.90"},                     // a computed column counts as its number
    };
    ASSERT_EQ(ndx_order(), -1);  // the orders in file order, as the browse screen shows them
    for (const Case& c : cases) EXPECT_EQ(value_of(slot, c.code), c.value) << c.code;
    // The records, the order and the current database are where they were: a lookup through a
    // child's index never leaves the table ordered by its first index.
    EXPECT_EQ(dbf_current_number(), project_table(slot)->database);
    EXPECT_EQ(dbf_recno(), 1);
    EXPECT_EQ(ndx_order(), -1);
    for (int s = 1; project_table(s); ++s) {
        dbf_select(project_table(s)->database);
        EXPECT_EQ(ndx_order(), -1) << "child slot " << s;
    }
}

TEST_F(AccessCodeTest, ExpressionCodesByResultType) {
    order_set();
    int slot = open_orders(2);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(value_of(slot, "@PRICE@"), "Одна тысяча двести тридцать четыре руб 56 коп"_cp.data());
    EXPECT_EQ(value_of(slot, "@WHEN@"), std::string(date_format("20260301", "DD MMMMMMMMM CCYY")));
    EXPECT_EQ(value_of(slot, "@PAID@"), "N");
    EXPECT_EQ(value_of(slot, "@SUBSTR(CLIENT,1,6)+\"!\"@"), "Петров!"_cp.data());
    EXPECT_EQ(value_of(slot, "@PRICE*100000000000000@"), "  ");
}

TEST_F(AccessCodeTest, BrokenChainsAndFailingCodes) {
    script("keys Esc Esc\n");  // the error windows of the two expressions that fail
    order_set();
    int slot = open_orders(2);
    ASSERT_EQ(slot, 0);
    // Order 2's item is not among the goods: the key reached so far stands and the operators
    // after the token are no longer copied.
    EXPECT_EQ(value_of(slot, "CB"), "P404 ");
    EXPECT_EQ(value_of(slot, "CC*2"), "P404 ");
    int rc = 0;
    // Letters that name no field of their table fail instead of reading beyond the fields.
    for (std::string code : {"Z", "CZ", "C~", "@NOSUCH@", "A*"}) {
        value_of(slot, code, &rc);
        EXPECT_EQ(rc, -1) << code;
    }
    // A formula that outgrows the value buffer fails.
    std::string many = "B";
    for (int i = 0; i < 20; ++i) many += "+B";
    value_of(slot, many, &rc);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(dbf_current_number(), project_table(slot)->database);
    EXPECT_EQ(dbf_recno(), 2);
}

TEST_F(AccessCodeTest, AChildWithoutIndexShowsTheProjectErrorAndStops) {
    order_set();
    int slot = open_orders();
    ASSERT_EQ(slot, 0);
    std::string v;
    // The box waits for a key: the run stops there with the box on the screen.
    EXPECT_TRUE(shelltest::until_exhausted([&] { access_code_value(slot, "IB", v); }));
    bool shown = false;
    for (int r = 0; r < 25; ++r)
        shown |= shelltest::chars(shelltest::now(), r, 0, 80).find("Справочные базы должны быть проиндексированы"_cp) != std::string::npos;
    EXPECT_TRUE(shown);
    script("keys Esc\n");
    order_set();
    slot = open_orders();
    EXPECT_EQ(value_of(slot, "IB"), "S01 ");
}

}  // namespace

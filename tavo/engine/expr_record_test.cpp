// Record tests: which expressions are taken, and that a taken one gives on every stored record
// what the evaluator gives on the same record in the record buffer; sums under such filters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/ndx_testkit.h"

namespace {

struct RecordTestTest : testkit::EngineFixture {
    int db = -1;
    void SetUp() override {
        EngineFixture::SetUp();
        FieldDesc f[] = {field_desc("CITY", 'C', 8), field_desc("AMOUNT", 'N', 8, 2), field_desc("DAY", 'D', 8),
                         field_desc("OK", 'L', 1), field_desc("TOWN", 'C', 4)};
        db = dbf_create(dir.file("R.DBF"), 5, f, true);
        ASSERT_GE(db, 0);
        // Stored texts as tables hold them, also odd ones: blanks, an exponent, Cyrillic bytes.
        const char* rows[][4] = {
            {"MOSKVA  ", "  500.00", "20260115", "MOSK"}, {"MOSKVA  ", "  500.01", "        ", "TVER"},
            {"KAZAN   ", "   -1.50", "19991231", "KAZA"}, {"        ", "        ", "20260101", "    "},
            {"MOS     ", "   5e2  ", "20260116", "MOSK"}, {"Москва  ", "  999.99", "20300101", "Моск"},
            {"mOSKVA  ", "    0.00", "20260115", "MOSK"},
        };
        const char* logical = "TN yYF1";
        for (auto& r : rows) {
            std::memset(dbf_record(), ' ', dbf_reclen());
            field_ptr(dbf_field(4))[0] = logical[&r - rows];
            std::string city = pc::utf8_to_cp866(r[0]), town = pc::utf8_to_cp866(r[3]);
            city.resize(8, ' ');
            town.resize(4, ' ');
            std::memcpy(field_ptr(dbf_field(1)), city.data(), 8);
            std::memcpy(field_ptr(dbf_field(2)), r[1], 8);
            std::memcpy(field_ptr(dbf_field(3)), r[2], 8);
            std::memcpy(field_ptr(dbf_field(5)), town.data(), 4);
            ASSERT_EQ(dbf_write(0), 0);
        }
    }
    void TearDown() override {
        filter_shutdown();
        EngineFixture::TearDown();
    }
};

// Each case: an expression and whether it is taken as a record test.
TEST_F(RecordTestTest, TakenFormsAgreeWithTheEvaluatorOnEveryRecord) {
    struct Case {
        const char* text;
        bool taken;
    } cases[] = {
        {"CITY = \"MOSKVA\"", true},
        {"CITY = \"MOS\"", true},  // compared over the shorter text
        {"CITY = \"MOSKVA    X\"", true},
        {"\"MOS\" = CITY", true},
        {"CITY # \"MOSKVA\" .AND. AMOUNT > 0", true},
        {"CITY <> \"KAZAN\" .OR. AMOUNT < 0", true},
        {"AMOUNT >= 500 .AND. AMOUNT <= 999.99", true},
        {".NOT. (CITY = \"MOSKVA\")", true},
        {"\"OSK\" $ CITY", true},
        {"CITY $ \"MOSKVA KAZAN\"", true},
        {"CITY = \"Москва\"", true},
        {"CITY > \"MOSKVA\" .OR. CITY < \"KAZAN\"", true},
        {"DAY = DAY .AND. TOWN = CITY", true},
        {"(CITY = \"MOSKVA\" .OR. CITY = \"KAZAN\") .AND. .NOT. (AMOUNT = 500)", true},
        {".T.", true},
        {"DTOS(DAY) >= \"20260115\" .AND. OK", true},  // the builder's dates and logicals
        {".NOT. OK .OR. DTOS(DAY) < \"2000\"", true},
        {"UPPER(CITY) = \"MOSKVA\"", false},  // another function
        {"CITY", false},                        // a text where a logical value belongs
        {"OK = OK", false},                     // logical values are not compared
        {"AMOUNT + 1 > 500", false},            // arithmetic
        {"RECNO() > 2", false},
        {"CITY = 5", false},                    // the evaluator reports the types
    };
    for (const Case& c : cases) {
        std::string text = pc::utf8_to_cp866(c.text);
        char* code = nullptr;
        ASSERT_GE(expr_compile(text, &code), 0) << c.text;
        RecordTest t;
        EXPECT_EQ(expr_record_test(code, db, &t), c.taken) << c.text;
        if (c.taken) {
            for (int32_t r = 1; r <= dbf_reccount(); ++r) {
                ASSERT_EQ(dbf_go(r), 0);
                std::string stored(dbf_record(), dbf_reclen());
                int want = filter_expression(code);
                ASSERT_GE(want, 0) << c.text;
                EXPECT_EQ(record_test_passes(t, stored.data()), want == 0) << c.text << " record " << r;
            }
        }
        mem_free(code);
    }
}

// A sum under filters of these forms reads the blocks in place; the walk through the record
// buffer gives the same sums, and both leave the table after its last record.
TEST_F(RecordTestTest, FilteredSumsInPlaceAndByTheWalkAgree) {
    const char* filters[] = {"CITY = \"MOSKVA\"", "AMOUNT > 0 .OR. CITY = \" \"", "UPPER(CITY) = \"MOSKVA\""};
    int32_t amount = dbf_field(2);
    std::vector<double> sums;
    for (const char* text : filters) {
        char* code = nullptr;
        ASSERT_GE(expr_compile(text, &code), 0);
        ASSERT_EQ(filter_add(filter_expression, code), 0);
        sums.push_back(nav_sum(amount));
        EXPECT_EQ(dbf_current()->recno, -1) << text;
        filter_clear();
        mem_free(code);
    }
    EXPECT_EQ(sums[0], 1000.01);
    EXPECT_EQ(sums[1], 2500.0);  // the exponent's 500 too, and the blank city's blank amount
    EXPECT_EQ(sums[2], 1000.01 + 0);
    // Two filters, both tests: the first record alone passes both.
    char* a = nullptr;
    char* b = nullptr;
    ASSERT_GE(expr_compile("CITY = \"MOSKVA\"", &a), 0);
    ASSERT_GE(expr_compile("AMOUNT < 500.01", &b), 0);
    ASSERT_EQ(filter_add(filter_expression, a), 0);
    ASSERT_EQ(filter_add(filter_expression, b), 0);
    EXPECT_EQ(nav_sum(amount), 500.0);
    filter_clear();
    mem_free(a);
    mem_free(b);
}

}  // namespace

// The expression language: lexical rules, precedence, the compiled layout, operators and
// functions over fields of open tables, and the error reports with their context lines.
#include "tavo/engine/expr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/ndx_testkit.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/pool.h"

namespace {

using pc::testkit::read_file;

// Every test begins with PEOPLE open and current, holding one stored record: NAME IVANOV, A 3, X
// abc, DAY 19920301, OK true. The expected values below are worked out from these, so changing one
// shifts results across the tests. SetUp assigns nothing to MEMO and LONG; they serve the memo
// report and the work area test.
class ExprTest : public ::testing::Test {
protected:
    // `errors`: the reports the test expects, each answered with Enter.
    void start(int errors = 0) {
        // The clock is fixed because DATE() and TIME() are compared with literal values:
        // 1992-10-01 is 274 days after 1992-01-01, the difference one case expects.
        pc::machine_start_headless("clock 1992-10-01 13:05:09\n");
        // Tests call start(1) again just before an expression that must fail. Tables stay open
        // across that call: cases after a failing one still read NAME and A.
        testkit::Reports::install(errors);
    }
    void SetUp() override {
        start();
        dir_ = pc::dos_from_host(scratch_.path());
        host_dir_ = pc::dos_to_host(dir_);
        // The order counts, since tests reach fields by position from 1: dbf_field(2) is A. LONG
        // is 300 wide so that a short chain of additions can fill the work area.
        FieldDesc f[] = {field_desc("NAME", 'C', 20), field_desc("A", 'N', 5, 0), field_desc("X", 'C', 3),
                         field_desc("DAY", 'D', 8),   field_desc("OK", 'L', 1),   field_desc("MEMO", 'M', 10),
                         field_desc("LONG", 'C', 300)};
        db_ = dbf_create(dir_ + "\\PEOPLE", 7, f, true);
        ASSERT_GE(db_, 0);
        field_assign(dbf_field(1), "IVANOV");
        // A value is passed by pointer in the form its field type takes: text for C and D, a
        // double for N, a 16-bit integer for L.
        double three = 3;
        field_assign(dbf_field(2), &three);
        field_assign(dbf_field(3), "abc");
        field_assign(dbf_field(4), "19920301");
        int16_t yes = 1;
        field_assign(dbf_field(5), &yes);
        // Writing to record 0 appends, so this becomes record 1 and RECNO() and RECCOUNT() both
        // give 1.
        ASSERT_EQ(dbf_write(0), 0);
    }
    void TearDown() override {
        dbf_close_all();
    }

    // The value of an expression as text: C as its bytes, N in %g, D as its 8 characters,
    // L as T or F. "<error>" when evaluation failed.
    std::string eval(std::string_view text) {
        // expr_type() and expr_length() describe the latest evaluation, so they are read before
        // another expression is evaluated.
        const char* r = expr_eval_text(text);
        if (!r) return "<error>";
        switch (expr_type()) {
            case 'N': {
                double d;
                // The result is raw bytes, so it is copied into a variable of its type (8 bytes
                // for N, 2 for L) instead of being read through a cast pointer, which could be
                // misaligned.
                std::memcpy(&d, r, 8);
                char buf[64];
                std::snprintf(buf, sizeof buf, "%.10g", d);
                return buf;
            }
            case 'L': {
                int16_t v;
                std::memcpy(&v, r, 2);
                return v ? "T" : "F";
            }
            // The length comes from the evaluator, so trailing blanks are kept: NAME gives 20
            // characters, not 6.
            default: return std::string(r, expr_length());
        }
    }
    // The last report as the error window lays it out.
    std::string screen() const { return testkit::Reports::last(); }

    int db_ = -1;
    testkit::ScratchDir scratch_;  // emptied and removed after TearDown
    std::string dir_, host_dir_;
};

// Text equality looks at the shorter length: NAME = 'IVAN' holds over four characters, while
// 'IVANOVA' = NAME fails at the seventh, where the field has a blank. Powers group from the left,
// so 2 ** 3 ** 2 is 8 squared, 64. In the UPPER case ё stays small, because its code page 866
// byte, 0xF1, lies outside the ranges upper_byte converts.
TEST_F(ExprTest, ValuesOperatorsAndFunctions) {
    struct { std::string_view text, value; char type; } cases[] = {
        {"NAME = 'IVAN'", "T", 'L'},           {"'IV' $ NAME", "T", 'L'},
        {"'' $ NAME", "T", 'L'},               {"'IVANOVA' = NAME", "F", 'L'},
        {"DATE() - CTOD('19920101')", "274", 'N'},
        {"CTOD('19920301') - 1", "19920229", 'D'}, {"1 - CTOD('19920301')", "19920229", 'D'},
        {"DAY + 1", "19920302", 'D'},          {"1 + DAY", "19920302", 'D'},
        {"CTOD('19920101') - DAY", "-60", 'N'},
        {"STR(3.14159)", "      3.14", 'C'},   {"STR(42, 5, 0)", "   42", 'C'},
        {"SUBSTR('ABCDE', 0, 2)", "AB", 'C'},  {"SUBSTR('ABCDE', 9, 2)", "E", 'C'},
        {"SUBSTR('ABCDE', 4, 10)", "DE", 'C'}, {"'AB   ' - 'CD'", "ABCD   ", 'C'},
        {"'AB   ' + 'CD'", "AB   CD", 'C'},    {"5 / 0", "0", 'N'},
        {"2 ** 3 ** 2", "64", 'N'},            {"2 ^ 3 * 2", "16", 'N'},
        {"-A", "-3", 'N'},                     {"A*-A", "-3", 'N'},
        {"1 + 2 * 3", "7", 'N'},               {"(1 + 2) * 3", "9", 'N'},
        {"10 - 4 - 3", "3", 'N'},              {"1.5e1 + .5", "<error>", 0},
        {".NOT. .F. .AND. .T.", "T", 'L'},     {".t. .or. .F. .and. .F.", "T", 'L'},
        {"1 = 1.AND.OK", "T", 'L'},             {"1 = 1 .AND. OK", "T", 'L'},
        {"A >= 3 .AND. A <= 3 .AND. A # 4 .AND. A <> 4 .AND. A > 2 .AND. A < 4", "T", 'L'},
        {"NAME", "IVANOV              ", 'C'}, {"UPPER('x')", "X", 'C'},
        {"OK .AND. OK", "T", 'L'},                    {"A", "3", 'N'},
        {"DTOC(DAY) + DTOS(DAY)", "1992030119920301", 'C'},
        {"VAL('  12.5abc') + 1", "13.5", 'N'}, {"UPPER(X) + UPPER('ёжик')"_cp, "ABCёЖИК"_cp, 'C'},
        {"IIF(A > 2, 'yes', 'no')", "yes", 'C'}, {"IIF(.F., 1, 2)", "2", 'N'},
        {"RECNO()", "1", 'N'},                 {"RECCOUNT()", "1", 'N'},
        {"DELETED()", "F", 'L'},               {"DEL()", " ", 'C'},
        {"TIME()", "13:05:09", 'C'},           {"DATE()", "19921001", 'D'},
        {"recno( ) + reccount ()", "2", 'N'},  {"'a\"b'", "a\"b", 'C'},
        {"1 + 2) garbage", "3", 'N'},
        // found by fuzzing: widths and positions no int can hold
        {"SUBSTR('ABC', (-1) ** 0.5, 2)", "AB", 'C'},
    };
    for (auto& c : cases) {
        // The marker stands for a failed evaluation, which leaves no value or type to compare; the
        // report number is checked instead.
        if (c.value == "<error>") {
            start(1);
            EXPECT_EQ(eval(c.text), "<error>") << c.text;
            EXPECT_NE(screen().find("580"), std::string::npos) << c.text;
            continue;
        }
        EXPECT_EQ(eval(c.text), c.value) << c.text;
        EXPECT_EQ(expr_type(), c.type) << c.text;
    }
}

TEST_F(ExprTest, HugeWidthsAreClamped) {
    // Found by fuzzing: numeric arguments beyond what an int holds (sanitizers catch a relapse).
    EXPECT_EQ(eval("STR(1, -99999999999, 0)"), std::string(127, ' ') + "1");
    // The width stops at 128 characters, 127 blanks and the digit, for a huge positive width as
    // for the negative one above.
    EXPECT_EQ(eval("STR(1, 1e300, -1e300)"), std::string(127, ' ') + "1");
    start(1);
    EXPECT_EQ(eval("-0--DAY- sTR(-8,  " + std::string(100, '1') + " - 2 *-A*A*-23)-+ -32"), "<error>");
}

TEST_F(ExprTest, FieldsOfANamedDatabase) {
    std::string cwd;
    ASSERT_GE(pc::dos_get_cwd(0, &cwd), 0);
    // REL is created by a bare name, so the scratch directory is made current first to keep the
    // file there.
    ASSERT_GE(pc::dos_chdir(dir_), 0);
    FieldDesc f[] = {field_desc("Q", 'C', 2)};
    int rel = dbf_create("REL", 1, f, true);
    ASSERT_GE(rel, 0);
    field_assign(dbf_field(1), "QQ");
    dbf_write(0);
    // Creating REL made it current. PEOPLE is selected again so that plain NAME resolves there
    // while rel->q reaches the other table.
    dbf_select(db_);
    EXPECT_EQ(eval("rel->q + NAME"), "QQIVANOV              ");
    EXPECT_EQ(dbf_current_number(), db_);
    start(1);
    EXPECT_EQ(eval("rel->name"), "<error>") << "NAME is not a field of REL";
    EXPECT_NE(screen().find("580"), std::string::npos);
    // dbf_close() acts on the current database, so REL has to be selected first.
    dbf_select(rel);
    dbf_close();
    // The saved directory comes without its leading backslash, which is put back here to make the
    // path absolute.
    pc::dos_chdir("\\" + cwd);
}

TEST_F(ExprTest, ShortDateFieldOfADamagedTable) {
    // A table whose last field claims type D with 3 characters: its value is blank-padded and
    // nothing is read past the record.
    FieldDesc f[] = {field_desc("X", 'C', 3)};
    // The field is created as plain text and turned into a date in the file afterwards. As X ends
    // the record, reading the usual eight characters of a date would run five past it.
    ASSERT_GE(dbf_create(dir_ + "\\SHORTD", 1, f, true), 0);
    field_assign(dbf_field(1), "199");
    ASSERT_EQ(dbf_write(0), 0);
    ASSERT_EQ(dbf_close(), 0);
    std::string bytes = read_file(dir_ + "\\SHORTD.DBF");
    // In a DBF file the first field descriptor follows the 32-byte header, and its type letter
    // comes after an 11-byte name. The table was closed above, so the file is complete when it is
    // read and rewritten, and opening it again takes in the changed type.
    bytes[32 + 11] = 'D';
    int h = pc::dos_create(dir_ + "\\SHORTD.DBF");
    ASSERT_EQ(pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    pc::dos_close(h);
    ASSERT_GE(dbf_open(dir_ + "\\SHORTD"), 0);
    ASSERT_EQ(dbf_top(), 0);
    EXPECT_EQ(eval("X"), "199     ");
    EXPECT_EQ(eval("X = CTOD('199')"), "T");
}

TEST_F(ExprTest, NumbersBeyondTheRangeOfADouble) {
    // A double ends near 1.8e308, so 1e999 cannot be held exactly but must still compare as larger
    // than 1e308. At the other end, 1e-999 is below the smallest double and becomes zero.
    EXPECT_EQ(eval("1e999 > 1e308"), "T");
    EXPECT_EQ(eval("-1e999 < -1e308"), "T");
    EXPECT_EQ(eval("1e-999 = 0"), "T");
}

TEST_F(ExprTest, RecnoAfterTheEnd) {
    // The table has one record, so a single skip passes its end, where the record number is -1.
    dbf_skip(1);
    EXPECT_EQ(eval("RECNO()"), "-1");
}

TEST_F(ExprTest, CompiledLayout) {
    char* code = nullptr;
    int n = expr_compile("A + 2", &code);
    ASSERT_GT(n, 0);
    std::string form(code, n);
    mem_free(code);
    std::string want;
    auto number = [&](double v) {
        want += static_cast<char>(kOpNumber);
        want.append(reinterpret_cast<const char*>(&v), 8);
    };
    // The code opens with the number of the database it was compiled for, then the source text.
    // expr_record_test reads both by fixed offsets, so a change of this layout must be made there
    // too.
    number(db_);
    want += static_cast<char>(kOpString);
    // The length counts the terminating zero: five characters of text and one more. String
    // constants within the expression carry none, as the last check of this test shows.
    want += static_cast<char>(6);
    want.append("A + 2", 6);
    want += static_cast<char>(kOpAdd);
    number(2);  // the right operand first
    want += static_cast<char>(kOpField);
    // A field reference takes four bytes, with the database number in the upper 16 bits.
    int32_t ref = dbf_field(2);
    want.append(reinterpret_cast<const char*>(&ref), 4);
    EXPECT_EQ(form, want);
    // A function comes before its arguments, the last first, with its argument count.
    n = expr_compile("SUBSTR('AB', 1, 2)", &code);
    ASSERT_GT(n, 0);
    std::string f(code, n);
    mem_free(code);
    // Skips the heading: 9 bytes for the database number, 2 for the string's code and length, 19
    // for the 18 characters of text and their zero.
    size_t at = 9 + 2 + 19;
    EXPECT_EQ(f[at], kOpSubstr);
    EXPECT_EQ(f[at + 1], 3);
    EXPECT_EQ(f[at + 2], kOpNumber);
    double first;
    std::memcpy(&first, &f[at + 3], 8);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(f.back(), 'B');
}

TEST_F(ExprTest, CompileErrorsCarryTheText) {
    struct { std::string text; const char* code; std::string_view message; } cases[] = {
        {"A.AND.B", "580", "Неопознанная величина в выражении"},
        {"(A + 1", "560", "Ошибка с правой скобкой в выражении"},
        {"NOSUCH(1)", "570", "Неопознана функция в выражении"},
        {"A ! 2", "575", "Неопознанный оператор в выражении"},
        {"'abc", "590", "Незавершенная строка в выражении"},
        {"STR(1 2)", "575", "Неопознанный оператор в выражении"},
        {"STR(1, 2", "560", "Ошибка с правой скобкой в выражении"},
        {"NOBASE->A", "500", "База данных не определена когда вычисляется выражение"},
        {"'" + std::string(128, 'x') + "'", "540", "Переполнение при вычислении выражения"},
    };
    for (auto& c : cases) {
        start(1);
        // A non-null start value shows that a failed compilation itself clears the pointer.
        char* code = reinterpret_cast<char*>(1);
        EXPECT_EQ(expr_compile(c.text, &code), -1) << c.text;
        EXPECT_EQ(code, nullptr);
        std::string s = screen();
        EXPECT_NE(s.find(std::string("Номер Ошибки:    ") + c.code), std::string::npos) << c.text << "\n" << s;
        EXPECT_NE(s.find(c.message), std::string::npos) << c.text;
        // At most the first 40 characters are looked for, as one of the texts is 130 long.
        EXPECT_NE(s.find(c.text.substr(0, 40)), std::string::npos) << c.text;
    }
    start(1);
    char* code;
    EXPECT_EQ(expr_compile(std::string(255, '1'), &code), -1) << "longer than 254 characters";
    EXPECT_NE(screen().find("540"), std::string::npos);
    // 127 characters is the longest string constant taken; the table above has 128 failing with
    // 540.
    EXPECT_GT(expr_compile("'" + std::string(127, 'x') + "'", &code), 0);
    mem_free(code);
}

TEST_F(ExprTest, TypeErrorsShowOperatorAndOperandTypes) {
    struct { std::string_view text; std::vector<std::string_view> lines; } cases[] = {
        {".not. X", {"Оператор или функция:", ".NOT.", "Тип первого операнда:", "Строковый"}},
        {"SUBSTR(NAME, 2)", {"SUBSTR", "Тип первого операнда:", "Строковый", "Тип второго операнда:",
                             "Числовой", "Тип третьего операнда:"}},
        {"NAME + 1", {"+", "Строковый", "Числовой"}},
        {"DAY * 2", {"*", "Даты", "Числовой"}},
        {"OK = OK", {"=", "Логический"}},
        {"A ** 'x'", {"**  or  ^"}},
        {"A # 'x'", {"# or <>"}},
        {"IIF(OK, 1, 'a')", {"IIF"}},
    };
    // Operand types are checked when the code runs, not when it is compiled, so these texts go
    // through evaluation and the result is null.
    for (auto& c : cases) {
        start(1);
        EXPECT_EQ(expr_eval_text(c.text), nullptr) << c.text;
        std::string s = screen();
        EXPECT_NE(s.find("Выражение:"), std::string::npos) << c.text;
        for (auto line : c.lines) EXPECT_NE(s.find(line), std::string::npos) << c.text << ": " << line << "\n" << s;
    }
    start(1);
    EXPECT_EQ(expr_eval_text("MEMO"), nullptr) << "a memo field has no value here";
    EXPECT_NE(screen().find("Неопознанная величина в выражении"), std::string::npos);
    start(1);
    EXPECT_EQ(expr_eval(nullptr), nullptr);
    EXPECT_NE(screen().find("Выполнение нулевого выражения"), std::string::npos);
}

TEST_F(ExprTest, EvaluationUsesTheCompileTimeDatabase) {
    char* code = nullptr;
    ASSERT_GT(expr_compile("RECCOUNT() + A", &code), 0);
    FieldDesc f[] = {field_desc("B", 'C', 1)};
    // The new table becomes current and is empty. Evaluated against it, RECCOUNT() would be 0 and
    // the sum 3; against PEOPLE it is 1 + 3 = 4.
    int other = dbf_create(dir_ + "\\OTHER", 1, f, true);
    ASSERT_GE(other, 0);
    const char* r = expr_eval(code);
    ASSERT_NE(r, nullptr);
    double v;
    std::memcpy(&v, r, 8);
    EXPECT_EQ(v, 4);
    EXPECT_EQ(dbf_current_number(), other) << "the current database is restored";
    mem_free(code);
}

TEST_F(ExprTest, WorkAreaOverflowIsReported) {
    // Nine 300-byte operands fit the 3000-byte work area; eleven do not.
    auto chain = [](int n) {
        std::string t = "LONG";
        for (int i = 1; i < n; ++i) t += "+LONG";
        return t;
    };
    EXPECT_EQ(eval(chain(9)).size(), 2700u);
    // Eleven operands come to 3300 bytes, over the 3000 available. The report must also quote the
    // expression.
    start(1);
    EXPECT_EQ(eval(chain(11)), "<error>");
    EXPECT_NE(screen().find("Переполнение при вычислении выражения"), std::string::npos);
    EXPECT_NE(screen().find("LONG+LONG"), std::string::npos);
}

TEST(UpperRu, Cp866Letters) {
    // The two runs of small letters test separate ranges: а-п lie 0x20 above their capitals, р-я
    // 0x50. Capitals, digits, blanks and ё must come through unchanged.
    std::string s = "abz АБ абвгдежзийклмноп рстуфхцчшщъыьэюя ё 1"_cp.data();
    upper_ru(s.data());
    EXPECT_EQ(s, std::string("ABZ АБ АБВГДЕЖЗИЙКЛМНОП РСТУФХЦЧШЩЪЫЬЭЮЯ ё 1"_cp));
}

}  // namespace

// Amounts in words: the phrases of the documents, blanks exact.
#include "tavo/documents/words.h"

#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "tavo/engine/date.h"

namespace {

// The phrase is held as CP866 bytes, since amount_in_words builds its text in that code page.
struct Case {
    double amount;
    std::string_view phrase;
};

TEST(AmountInWords, PhrasesOfTheTable) {
    // Doubled blanks come from the way a group is built: 100 gives "сто ", then the blank of its
    // zero unit, then "рублей ". With kopecks the last three bytes are cut and the "л" before them
    // becomes a blank, so "рублей " turns into "руб " ahead of "50 коп".
    const Case cases[] = {
        {0.00, "Ноль рублей "_cp},
        {0.50, "Ноль руб 50 коп"_cp},
        {1.00, "Один рубль  "_cp},
        {2.00, "Два рубля  "_cp},
        {11.00, "Одиннадцать рублей "_cp},
        {21.00, "Двадцать один рубль  "_cp},
        {100.00, "Сто  рублей "_cp},
        {1000.00, "Одна тысяча рублей "_cp},
        {1002.00, "Одна тысяча  два рубля  "_cp},
        {2005.00, "Две тысячи  пять рублей "_cp},
        {21000.00, "Двадцать одна тысяча рублей "_cp},
        {2000000.00, "Два миллиона рублей "_cp},
        {5000000.00, "Пять миллионов рублей "_cp},
        {1234.56, "Одна тысяча двести тридцать четыре руб 56 коп"_cp},
        {10.01, "Десять руб 01 коп"_cp},
        {3000000000.00, "Три миллиарда рублей "_cp},
        // further endings and teens inside larger groups
        {1000000.00, "Один миллион рублей "_cp},
        {4000.00, "Четыре тысячи рублей "_cp},
        {11000.00, "Одиннадцать тысяч рублей "_cp},
        {115.00, "Сто пятнадцать рублей "_cp},
        {-5.00, "Пять рублей "_cp},
        {999999999999.99,
         "Девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов "
         "девятьсот девяносто девять тысяч девятьсот девяносто девять руб 99 коп"_cp},
    };
    for (const Case& c : cases) {
        // Fifteen places just hold the largest case, 999999999999.99: 12 digits, the point and 2
        // decimals.
        std::string text = double_to_text(c.amount, 15, 2);
        ASSERT_EQ(text.size(), 15u);
        std::string out;
        EXPECT_EQ(amount_in_words(text, out), 0) << text;
        EXPECT_EQ(out, c.phrase) << text << " -> " << pc::cp866_to_utf8(out);
    }
}

TEST(AmountInWords, EmptyAndDigitlessTexts) {
    // The old text shows that the output is cleared even when the call returns -1.
    std::string out = "old";
    EXPECT_EQ(amount_in_words("", out), -1);
    EXPECT_EQ(out, "");
    // The first digit or point found here is the point, so the call stops with 0 and writes no
    // kopecks either.
    EXPECT_EQ(amount_in_words("          .50", out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(amount_in_words("   ", out), 0);
    EXPECT_EQ(out, "");
}

TEST(AmountGroup, AllZeroGroupsGiveWordsOnlyForRoubles) {
    std::string out;
    amount_group("000", 1, out);
    EXPECT_EQ(out, "");
    amount_group("000", 0, out);
    EXPECT_EQ(out, "рублей "_cp);
    // amount_group appends, so the roubles must go first. In "012" the zero hundred leaves the
    // leading blank, and 12 is read as a teen.
    out.clear();
    amount_group("012", 2, out);
    EXPECT_EQ(out, " двенадцать миллионов "_cp);
}

}  // namespace

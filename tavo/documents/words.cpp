// Amounts in words: the word tables and the group-by-group phrase of a sum in roubles and
// kopecks. Every word ends with one blank; a zero digit inside a group leaves a blank of its
// own, and the documents keep those blanks exactly.
#include "tavo/documents/words.h"

#include "platform/cp866.h"
#include "tavo/engine/expr.h"

namespace {

const std::string_view kUnits[20] = {
    " ",           "один "_cp,        "два "_cp,         "три "_cp,          "четыре "_cp,
    "пять "_cp,    "шесть "_cp,       "семь "_cp,        "восемь "_cp,       "девять "_cp,
    "десять "_cp,  "одиннадцать "_cp, "двенадцать "_cp,  "тринадцать "_cp,   "четырнадцать "_cp,
    "пятнадцать "_cp, "шестнадцать "_cp, "семнадцать "_cp, "восемнадцать "_cp, "девятнадцать "_cp,
};
const std::string_view kTens[10] = {
    " ", " ", "двадцать "_cp, "тридцать "_cp, "сорок "_cp, "пятьдесят "_cp, "шестьдесят "_cp,
    "семьдесят "_cp, "восемьдесят "_cp, "девяносто "_cp,
};
const std::string_view kHundreds[10] = {
    " ", "сто "_cp, "двести "_cp, "триста "_cp, "четыреста "_cp, "пятьсот "_cp, "шестьсот "_cp,
    "семьсот "_cp, "восемьсот "_cp, "девятьсот "_cp,
};
const std::string_view kGroupWords[4] = {"рубл"_cp, "тысяч"_cp, "миллион"_cp, "миллиард"_cp};

// The ending of group word g after a group whose value (last digit or teen) is v.
std::string_view group_ending(int g, int v) {
    switch (g) {
        case 0: return v == 1 ? "ь  "_cp : v >= 2 && v <= 4 ? "я  "_cp : "ей "_cp;
        case 1: return v == 1 ? "а "_cp : v >= 2 && v <= 4 ? "и "_cp : std::string_view();
        default: return v >= 2 && v <= 4 ? "а "_cp : v == 1 ? std::string_view() : "ов "_cp;
    }
}

}  // namespace

void amount_group(std::string_view s, int g, std::string& out) {
    size_t m = s.size();
    if (s.find_first_not_of('0') == std::string_view::npos) {
        if (g == 0) out.append(kGroupWords[0]).append("ей "_cp);
        return;
    }
    size_t start = out.size();
    if (m == 3) out.append(kHundreds[s[0] - '0']);
    int v = 33;  // no value yet
    int tens = m >= 2 ? s[m - 2] - '0' : 0;
    int last = s[m - 1] - '0';
    if (m >= 2) {
        if (tens >= 2) out.append(kTens[tens]);
        else v = tens * 10 + last;
    }
    if (v < 10 || v > 19) {
        v = last;
        if (g == 1 && last == 1) out.append("одна "_cp);
        if (g == 1 && last == 2) out.append("две "_cp);
        if (!(g == 1 && last <= 2)) out.append(kUnits[last]);
    } else {
        out.append(kUnits[v]);
    }
    if (g <= 3) out.append(kGroupWords[g]).append(group_ending(g, v));
    if (out.size() == start || out.back() != ' ') out.push_back(' ');
}

int amount_in_words(std::string_view number, std::string& out) {
    out.clear();
    if (number.empty()) return -1;
    size_t i = number.find_first_of("0123456789.");
    if (i == std::string_view::npos || number[i] == '.') return 0;
    size_t end = number.find_first_not_of("0123456789", i);
    std::string_view whole = number.substr(i, end == std::string_view::npos ? end : end - i);
    std::string_view kopecks;
    if (end != std::string_view::npos && number[end] == '.') kopecks = number.substr(end + 1);
    if (whole == "0") out.append("Ноль "_cp);
    size_t n = std::min<size_t>(whole.size(), 20);
    whole = whole.substr(0, n);
    while (n > 0) {
        int g = static_cast<int>(n / 3);
        size_t r = n % 3;
        if (r == 0) {
            r = 3;
            if (g > 0) --g;
        }
        amount_group(whole.substr(whole.size() - n, r), g, out);
        n -= r;
    }
    // Kopecks turn the last group word with its ending into the abbreviation "руб".
    if (!kopecks.empty() && kopecks != "00" && out.size() >= 4) {
        size_t len = out.size();
        out.resize(len - 3);
        out[len - 4] = ' ';
        out.append(kopecks).append(" коп"_cp);
    }
    if (!out.empty()) upper_ru(out.data(), 1);
    return 0;
}


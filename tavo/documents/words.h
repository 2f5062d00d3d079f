// Amounts of money in Russian words, as payment orders and contracts write them:
// "1234.56" becomes "Одна тысяча двести тридцать четыре руб 56 коп".
#pragma once

#include <string>
#include <string_view>


// `number` is the text of an amount as double_to_text makes it in 15 places with 2 decimals.
// Returns 0 with the phrase in `out` (empty when the text has no digit before its point), or
// -1 when the text is empty. A sign is dropped: the absolute value is written.
int amount_in_words(std::string_view number, std::string& out);
// The words of one group of 1-3 digits with its group word (g: 0 roubles, 1 thousands,
// 2 millions, 3 milliards) appended to `out`; nothing for an all-zero group other than g = 0.
void amount_group(std::string_view digits, int g, std::string& out);


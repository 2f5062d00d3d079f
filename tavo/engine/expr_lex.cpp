// Letter case of the expression language: code page 866 upper case, as names, functions and
// UPPER() compare and convert text.
#include "tavo/engine/expr.h"

#include <cstring>

namespace {

unsigned char upper_byte(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xA0 && c <= 0xAF) return c - 0x20;  // а-п
    if (c >= 0xE0 && c <= 0xEF) return c - 0x50;  // р-я
    return c;
}

}  // namespace

void upper_ru(char* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(upper_byte(static_cast<unsigned char>(text[i])));
}

char* upper_ru(char* text) {
    upper_ru(text, std::strlen(text));
    return text;
}

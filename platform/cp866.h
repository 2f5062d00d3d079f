// Code page 866: the byte <-> Unicode table of the PC's Russian character set, including the
// PC glyphs shown for the control codes 00h-1Fh and 7Fh, and the `_cp` literal that turns a
// readable UTF-8 source literal into CP866 bytes at compile time:
//
//     std::string_view s = "Номер Ошибки:"_cp;   // CP866 bytes, s.data() is NUL-terminated
//
// A character with no CP866 code stops the build (the literal cannot be encoded).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

// Unicode code point shown for each CP866 byte (00h is shown as a blank).
extern const std::array<char32_t, 256> kCp866ToUnicode;

namespace detail {
// Constexpr copy of the table for the compile-time literal.
constexpr char32_t kCp866Table[256] = {
    U' ',    U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►',    U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    U' ',    U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0',    U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@',    U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P',    U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`',    U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p',    U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    U'А',    U'Б', U'В', U'Г', U'Д', U'Е', U'Ж', U'З', U'И', U'Й', U'К', U'Л', U'М', U'Н', U'О', U'П',
    U'Р',    U'С', U'Т', U'У', U'Ф', U'Х', U'Ц', U'Ч', U'Ш', U'Щ', U'Ъ', U'Ы', U'Ь', U'Э', U'Ю', U'Я',
    U'а',    U'б', U'в', U'г', U'д', U'е', U'ж', U'з', U'и', U'й', U'к', U'л', U'м', U'н', U'о', U'п',
    U'░',    U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└',    U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨',    U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'р',    U'с', U'т', U'у', U'ф', U'х', U'ц', U'ч', U'ш', U'щ', U'ъ', U'ы', U'ь', U'э', U'ю', U'я',
    U'Ё',    U'ё', U'Є', U'є', U'Ї', U'ї', U'Ў', U'ў', U'°', U'∙', U'·', U'√', U'№', U'¤', U'■', U'\u00A0',
};

// Decodes one UTF-8 sequence at s[i]; advances i. Returns 0xFFFFFFFF on a malformed sequence.
constexpr char32_t utf8_next(const char* s, std::size_t n, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= n) { ++i; return 0xFFFFFFFF; }
    char32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += extra + 1;
    return cp;
}

// The CP866 byte of a code point, or -1. Control codes and 00h-7Fh map to themselves, so a
// literal may hold "\r\n" or "\x1b"; the PC glyphs (☺, ►, ...) give their control codes too.
constexpr int unicode_to_cp866(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (int b = 0; b < 256; ++b)
        if (kCp866Table[b] == cp) return b;
    return -1;
}

template <std::size_t N>
struct Utf8Lit {
    char text[N]{};
    consteval Utf8Lit(const char (&s)[N]) {
        for (std::size_t k = 0; k < N; ++k) text[k] = s[k];
    }
};

template <std::size_t N>
struct Cp866Bytes {
    char bytes[N]{};
    std::size_t size = 0;
};

template <std::size_t N>
consteval Cp866Bytes<N> encode_literal(const Utf8Lit<N>& lit) {
    Cp866Bytes<N> out{};
    std::size_t i = 0;
    while (i + 1 < N) {  // N counts the terminating NUL
        char32_t cp = utf8_next(lit.text, N - 1, i);
        int b = unicode_to_cp866(cp);
        if (b < 0) throw "character without a CP866 code in a _cp literal";
        out.bytes[out.size++] = static_cast<char>(b);
    }
    out.bytes[out.size] = '\0';
    return out;
}

template <Utf8Lit L>
inline constexpr Cp866Bytes<sizeof(L.text)> kCp866Storage = encode_literal(L);
}  // namespace detail

namespace literals {
template <detail::Utf8Lit L>
constexpr std::string_view operator""_cp() {
    return {detail::kCp866Storage<L>.bytes, detail::kCp866Storage<L>.size};
}
}  // namespace literals

// Runtime conversions. Bytes with no printable meaning still map to their PC glyphs.
std::string cp866_to_utf8(std::string_view cp866);
void append_utf8(std::string& out, char32_t cp);
// UTF-8 text to CP866 bytes; characters without a code become `replacement`.
std::string utf8_to_cp866(std::string_view utf8, char replacement = '?');
// The CP866 byte of a code point (control codes and ASCII as themselves), or -1.
int cp866_from_unicode(char32_t cp);

}  // namespace pc

using namespace pc::literals;

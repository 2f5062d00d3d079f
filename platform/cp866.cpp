// Code page 866 conversions at run time (the table itself is in cp866.h).
#include "platform/cp866.h"

#include <unordered_map>

namespace pc {

// Converts text between CP866 bytes and UTF-8 by way of Unicode code points. Towards UTF-8, each
// byte indexes this table and append_utf8 encodes the code point found. The other way, utf8_next
// decodes a sequence and cp866_from_unicode looks it up in a map inverted from this same table.
const std::array<char32_t, 256> kCp866ToUnicode = [] {
    std::array<char32_t, 256> t{};
    for (int i = 0; i < 256; ++i) t[i] = detail::kCp866Table[i];
    return t;
}();

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // А (U+0410) gives D0 90: 410h >> 6 is 10h, and the low six bits are 10h too.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string cp866_to_utf8(std::string_view cp866) {
    std::string out;
    out.reserve(cp866.size() * 2);
    for (unsigned char c : cp866) append_utf8(out, kCp866ToUnicode[c]);
    return out;
}

int cp866_from_unicode(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    // Built on the first call. 00h is left out: its blank is ASCII, which has already returned 20h
    // above.
    static const std::unordered_map<char32_t, int> reverse = [] {
        std::unordered_map<char32_t, int> m;
        for (int b = 0x80; b < 256; ++b) m.emplace(kCp866ToUnicode[b], b);
        for (int b = 1; b < 0x20; ++b) m.emplace(kCp866ToUnicode[b], b);
        m.emplace(kCp866ToUnicode[0x7F], 0x7F);
        return m;
    }();
    auto it = reverse.find(cp);
    return it == reverse.end() ? -1 : it->second;
}

std::string utf8_to_cp866(std::string_view utf8, char replacement) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t cp = detail::utf8_next(utf8.data(), utf8.size(), i);
        // A malformed sequence is skipped one byte at a time, so text cut off after E2 82 ends in
        // two replacements.
        int b = cp == 0xFFFFFFFF ? -1 : cp866_from_unicode(cp);
        out += b < 0 ? replacement : static_cast<char>(b);
    }
    return out;
}

}  // namespace pc

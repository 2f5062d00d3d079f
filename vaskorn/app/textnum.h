// Numbers in the texts of fields and dictionaries: whole numbers, codes with a point, numbers
// written with leading zeros, and blanks trimmed off.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vaskorn {

inline std::string_view TrimRight(std::string_view s, std::string_view chars = " ") {
    std::size_t end = s.find_last_not_of(chars);
    return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

inline std::string_view TrimLeft(std::string_view s) {
    std::size_t start = s.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

// A whole number of digits only (an optional "-" first), as long as it fits 64 bits.
inline bool ParseWhole(std::string_view s, int64_t& value) {
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.remove_prefix(1);
    if (s.empty() || s.size() > 18) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = negative ? -v : v;
    return true;
}

// A code as dictionaries write it: digits with at most one point ("005", "1.5"), compared by
// value. False for anything else.
inline bool ParseCode(std::string_view s, double& value) {
    double v = 0, scale = 0;
    bool digit = false;
    for (char c : s) {
        if (c == '.') {
            if (scale != 0) return false;
            scale = 1;
        } else if (c >= '0' && c <= '9') {
            digit = true;
            if (scale != 0) {
                scale /= 10;
                v += (c - '0') * scale;
            } else {
                v = v * 10 + (c - '0');
            }
        } else {
            return false;
        }
    }
    value = v;
    return digit;
}

// `n` in decimal with leading zeros to at least `width` digits.
inline std::string ZeroPad(int64_t n, int width) {
    std::string digits = std::to_string(n < 0 ? -n : n);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
    return n < 0 ? "-" + digits : digits;
}

}  // namespace vaskorn

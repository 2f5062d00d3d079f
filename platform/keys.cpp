// PC key codes for characters and the names of keys in scripts.
#include "platform/keys.h"

#include "platform/cp866.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace pc::key {
namespace {

// Scan code of each ASCII character on a US keyboard (0 = none).
uint8_t ascii_scan(uint8_t c) {
    // The two tables run in parallel: the same row and index is the same key without and with
    // Shift, and scan codes rise by one along a row. So 's' and 'S' both sit at index 1 of the row
    // that starts at 1Eh and give 1Fh.
    static const char* rows[] = {"`1234567890-=", "qwertyuiop[]", "asdfghjkl;'", "zxcvbnm,./"};
    static const char* shifted[] = {"~!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"", "ZXCVBNM<>?"};
    static const uint8_t first[] = {0x29, 0x10, 0x1E, 0x2C};
    if (c == ' ') return 0x39;
    if (c == '\\' || c == '|') return 0x2B;
    if (c == '\r') return 0x1C;
    if (c == '\t') return 0x0F;
    if (c == 8) return 0x0E;
    if (c == 27) return 0x01;
    for (int r = 0; r < 4; ++r) {
        for (const char* set : {rows[r], shifted[r]}) {
            const char* p = std::strchr(set, c);
            // strchr also finds the terminating zero, so without the test of c a NUL would match
            // just past the end of the first row.
            if (c && p) {
                int i = static_cast<int>(p - set);
                // the top row starts with ` (29h), then 1..= are 02h..0Dh
                if (r == 0) return i == 0 ? 0x29 : static_cast<uint8_t>(0x01 + i);
                return static_cast<uint8_t>(first[r] + i);
            }
        }
    }
    return 0;
}

// The Latin key under each Cyrillic letter on the Russian layout: а..п (A0h..AFh), р..я
// (E0h..EFh); capitals share the keys.
const char kLowerCyrKeys[] = "f,dult;pbqrkvyjghcnea[wxio]sm'.z";  // а б в г д е ж з и й к л м н о п р с т у ф х ц ч ш щ ъ ы ь э ю я

// One table serves both directions, from_name and name_of, so an entry added here is both accepted
// in scripts and printed. The first match wins, and names are compared with case.
struct Named {
    const char* name;
    uint16_t code;
};
const Named kNamed[] = {
    {"Enter", Enter}, {"Esc", Esc}, {"Tab", Tab}, {"S-Tab", ShiftTab}, {"BS", Backspace},
    {"Space", Space}, {"Ins", Ins}, {"Del", Del}, {"Home", Home}, {"End", End},
    {"PgUp", PgUp}, {"PgDn", PgDn}, {"Up", Up}, {"Down", Down}, {"Left", Left},
    {"Right", Right}, {"C-Home", CtrlHome}, {"C-End", CtrlEnd}, {"C-Left", CtrlLeft},
    {"C-Right", CtrlRight}, {"C-PgUp", CtrlPgUp}, {"C-PgDn", CtrlPgDn}, {"C-Up", CtrlUp},
    {"C-Down", CtrlDown}, {"C-Enter", CtrlEnter},
};

}  // namespace

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold.
uint8_t letter_scan(char c) { return ascii_scan(static_cast<uint8_t>(std::tolower(static_cast<unsigned char>(c)))); }

// Either case gives the same code: 'a' and 'A' become 1E01h. The scan code keeps Ctrl-M (320Dh)
// distinct from Enter (1C0Dh), though both have ASCII 13.
uint16_t ctrl(char letter) {
    int up = std::toupper(static_cast<unsigned char>(letter));
    return static_cast<uint16_t>(letter_scan(letter) << 8 | (up - 'A' + 1));
}

uint16_t alt(char letter) { return ext(letter_scan(letter)); }

// '0' counts as ten because its key comes after '9': '1' gives 78h, '9' 80h and '0' 81h. The digit
// is not checked here; from_name tests it first.
uint16_t alt_digit(char digit) {
    int d = digit == '0' ? 10 : digit - '0';
    return ext(static_cast<uint8_t>(0x77 + d));
}

uint16_t for_char(uint8_t c) {
    uint8_t scan = 0;
    if (c < 0x80) {
        scan = ascii_scan(c);
    } else if (c >= 0xA0 && c <= 0xAF) {
        scan = ascii_scan(static_cast<uint8_t>(kLowerCyrKeys[c - 0xA0]));
    } else if (c >= 0xE0 && c <= 0xEF) {
        // CP866 splits the small letters into two blocks, so the second continues at index 16: E1h
        // is index 17, the 'c' key, and gives 2EE1h. The capitals are one block of 32 and need no
        // such offset.
        scan = ascii_scan(static_cast<uint8_t>(kLowerCyrKeys[c - 0xE0 + 16]));
    } else if (c >= 0x80 && c <= 0x9F) {
        scan = ascii_scan(static_cast<uint8_t>(kLowerCyrKeys[c - 0x80]));
    } else if (c == 0xF0 || c == 0xF1) {
        scan = 0x29;  // Ё sits on the ` key
    }
    // A byte that no branch finds a key for keeps scan code 0, so its code is the byte alone: B0h
    // gives 00B0h.
    return static_cast<uint16_t>(scan << 8 | c);
}

std::vector<uint16_t> typed(std::string_view utf8) {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < utf8.size();) {
        // utf8_next moves i past the character it decodes, which is why the loop has no step of
        // its own and i already points at the next byte below.
        char32_t cp = detail::utf8_next(utf8.data(), utf8.size(), i);
        if (cp == U'\r') {
            out.push_back(Enter);
            // Swallows the LF of a CR LF pair, which would otherwise give a second Enter.
            if (i < utf8.size() && utf8[i] == '\n') ++i;
        } else if (cp == U'\n') {
            out.push_back(Enter);
        } else if (cp == U'\t') {
            out.push_back(Tab);
        } else if (cp >= 0x20 && cp != 0x7F) {
            int b = cp < 0x80 ? static_cast<int>(cp) : cp866_from_unicode(cp);
            if (b < 0x20) continue;
            uint16_t c = for_char(static_cast<uint8_t>(b));
            out.push_back(c ? c : static_cast<uint16_t>(b));
        }
    }
    return out;
}

// The headless script tests each name with this while parsing and later dereferences the result
// unchecked, so the answer must depend on the name alone.
std::optional<uint16_t> from_name(std::string_view name) {
    for (const Named& n : kNamed)
        if (name == n.name) return n.code;
    // Gives the number of a function key, or 0 for anything else, so "F12" is 12 while "F13" and
    // "F1x" are 0.
    auto fkey = [&](std::string_view rest) -> int {
        if (rest.size() < 2 || rest[0] != 'F') return 0;
        int n = 0;
        for (char c : rest.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
            n = n * 10 + (c - '0');
        }
        return n >= 1 && n <= 12 ? n : 0;
    };
    if (int n = fkey(name)) return F(n);
    if (name.size() >= 3 && name[1] == '-') {
        char mod = name[0];
        std::string_view rest = name.substr(2);
        if (int n = fkey(rest)) {
            if (mod == 'S') return ShiftF(n);
            if (mod == 'C') return CtrlF(n);
            if (mod == 'A') return AltF(n);
        }
        if (rest.size() == 1 && std::isalpha(static_cast<unsigned char>(rest[0]))) {
            if (mod == 'C') return ctrl(rest[0]);
            if (mod == 'A') return alt(rest[0]);
        }
        if (rest.size() == 1 && std::isdigit(static_cast<unsigned char>(rest[0])) && mod == 'A')
            return alt_digit(rest[0]);
    }
    if (name.size() > 2 && name[0] == '0' && (name[1] == 'x' || name[1] == 'X')) {
        unsigned v = 0;
        for (char c : name.substr(2)) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
            v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
            // Tested after each digit, so v stays small enough never to overflow however long the
            // name is.
            if (v > 0xFFFF) return std::nullopt;
        }
        return static_cast<uint16_t>(v);
    }
    return std::nullopt;
}

// Whatever this returns, from_name turns back into the same code. Codes without a name, such as
// CtrlBackspace, come out in hexadecimal: "0x0E7F".
std::string name_of(uint16_t code) {
    for (const Named& n : kNamed)
        if (n.code == code) return n.name;
    for (int n = 1; n <= 12; ++n) {
        if (code == F(n)) return "F" + std::to_string(n);
        if (code == ShiftF(n)) return "S-F" + std::to_string(n);
        if (code == CtrlF(n)) return "C-F" + std::to_string(n);
        if (code == AltF(n)) return "A-F" + std::to_string(n);
    }
    for (char c = 'A'; c <= 'Z'; ++c) {
        if (code == ctrl(c)) return std::string("C-") + c;
        if (code == alt(c)) return std::string("A-") + c;
    }
    for (char c = '0'; c <= '9'; ++c)
        if (code == alt_digit(c)) return std::string("A-") + c;
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", code);
    return buf;
}

}  // namespace pc::key

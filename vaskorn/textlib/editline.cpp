// Field editor, input filters and date field.
#include "vaskorn/textlib/editline.h"

#include <cstdio>
#include <string_view>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keys.h"
#include "vaskorn/textlib/def.h"

using namespace pc::key;  // the names of the keys the switches below take

namespace vaskorn {
namespace {

// Keys of the Russian layout: the Latin key and the capital it carries.
struct Layout {
    char key;
    std::string_view capital;  // one CP866 byte
};
// Letters: both cases of the key give the letter. Punctuation: the shifted key gives the
// capital, the plain one the small letter.
constexpr std::string_view kLetterKeys = "FDULTPBQRKVYJGHCNEAWXIOSMZ";
// Parallel to kLetterKeys by index ("F" gives "А", "D" gives "В"), so the two strings must keep
// the same length and order.
const std::string_view kLetterCaps = "АВГДЕЗИЙКЛМНОПРСТУФЦЧШЩЫЬЯ"_cp;
constexpr std::string_view kShiftedKeys = "<:{\">";
constexpr std::string_view kPlainKeys = ",;['.";
// Indexed by both key strings above: "<" and "," each sit at index 0 and give "Б".
const std::string_view kPunctCaps = "БЖХЭЮ"_cp;
constexpr std::string_view kPassMode5 = "!#$%&()*+-0123456789=\\^_|@ ";

// CP866 keeps its Russian letters in two runs with box-drawing characters between them, hence two
// ranges.
bool IsCyrillic(uint8_t c) { return (c >= 0x80 && c <= 0xAF) || (c >= 0xE0 && c <= 0xF1); }

// The small letters are split: 0xA0-0xAF lie 0x20 above their capitals, 0xE0-0xEF lie 0x50 above,
// so 0xE0 becomes 0x90. Other codes come back unchanged.
uint8_t CapitalOf(uint8_t c) {
    if (c >= 0xA0 && c <= 0xAF) return c - 0x20;
    if (c >= 0xE0 && c <= 0xEF) return c - 0x50;
    if (c == 0xF1) return 0xF0;
    return c;
}

uint8_t SmallOf(uint8_t capital) {
    if (capital >= 0x80 && capital <= 0x8F) return capital + 0x20;
    if (capital >= 0x90 && capital <= 0x9F) return capital + 0x50;
    return capital;
}

// The Russian letter of a key as (capital, typed as capital), or capital 0.
std::pair<uint8_t, bool> Translate(uint8_t c) {
    char up = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
    if (std::size_t i = kLetterKeys.find(up); i != std::string_view::npos && up >= 'A' && up <= 'Z')
        return {static_cast<uint8_t>(kLetterCaps[i]), c == static_cast<uint8_t>(up)};
    if (std::size_t i = kShiftedKeys.find(static_cast<char>(c)); i != std::string_view::npos)
        return {static_cast<uint8_t>(kPunctCaps[i]), true};
    if (std::size_t i = kPlainKeys.find(static_cast<char>(c)); i != std::string_view::npos)
        return {static_cast<uint8_t>(kPunctCaps[i]), false};
    return {0, false};
}

struct Key {
    bool extended;
    uint8_t code;
};

// A zero byte announces an extended key whose scan code is read next. The flag keeps the two kinds
// apart: 75 is "K" as a character but the left arrow as a scan code.
Key NextKey() {
    char c = def::ReadKey();
    if (c != 0) return {false, static_cast<uint8_t>(c)};
    return {true, static_cast<uint8_t>(def::ReadKey())};
}

// The editing state shared by the line editor and the date field.
struct Field {
    int column, row, width;
    std::string text;
    // Cursor counted from 1. It stands at most one past the last character and never beyond width;
    // TypeChar and the erasing keys index text on that assumption.
    int pos = 1;
    std::string_view mask;  // shown where no character stands (date field), else padChar
};

void Draw(const Field& f, TextWindow& w) {
    uint8_t attr = w.attribute;
    if (w.maskOn)
        attr = w.untouched ? static_cast<uint8_t>(w.freshText + 16 * w.freshBackground)
                           : static_cast<uint8_t>(w.maskText + 16 * w.maskBackground);
    // Built in layers: padChar, then the mask, then the text on top. A date field holding "15"
    // shows "15ММГГ".
    std::string shown(f.width, static_cast<char>(w.padChar));
    for (int i = 0; i < f.width; ++i) {
        if (i < static_cast<int>(f.text.size())) shown[i] = f.text[i];
        else if (i < static_cast<int>(f.mask.size())) shown[i] = f.mask[i];
    }
    w.WriteBothAttr(f.column, f.row, shown, attr);
    // Done after the write so that the cursor ends up on the editing position.
    w.GotoXY(f.column + f.pos - 1, f.row);
}

void TypeChar(Field& f, TextWindow& w, uint8_t c) {
    // The first character typed into an untouched field replaces its whole old content.
    if (w.untouched) {
        f.text.clear();
        f.pos = 1;
    }
    std::size_t at = static_cast<std::size_t>(f.pos - 1);
    // Past the end there is nothing to overwrite, so the character is appended even with insert
    // mode off.
    if (w.insertMode || at >= f.text.size()) {
        f.text.insert(at, 1, static_cast<char>(c));
        // Inserting into a full field pushes the last character out: "abcde" with width 5 and X
        // typed at position 2 becomes "aXbcd".
        if (static_cast<int>(f.text.size()) > f.width) f.text.resize(f.width);
    } else {
        f.text[at] = static_cast<char>(c);
    }
    if (f.pos < f.width) ++f.pos;
}

// Applies one key; returns true when it ends the edit (exitKey set).
bool ApplyKey(Field& f, TextWindow& w, Key k, int& exitKey, bool backspaceEmpties) {
    int len = static_cast<int>(f.text.size());
    auto right = [&] { if (f.pos <= len && f.pos < f.width) ++f.pos; };
    auto del = [&] { if (f.pos <= len) f.text.erase(f.pos - 1, 1); };
    if (k.extended) {
        switch (k.code) {
            case Right >> 8: right(); return false;
            case Left >> 8:
                // Moving left from the first position ends the edit, which lets the caller take
                // the arrow as a move of its own.
                if (f.pos == 1) { exitKey = Left >> 8; return true; }
                --f.pos;
                return false;
            case Del >> 8: del(); return false;
            case Ins >> 8: w.insertMode = !w.insertMode; return false;
            default: exitKey = k.code; return true;
        }
    }
    switch (k.code) {
        case ascii::ctrl('D'): right(); return false;
        case ascii::ctrl('S'):
            // Reports the arrow's scan code, so callers need not tell Ctrl+S from the left arrow.
            if (f.pos == 1) { exitKey = Left >> 8; return true; }
            --f.pos;
            return false;
        // Goes onto the last character, not behind it: position 3 for "abc", 1 for an empty field.
        case ascii::ctrl('F'): f.pos = len > 0 ? std::min(len, f.width) : 1; return false;
        case ascii::ctrl('G'): del(); return false;
        case ascii::Backspace:
            if (f.pos > 1) {
                f.text.erase(f.pos - 2, 1);
                --f.pos;
            } else if (backspaceEmpties) {
                f.text.clear();
            } else if (len > 0) {
                f.text.erase(0, 1);
            }
            return false;
        case ascii::ctrl('A'): w.insertMode = !w.insertMode; return false;
        case ascii::Enter: case (CtrlEnter & 0xFF): case ascii::Esc: exitKey = k.code; return true;
        default:
            // Control codes must be dropped before the filter, because FilterChar passes
            // everything in its default mode.
            if (k.code < 32) return false;
            if (int c = FilterChar(w.inputMode, k.code); c >= 0) TypeChar(f, w, static_cast<uint8_t>(c));
            return false;
    }
}

void TrimRight(std::string& s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

int FilterChar(int mode, uint8_t c) {
    auto digit = c >= '0' && c <= '9';
    switch (mode) {
        case 1: return digit ? c : -1;
        case 2: return digit || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e' ? c : -1;
        case 3: return digit || c == '+' || c == '-' ? c : -1;
        case 4: {
            if (c == ' ') return c;
            // This mode yields capitals only, whether the letter arrives as Cyrillic or as a Latin
            // key to be translated.
            if (IsCyrillic(c)) return CapitalOf(c);
            auto [cap, upper] = Translate(c);
            (void)upper;
            return cap ? cap : -1;
        }
        case 5: {
            if (IsCyrillic(c) || kPassMode5.find(static_cast<char>(c)) != std::string_view::npos) return c;
            auto [cap, upper] = Translate(c);
            if (!cap) return -1;
            // Keeps the case as typed: "F" gives 0x80, the capital "А", and "f" gives 0xA0, the
            // small one.
            return upper ? cap : SmallOf(cap);
        }
        default: return c;
    }
}

void EditLine(int column, int row, int& exitKey, int width, std::string& text, TextWindow& window) {
    Field f{column, row, width, text.substr(0, width), 1, {}};
    for (;;) {
        Draw(f, window);
        Key k = NextKey();
        bool done = ApplyKey(f, window, k, exitKey, true);
        // Cleared after any first key, and only after ApplyKey, since TypeChar reads it. An arrow
        // pressed first therefore keeps the old text for editing.
        window.untouched = false;
        if (done) break;
    }
    Draw(f, window);
    TrimRight(f.text);
    // Written back for every exit key, Esc included; a caller that wants to cancel must keep its
    // own copy.
    text = f.text;
}

int TwoDigitYear(int yy, int currentYear) {
    int last = currentYear + 19;
    // Starts in the century of the last allowed year, then steps back if that is too late. For
    // 2024 the last year is 2043: 30 gives 2030, while 50 gives 2050 and so 1950.
    int year = last / 100 * 100 + yy;
    return year > last ? year - 100 : year;
}

int32_t DateFieldValue(const std::string& text, int currentYear) {
    if (text.size() != 6) return 0;
    // Must come before std::stoi, which throws on text that does not start with a number.
    for (char c : text)
        if (c < '0' || c > '9') return 0;
    int dd = std::stoi(text.substr(0, 2)), mm = std::stoi(text.substr(2, 2)), yy = std::stoi(text.substr(4, 2));
    if (dd < 1 || dd > 31 || mm < 1 || mm > 12) return 0;
    // "150324" entered in 2024 gives 15032024. The day is at least 1, so a valid date is never 0
    // and 0 can mean failure.
    return dd * 1000000 + mm * 10000 + TwoDigitYear(yy, currentYear);
}

int32_t EditDateField(int column, int row, int& exitKey, std::string& text, TextWindow& window) {
    pc::DosDate today = pc::clock_date();
    if (text.empty()) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%02d%02d%02d", today.day % 100, today.month % 100, today.year % 100);
        text = buf;
    }
    // Both settings belong to the window and outlive this call, so they are saved here and put
    // back before returning.
    int savedMode = window.inputMode;
    bool savedInsert = window.insertMode;
    window.inputMode = 1;
    window.insertMode = false;
    Field f{column, row, 6, text.substr(0, 6), 1, "ДДММГГ"_cp};
    int32_t date = 0;
    for (;;) {
        Draw(f, window);
        bool ask = ApplyKey(f, window, NextKey(), exitKey, false);
        window.untouched = false;
        if (!ask) continue;
        // Tested on every ending key, Esc included: a bad date empties the field and the loop goes
        // on.
        date = DateFieldValue(f.text, today.year);
        if (date != 0) break;
        f.text.clear();
        f.pos = 1;
    }
    Draw(f, window);
    window.inputMode = savedMode;
    window.insertMode = savedInsert;
    text = f.text;
    return date;
}

}  // namespace vaskorn

// Terminal input decoding: escape sequences, text and mouse reports to PC key codes (the forms
// are listed in terminal_keys.h).
#include "platform/backend/terminal_keys.h"

#include <algorithm>

#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

namespace pc::backend::term {
namespace {

constexpr size_t kMaxSequence = 64;  // longer "sequences" are noise and are dropped

// The extended keys with their plain, Ctrl and Alt codes (Shift does not change them).
struct ExtKey {
    char32_t key;
    uint16_t plain, ctrl, alt;
};
constexpr ExtKey kExtKeys[] = {
    {kKeyHome, 0x4700, 0x7700, 0x9700}, {kKeyUp, 0x4800, 0x8D00, 0x9800},
    {kKeyPgUp, 0x4900, 0x8400, 0x9900}, {kKeyLeft, 0x4B00, 0x7300, 0x9B00},
    {kKeyCenter, 0x4C00, 0x8F00, 0},    {kKeyRight, 0x4D00, 0x7400, 0x9D00},
    {kKeyEnd, 0x4F00, 0x7500, 0x9F00},  {kKeyDown, 0x5000, 0x9100, 0xA000},
    {kKeyPgDn, 0x5100, 0x7600, 0xA100}, {kKeyIns, 0x5200, 0x9200, 0xA200},
    {kKeyDel, 0x5300, 0x9300, 0xA300},
};

// The Latin letter whose key has this scan code, or 0.
char latin_on(uint8_t scan) {
    for (char c = 'A'; c <= 'Z'; ++c)
        if (key::letter_scan(c) == scan) return c;
    return 0;
}

uint16_t char_code(char32_t cp, uint8_t mods) {
    int b = cp < 0x80 ? static_cast<int>(cp) : cp866_from_unicode(cp);
    if (b < 0) return 0;
    uint16_t plain = key::for_char(static_cast<uint8_t>(b));
    uint8_t scan = static_cast<uint8_t>(plain >> 8);
    if (mods & kModAlt) {
        if (b == ' ') return key::Space;
        if (scan >= 0x02 && scan <= 0x0D) return key::ext(static_cast<uint8_t>(scan + 0x76));  // Alt-1 .. Alt-=
        return scan ? key::ext(scan) : 0;
    }
    if (mods & kModCtrl) {
        if (char letter = latin_on(scan)) return key::ctrl(letter);
        switch (scan) {
            case 0x03: return 0x0300;  // Ctrl-@
            case 0x07: return 0x071E;  // Ctrl-^
            case 0x0C: return 0x0C1F;  // Ctrl-_
            case 0x1A: return 0x1A1B;  // Ctrl-[
            case 0x1B: return 0x1B1D;  // Ctrl-]
            case 0x2B: return 0x2B1C;  // Ctrl-backslash
            default: break;
        }
    }
    return plain;
}

long param(const std::vector<std::vector<long>>& p, size_t i, size_t j, long fallback) {
    if (i >= p.size() || j >= p[i].size() || p[i][j] < 0) return fallback;
    return p[i][j];
}

// Modifiers from the xterm/kitty parameter (1 + bits: Shift 1, Alt 2, Ctrl 4, Meta 8 or 32).
uint8_t mods_of(long m) {
    if (m < 1) return 0;
    long v = m - 1;
    uint8_t r = 0;
    if (v & 1) r |= kModShift;
    if (v & (2 | 8 | 32)) r |= kModAlt;
    if (v & 4) r |= kModCtrl;
    return r;
}

// The key of CSI n ~ (xterm, the Linux console, rxvt); 0 when unknown. Shift-F3..F10 of
// rxvt and the Linux console set *shift.
char32_t tilde_key(long n, bool* shift) {
    switch (n) {
        case 1: case 7: return kKeyHome;
        case 2: return kKeyIns;
        case 3: return kKeyDel;
        case 4: case 8: return kKeyEnd;
        case 5: return kKeyPgUp;
        case 6: return kKeyPgDn;
        case 11: case 12: case 13: case 14: case 15: return kKeyF1 + static_cast<char32_t>(n - 11);
        case 17: case 18: case 19: case 20: case 21: return kKeyF1 + static_cast<char32_t>(n - 12);
        case 23: return kKeyF1 + 10;
        case 24: return kKeyF1 + 11;
        default: break;
    }
    static const long kShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};  // S-F3 .. S-F10
    for (int i = 0; i < 8; ++i) {
        if (kShifted[i] == n) {
            *shift = true;
            return kKeyF1 + 2 + static_cast<char32_t>(i);
        }
    }
    return 0;
}

// The key of a final letter of CSI 1;m X or SS3 X; 0 when unknown.
char32_t letter_key(char f) {
    switch (f) {
        case 'A': return kKeyUp;
        case 'B': return kKeyDown;
        case 'C': return kKeyRight;
        case 'D': return kKeyLeft;
        case 'H': return kKeyHome;
        case 'F': return kKeyEnd;
        case 'E': return kKeyCenter;
        case 'P': return kKeyF1;
        case 'Q': return kKeyF1 + 1;
        case 'R': return kKeyF1 + 2;
        case 'S': return kKeyF1 + 3;
        default: return 0;
    }
}

// Keys of the kitty protocol outside Unicode (private-use numbers).
char32_t kitty_functional(long code) {
    switch (code) {
        case 27: return 0x1B;
        case 13: return '\r';
        case 9: return '\t';
        case 8: case 127: return 0x7F;
        case 57414: return '\r';
        case 57417: return kKeyLeft;
        case 57418: return kKeyRight;
        case 57419: return kKeyUp;
        case 57420: return kKeyDown;
        case 57421: return kKeyPgUp;
        case 57422: return kKeyPgDn;
        case 57423: return kKeyHome;
        case 57424: return kKeyEnd;
        case 57425: return kKeyIns;
        case 57426: return kKeyDel;
        case 57427: return kKeyCenter;
        default: break;
    }
    if (code >= 57399 && code <= 57408) return static_cast<char32_t>('0' + (code - 57399));
    static const char kKeypad[] = "./*-+\r=,";  // 57409 .. 57416
    if (code >= 57409 && code <= 57416) return static_cast<char32_t>(kKeypad[code - 57409]);
    if (code >= 0xE000 && code <= 0xF8FF) return 0;  // F13.., media keys and the like
    if (code > 0 && code < 0x110000) return static_cast<char32_t>(code);
    return 0;
}

// Shift-flags bit of a kitty modifier key (57441.. left, 57447.. right), or 0.
uint8_t kitty_modifier_bit(long code) {
    switch (code) {
        case 57441: return kShiftLeft;
        case 57447: return kShiftRight;
        case 57442: case 57448: return kShiftCtrl;
        case 57443: case 57449: case 57446: case 57452: return kShiftAlt;
        default: return 0;
    }
}

bool is_kitty_lock_or_modifier(long code) {
    return (code >= 57358 && code <= 57360) || (code >= 57441 && code <= 57453);
}

}  // namespace

uint16_t pc_code(char32_t k, uint8_t mods) {
    bool alt = mods & kModAlt, ctrl = mods & kModCtrl, shift = mods & kModShift;
    if (k >= kKeyF1 && k < kKeyF1 + 12) {
        int n = static_cast<int>(k - kKeyF1) + 1;
        return alt ? key::AltF(n) : ctrl ? key::CtrlF(n) : shift ? key::ShiftF(n) : key::F(n);
    }
    for (const ExtKey& e : kExtKeys)
        if (e.key == k) return alt ? e.alt : ctrl ? e.ctrl : e.plain;
    switch (k) {
        case '\r': return alt ? 0x1C00 : ctrl ? key::CtrlEnter : key::Enter;
        case '\t': return alt ? 0xA500 : ctrl ? 0x9400 : shift ? key::ShiftTab : key::Tab;
        case 0x7F: return alt ? 0x0E00 : ctrl ? key::CtrlBackspace : key::Backspace;
        case 0x1B: return alt ? 0x0100 : key::Esc;
        default: break;
    }
    if (k >= 0x110000 || k < 0x20) return 0;
    return char_code(k, mods);
}

void Decoder::feed(std::string_view bytes, std::vector<Event>& out) {
    buf_.append(bytes);
    size_t at = 0;
    while (at < buf_.size()) {
        size_t end = decode_one(at, false, out);
        if (end == 0) break;
        at = end;
    }
    buf_.erase(0, at);
}

void Decoder::flush(std::vector<Event>& out) {
    size_t at = 0;
    while (at < buf_.size()) {
        size_t end = decode_one(at, true, out);
        at = end > at ? end : at + 1;
    }
    buf_.clear();
}

size_t Decoder::decode_one(size_t at, bool final, std::vector<Event>& out) {
    if (pasting_) return decode_paste(at, final, out);
    if (buf_[at] == 0x1B) return decode_escape(at, final, 0, out);
    return decode_text(at, final, 0, out);
}

// Inside a bracketed paste: the text up to the closing CSI 201 ~ is typed. Without the close
// yet, the text is typed up to where the close might begin (or a character be cut), the rest
// waits for the next bytes.
size_t Decoder::decode_paste(size_t at, bool final, std::vector<Event>& out) {
    constexpr std::string_view kClose = "\x1b[201~";
    size_t close = buf_.find(kClose, at);
    size_t end = close;
    if (close == std::string::npos) {
        end = buf_.size();
        if (!final) {
            size_t esc = buf_.find('\x1b', std::max(at, end > kClose.size() ? end - kClose.size() : at));
            if (esc != std::string::npos) end = esc;
            // a character cut at the end waits for its other bytes
            for (size_t lead = end; lead > at && end - lead < 4;) {
                unsigned char b = static_cast<unsigned char>(buf_[--lead]);
                if ((b & 0xC0) == 0x80) continue;
                size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
                if (lead + len > end) end = lead;
                break;
            }
            if (end == at) return 0;
        }
    }
    for (uint16_t code : key::typed(std::string_view(buf_).substr(at, end - at))) {
        Event e{Event::Kind::Key};
        e.code = code;
        e.pasted = true;
        out.push_back(e);
    }
    if (close == std::string::npos) return end;
    pasting_ = false;
    return close + kClose.size();
}

// buf_[at] is ESC. Returns the end of what was decoded, 0 when unfinished.
size_t Decoder::decode_escape(size_t at, bool final, uint8_t mods, std::vector<Event>& out) {
    auto lone_esc = [&]() -> size_t {
        if (!final) return 0;
        key(0x1B, mods, out);
        return at + 1;
    };
    if (at + 1 >= buf_.size()) return lone_esc();
    char next = buf_[at + 1];
    size_t end = 0;
    if (next == '[') {
        end = decode_csi(at + 2, mods, out);
    } else if (next == 'O') {
        end = decode_ss3(at + 2, mods, out);
    } else if (next == 0x1B) {
        // ESC ESC [ .. is Alt with a sequence (rxvt); two Esc presses otherwise
        if (at + 2 >= buf_.size()) return lone_esc();
        char third = buf_[at + 2];
        if (third == '[' || third == 'O') end = decode_escape(at + 1, final, mods | kModAlt, out);
        else return (key(0x1B, mods, out), at + 1);
    } else {
        end = decode_text(at + 1, final, mods | kModAlt, out);
    }
    if (end || !final) return end;
    // ESC [ or ESC O and nothing more in time: Alt-[ or Alt-O typed
    if (next == '[' || next == 'O') return decode_text(at + 1, final, mods | kModAlt, out);
    return lone_esc();
}

// buf_[at] is the first byte after ESC [.
size_t Decoder::decode_csi(size_t at, uint8_t mods, std::vector<Event>& out) {
    size_t n = buf_.size();
    if (at >= n) return 0;
    char c = buf_[at];
    if (c == '[') {  // Linux console F1-F5: ESC [ [ A..E
        if (at + 1 >= n) return 0;
        char f = buf_[at + 1];
        if (f >= 'A' && f <= 'E') key(kKeyF1 + static_cast<char32_t>(f - 'A'), mods, out);
        return at + 2;
    }
    if (c == 'M') {  // X10 mouse: three bytes of button, column, row, each + 32
        if (at + 4 > n) return 0;
        int b = static_cast<unsigned char>(buf_[at + 1]) - 32;
        int x = static_cast<unsigned char>(buf_[at + 2]) - 33;
        int y = static_cast<unsigned char>(buf_[at + 3]) - 33;
        mouse(b, x, y, false, out);
        return at + 4;
    }
    if (buf_.compare(at, 4, "200~") == 0) {
        pasting_ = true;
        return at + 4;
    }
    char prefix = 0;
    size_t p = at;
    if (c == '<' || c == '=' || c == '>' || c == '?') {
        prefix = c;
        ++p;
    }
    std::vector<std::vector<long>> params(1, std::vector<long>(1, -1));
    for (; p < n; ++p) {
        unsigned char b = static_cast<unsigned char>(buf_[p]);
        if (p - at > kMaxSequence) return p;  // runaway: drop it
        if (b >= '0' && b <= '9') {
            long& v = params.back().back();
            v = (v < 0 ? 0 : v) * 10 + (b - '0');
            if (v > 0x7FFFFFF) v = 0x7FFFFFF;
        } else if (b == ';') {
            params.emplace_back(1, -1);
        } else if (b == ':') {
            params.back().push_back(-1);
        } else if (b >= 0x3C && b <= 0x3F) {
            continue;  // private markers inside parameters: not ours
        } else if (b == '$' || (b >= 0x40 && b <= 0x7E)) {
            char f = static_cast<char>(b);
            if (prefix == '<' && (f == 'M' || f == 'm'))
                mouse(static_cast<int>(param(params, 0, 0, 0)), static_cast<int>(param(params, 1, 0, 1)) - 1,
                      static_cast<int>(param(params, 2, 0, 1)) - 1, f == 'm', out);
            else
                csi_event(prefix, params, f, mods, out);
            return p + 1;
        } else if (b >= 0x20 && b <= 0x2F) {
            continue;  // intermediates: no key sequence uses them
        } else {
            return p;  // a control byte inside: the sequence is broken, the byte is read anew
        }
    }
    return 0;
}

size_t Decoder::decode_ss3(size_t at, uint8_t mods, std::vector<Event>& out) {
    size_t n = buf_.size();
    size_t p = at;
    long m = 0;
    while (p < n && buf_[p] >= '0' && buf_[p] <= '9') m = m * 10 + (buf_[p++] - '0');
    if (p >= n) return 0;
    if (p - at > 8) return p;
    char f = buf_[p];
    uint8_t md = mods | mods_of(m);
    if (char32_t k = letter_key(f)) {
        key(k, md, out);
    } else if (f == 'M') {
        key('\r', md, out);
    } else if (f >= 'a' && f <= 'd') {  // rxvt Ctrl-arrows
        static const char32_t kArrows[] = {kKeyUp, kKeyDown, kKeyRight, kKeyLeft};
        key(kArrows[f - 'a'], md | kModCtrl, out);
    } else if (f >= 'j' && f <= 'y') {  // keypad in application mode
        static const char kKeypad[] = "*+,-./0123456789";
        key(static_cast<char32_t>(kKeypad[f - 'j']), md, out);
    } else if (f == 'X') {
        key('=', md, out);
    }
    return p + 1;
}

size_t Decoder::decode_text(size_t at, bool final, uint8_t mods, std::vector<Event>& out) {
    unsigned char c = static_cast<unsigned char>(buf_[at]);
    if (c < 0x80) {
        switch (c) {
            case '\r': key('\r', mods, out); break;
            case '\t': key('\t', mods, out); break;
            case 0x08: case 0x7F: key(0x7F, mods, out); break;
            case 0x00: key('@', mods | kModCtrl, out); break;
            case 0x1C: key('\\', mods | kModCtrl, out); break;
            case 0x1D: key(']', mods | kModCtrl, out); break;
            case 0x1E: key('^', mods | kModCtrl, out); break;
            case 0x1F: key('_', mods | kModCtrl, out); break;
            case 0x1B: key(0x1B, mods, out); break;
            default:
                if (c < 0x20) key(static_cast<char32_t>('a' + c - 1), mods | kModCtrl, out);
                else key(c, mods, out);
        }
        return at + 1;
    }
    size_t len = c >= 0xF0 && c <= 0xF7 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (len == 0 || (c >= 0xF8)) return at + 1;  // not a lead byte: dropped
    if (at + len > buf_.size()) return final ? buf_.size() : 0;
    char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(buf_[at + k]);
        if ((cc & 0xC0) != 0x80) return at + k;  // broken sequence: dropped up to here
        cp = (cp << 6) | (cc & 0x3F);
    }
    key(cp, mods, out);
    return at + len;
}

void Decoder::csi_event(char prefix, const std::vector<std::vector<long>>& params, char f, uint8_t mods,
                        std::vector<Event>& out) {
    if (prefix == '?') {
        if (f == 'u') out.push_back(Event{Event::Kind::KittyReply});
        if (f == 'c') {
            Event e{Event::Kind::Attributes};
            for (size_t i = 1; i < params.size(); ++i) e.sixels = e.sixels || param(params, i, 0, 0) == 4;
            out.push_back(e);
        }
        return;
    }
    if (prefix != 0) return;
    if (f == 't') {
        if (param(params, 0, 0, 0) == 6 && param(params, 1, 0, 0) > 0 && param(params, 2, 0, 0) > 0) {
            Event e{Event::Kind::CellSize};
            e.x = static_cast<int>(param(params, 2, 0, 0));
            e.y = static_cast<int>(param(params, 1, 0, 0));
            out.push_back(e);
        }
        return;
    }
    if (f == 'u') {
        kitty_key(params, mods, out);
        return;
    }
    long first = param(params, 0, 0, 1);
    long m = param(params, 1, 0, 1);
    long event = param(params, 1, 1, 1);
    if (param(params, 1, 1, -1) > 0) {  // an event type: the kitty protocol
        follow_mods(m, false);
        send_held(out);
    }
    if (event == 3) return;  // a release (kitty protocol): no key
    uint8_t md = mods | mods_of(m);
    bool shift = false;
    switch (f) {
        case '~':
            if (first == 27 && params.size() >= 3) {  // modifyOtherKeys: CSI 27 ; m ; char ~
                if (char32_t k = kitty_functional(param(params, 2, 0, 0))) key(k, md, out);
            } else if (char32_t k = tilde_key(first, &shift)) {
                key(k, md | (shift ? kModShift : 0), out);
            }
            return;
        case '$': case '^': case '@': {  // rxvt: Shift, Ctrl, Ctrl-Shift
            uint8_t extra = f == '$' ? kModShift : f == '^' ? kModCtrl : kModCtrl | kModShift;
            if (char32_t k = tilde_key(first, &shift)) key(k, md | extra | (shift ? kModShift : 0), out);
            return;
        }
        case 'Z':
            key('\t', md | kModShift, out);
            return;
        case 'a': case 'b': case 'c': case 'd': {  // rxvt Shift-arrows
            static const char32_t kArrows[] = {kKeyUp, kKeyDown, kKeyRight, kKeyLeft};
            key(kArrows[f - 'a'], md | kModShift, out);
            return;
        }
        default:
            // CSI 1;m X; other first numbers are reports (a cursor position ends in R)
            if (first == 1)
                if (char32_t k = letter_key(f)) key(k, md, out);
            return;
    }
}

void Decoder::kitty_key(const std::vector<std::vector<long>>& params, uint8_t mods, std::vector<Event>& out) {
    long code = param(params, 0, 0, 0);
    long shifted = param(params, 0, 1, -1);
    long kmods = param(params, 1, 0, 1);
    long event = param(params, 1, 1, 1);
    if (is_kitty_lock_or_modifier(code)) {
        follow_mods(kmods, true);
        if (uint8_t bit = kitty_modifier_bit(code)) {
            if (event == 3) held_ &= static_cast<uint8_t>(~bit);
            else held_ |= bit;
            // both Ctrl keys (or Alt keys) share one bit: a release of one while the other is
            // held is corrected by the next key's modifiers
        }
        send_held(out);
        return;
    }
    follow_mods(kmods, false);
    send_held(out);
    if (event == 3) return;
    char32_t k = kitty_functional(code);
    if (!k) return;
    uint8_t md = mods | mods_of(kmods);
    bool text_ok = !(md & (kModAlt | kModCtrl));
    if (text_ok && params.size() > 2 && param(params, 2, 0, 0) > 0 && k >= 0x20 && k < 0x110000 && k != 0x7F) {
        k = static_cast<char32_t>(param(params, 2, 0, 0));
        md &= static_cast<uint8_t>(~kModShift);
    } else if ((md & kModShift) && shifted > 0 && k >= 0x20 && k < 0x110000) {
        k = static_cast<char32_t>(shifted);
    } else if ((md & kModShift) && k >= 'a' && k <= 'z') {
        k = k - 'a' + 'A';
    }
    key(k, md, out);
}

// Follows the modifiers a kitty event reports (kmods 1 + bits: Shift 1, Alt 2, Ctrl 4, Meta 32,
// Caps Lock 64, Num Lock 128). A modifier key's own event gives only the locks: which side
// went down is known from the key itself.
void Decoder::follow_mods(long kmods, bool locks_only) {
    if (kmods < 1) return;
    long v = kmods - 1;
    auto follow = [&](bool down, uint8_t bits, uint8_t set_bit) {
        if (!down) held_ &= static_cast<uint8_t>(~bits);
        else if (!(held_ & bits)) held_ |= set_bit;
    };
    if (!locks_only) {
        follow(v & 1, kShiftLeft | kShiftRight, kShiftLeft);
        follow(v & (2 | 32), kShiftAlt, kShiftAlt);
        follow(v & 4, kShiftCtrl, kShiftCtrl);
    }
    uint8_t locks = static_cast<uint8_t>(((v & 64) ? kShiftCapsLock : 0) | ((v & 128) ? kShiftNumLock : 0));
    held_ = static_cast<uint8_t>((held_ & ~(kShiftCapsLock | kShiftNumLock)) | locks);
}

// Sends the shift-flags byte when it changed.
void Decoder::send_held(std::vector<Event>& out) {
    if (any_held_event_ && held_ == sent_held_) return;
    any_held_event_ = true;
    sent_held_ = held_;
    Event e{Event::Kind::ShiftFlags};
    e.flags = held_;
    out.push_back(e);
}

void Decoder::mouse(int b, int x, int y, bool release, std::vector<Event>& out) {
    if (b & 64) return;  // wheel
    static const uint8_t kBit[] = {1, 4, 2, 0};  // terminal left, middle, right -> driver bits
    int btn = b & 3;
    bool motion = b & 32;
    if (release) {
        mouse_buttons_ &= static_cast<uint8_t>(btn == 3 ? 0 : ~kBit[btn]);
    } else if (btn == 3) {
        if (!motion) mouse_buttons_ = 0;  // X10 release
    } else {
        mouse_buttons_ |= kBit[btn];
    }
    Event e{Event::Kind::Mouse};
    e.x = x < 0 ? 0 : x;
    e.y = y < 0 ? 0 : y;
    e.buttons = mouse_buttons_;
    out.push_back(e);
}

void Decoder::key(char32_t k, uint8_t mods, std::vector<Event>& out) {
    uint16_t code = pc_code(k, mods);
    if (!code) return;
    Event e{Event::Kind::Key};
    e.code = code;
    e.mods = mods;
    out.push_back(e);
}

std::vector<Event> decode_all(std::string_view bytes) {
    Decoder d;
    std::vector<Event> out;
    d.feed(bytes, out);
    d.flush(out);
    return out;
}

}  // namespace pc::backend::term

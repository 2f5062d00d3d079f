// SDL key and text events to PC key codes and shift flags (see window_keys.h).
#include "platform/backend/window_keys.h"

#include "platform/backend/terminal_keys.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

namespace pc::backend::window {
namespace {

// The modifier keys, one bit each while held.
enum Held : uint8_t { kLShift = 1, kRShift = 2, kLCtrl = 4, kRCtrl = 8, kLAlt = 16, kRAlt = 32 };

// Zero means the key is no modifier; press() and down() use that as their test, and up() then
// clears nothing.
uint8_t held_bit(SDL_Scancode sc) {
    switch (sc) {
        case SDL_SCANCODE_LSHIFT: return kLShift;
        case SDL_SCANCODE_RSHIFT: return kRShift;
        case SDL_SCANCODE_LCTRL: return kLCtrl;
        case SDL_SCANCODE_RCTRL: return kRCtrl;
        case SDL_SCANCODE_LALT: return kLAlt;
        case SDL_SCANCODE_RALT: return kRAlt;
        default: return 0;
    }
}

// The character a key types on a US keyboard, for the keys that type one; 0 for others.
char32_t us_char(SDL_Scancode sc) {
    // Relies on SDL numbering A to Z and 1 to 9 in unbroken runs; 0 comes after 9 there, so it has
    // its own case below.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return U'a' + (sc - SDL_SCANCODE_A);
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9) return U'1' + (sc - SDL_SCANCODE_1);
    switch (sc) {
        case SDL_SCANCODE_0: return U'0';
        case SDL_SCANCODE_SPACE: return U' ';
        case SDL_SCANCODE_MINUS: return U'-';
        case SDL_SCANCODE_EQUALS: return U'=';
        case SDL_SCANCODE_LEFTBRACKET: return U'[';
        case SDL_SCANCODE_RIGHTBRACKET: return U']';
        case SDL_SCANCODE_BACKSLASH: case SDL_SCANCODE_NONUSHASH: case SDL_SCANCODE_NONUSBACKSLASH: return U'\\';
        case SDL_SCANCODE_SEMICOLON: return U';';
        case SDL_SCANCODE_APOSTROPHE: return U'\'';
        case SDL_SCANCODE_GRAVE: return U'`';
        case SDL_SCANCODE_COMMA: return U',';
        case SDL_SCANCODE_PERIOD: return U'.';
        case SDL_SCANCODE_SLASH: return U'/';
        default: return 0;
    }
}

// Keys that type nothing, as the terminal decoder names them.
char32_t named_key(SDL_Scancode sc) {
    // The subtraction needs the decoder's F1 to F12 values to be consecutive too: F3 is kKeyF1 +
    // 2.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12) return term::kKeyF1 + (sc - SDL_SCANCODE_F1);
    switch (sc) {
        case SDL_SCANCODE_RETURN: case SDL_SCANCODE_KP_ENTER: return U'\r';
        case SDL_SCANCODE_ESCAPE: return 0x1B;
        case SDL_SCANCODE_BACKSPACE: return 0x7F;
        case SDL_SCANCODE_TAB: return U'\t';
        case SDL_SCANCODE_INSERT: return term::kKeyIns;
        case SDL_SCANCODE_DELETE: return term::kKeyDel;
        case SDL_SCANCODE_HOME: return term::kKeyHome;
        case SDL_SCANCODE_END: return term::kKeyEnd;
        case SDL_SCANCODE_PAGEUP: return term::kKeyPgUp;
        case SDL_SCANCODE_PAGEDOWN: return term::kKeyPgDn;
        case SDL_SCANCODE_UP: return term::kKeyUp;
        case SDL_SCANCODE_DOWN: return term::kKeyDown;
        case SDL_SCANCODE_LEFT: return term::kKeyLeft;
        case SDL_SCANCODE_RIGHT: return term::kKeyRight;
        default: return 0;
    }
}

// The keypad's digit keys: PC scan code, digit, and the key they are without Num Lock.
struct PadKey {
    SDL_Scancode sc;
    uint8_t scan;
    char digit;
    char32_t nav;
};
constexpr PadKey kPad[] = {
    {SDL_SCANCODE_KP_7, 0x47, '7', term::kKeyHome}, {SDL_SCANCODE_KP_8, 0x48, '8', term::kKeyUp},
    {SDL_SCANCODE_KP_9, 0x49, '9', term::kKeyPgUp}, {SDL_SCANCODE_KP_4, 0x4B, '4', term::kKeyLeft},
    {SDL_SCANCODE_KP_5, 0x4C, '5', term::kKeyCenter}, {SDL_SCANCODE_KP_6, 0x4D, '6', term::kKeyRight},
    {SDL_SCANCODE_KP_1, 0x4F, '1', term::kKeyEnd}, {SDL_SCANCODE_KP_2, 0x50, '2', term::kKeyDown},
    {SDL_SCANCODE_KP_3, 0x51, '3', term::kKeyPgDn}, {SDL_SCANCODE_KP_0, 0x52, '0', term::kKeyIns},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.', term::kKeyDel},
};

// The keypad's operator keys: PC scan code, and their Ctrl and Alt codes.
struct PadOp {
    SDL_Scancode sc;
    uint8_t scan;
    uint16_t ctrl, alt;
};
constexpr PadOp kPadOps[] = {
    {SDL_SCANCODE_KP_DIVIDE, 0x35, 0x9500, 0xA400}, {SDL_SCANCODE_KP_MULTIPLY, 0x37, 0x9600, 0x3700},
    {SDL_SCANCODE_KP_MINUS, 0x4A, 0x8E00, 0x4A00}, {SDL_SCANCODE_KP_PLUS, 0x4E, 0x9000, 0x4E00},
};

// Folds left and right keys into the one bit per modifier that term::pc_code takes.
uint8_t term_mods(uint8_t held) {
    uint8_t m = 0;
    if (held & (kLShift | kRShift)) m |= term::kModShift;
    if (held & (kLCtrl | kRCtrl)) m |= term::kModCtrl;
    if (held & (kLAlt | kRAlt)) m |= term::kModAlt;
    return m;
}

// A zero code becomes KeyAction::None, so a combination without a PC code never reaches the caller
// as a key.
KeyResult code(uint16_t c) { return c ? KeyResult{KeyAction::Code, c} : KeyResult{}; }

// The code of typing a CP866 byte: its key's scan code when known, else the BIOS's usual one.
uint16_t char_code(uint8_t b, uint8_t scan) {
    // Scan code in the high byte, character in the low one: scan 27h with byte A6h gives 27A6h.
    if (scan) return static_cast<uint16_t>(scan << 8 | b);
    uint16_t c = key::for_char(b);
    return c ? c : b;
}

}  // namespace

// Replaces all three lock bits from the state SDL sends with each key event, so a lock changed
// while another window had the keyboard is picked up at the next key here.
void Keys::follow_locks(uint16_t mod) {
    locks_ = static_cast<uint8_t>((mod & KMOD_CAPS ? kShiftCapsLock : 0) | (mod & KMOD_NUM ? kShiftNumLock : 0) |
                                  (mod & KMOD_SCROLL ? kShiftScrollLock : 0));
}

// The Held bits are this file's own numbering and must be translated; Ctrl and Alt stay set while
// either side is down.
uint8_t Keys::flags() const {
    uint8_t f = locks_;
    if (held_keys_ & kLShift) f |= kShiftLeft;
    if (held_keys_ & kRShift) f |= kShiftRight;
    if (held_keys_ & (kLCtrl | kRCtrl)) f |= kShiftCtrl;
    if (held_keys_ & (kLAlt | kRAlt)) f |= kShiftAlt;
    if (insert_) f |= kShiftInsert;
    return f;
}

// The releases of held keys will go to the other window, so modifiers and a half-typed Alt number
// are dropped here. Insert and the locks are states, not held keys, and stay.
void Keys::lost_focus() {
    held_keys_ = 0;
    key_had_code_ = false;
    alt_number_ = -1;
    text_scan_ = 0;
}

KeyResult Keys::down(const SDL_Keysym& key, bool repeat) {
    KeyResult r = press(key, repeat);
    // Anything but AwaitText marks the key's coming text to be swallowed by text(), including keys
    // that gave no code, such as Alt with keypad digits. Modifiers leave the mark alone, since
    // they type no text themselves.
    if (!held_bit(key.scancode)) key_had_code_ = r.action != KeyAction::AwaitText;
    return r;
}

KeyResult Keys::press(const SDL_Keysym& key, bool repeat) {
    follow_locks(key.mod);
    SDL_Scancode sc = key.scancode;
    if (uint8_t bit = held_bit(sc)) {
        held_keys_ |= bit;
        // Each Alt press starts a fresh number.
        if (bit & (kLAlt | kRAlt)) alt_number_ = -1;
        return {};
    }
    const uint8_t mods = term_mods(held_keys_);
    const bool shift = mods & term::kModShift, ctrl = mods & term::kModCtrl, alt = mods & term::kModAlt;
    // Forgets the previous key's scan code, so it cannot be attached to this key's text; the
    // branches that await text set it again.
    text_scan_ = 0;

    for (const PadKey& p : kPad) {
        if (p.sc != sc) continue;
        // Comes before the Num Lock test, so Alt with digits enters a number whatever the lock
        // says.
        if (alt && p.digit != '.') {  // Alt and keypad digits: a character by its decimal code
            // Keeps the last three digits: 1, 4, 2 gives 1, 14, 142, and a further 5 gives 1425 %
            // 1000 = 425.
            alt_number_ = ((alt_number_ < 0 ? 0 : alt_number_) * 10 + (p.digit - '0')) % 1000;
            return {};
        }
        // Shift or Ctrl makes the pad navigate even with Num Lock on.
        bool nav = !(locks_ & kShiftNumLock) || shift || ctrl;
        if (!nav) {
            text_scan_ = p.scan;
            return {KeyAction::AwaitText, 0};
        }
        if (p.nav == term::kKeyIns && !repeat) insert_ = !insert_;
        return code(term::pc_code(p.nav, mods));
    }
    for (const PadOp& p : kPadOps) {
        if (p.sc != sc) continue;
        // Alt wins when Ctrl is held as well.
        if (alt) return code(p.alt);
        if (ctrl) return code(p.ctrl);
        text_scan_ = p.scan;
        return {KeyAction::AwaitText, 0};
    }
    if (char32_t k = named_key(sc)) {
        if (k == U'\r' && alt) return {KeyAction::FullScreen, 0};
        if (k == term::kKeyIns) {
            // Ctrl-Shift-Insert is the program's Ctrl-Insert, which copies here
            if (ctrl && shift && !alt) return code(term::pc_code(k, term::kModCtrl));
            // Copy and Paste return before the toggle below, so they leave the Insert state
            // unchanged.
            if (ctrl && !alt) return {KeyAction::Copy, 0};
            if (shift && !ctrl && !alt) return {KeyAction::Paste, 0};
            if (!repeat) insert_ = !insert_;
        }
        return code(term::pc_code(k, mods));
    }
    if (char32_t c = us_char(sc)) {
        // With Ctrl or Alt the US character decides the code, whatever the layout types.
        if (ctrl || alt) return code(term::pc_code(c, mods));
        // The high byte of the usual code is the scan code. The extra key of non-US keyboards
        // shares the backslash in us_char(), so its own scan code is given here.
        text_scan_ = sc == SDL_SCANCODE_NONUSBACKSLASH ? 0x56 : static_cast<uint8_t>(key::for_char(static_cast<uint8_t>(c)) >> 8);
        return {KeyAction::AwaitText, 0};
    }
    return {};
}

KeyResult Keys::up(const SDL_Keysym& key) {
    follow_locks(key.mod);
    uint8_t bit = held_bit(key.scancode);
    held_keys_ &= static_cast<uint8_t>(~bit);
    // The bit is already cleared, so with both Alts down the number is finished only by the last
    // release. Alt alone leaves -1 and types nothing.
    if ((bit & (kLAlt | kRAlt)) && !(held_keys_ & (kLAlt | kRAlt)) && alt_number_ >= 0) {
        // 300 becomes 300 - 256 = 44.
        uint8_t b = static_cast<uint8_t>(alt_number_ & 0xFF);
        alt_number_ = -1;
        return code(b);  // the code modulo 256, as the BIOS takes it; 0 gives nothing
    }
    return {};
}

std::vector<uint16_t> Keys::text(std::string_view utf8) {
    std::vector<uint16_t> out;
    if (key_had_code_) {
        // The mark swallows one text event only; text arriving later without a key is typed.
        key_had_code_ = false;
        return out;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < utf8.size();) {
        // utf8_next moves i forward, which is why the loop has no step of its own.
        char32_t cp = detail::utf8_next(utf8.data(), utf8.size(), i);
        int b = cp < 0x80 ? static_cast<int>(cp) : cp866_from_unicode(cp);
        // Drops control characters and characters CP866 lacks, so the result may be shorter than
        // the text or empty.
        if (b >= 0x20) bytes.push_back(static_cast<uint8_t>(b));
    }
    // the key just pressed gives its scan code when it typed exactly one character
    uint8_t scan = bytes.size() == 1 ? text_scan_ : 0;
    for (uint8_t b : bytes) out.push_back(char_code(b, scan));
    // The scan code serves one text event; later text with no key press gets the usual codes.
    text_scan_ = 0;
    return out;
}

}  // namespace pc::backend::window

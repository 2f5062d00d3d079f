// The key codes of the standard PC keyboard as the BIOS returns them (scan code x 256 + ASCII),
// and the names the headless scripts and the key-test tool use for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::key {

constexpr uint16_t ext(uint8_t scan) { return static_cast<uint16_t>(scan << 8); }

constexpr uint16_t Enter = 0x1C0D, Esc = 0x011B, Tab = 0x0F09, ShiftTab = 0x0F00, Backspace = 0x0E08,
                   Space = 0x3920, CtrlEnter = 0x1C0A, CtrlBackspace = 0x0E7F;
constexpr uint16_t Home = ext(0x47), Up = ext(0x48), PgUp = ext(0x49), Left = ext(0x4B),
                   Right = ext(0x4D), End = ext(0x4F), Down = ext(0x50), PgDn = ext(0x51),
                   Ins = ext(0x52), Del = ext(0x53);
constexpr uint16_t CtrlLeft = ext(0x73), CtrlRight = ext(0x74), CtrlEnd = ext(0x75),
                   CtrlPgDn = ext(0x76), CtrlHome = ext(0x77), CtrlPgUp = ext(0x84),
                   CtrlUp = ext(0x8D), CtrlDown = ext(0x91);

// F1..F10 are scan codes 3Bh..44h; Shift 54h.., Ctrl 5Eh.., Alt 68h..; F11/F12 85h/86h, Shift
// 87h/88h, Ctrl 89h/8Ah, Alt 8Bh/8Ch. n is 1..12.
constexpr uint16_t F(int n) { return ext(static_cast<uint8_t>(n <= 10 ? 0x3A + n : 0x84 + (n - 10))); }
constexpr uint16_t ShiftF(int n) { return ext(static_cast<uint8_t>(n <= 10 ? 0x53 + n : 0x86 + (n - 10))); }
constexpr uint16_t CtrlF(int n) { return ext(static_cast<uint8_t>(n <= 10 ? 0x5D + n : 0x88 + (n - 10))); }
constexpr uint16_t AltF(int n) { return ext(static_cast<uint8_t>(n <= 10 ? 0x67 + n : 0x8A + (n - 10))); }

// The programs' key loops read a DOS getch pair as one code: a key that gives a character is
// that character alone, an extended key its scan code x 256 (its constant above, unchanged).
// The character keys in that form:
namespace ascii {
constexpr int Enter = key::Enter & 0xFF, Esc = key::Esc & 0xFF, Tab = key::Tab & 0xFF, Backspace = key::Backspace & 0xFF;
// Ctrl-letter: 1..26.
constexpr int ctrl(char letter) { return letter & 0x1F; }
}  // namespace ascii

// Scan code of the key that carries Latin letter c ('A'..'Z', either case) on a US keyboard.
uint8_t letter_scan(char c);
// Ctrl-letter: ASCII 1..26 with the letter's scan code. Alt-letter: scan code, ASCII 0.
uint16_t ctrl(char letter);
uint16_t alt(char letter);
// Alt-1..Alt-9, Alt-0: scan codes 78h..81h.
uint16_t alt_digit(char digit);

// The code the BIOS gives for a typed character: ASCII and CP866 bytes with the scan code of
// their key (US layout for ASCII, the Russian layout's position for Cyrillic), 0 if none.
uint16_t for_char(uint8_t cp866);

// Pasted text (UTF-8) as the codes of typing it: line ends (CR, LF, CR LF) are Enter, tabs Tab,
// other control characters and characters without a CP866 code are left out.
std::vector<uint16_t> typed(std::string_view utf8);

// Script names: F1..F12, S-F1.., C-F1.., A-F1.., Enter, Esc, Tab, S-Tab, BS, Space, Ins, Del,
// Home, End, PgUp, PgDn, Up, Down, Left, Right, C-Home, C-End, C-Left, C-Right, C-PgUp, C-PgDn,
// C-A..C-Z, A-A..A-Z, A-0..A-9, and any code in hexadecimal as 0x3B00.
std::optional<uint16_t> from_name(std::string_view name);
// The script name of a code when it has one, else "0xHHHH".
std::string name_of(uint16_t code);

}  // namespace pc::key

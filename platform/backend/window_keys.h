// Keyboard for the window front end: SDL's key and text events turned into PC key codes and
// the shift-flags byte. No I/O here: the front end feeds the events and acts on the results.
//
// Keys go by their place on the keyboard (SDL scan codes), so Ctrl- and Alt-letters, function
// and cursor keys give the PC codes of a US keyboard whatever layout the desktop uses. Keys
// that type a character without Ctrl or Alt wait for SDL's text event, so the layout decides
// the character (Cyrillic from any layout becomes its CP866 code) and the key's place gives
// the scan code. The shift-flags byte follows the modifier keys as they go down and up (Shift
// left and right, Ctrl, Alt), the lock lights, and Insert, which each press toggles as the
// BIOS does. Alt with digits on the keypad types the character of that decimal code when Alt
// is let go, as on the PC.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace pc::backend::window {

// What a key press asks of the front end besides a key code.
enum class KeyAction : uint8_t { None, Code, AwaitText, Copy, Paste, FullScreen };

struct KeyResult {
    KeyAction action = KeyAction::None;
    uint16_t code = 0;  // KeyAction::Code: the PC key code
};

class Keys {
public:
    // A key went down (`repeat`: held down, the desktop repeats it).
    KeyResult down(const SDL_Keysym& key, bool repeat);
    // A key went up; a code when Alt let go ends a keypad entry.
    KeyResult up(const SDL_Keysym& key);
    // Text typed (UTF-8): the codes to put in the key buffer. The text the desktop sends for a
    // key that already gave its code (Alt with a letter) types nothing more.
    std::vector<uint16_t> text(std::string_view utf8);
    // The keyboard went to another window: what is held there is let go here.
    void lost_focus();
    // The shift-flags byte now.
    uint8_t flags() const;

private:
    KeyResult press(const SDL_Keysym& key, bool repeat);
    void follow_locks(uint16_t mod);
    uint8_t held_ = 0;      // Shift, Ctrl and Alt bits from keys held down
    uint8_t held_keys_ = 0; // which modifier keys are down: bit per left/right Ctrl and Alt
    uint8_t locks_ = 0;     // Scroll, Num and Caps Lock bits
    bool insert_ = false;
    uint8_t text_scan_ = 0;  // the scan code of the key whose text is awaited, 0 none
    bool key_had_code_ = false;  // the last key pressed gave a code: its text (Alt-x) is not typed
    int alt_number_ = -1;    // keypad digits typed with Alt held, -1 none
};

}  // namespace pc::backend::window

// Keyboard: the BIOS key buffer of the virtual PC (INT 16h) and the shift-flags byte at
// 0040:0017h. A key code is scan code x 256 + ASCII: ordinary keys carry their ASCII (or CP866)
// code in the low byte, extended keys (F1, arrows, Alt-letters) have low byte 0. The named
// codes of the standard PC keyboard are in keys.h.
//
// Every peek and read runs the pump first, so front-end input, the clock tick and the screen
// update happen while a program polls, as they did on the PC.
#pragma once

#include <cstdint>

namespace pc {

// INT 16h 01h: true and the code of the first waiting key (left in the buffer), else false.
bool kbd_peek(uint16_t* code);
// INT 16h 00h: waits for a key and removes it.
uint16_t kbd_read();
// INT 16h 05h: put a key at the end of the buffer as if typed; false when the buffer is full
// (the BIOS buffer holds 15 keys; keys that arrive while it is full wait on the host's side).
bool kbd_stuff(uint16_t code);
// Remove every waiting key (those the host holds behind the BIOS buffer too).
void kbd_drain();
// Removes the keys still waiting from the burst of input that gave the key read last (a paste,
// a terminal's burst of bytes, a script line), and drops the rest of that burst as it comes;
// the bell rings when a key is lost so. A dialog that ended because its field filled up calls
// it, so the rest of a text meant for the field never becomes input of the screen beneath.
void kbd_discard_burst();

// DOS 07h: one byte of console input without echo; an extended key gives 0, then its scan code
// at the next call.
int kbd_dos_getch();

// The shift-flags byte (0040:0017h).
enum ShiftFlag : uint8_t {
    kShiftRight = 0x01,
    kShiftLeft = 0x02,
    kShiftCtrl = 0x04,
    kShiftAlt = 0x08,
    kShiftScrollLock = 0x10,
    kShiftNumLock = 0x20,
    kShiftCapsLock = 0x40,
    kShiftInsert = 0x80,
};
uint8_t kbd_shift_flags();

}  // namespace pc

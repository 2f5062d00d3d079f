// Keys of the window front end: PC codes by key place, text from the layout, shift flags from
// the keys held, the keypad, and the front end's own keys (copy, paste, full screen).
#include "platform/backend/window_keys.h"

#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

namespace pc::backend::window {
namespace {

SDL_Keysym sym(SDL_Scancode sc, uint16_t mod = KMOD_NUM) {
    SDL_Keysym k{};
    k.scancode = sc;
    k.mod = mod;
    return k;
}

// Presses `sc` with the modifier keys `mods` held, lets everything go, and returns the code.
uint16_t press(Keys& keys, std::initializer_list<SDL_Scancode> mods, SDL_Scancode sc, uint16_t lock = KMOD_NUM) {
    for (SDL_Scancode m : mods) keys.down(sym(m, lock), false);
    KeyResult r = keys.down(sym(sc, lock), false);
    keys.up(sym(sc, lock));
    for (SDL_Scancode m : mods) keys.up(sym(m, lock));
    return r.action == KeyAction::Code ? r.code : 0;
}

TEST(WindowKeys, CodesByKeyPlaceWithModifiers) {
    const SDL_Scancode A = SDL_SCANCODE_LALT, C = SDL_SCANCODE_LCTRL, S = SDL_SCANCODE_LSHIFT, RA = SDL_SCANCODE_RALT;
    struct Case {
        std::initializer_list<SDL_Scancode> mods;
        SDL_Scancode key;
        uint16_t code;
    } cases[] = {
        {{}, SDL_SCANCODE_F1, key::F(1)},          {{S}, SDL_SCANCODE_F5, key::ShiftF(5)},
        {{C}, SDL_SCANCODE_F12, key::CtrlF(12)},  {{A, C}, SDL_SCANCODE_F3, key::AltF(3)},
        {{}, SDL_SCANCODE_RETURN, key::Enter},    {{C}, SDL_SCANCODE_RETURN, key::CtrlEnter},
        {{}, SDL_SCANCODE_ESCAPE, key::Esc},      {{}, SDL_SCANCODE_BACKSPACE, key::Backspace},
        {{S}, SDL_SCANCODE_TAB, key::ShiftTab},   {{}, SDL_SCANCODE_UP, key::Up},
        {{C}, SDL_SCANCODE_HOME, key::CtrlHome},  {{C}, SDL_SCANCODE_PAGEDOWN, key::CtrlPgDn},
        {{}, SDL_SCANCODE_DELETE, key::Del},      {{A}, SDL_SCANCODE_X, key::alt('X')},
        {{RA}, SDL_SCANCODE_F, key::alt('F')},    {{C}, SDL_SCANCODE_Y, key::ctrl('Y')},
        {{A}, SDL_SCANCODE_3, key::alt_digit('3')}, {{}, SDL_SCANCODE_KP_ENTER, key::Enter},
        {{C}, SDL_SCANCODE_KP_4, key::CtrlLeft},  {{A}, SDL_SCANCODE_KP_MINUS, 0x4A00},
        {{C}, SDL_SCANCODE_KP_MULTIPLY, 0x9600},  {{}, SDL_SCANCODE_A, 0},  // a letter waits for its text
    };
    Keys keys;
    for (const Case& c : cases) EXPECT_EQ(press(keys, c.mods, c.key), c.code) << SDL_GetScancodeName(c.key);
    // without Num Lock the keypad moves the cursor
    EXPECT_EQ(press(keys, {}, SDL_SCANCODE_KP_8, 0), key::Up);
    EXPECT_EQ(press(keys, {}, SDL_SCANCODE_KP_3, 0), key::PgDn);
}

TEST(WindowKeys, TextTakesTheLayoutsCharacterAndTheKeysScanCode) {
    Keys keys;
    // the key right of L (';' on a US keyboard) types ж on a Russian layout
    EXPECT_EQ(keys.down(sym(SDL_SCANCODE_SEMICOLON), false).action, KeyAction::AwaitText);
    EXPECT_EQ(keys.text("ж"), std::vector<uint16_t>{static_cast<uint16_t>(0x27A6)});
    keys.down(sym(SDL_SCANCODE_A), false);
    EXPECT_EQ(keys.text("A"), std::vector<uint16_t>{0x1E41});
    keys.down(sym(SDL_SCANCODE_KP_7), false);  // Num Lock on: a digit with the keypad's scan code
    EXPECT_EQ(keys.text("7"), std::vector<uint16_t>{0x4737});
    // text from an input method, no key: the BIOS's usual codes
    EXPECT_EQ(keys.text("Ёё№"), (std::vector<uint16_t>{key::for_char(0xF0), key::for_char(0xF1), key::for_char(0xFC)}));
    EXPECT_TRUE(keys.text("漢").empty());
    // Alt-x gives its code; the "x" the desktop sends after it types nothing
    keys.down(sym(SDL_SCANCODE_LALT), false);
    EXPECT_EQ(keys.down(sym(SDL_SCANCODE_X), false).code, key::alt('X'));
    EXPECT_TRUE(keys.text("x").empty());
    keys.up(sym(SDL_SCANCODE_LALT));
    keys.down(sym(SDL_SCANCODE_X), false);
    EXPECT_EQ(keys.text("x"), std::vector<uint16_t>{0x2D78});
}

TEST(WindowKeys, ShiftFlagsFollowTheKeysHeld) {
    Keys keys;
    EXPECT_EQ(keys.flags(), 0);
    keys.down(sym(SDL_SCANCODE_LALT, 0), false);
    EXPECT_EQ(keys.flags(), kShiftAlt);
    keys.down(sym(SDL_SCANCODE_RSHIFT, 0), false);
    EXPECT_EQ(keys.flags(), kShiftAlt | kShiftRight);
    keys.up(sym(SDL_SCANCODE_LALT, 0));
    EXPECT_EQ(keys.flags(), kShiftRight);
    keys.down(sym(SDL_SCANCODE_LCTRL, 0), false);
    keys.down(sym(SDL_SCANCODE_RCTRL, 0), false);
    keys.up(sym(SDL_SCANCODE_LCTRL, 0));
    EXPECT_EQ(keys.flags(), kShiftRight | kShiftCtrl);  // the other Ctrl is still down
    keys.lost_focus();
    EXPECT_EQ(keys.flags(), 0);
    keys.up(sym(SDL_SCANCODE_NUMLOCKCLEAR, KMOD_NUM | KMOD_CAPS | KMOD_SCROLL));
    EXPECT_EQ(keys.flags(), kShiftNumLock | kShiftCapsLock | kShiftScrollLock);
    keys.down(sym(SDL_SCANCODE_INSERT, 0), false);
    keys.down(sym(SDL_SCANCODE_INSERT, 0), true);  // held: the desktop repeats it, one toggle
    EXPECT_EQ(keys.flags(), kShiftInsert);
    keys.down(sym(SDL_SCANCODE_INSERT, 0), false);
    EXPECT_EQ(keys.flags(), 0);
}

TEST(WindowKeys, AltAndKeypadDigitsTypeACode) {
    Keys keys;
    keys.down(sym(SDL_SCANCODE_LALT), false);
    for (SDL_Scancode d : {SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_2})
        EXPECT_EQ(keys.down(sym(d), false).action, KeyAction::None);
    KeyResult r = keys.up(sym(SDL_SCANCODE_LALT));
    EXPECT_EQ(r.action, KeyAction::Code);
    EXPECT_EQ(r.code, 142);  // CP866 8Eh, О
    keys.down(sym(SDL_SCANCODE_LALT), false);
    EXPECT_EQ(keys.up(sym(SDL_SCANCODE_LALT)).action, KeyAction::None);  // Alt alone types nothing
}

TEST(WindowKeys, TheFrontEndsOwnKeys) {
    Keys keys;
    auto action = [&](std::initializer_list<SDL_Scancode> mods, SDL_Scancode sc) {
        for (SDL_Scancode m : mods) keys.down(sym(m), false);
        KeyAction a = keys.down(sym(sc), false).action;
        keys.lost_focus();
        return a;
    };
    EXPECT_EQ(action({SDL_SCANCODE_LCTRL}, SDL_SCANCODE_INSERT), KeyAction::Copy);
    EXPECT_EQ(action({SDL_SCANCODE_RSHIFT}, SDL_SCANCODE_INSERT), KeyAction::Paste);
    EXPECT_EQ(action({SDL_SCANCODE_LALT}, SDL_SCANCODE_RETURN), KeyAction::FullScreen);
    EXPECT_EQ(action({}, SDL_SCANCODE_INSERT), KeyAction::Code);
    // the program's Ctrl-Insert, which copies in the window, is Ctrl-Shift-Insert
    keys.down(sym(SDL_SCANCODE_LCTRL), false);
    keys.down(sym(SDL_SCANCODE_LSHIFT), false);
    KeyResult ctrl_ins = keys.down(sym(SDL_SCANCODE_INSERT), false);
    keys.lost_focus();
    EXPECT_EQ(ctrl_ins.action, KeyAction::Code);
    EXPECT_EQ(ctrl_ins.code, key::ext(0x92));
    EXPECT_EQ(keys.flags() & kShiftInsert, kShiftInsert);  // copy and paste leave Insert alone
}

TEST(WindowKeys, PastedTextAsTypedKeys) {
    std::vector<uint16_t> want = {key::for_char(0x86), key::for_char(0xE3), key::for_char(0xAA), key::Enter,
                                  key::Tab, key::for_char('1'), key::Enter, key::for_char('x')};
    EXPECT_EQ(key::typed("Жук\r\n\t1\n漢x"), want);
}

}  // namespace
}  // namespace pc::backend::window

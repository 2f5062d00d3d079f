// Terminal input decoding for the terminal front end: the byte stream of an xterm-compatible
// terminal (xterm, tmux, rxvt, the Linux console, and terminals speaking the kitty keyboard
// protocol) turned into PC key codes, held-modifier state and mouse reports. No I/O here: the
// front end feeds the bytes it reads and acts on the events.
//
// Forms understood:
//   plain bytes        ASCII and UTF-8 text (Cyrillic becomes its CP866 code), control bytes as
//                      Ctrl-letters (7Fh and 08h are Backspace, 0Dh Enter, 09h Tab)
//   ESC x              Alt + x (x a character, a control byte or a whole sequence below)
//   CSI n ; m ~        editing keys and F5-F12 (and F1-F4 as 11~..14~), m = 1 + Shift 1 | Alt 2
//                      | Ctrl 4; rxvt's n$ (Shift), n^ (Ctrl), n@ (Ctrl-Shift), and its
//                      Shift-F3..F10 as 25~..34~
//   CSI 1 ; m A..H, P..S   cursor keys and F1-F4 with modifiers; SS3 A..H, P..S without
//   ESC [ [ A..E       F1-F5 of the Linux console
//   CSI Z              Shift-Tab
//   CSI 27 ; m ; c ~   xterm's modifyOtherKeys
//   CSI c ; m u        the kitty protocol (with sub-parameters key:shifted:base, mods:event and
//                      the text field), including presses and releases of the modifier keys
//   CSI < b ; x ; y M/m   SGR mouse reports; CSI M b x y the X10 form
//   CSI ? f u          the kitty protocol's answer to the query CSI ? u
//   CSI ? n ; .. c     the answer to CSI c (device attributes): 4 among them means sixels
//   CSI 6 ; h ; w t    the answer to CSI 16 t: the pixels of one cell
//   CSI 200 ~ .. CSI 201 ~   a bracketed paste: the text between is typed as it stands (line
//                      ends are Enter, tabs Tab), escape bytes in it included, never as keys
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::backend::term {

// Modifiers as a terminal reports them with a key.
enum Mod : uint8_t { kModShift = 1, kModAlt = 2, kModCtrl = 4 };

// A terminal key: a Unicode character (Enter 0Dh, Tab 09h, Backspace 7Fh, Esc 1Bh among them)
// or one of these named keys, numbered past the last code point.
enum : char32_t {
    kKeyF1 = 0x110000,  // F1..F12 follow in order
    kKeyUp = kKeyF1 + 12,
    kKeyDown,
    kKeyLeft,
    kKeyRight,
    kKeyHome,
    kKeyEnd,
    kKeyPgUp,
    kKeyPgDn,
    kKeyIns,
    kKeyDel,
    kKeyCenter,  // keypad 5 without Num Lock
};

// The BIOS code of a terminal key with modifiers (Alt before Ctrl before Shift, as the BIOS
// ranks them); 0 when the PC keyboard has no such key.
uint16_t pc_code(char32_t key, uint8_t mods);

struct Event {
    enum class Kind : uint8_t { Key, ShiftFlags, Mouse, KittyReply, Attributes, CellSize };
    Kind kind = Kind::Key;
    uint16_t code = 0;     // Key: the PC code
    uint8_t mods = 0;      // Key: the modifiers the terminal reported with it
    bool pasted = false;   // Key: typed from a bracketed paste
    uint8_t flags = 0;     // ShiftFlags: the shift-flags byte from the held modifiers (kitty)
    int x = 0, y = 0;      // Mouse: cell, 0-based; CellSize: pixels across and down
    bool sixels = false;   // Attributes: the terminal draws sixel images
    uint8_t buttons = 0;   // Mouse: bit 0 left, 1 right, 2 middle
};

class Decoder {
public:
    // Decodes what `bytes` completes; an unfinished sequence waits for the next bytes.
    void feed(std::string_view bytes, std::vector<Event>& out);
    // True while the bytes so far end in a sequence that may still continue (a lone ESC).
    bool pending() const { return !buf_.empty(); }
    // True inside a bracketed paste whose end has not come yet.
    bool pasting() const { return pasting_; }
    // No more bytes came in time: what waits is taken as typed (a lone ESC is the Esc key).
    void flush(std::vector<Event>& out);

private:
    // Decodes the item at buf_[at]; returns where the next one starts, 0 when it is unfinished.
    size_t decode_one(size_t at, bool final, std::vector<Event>& out);
    size_t decode_paste(size_t at, bool final, std::vector<Event>& out);
    size_t decode_escape(size_t at, bool final, uint8_t mods, std::vector<Event>& out);
    size_t decode_csi(size_t at, uint8_t mods, std::vector<Event>& out);
    size_t decode_ss3(size_t at, uint8_t mods, std::vector<Event>& out);
    size_t decode_text(size_t at, bool final, uint8_t mods, std::vector<Event>& out);
    void csi_event(char prefix, const std::vector<std::vector<long>>& params, char final_byte,
                   uint8_t mods, std::vector<Event>& out);
    void kitty_key(const std::vector<std::vector<long>>& params, uint8_t mods, std::vector<Event>& out);
    void mouse(int b, int x, int y, bool release, std::vector<Event>& out);
    void key(char32_t k, uint8_t mods, std::vector<Event>& out);
    void follow_mods(long kitty_mods, bool locks_only);
    void send_held(std::vector<Event>& out);

    std::string buf_;
    uint8_t held_ = 0;        // shift-flags byte from the kitty protocol's modifier events
    uint8_t sent_held_ = 0;   // what the last ShiftFlags event said
    bool any_held_event_ = false;
    uint8_t mouse_buttons_ = 0;
    bool pasting_ = false;    // inside a bracketed paste
};

// Feeds `bytes` and flushes: every event the bytes give when nothing follows them.
std::vector<Event> decode_all(std::string_view bytes);

}  // namespace pc::backend::term

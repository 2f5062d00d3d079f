// The terminal key decoder: byte sequences of xterm, tmux, rxvt, the Linux console and the
// kitty protocol against the PC codes they must give; held modifiers, mouse reports, and
// sequences split across reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/backend/terminal_keys.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"

namespace pc::backend::term {
namespace {

using Kind = Event::Kind;

std::vector<uint16_t> codes(std::string_view bytes) {
    std::vector<uint16_t> r;
    for (const Event& e : decode_all(bytes))
        if (e.kind == Kind::Key) r.push_back(e.code);
    return r;
}

struct Case {
    const char* bytes;
    uint16_t code;
};

std::string hex(uint16_t c) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", c);
    return b;
}

void check_table(const std::vector<Case>& table) {
    for (const Case& c : table) {
        std::vector<uint16_t> got = codes(c.bytes);
        std::string shown;
        for (unsigned char ch : std::string(c.bytes)) shown += ch == 0x1B ? std::string("\\e") : std::string(1, ch);
        ASSERT_EQ(got.size(), 1u) << shown;
        EXPECT_EQ(hex(got[0]), hex(c.code)) << shown;
    }
}

TEST(TermKeys, FunctionKeysWithEveryModifier) {
    // xterm and tmux: F1-F4 as SS3 P..S and CSI 1;m P..S, F5-F12 as CSI n;m ~
    static const char* kFinal[] = {"P", "Q", "R", "S"};
    static const int kTilde[] = {15, 17, 18, 19, 20, 21, 23, 24};
    std::vector<Case> table;
    std::vector<std::string> keep;
    for (int n = 1; n <= 12; ++n) {
        struct {
            int m;
            uint16_t code;
        } variants[] = {{1, key::F(n)}, {2, key::ShiftF(n)}, {5, key::CtrlF(n)}, {3, key::AltF(n)},
                        {7, key::AltF(n)}, {6, key::CtrlF(n)}};
        for (auto v : variants) {
            std::string s;
            if (n <= 4)
                s = v.m == 1 ? std::string("\x1bO") + kFinal[n - 1] : "\x1b[1;" + std::to_string(v.m) + kFinal[n - 1];
            else
                s = "\x1b[" + std::to_string(kTilde[n - 5]) + (v.m == 1 ? "" : ";" + std::to_string(v.m)) + "~";
            keep.push_back(s);
            table.push_back({nullptr, v.code});
        }
    }
    for (size_t i = 0; i < table.size(); ++i) table[i].bytes = keep[i].c_str();
    check_table(table);
}

TEST(TermKeys, OtherTerminalsFunctionKeys) {
    check_table({
        {"\x1b[11~", key::F(1)},   {"\x1b[14~", key::F(4)},    // rxvt, old xterm
        {"\x1b[[A", key::F(1)},    {"\x1b[[E", key::F(5)},     // Linux console
        {"\x1b[25~", key::ShiftF(3)}, {"\x1b[34~", key::ShiftF(10)},  // rxvt / console Shift
        {"\x1b[23$", key::ShiftF(11)}, {"\x1b[11^", key::CtrlF(1)},   // rxvt
        {"\x1b[24@", key::CtrlF(12)}, {"\x1bO2P", key::ShiftF(1)},   // old xterm SS3 modifier
        {"\x1b\x1bOP", key::AltF(1)},                                 // ESC prefix
    });
}

TEST(TermKeys, CursorAndEditingKeys) {
    check_table({
        {"\x1b[A", key::Up},          {"\x1bOB", key::Down},         {"\x1b[C", key::Right},
        {"\x1b[D", key::Left},        {"\x1b[H", key::Home},         {"\x1bOF", key::End},
        {"\x1b[1~", key::Home},       {"\x1b[4~", key::End},         {"\x1b[7~", key::Home},
        {"\x1b[8~", key::End},        {"\x1b[5~", key::PgUp},        {"\x1b[6~", key::PgDn},
        {"\x1b[2~", key::Ins},        {"\x1b[3~", key::Del},         {"\x1b[1;2A", key::Up},
        {"\x1b[1;5H", key::CtrlHome}, {"\x1b[1;5F", key::CtrlEnd},   {"\x1b[1;5D", key::CtrlLeft},
        {"\x1b[1;5C", key::CtrlRight},{"\x1b[5;5~", key::CtrlPgUp},  {"\x1b[6;5~", key::CtrlPgDn},
        {"\x1b[1;5A", key::CtrlUp},   {"\x1b[1;5B", key::CtrlDown},  {"\x1b[2;5~", 0x9200},
        {"\x1b[3;5~", 0x9300},        {"\x1b[1;3A", 0x9800},         {"\x1b[1;3H", 0x9700},
        {"\x1b[6;3~", 0xA100},        {"\x1b[3;3~", 0xA300},         {"\x1b\x1b[A", 0x9800},
        {"\x1bOd", key::CtrlLeft},    {"\x1b[c", key::Right},        {"\x1b[2^", 0x9200},
        {"\x1b[E", 0x4C00},
    });
}

TEST(TermKeys, EnterTabBackspaceEsc) {
    check_table({
        {"\r", key::Enter},     {"\t", key::Tab},       {"\x1b[Z", key::ShiftTab},
        {"\x7f", key::Backspace}, {"\x08", key::Backspace}, {"\x1b", key::Esc},
        {"\x1b\r", 0x1C00},     {"\x1b\x7f", 0x0E00},   {"\x1b\t", 0xA500},
        {"\x1bOM", key::Enter}, {"\x1b[13;5u", key::CtrlEnter}, {"\x1b[27u", key::Esc},
    });
}

TEST(TermKeys, CtrlAndAltLetters) {
    std::vector<Case> table;
    std::vector<std::string> keep;
    for (char c = 'a'; c <= 'z'; ++c) {
        if (c == 'h' || c == 'i' || c == 'm') continue;  // Backspace, Tab, Enter
        keep.push_back(std::string(1, static_cast<char>(c - 'a' + 1)));
        table.push_back({nullptr, c == 'j' ? key::ctrl('J') : key::ctrl(c)});
        keep.push_back(std::string("\x1b") + c);
        table.push_back({nullptr, key::alt(c)});
        keep.push_back(std::string("\x1b") + static_cast<char>(c - 'a' + 'A'));
        table.push_back({nullptr, key::alt(c)});
    }
    for (size_t i = 0; i < table.size(); ++i) table[i].bytes = keep[i].c_str();
    check_table(table);
    check_table({
        {"\x03", 0x2E03},  {"\x1b" "1", key::alt_digit('1')}, {"\x1b" "0", key::alt_digit('0')},
        {"\x1b-", 0x8200}, {"\x1b=", 0x8300},                 {"\x1b\x01", key::alt('a')},
        {"\x1b[97;5u", key::ctrl('a')}, {"\x1b[120;3u", key::alt('x')},  // kitty / fixterms
        {"\x1b[27;5;97~", key::ctrl('a')},                               // modifyOtherKeys
        {std::string("\x1b" "ф").c_str(), key::alt('a')},               // Alt on a Russian layout
        {"\x1c", 0x2B1C},  {"\x1bO", key::alt('o')}, {"\x1b[", 0x1A00},
    });
}

TEST(TermKeys, NulByteIsCtrlAt) {
    std::string nul(1, '\0');
    EXPECT_EQ(codes(nul), std::vector<uint16_t>{0x0300});
}

TEST(TermKeys, TextAndCyrillicToCp866) {
    std::vector<uint16_t> want;
    for (unsigned char c : std::string("Az9 ~")) want.push_back(key::for_char(c));
    EXPECT_EQ(codes("Az9 ~"), want);

    // every Cyrillic letter typed as UTF-8 gives its CP866 byte with its key's scan code
    std::string_view text = "АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя"_cp;
    std::string utf8 = cp866_to_utf8(text);
    std::vector<uint16_t> got = codes(utf8);
    ASSERT_EQ(got.size(), text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        EXPECT_EQ(got[i] & 0xFF, b) << i;
        EXPECT_EQ(got[i], key::for_char(b)) << i;
        EXPECT_NE(got[i] >> 8, 0) << i;
    }
    // a character without a CP866 code is dropped, the rest is kept
    EXPECT_EQ(codes("a\xe2\x82\xac" "b"), (std::vector<uint16_t>{key::for_char('a'), key::for_char('b')}));
}

TEST(TermKeys, SplitReadsWaitForTheRest) {
    Decoder d;
    std::vector<Event> out;
    d.feed("\x1b", out);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(d.pending());
    d.feed("[1;", out);
    EXPECT_TRUE(out.empty());
    d.feed("5H\xd0", out);  // C-Home, then half of a UTF-8 letter
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].code, key::CtrlHome);
    d.feed("\x96", out);  // Ж
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].code, key::for_char("Ж"_cp[0]));
    EXPECT_FALSE(d.pending());

    // a lone ESC becomes the Esc key only when nothing follows in time
    d.feed("\x1b", out);
    EXPECT_EQ(out.size(), 2u);
    d.flush(out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].code, key::Esc);
    // two Esc presses in one read are two Esc keys, not Alt-Esc
    EXPECT_EQ(codes("\x1b\x1b"), (std::vector<uint16_t>{key::Esc, key::Esc}));
}

// A bracketed paste is typed as it stands: escape bytes and key sequences inside it are text
// (an ESC in it is no Esc key), line ends are Enter; split anywhere, it gives the same keys,
// and keys after it are keys again.
TEST(TermKeys, BracketedPasteIsTypedText) {
    std::string paste = "\x1b[200~\xd0\x96\xd1\x83\x1b[A\r\x09x\x1b[201~\x1b[A";
    std::vector<uint16_t> want = {key::for_char(0x86), key::for_char(0xE3), key::for_char('['), key::for_char('A'),
                                  key::Enter, key::Tab, key::for_char('x'), key::Up};
    EXPECT_EQ(codes(paste), want);
    for (size_t cut = 1; cut < paste.size(); ++cut) {
        Decoder d;
        std::vector<Event> out;
        d.feed(paste.substr(0, cut), out);
        d.feed(paste.substr(cut), out);
        EXPECT_FALSE(d.pending()) << cut;
        EXPECT_FALSE(d.pasting()) << cut;
        std::vector<uint16_t> got;
        for (const Event& e : out) {
            got.push_back(e.code);
            EXPECT_EQ(e.pasted, e.code != key::Up) << cut;
        }
        EXPECT_EQ(got, want) << "cut at " << cut;
    }
}

// The answers to the questions the front end asks: device attributes (4 among them: sixels)
// and the pixels of a cell; neither is a key.
TEST(TermKeys, AttributesAndCellSizeAnswers) {
    struct Answer {
        const char* bytes;
        Kind kind;
        bool sixels;
        int w, h;
    };
    const Answer answers[] = {
        {"\x1b[?62;4;9;22c", Kind::Attributes, true, 0, 0},   // xterm.js with its image add-on
        {"\x1b[?1;2c", Kind::Attributes, false, 0, 0},        // xterm.js without, xterm
        {"\x1b[?4;6c", Kind::Attributes, false, 0, 0},        // a class of 4 is no sixel flag
        {"\x1b[6;17;9t", Kind::CellSize, false, 9, 17},
    };
    for (const Answer& a : answers) {
        std::vector<Event> ev = decode_all(a.bytes);
        ASSERT_EQ(ev.size(), 1u) << a.bytes + 1;
        EXPECT_EQ(ev[0].kind, a.kind) << a.bytes + 1;
        EXPECT_EQ(ev[0].sixels, a.sixels) << a.bytes + 1;
        if (a.kind == Kind::CellSize) {
            EXPECT_EQ(ev[0].x, a.w);
            EXPECT_EQ(ev[0].y, a.h);
        }
    }
    EXPECT_TRUE(decode_all("\x1b[6;0;9t").empty());  // no size: nothing
}

TEST(TermKeys, BrokenAndUnknownSequencesLoseNoLaterKey) {
    EXPECT_EQ(codes("\x1b[99~a"), std::vector<uint16_t>{key::for_char('a')});
    EXPECT_EQ(codes("\x1b[12;40R" "b"), std::vector<uint16_t>{key::for_char('b')});  // cursor report
    EXPECT_EQ(codes("\x1b[?1;2c" "c"), std::vector<uint16_t>{key::for_char('c')});   // device attributes
    EXPECT_EQ(codes("\x1b[1;5\r"), (std::vector<uint16_t>{key::Enter}));
    std::string runaway = "\x1b[" + std::string(200, '1') + "~x";
    EXPECT_EQ(codes(runaway).back(), key::for_char('x'));
}

TEST(TermKeys, KittyProtocol) {
    auto ev = decode_all("\x1b[?1u");
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].kind, Kind::KittyReply);

    // Shift down, A (text field "A"), Shift up: the shift flags follow the held key
    ev = decode_all("\x1b[57441;2u\x1b[97:65;2;65u\x1b[97:65;2:3u\x1b[57441;1:3u");
    std::vector<std::pair<Kind, int>> got;
    for (const Event& e : ev) got.emplace_back(e.kind, e.kind == Kind::Key ? e.code : e.flags);
    std::vector<std::pair<Kind, int>> want = {{Kind::ShiftFlags, kShiftLeft},
                                              {Kind::Key, key::for_char('A')},
                                              {Kind::ShiftFlags, 0}};
    EXPECT_EQ(got, want);

    // right Ctrl and left Alt together; releases give no keys; a repeat is a key
    ev = decode_all("\x1b[57448;5u\x1b[57443;7u\x1b[1;7P\x1b[1;7:2P\x1b[1;7:3P\x1b[57448;7:3u");
    got.clear();
    for (const Event& e : ev) got.emplace_back(e.kind, e.kind == Kind::Key ? e.code : e.flags);
    want = {{Kind::ShiftFlags, kShiftCtrl},
            {Kind::ShiftFlags, kShiftCtrl | kShiftAlt},
            {Kind::Key, key::AltF(1)},
            {Kind::Key, key::AltF(1)},
            {Kind::ShiftFlags, kShiftAlt}};
    EXPECT_EQ(got, want);

    // Cyrillic through the text field, Caps Lock in the flags
    std::string zh = "\x1b[1078;65;1046u";  // ж with Caps Lock, text Ж
    ev = decode_all(zh);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].kind, Kind::ShiftFlags);
    EXPECT_EQ(ev[0].flags, kShiftCapsLock);
    EXPECT_EQ(ev[1].code, key::for_char("Ж"_cp[0]));
}

TEST(TermKeys, MouseReports) {
    auto ev = decode_all("\x1b[<0;11;3M\x1b[<32;12;4M\x1b[<2;12;4M\x1b[<0;12;4m\x1b[<64;1;1M\x1b[<2;1;1m");
    std::vector<std::tuple<int, int, int>> got;
    for (const Event& e : ev) {
        ASSERT_EQ(e.kind, Kind::Mouse);
        got.emplace_back(e.x, e.y, e.buttons);
    }
    std::vector<std::tuple<int, int, int>> want = {{10, 2, 1}, {11, 3, 1}, {11, 3, 3}, {11, 3, 2}, {0, 0, 0}};
    EXPECT_EQ(got, want);
    // the X10 form
    ev = decode_all("\x1b[M\x20\x25\x23\x1b[M\x23\x25\x23");
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].x, 4);
    EXPECT_EQ(ev[0].y, 2);
    EXPECT_EQ(ev[0].buttons, 1);
    EXPECT_EQ(ev[1].buttons, 0);
}

}  // namespace
}  // namespace pc::backend::term

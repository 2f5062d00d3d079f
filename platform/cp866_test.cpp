// CP866 <-> Unicode for all 256 codes, the compile-time literal, and key names.
#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "platform/keys.h"

namespace {

// Checks the CP866 conversions and the key codes, each in both directions where there are two. The
// round trip shows that the conversions undo each other, and fixed glyphs and bytes then tie them
// to the real code page. The key tests do the same for names and 16-bit codes.
TEST(Cp866, EveryByteRoundTripsThroughUtf8) {
    // Starts at 1 because 00h cannot come back: its blank returns as 20h.
    for (int b = 1; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        std::string utf8 = pc::cp866_to_utf8(one);
        EXPECT_EQ(pc::utf8_to_cp866(utf8), one) << "byte " << b;
    }
    // 00h is shown as a blank
    EXPECT_EQ(pc::cp866_to_utf8(std::string(1, '\0')), " ");
}

// Two swapped table entries would still pass the round trip, so these pairs pin the positions.
// Lower-case Cyrillic is split in two runs, А0h-AFh and E0h-EFh, hence the cases at п and р.
TEST(Cp866, KnownGlyphs) {
    struct Case {
        int byte;
        const char* utf8;
    } cases[] = {{0x01, "☺"}, {0x10, "►"}, {0x1F, "▼"}, {0x7F, "⌂"}, {0x80, "А"}, {0x9F, "Я"},
                 {0xA0, "а"}, {0xAF, "п"}, {0xB0, "░"}, {0xBA, "║"}, {0xC9, "╔"}, {0xCD, "═"},
                 {0xDB, "█"}, {0xE0, "р"}, {0xEF, "я"}, {0xF0, "Ё"}, {0xF1, "ё"}, {0xFC, "№"},
                 {0xFE, "■"}, {0xFF, "\u00A0"}};
    for (const auto& c : cases) EXPECT_EQ(pc::cp866_to_utf8(std::string(1, static_cast<char>(c.byte))), c.utf8);
}

TEST(Cp866, LiteralEncodesAtCompileTime) {
    constexpr std::string_view s = "Номер Ошибки:"_cp;
    // One byte a character: the same text takes 24 bytes in UTF-8.
    static_assert(s.size() == 13);
    static_assert(static_cast<unsigned char>(s[0]) == 0x8D);  // Н
    EXPECT_EQ(s.data()[s.size()], '\0');
    EXPECT_EQ(pc::cp866_to_utf8(s), "Номер Ошибки:");
    EXPECT_EQ(std::string_view("══║║╔╗╚╝"_cp), std::string_view("\xCD\xCD\xBA\xBA\xC9\xBB\xC8\xBC"));
}

// The euro sign is three UTF-8 bytes but one decoded character, so it leaves a single mark.
TEST(Cp866, UnknownCharactersAreReplaced) { EXPECT_EQ(pc::utf8_to_cp866("a€b"), "a?b"); }

// The high byte is the scan code and the low byte the character, 0 for keys that give none: Enter
// is 1Ch with 0Dh, F1 is 3Bh with 0.
TEST(Keys, NamesGiveThePcCodes) {
    struct Case {
        const char* name;
        uint16_t code;
    } cases[] = {{"F1", 0x3B00},    {"F10", 0x4400},   {"F11", 0x8500},   {"F12", 0x8600},  {"S-F1", 0x5400},
                 {"S-F12", 0x8800}, {"C-F1", 0x5E00},  {"C-F11", 0x8900}, {"A-F1", 0x6800}, {"A-F12", 0x8C00},
                 {"Enter", 0x1C0D}, {"Esc", 0x011B},   {"Tab", 0x0F09},   {"S-Tab", 0x0F00}, {"BS", 0x0E08},
                 {"Space", 0x3920}, {"Ins", 0x5200},   {"Del", 0x5300},   {"Home", 0x4700}, {"End", 0x4F00},
                 {"PgUp", 0x4900},  {"PgDn", 0x5100},  {"Up", 0x4800},    {"Down", 0x5000}, {"Left", 0x4B00},
                 {"Right", 0x4D00}, {"C-Home", 0x7700}, {"C-End", 0x7500}, {"C-A", 0x1E01},  {"C-Z", 0x2C1A},
                 {"A-A", 0x1E00},   {"A-X", 0x2D00},   {"A-1", 0x7800},   {"A-0", 0x8100},  {"0x1234", 0x1234}};
    for (const auto& c : cases) {
        auto code = pc::key::from_name(c.name);
        // Ends the test here, before an empty result is dereferenced below.
        ASSERT_TRUE(code.has_value()) << c.name;
        EXPECT_EQ(*code, c.code) << c.name;
        EXPECT_EQ(pc::key::name_of(c.code), c.name);
    }
    EXPECT_FALSE(pc::key::from_name("F13").has_value());
    // A known name with a letter too many must not match by its beginning.
    EXPECT_FALSE(pc::key::from_name("Enterr").has_value());
}

// Case changes only the low byte: a and A share scan code 1Eh.
TEST(Keys, TypedCharactersCarryTheirKeysScanCode) {
    EXPECT_EQ(pc::key::for_char('a'), 0x1E61);
    EXPECT_EQ(pc::key::for_char('A'), 0x1E41);
    EXPECT_EQ(pc::key::for_char('1'), 0x0231);
    EXPECT_EQ(pc::key::for_char(' '), 0x3920);
    EXPECT_EQ(pc::key::for_char(0xA9), 0x10A9);  // й on the Q key
    EXPECT_EQ(pc::key::for_char(0x94), 0x1E94);  // Ф on the A key
    EXPECT_EQ(pc::key::for_char(0xEF), 0x2CEF);  // я on the Z key
}

}  // namespace

// Code pages of tables: the language driver byte at header offset 29 and the .CPG file, and the
// conversion of text fields and memo texts between a table's code page and CP866 (rules in
// codepage.h). Single-byte code pages convert through two 256-byte maps; UTF-8 through code
// points. Bytes below 80h are the same in every code page and pass unchanged.
#include "tavo/engine/codepage.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/engine/codepage_tables.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/error.h"

// Conversion data of one code page other than CP866; a null pointer to it stands for CP866, where
// text is copied as it is. With utf8 set, the two maps are not consulted.
struct TableCodec {
    int number;
    bool utf8;
    int16_t to_cp866[256];   // table byte -> CP866 byte, -1 none
    int16_t from_cp866[256]; // CP866 byte -> table byte, -1 none
};

namespace {

// A real question mark in the text looks the same, so only the exact flag of codepage_decode tells
// that something was replaced.
constexpr char kShownForUnknown = '?';

const CodePageTable* table_of(int number) {
    for (int i = 0; i < kCodePageTableCount; ++i)
        if (kCodePageTables[i].number == number) return &kCodePageTables[i];
    return nullptr;
}

// Builds both maps from the page's upper-half table, or returns null when there is no table for
// the number. The upper half starts as -1, so a byte that the loop skips stays marked as having no
// counterpart.
std::unique_ptr<TableCodec> make_codec(int number) {
    auto c = std::make_unique<TableCodec>();
    c->number = number;
    c->utf8 = number == kCodePageUtf8;
    for (int b = 0; b < 256; ++b) c->to_cp866[b] = c->from_cp866[b] = b < 0x80 ? static_cast<int16_t>(b) : -1;
    if (c->utf8) return c;
    const CodePageTable* t = table_of(number);
    if (!t) return nullptr;
    for (int b = 0x80; b < 256; ++b) {
        int to = pc::cp866_from_unicode(t->upper[b - 0x80]);
        if (t->upper[b - 0x80] == 0xFFFD || to < 0x80) continue;  // PC glyphs of control codes stay out
        c->to_cp866[b] = static_cast<int16_t>(to);
        // If two table bytes lead to one CP866 byte, the higher one stays here. Decoding and
        // encoding again may then change a byte, which is one reason why codepage_encode_record
        // keeps the stored bytes of unchanged fields.
        c->from_cp866[to] = static_cast<int16_t>(b);
    }
    return c;
}

// Reads one code point at i, which must be inside s, and returns -1 for a broken sequence. At
// least one byte is consumed, so the caller's loop ends. D0 96 gives 10h << 6 | 16h = 416h, the
// letter Ж. In D0 41 the sequence breaks at 41, i stays there, and the next call returns it as
// "A".
int utf8_decode_one(std::string_view s, std::size_t& i) {
    auto c = static_cast<uint8_t>(s[i++]);
    if (c < 0x80) return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0) return -1;  // a stray continuation byte
    char32_t cp = extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 0; k < extra; ++k) {
        if (i >= s.size() || (static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return -1;  // cut short
        cp = cp << 6 | (static_cast<uint8_t>(s[i++]) & 0x3F);
    }
    return static_cast<int>(cp);
}

}  // namespace

// A number returned here does not promise a codec; codepage_of_table checks that apart. 0 means an
// unknown driver byte and sends the search on to the next source.
int codepage_of_driver(uint8_t driver) {
    switch (driver) {
        case 0x01: case 0x09: case 0x0B: case 0x0D: case 0x0F: case 0x11: case 0x15: case 0x18: case 0x19:
        case 0x1B: return 437;
        case 0x02: case 0x0A: case 0x0E: case 0x10: case 0x12: case 0x14: case 0x16: case 0x1A: case 0x1D:
        case 0x25: case 0x37: return 850;
        case 0x03: case 0x57: case 0x58: case 0x59: return 1252;
        case 0x04: return 10000;
        case 0x08: case 0x17: case 0x66: return 865;
        case 0x1C: case 0x6C: return 863;
        case 0x1F: case 0x22: case 0x23: case 0x40: case 0x64: case 0x87: return 852;
        case 0x24: return 860;
        case 0x26: case 0x65: return 866;
        case 0x50: case 0x7C: return 874;
        case 0x67: return 861;
        case 0x6A: case 0x86: return 737;
        case 0x6B: case 0x88: return 857;
        case 0x7D: return 1255;
        case 0x7E: return 1256;
        case 0xC8: return 1250;
        case 0xC9: return 1251;
        case 0xCA: return 1254;
        case 0xCB: return 1253;
        case 0xCC: return 1257;
        default: return 0;
    }
}

// Blanks, line ends, hyphens and underscores are dropped and letters raised first, so "utf-8" with
// a line end compares as "UTF8". Returns 0 for a text it does not recognise.
int codepage_of_cpg(std::string_view text) {
    std::string t;
    for (char c : text)
        if (c != ' ' && c != '\r' && c != '\n' && c != '\t' && c != '-' && c != '_')
            t += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (t == "UTF8") return kCodePageUtf8;
    if (t == "KOI8R") return 20866;
    if (t == "KOI8U") return 21866;
    // "ISO 8859-5" is by now "ISO88595", and the digits after the seventh character give 28590 + 5
    // = 28595.
    if (t.rfind("ISO8859", 0) == 0 && t.size() > 7) return 28590 + std::atoi(t.c_str() + 7);
    // Must come before the loop below, whose empty prefix would take "88595" as a code page number
    // of its own.
    if (t.rfind("8859", 0) == 0 && t.size() > 4) return 28590 + std::atoi(t.c_str() + 4);
    for (const char* prefix : {"ANSI", "CP", "WINDOWS", "IBM", "OEM", ""})
        if (t.rfind(prefix, 0) == 0 && t.size() > std::strlen(prefix) &&
            t.find_first_not_of("0123456789", std::strlen(prefix)) == std::string::npos)
            return std::atoi(t.c_str() + std::strlen(prefix));
    return 0;
}

// The .CPG file goes first, then the driver byte, then the TAVO_CODEPAGE setting, and last 866. A
// source that is absent, unreadable or names a page without a codec gives way to the next one.
int codepage_of_table(std::string_view dbf_name, uint8_t driver) {
    std::string cpg = file_base_name(dbf_name, true, false) + ".CPG";
    int h = pc::dos_open(cpg, pc::kDosRead);
    if (h >= 0) {
        char buf[64];
        int n = pc::dos_read(h, buf, sizeof buf);
        pc::dos_close(h);
        // 866 is tested by itself because codepage_codec returns null for it, just as for a page
        // that has no table.
        if (int cp = n > 0 ? codepage_of_cpg(std::string_view(buf, n)) : 0; cp && (cp == 866 || codepage_codec(cp)))
            return cp;
    }
    if (int cp = codepage_of_driver(driver); cp && (cp == 866 || codepage_codec(cp))) return cp;
    const char* setting = std::getenv("TAVO_CODEPAGE");
    // A setting of 866 fails the codec test but ends at the same 866 below.
    if (int cp = setting ? codepage_of_cpg(setting) : 0; cp && codepage_codec(cp)) return cp;
    return 866;
}

// Codecs are made on first use and kept in the map, which owns them, so callers must not free the
// pointer. A failed build is kept as null too and is not tried again.
const TableCodec* codepage_codec(int codepage) {
    static std::map<int, std::unique_ptr<TableCodec>> made;
    if (codepage == 866 || codepage <= 0) return nullptr;
    auto it = made.find(codepage);
    if (it == made.end()) it = made.emplace(codepage, make_codec(codepage)).first;
    return it->second.get();
}

int codepage_number(const TableCodec* codec) { return codec ? codec->number : 866; }

// A single-byte page keeps the length of the text; UTF-8 can only keep or shorten it, because each
// character written uses up at least one byte.
std::string codepage_decode(const TableCodec* codec, std::string_view text, bool* exact) {
    if (exact) *exact = true;
    if (!codec) return std::string(text);
    std::string out;
    out.reserve(text.size());
    auto unknown = [&] {
        out += kShownForUnknown;
        if (exact) *exact = false;
    };
    if (!codec->utf8) {
        for (char c : text) {
            int to = codec->to_cp866[static_cast<uint8_t>(c)];
            to < 0 ? unknown() : out.push_back(static_cast<char>(to));
        }
        return out;
    }
    for (std::size_t i = 0; i < text.size();) {
        int cp = utf8_decode_one(text, i);
        int to = cp < 0 ? -1 : cp < 0x80 ? cp : pc::cp866_from_unicode(static_cast<char32_t>(cp));
        to < 0 ? unknown() : out.push_back(static_cast<char>(to));
    }
    return out;
}

// Stops at the first character the page lacks, puts its CP866 byte in bad and leaves only the part
// before it in out. UTF-8 has no such refusal, but its text can grow: the one byte 86h, Ж, becomes
// D0 96.
bool codepage_encode(const TableCodec* codec, std::string_view cp866, std::string* out, char* bad) {
    out->clear();
    if (!codec) {
        out->assign(cp866);
        return true;
    }
    for (char c : cp866) {
        auto b = static_cast<uint8_t>(c);
        if (codec->utf8) {
            if (b < 0x80) out->push_back(c);
            else pc::append_utf8(*out, pc::kCp866ToUnicode[b]);
            continue;
        }
        if (codec->from_cp866[b] < 0) {
            if (bad) *bad = c;
            return false;
        }
        out->push_back(static_cast<char>(codec->from_cp866[b]));
    }
    return true;
}

// Returns -1 in every case, so a caller can report and fail in one statement. The offending
// character is added to the reason only for kCodepageCannotCode.
int codepage_refuse(std::string_view table, std::string_view what, CodepageRefusal why, char bad) {
    std::string reason(why == kCodepageHidden   ? "Текст хранит знаки, которых экран не показывает"_cp
                       : why == kCodepageTooLong ? "Текст длиннее поля в кодовой странице таблицы"_cp
                                                 : "Знак не помещается в кодовую страницу таблицы: "_cp);
    if (why == kCodepageCannotCode) reason += bad;
    if (what.empty()) engine_error(160, {table, reason});
    else engine_error(160, {table, what, reason});
    return -1;
}

void codepage_decode_record(const Database& d, char* record) {
    for (int i = 0; i < d.field_count; ++i) {
        const FieldDesc& f = d.fields[i];
        if (f.type != 'C') continue;
        std::string shown = codepage_decode(d.codec, std::string_view(record + f.offset, f.length));
        // Field widths count bytes, so five Cyrillic letters filling a 10-byte UTF-8 field decode
        // to 5 characters and need 5 blanks after them.
        shown.resize(f.length, ' ');
        std::memcpy(record + f.offset, shown.data(), f.length);
    }
}

// Turns a CP866 record into table bytes in out. stored is the record as the table holds it, or
// null when there is none to compare with. After -1, out may be coded only in part and must not be
// written.
int codepage_encode_record(const Database& d, const char* record, const char* stored, std::string* out) {
    out->assign(record, d.reclen);
    for (int i = 0; i < d.field_count; ++i) {
        const FieldDesc& f = d.fields[i];
        if (f.type != 'C') continue;
        std::string_view now(record + f.offset, f.length);
        bool exact = true;
        if (stored) {
            std::string was = codepage_decode(d.codec, std::string_view(stored + f.offset, f.length), &exact);
            was.resize(f.length, ' ');
            // Compared in decoded form, padded as codepage_decode_record pads it. An unchanged
            // field gets its stored bytes back, including those that were shown as question marks.
            if (was == now) {
                std::memcpy(out->data() + f.offset, stored + f.offset, f.length);
                continue;
            }
        }
        // Trailing blanks are left out before the length check. Five Cyrillic letters and 5 blanks
        // in a 10-byte UTF-8 field code to 10 bytes and fit, where the blanks would make it 15. An
        // all-blank field gives npos + 1 = 0, an empty text.
        std::string_view text = now.substr(0, now.find_last_not_of(' ') + 1);
        std::string coded;
        char bad = 0;
        // The field was changed while its stored text had characters shown as question marks;
        // coding it would write those marks over the real characters.
        if (!exact) return codepage_refuse(d.name, f.name, kCodepageHidden);
        if (!codepage_encode(d.codec, text, &coded, &bad)) return codepage_refuse(d.name, f.name, kCodepageCannotCode, bad);
        // Six Cyrillic letters need 12 bytes in UTF-8, so a 10-byte field refuses them instead of
        // cutting the text.
        if (coded.size() > f.length) return codepage_refuse(d.name, f.name, kCodepageTooLong);
        coded.resize(f.length, ' ');
        std::memcpy(out->data() + f.offset, coded.data(), f.length);
    }
    return 0;
}

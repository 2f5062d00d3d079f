// fontgen: the build step that makes the PC font tables from the system's console fonts.
//
//     fontgen OUT.inc FONT8.psf.gz FONT16.psf.gz
//
// Reads two PSF console fonts (8 pixels wide, 8 and 16 rows; gzip-compressed or plain) with
// their Unicode tables, finds the glyph of each of the 256 CP866 codes through the code page's
// Unicode character (platform/cp866.h), and writes the two tables as C++ arrays for
// platform/font.cpp. A code that neither font form can show stops the build with its name.
//
// PSF version 1: bytes 36 04, a mode byte (01h: 512 glyphs instead of 256, 02h: a Unicode
// table follows), the glyph height; then the glyphs (height bytes each); then per glyph its
// Unicode values as 16-bit little-endian numbers, FFFEh starting a sequence of combining
// characters, FFFFh ending the glyph's list.
// PSF version 2: magic 72 B5 4A 86, then 32-bit little-endian version, header size, flags
// (1: Unicode table), glyph count, bytes per glyph, height, width; the glyphs at the header
// size, rows of (width + 7) / 8 bytes; then per glyph UTF-8 characters, FEh starting a
// sequence, FFh ending the glyph's list.
#include <zlib.h>

#include <cstdio>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/cp866.h"

namespace {

struct Font {
    int height = 0;
    int width = 0;
    std::vector<std::vector<uint8_t>> glyphs;  // one byte per row (width 8)
    std::map<char32_t, int> glyph_of;          // first glyph listing each single character
};

bool read_file(const char* path, std::vector<uint8_t>& out) {
    gzFile f = gzopen(path, "rb");  // reads plain files as they are
    if (!f) return false;
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

uint32_t le32(const std::vector<uint8_t>& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | uint32_t(d[at + 3]) << 24;
}

// Decodes one UTF-8 character of the PSF2 table; 0 on a malformed one.
char32_t utf8_at(const std::vector<uint8_t>& d, size_t& i) {
    size_t n = d.size() - i;
    const char* s = reinterpret_cast<const char*>(d.data() + i);
    size_t k = 0;
    char32_t cp = pc::detail::utf8_next(s, n, k);
    i += k;
    return cp == 0xFFFFFFFF ? 0 : cp;
}

std::string load_psf1(const std::vector<uint8_t>& d, Font& font) {
    uint8_t mode = d[2];
    font.height = d[3];
    font.width = 8;
    size_t count = (mode & 1) ? 512 : 256;
    size_t at = 4;
    if (!(mode & 2)) return "no Unicode table";
    if (d.size() < at + count * font.height) return "glyphs cut short";
    for (size_t g = 0; g < count; ++g, at += font.height)
        font.glyphs.emplace_back(d.begin() + at, d.begin() + at + font.height);
    for (size_t g = 0; g < count && at + 1 < d.size();) {
        unsigned u = d[at] | d[at + 1] << 8;
        at += 2;
        if (u == 0xFFFF) {
            ++g;
        } else if (u == 0xFFFE) {  // the rest of this glyph's list are sequences: skip them
            while (at + 1 < d.size() && (d[at] | d[at + 1] << 8) != 0xFFFF) at += 2;
        } else {
            font.glyph_of.emplace(u, int(g));
        }
    }
    return {};
}

std::string load_psf2(const std::vector<uint8_t>& d, Font& font) {
    if (d.size() < 32) return "header cut short";
    uint32_t header = le32(d, 8), flags = le32(d, 12), count = le32(d, 16), bytes = le32(d, 20);
    font.height = int(le32(d, 24));
    font.width = int(le32(d, 28));
    if (font.width != 8 || bytes != uint32_t(font.height)) return "glyphs not 8 pixels wide";
    if (!(flags & 1)) return "no Unicode table";
    if (count > 65536 || d.size() < header + uint64_t(count) * bytes) return "glyphs cut short";
    size_t at = header;
    for (uint32_t g = 0; g < count; ++g, at += bytes)
        font.glyphs.emplace_back(d.begin() + at, d.begin() + at + bytes);
    for (uint32_t g = 0; g < count && at < d.size();) {
        if (d[at] == 0xFF) {
            ++at;
            ++g;
        } else if (d[at] == 0xFE) {
            while (at < d.size() && d[at] != 0xFF) ++at;
        } else {
            char32_t cp = utf8_at(d, at);
            if (cp) font.glyph_of.emplace(cp, int(g));
        }
    }
    return {};
}

std::string load(const char* path, Font& font) {
    std::vector<uint8_t> d;
    if (!read_file(path, d)) return "cannot be read";
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) return load_psf1(d, font);
    if (d.size() >= 4 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86)
        return load_psf2(d, font);
    return "not a PSF font";
}

// Characters that fonts list under another name of the same PC glyph.
char32_t other_name(char32_t cp) {
    switch (cp) {
    case U'►': return U'▶';
    case U'◄': return U'◀';
    case U'\u00A0': return U' ';
    default: return 0;
    }
}

// The glyph rows of every CP866 code, or an error naming the first code the font lacks.
std::string table(const Font& font, std::vector<std::vector<uint8_t>>& rows) {
    for (int code = 0; code < 256; ++code) {
        char32_t cp = pc::detail::kCp866Table[code];
        auto it = font.glyph_of.find(cp);
        if (it == font.glyph_of.end() && other_name(cp)) it = font.glyph_of.find(other_name(cp));
        if (it == font.glyph_of.end()) {
            char b[80];
            std::snprintf(b, sizeof b, "has no glyph for CP866 code %02Xh (U+%04X)", code, unsigned(cp));
            return b;
        }
        rows.push_back(font.glyphs[it->second]);
    }
    return {};
}

void write_table(std::ofstream& out, const char* name, const std::vector<std::vector<uint8_t>>& rows) {
    out << "const uint8_t " << name << "[256][" << rows[0].size() << "] = {\n";
    for (int code = 0; code < 256; ++code) {
        out << "    {";
        for (size_t r = 0; r < rows[code].size(); ++r) {
            char b[8];
            std::snprintf(b, sizeof b, "%s0x%02X", r ? ", " : "", rows[code][r]);
            out << b;
        }
        char c[16];
        std::snprintf(c, sizeof c, "},  // %02X\n", code);
        out << c;
    }
    out << "};\n";
}

std::string base_name(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: fontgen OUT.inc FONT8.psf.gz FONT16.psf.gz\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> rows[2];
    const int heights[2] = {8, 16};
    for (int k = 0; k < 2; ++k) {
        Font font;
        std::string err = load(argv[2 + k], font);
        if (err.empty() && font.height != heights[k]) err = "glyphs are not " + std::to_string(heights[k]) + " rows high";
        if (err.empty()) err = table(font, rows[k]);
        if (!err.empty()) {
            std::fprintf(stderr, "fontgen: console font %s: %s\n", argv[2 + k], err.c_str());
            return 1;
        }
    }
    std::string tmp = std::string(argv[1]) + ".new";
    {
        std::ofstream out(tmp);
        out << "// Generated by fontgen from " << base_name(argv[2]) << " and " << base_name(argv[3])
            << "; not to be edited.\n";
        write_table(out, "kGlyphs8x8", rows[0]);
        write_table(out, "kGlyphs8x16", rows[1]);
        if (!out) {
            std::fprintf(stderr, "fontgen: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror("fontgen");
        return 1;
    }
    return 0;
}

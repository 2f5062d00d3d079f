// The printing set-up of the file service, kept in "FServ10.Cgf" in the home directory.
//
// The file: 622 bytes, integers little-endian, strings as a length byte and a field of fixed
// size (the characters, then whatever fills the field):
//   2  first page number                  2  page at which printing starts
//   2  last page number                   2  lines per page
//   1  left margin in characters          1  number of copies
//   80 title line (up to 79)              1  page number at the top (1/0)
//   1  page number at the bottom (1/0)    1  local numbering (1/0)
//   1  continuous numbering (1/0)         9  local-number prefix (up to 8)
//   1  file name on every page (1/0)      256 printer string before each page (up to 255)
//   256 printer string after each page    1  narrow characters (1/0)
//   1  letter quality (1/0)               1  pause before each page (1/0)
//   1  ignore form feeds (1/0)            1  editor line length
//   1  reserved, written as 0
// A file of another size, a length byte beyond its field, a flag other than 0 or 1 and a number
// outside what its dialog accepts make a damaged file: its values are still brought within the
// fields and the dialogs' ranges (a file of fewer bytes gives every default), so it never makes
// a printout run away or read past a field, and the file service says so and keeps the file
// aside before its own settings replace it.
#include <algorithm>
#include <cstdio>

#include "platform/dos.h"
#include "vaskorn/app/fserv.h"
#include "vaskorn/app/fserv_internal.h"

namespace vaskorn::fserv {
namespace {

class Writer {
public:
    void U16(uint16_t v) {
        bytes_ += static_cast<char>(v & 0xFF);
        bytes_ += static_cast<char>(v >> 8);
    }
    void U8(uint8_t v) { bytes_ += static_cast<char>(v); }
    void Flag(bool v) { U8(v ? 1 : 0); }
    void Str(const std::string& s, int field) {
        std::size_t n = std::min<std::size_t>(s.size(), field - 1);
        U8(static_cast<uint8_t>(n));
        bytes_ += s.substr(0, n);
        bytes_.append(field - 1 - n, '\0');
    }
    std::string bytes_;
};

// Reads the fields in order; `sound` turns false at the first value the file cannot hold.
class Reader {
public:
    explicit Reader(std::string_view b) : b_(b) {}
    uint16_t U16() {
        uint16_t v = static_cast<uint8_t>(b_[at_]) | static_cast<uint16_t>(static_cast<uint8_t>(b_[at_ + 1]) << 8);
        at_ += 2;
        return v;
    }
    uint8_t U8() { return static_cast<uint8_t>(b_[at_++]); }
    bool Flag() {
        uint8_t v = U8();
        sound = sound && v <= 1;
        return v != 0;
    }
    std::string Str(int field) {
        uint8_t length = U8();
        sound = sound && length <= field - 1;
        std::size_t n = std::min<std::size_t>(length, field - 1);
        std::string s(b_.substr(at_, n));
        at_ += field - 1;
        return s;
    }
    bool sound = true;

private:
    std::string_view b_;
    std::size_t at_ = 0;
};

// The value brought within [low, high]; `sound` turns false when it was not.
template <class T>
T Within(T v, T low, T high, bool& sound) {
    T r = std::clamp(v, low, high);
    sound = sound && r == v;
    return r;
}

}  // namespace

std::string SettingsBytes(const Settings& s) {
    Writer w;
    w.U16(s.firstPage);
    w.U16(s.startPage);
    w.U16(s.lastPage);
    w.U16(s.linesPerPage);
    w.U8(s.leftMargin);
    w.U8(s.copies);
    w.Str(s.title, 80);
    w.Flag(s.numberTop);
    w.Flag(s.numberBottom);
    w.Flag(s.localNumbering);
    w.Flag(s.continuous);
    w.Str(s.localPrefix, 9);
    w.Flag(s.fileNameOnPage);
    w.Str(s.beforePage, 256);
    w.Str(s.afterPage, 256);
    w.Flag(s.narrow);
    w.Flag(s.quality);
    w.Flag(s.pause);
    w.Flag(s.ignoreFormFeeds);
    w.U8(s.editorLineLength);
    w.U8(0);
    return w.bytes_;
}

Settings SettingsFromBytes(std::string_view bytes, bool* sound) {
    Settings s;
    if (sound) *sound = bytes.size() == static_cast<std::size_t>(kSettingsSize);
    if (bytes.size() < static_cast<std::size_t>(kSettingsSize)) return s;
    Reader r(bytes);
    s.firstPage = r.U16();
    s.startPage = r.U16();
    s.lastPage = r.U16();
    s.linesPerPage = r.U16();
    s.leftMargin = r.U8();
    s.copies = r.U8();
    s.title = r.Str(80);
    s.numberTop = r.Flag();
    s.numberBottom = r.Flag();
    s.localNumbering = r.Flag();
    s.continuous = r.Flag();
    s.localPrefix = r.Str(9);
    s.fileNameOnPage = r.Flag();
    s.beforePage = r.Str(256);
    s.afterPage = r.Str(256);
    s.narrow = r.Flag();
    s.quality = r.Flag();
    s.pause = r.Flag();
    s.ignoreFormFeeds = r.Flag();
    s.editorLineLength = r.U8();
    bool ok = r.sound && r.U8() == 0;  // the reserved byte
    // The ranges of the dialogs.
    s.firstPage = Within<uint16_t>(s.firstPage, 1, 0xFFFF, ok);
    s.lastPage = Within<uint16_t>(s.lastPage, s.firstPage, 0xFFFF, ok);
    s.startPage = Within(s.startPage, s.firstPage, s.lastPage, ok);
    s.linesPerPage = Within<uint16_t>(s.linesPerPage, 10, 200, ok);
    s.leftMargin = Within<uint8_t>(s.leftMargin, 0, 40, ok);
    s.copies = Within<uint8_t>(s.copies, 1, 200, ok);
    s.editorLineLength = Within<uint8_t>(s.editorLineLength, 1, 200, ok);
    if (sound) *sound = *sound && ok;
    return s;
}

Settings ReadSettings(const std::string& path, SettingsState* state) {
    std::string bytes;
    SettingsState st = SettingsState::kSound;
    Settings s;
    if (!Exists(path)) {
        st = SettingsState::kMissing;
    } else if (!ReadWhole(path, bytes, kSettingsSize + 1)) {
        st = SettingsState::kDamaged;  // there, but it cannot be read
    } else {
        bool sound = false;
        s = SettingsFromBytes(bytes, &sound);
        if (!sound) st = SettingsState::kDamaged;
    }
    if (state) *state = st;
    return s;
}

bool KeepSettingsAside(const std::string& path, std::string& aside) {
    std::string dir = DirectoryOf(path);
    for (int n = 0; n < 100; ++n) {
        char ext[8];
        std::snprintf(ext, sizeof ext, n == 0 ? ".Bad" : ".B%02d", n);
        std::string candidate = dir + "FServ10" + ext;
        if (Exists(candidate)) continue;
        if (pc::dos_rename(path, candidate) < 0) return false;
        aside = NameOf(candidate);
        return true;
    }
    return false;
}

bool WriteSettings(const std::string& path, const Settings& s) { return WriteWhole(path, SettingsBytes(s)); }

void SetPrinterStrings(Settings& s) {
    s.beforePage.clear();
    s.afterPage.clear();
    if (s.narrow) {
        s.beforePage += '\x0F';
        s.afterPage += '\x12';
    }
    if (s.quality) {
        s.beforePage += "\x1Bx1";
        s.afterPage += "\x1Bx0";
    }
}

}  // namespace vaskorn::fserv

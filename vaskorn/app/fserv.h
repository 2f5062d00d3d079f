// The file service: a small file manager over the current directory with numbered marks,
// viewing, editing, creating, copying, renaming, deleting and printing files, changing the
// drive, the printing set-up kept in "FServ10.Cgf", and an access code with which files are
// encoded, decoded, viewed, edited and printed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vaskorn/textlib/locationtext.h"

namespace vaskorn {

// The main-menu command "  Файловый сервис  ".
void FileService();

namespace fserv {

// ---- settings ("FServ10.Cgf") ---------------------------------------------------------------

struct Settings {
    uint16_t firstPage = 1;
    uint16_t startPage = 1;  // pages before it are formatted but not sent
    uint16_t lastPage = 9999;
    uint16_t linesPerPage = 55;
    uint8_t leftMargin = 0;
    uint8_t copies = 1;
    std::string title;  // up to 79 characters
    bool numberTop = true, numberBottom = false;
    bool localNumbering = false;
    bool continuous = true;  // page numbers go on across a group of files
    std::string localPrefix;  // up to 8 characters
    bool fileNameOnPage = false;
    std::string beforePage, afterPage;  // printer strings, up to 255 characters each
    bool narrow = false, quality = false;
    bool pause = false;
    bool ignoreFormFeeds = false;
    uint8_t editorLineLength = 65;
};

constexpr int kSettingsSize = 622;
constexpr std::string_view kSettingsName = "FServ10.Cgf";

// The 622 bytes of the file.
std::string SettingsBytes(const Settings& s);
// The settings held by the bytes of a file: all defaults unless there are 622 bytes or more.
// Strings longer than their fields and numbers outside what their dialogs accept are brought
// within them; `sound` tells whether there was nothing to bring within them (and 622 bytes).
Settings SettingsFromBytes(std::string_view bytes, bool* sound = nullptr);
// The file's state: missing (the defaults), sound, or damaged (of another size, a value it
// cannot hold, or there but unreadable).
enum class SettingsState { kMissing, kSound, kDamaged };
Settings ReadSettings(const std::string& path, SettingsState* state = nullptr);
// A damaged file renamed out of the way (FServ10.Bad, FServ10.B01, ...), so the settings
// written later never replace it; its new name, or false when it could not be moved.
bool KeepSettingsAside(const std::string& path, std::string& aside);
// Written under a temporary name and put in place whole; false on failure (the old file stays).
bool WriteSettings(const std::string& path, const Settings& s);
// The printer strings for the narrow and quality choices (standard ESC/P codes).
void SetPrinterStrings(Settings& s);

// ---- the directory list ---------------------------------------------------------------------

struct Entry {
    std::string name;  // the whole name (a long host name spelled out), for messages
    std::string path;  // the whole DOS path every operation uses
    bool directory = false;
    bool parent = false;  // ".." (the line of ".")
    uint32_t size = 0;
};

constexpr int kMaxEntries = 500;
// Width of the name on a list line.
constexpr int kNameWidth = 13;

// Every entry of `dir` (ending in "\"): files, hidden and system files and directories, "."
// as "..", at most 500.
std::vector<Entry> ListDirectory(const std::string& dir);
// The line of an entry: the name (cut to 12 characters, a cut shown by "~" as its last
// character) padded to 13, then "< SUB-DIR >" or the size.
std::string ListLineText(const Entry& e);

// ---- files ----------------------------------------------------------------------------------

// A text stream on an existing file, through the access code when one is set; nullptr when
// the file is missing or cannot be opened.
std::unique_ptr<LocationText> OpenStream(int bufferSize, const std::string& path, uint8_t code);

// Results of the file operations below.
enum class Outcome { Done, Stopped, ReadFailed, WriteFailed, TempFailed, Refused };

// Writes `path` anew with every byte b as (b + shift) mod 256, line ends included: the copy is
// made under an exclusive temporary name in the same directory and put in the source's place
// only when it is whole. `stop` is asked between blocks; true ends the copy (the source stays).
Outcome ShiftFile(const std::string& path, uint8_t shift, const std::function<bool()>& stop);

// Copies `from` to `to` (the whole path of the copy): refused when both name the same file; the
// copy is whole before it takes the destination's name.
Outcome CopyFile(const std::string& from, const std::string& to);

// The directory part of a path, ending in "\".
std::string DirectoryOf(const std::string& path);
// The last component of a path.
std::string NameOf(const std::string& path);

// ---- printing -------------------------------------------------------------------------------

// Where a printout goes: `text` sends bytes as they are, `line` sends a line and CR LF; once
// `*stop` is set nothing more is sent.
struct PrintOutput {
    std::function<void(std::string_view)> text;
    std::function<void(std::string_view)> line;
    bool* stop = nullptr;
};
// Prints the files (through the access code when one is set) with the set-up's pages, numbers,
// copies and printer strings.
void PrintFiles(const Settings& settings, const std::vector<Entry>& files, uint8_t code, PrintOutput& out);

// ---- the personal password ------------------------------------------------------------------

constexpr std::string_view kPasswordName = "FServ10.Pwd";
// The salted hash (libsodium's password hashing) of a password, as stored.
std::string HashPassword(std::string_view password);
// True when `stored` is a hash as HashPassword makes them.
bool HashIsValid(std::string_view stored);
// True when `password` matches the stored hash.
bool PasswordMatches(std::string_view stored, std::string_view password);
// The stored hash of the installation ("" when none is set or it cannot be read).
std::string ReadPasswordHash(const std::string& path);
bool WritePasswordHash(const std::string& path, const std::string& hash);

}  // namespace fserv
}  // namespace vaskorn

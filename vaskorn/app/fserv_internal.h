// Pieces the file service's own files share: whole-file reads and writes that never leave a
// half-written file, and the screens' common dialogs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vaskorn/app/fserv.h"
#include "vaskorn/textlib/textwindow.h"

namespace vaskorn::fserv {

// Reads at most `limit` bytes of a file; false when it cannot be opened or read.
bool ReadWhole(const std::string& path, std::string& bytes, int limit);
// True when a file (or directory) of that name is there.
bool Exists(const std::string& path);
// Writes `bytes` under an exclusive temporary name beside `path`, then puts it in place.
bool WriteWhole(const std::string& path, std::string_view bytes);
// Creates a file of a name not yet used in `dir` (ending in "\"), "Lprint.Tmp" first; returns
// its handle (or -1) and its path.
int CreateTemporary(const std::string& dir, std::string& path);
// Gives the whole file `temporary` the name `path`: the old file steps aside under a free name,
// the new one takes its place, and the old one goes last. On failure the old file keeps its
// name and the temporary one is removed.
bool PutInPlace(const std::string& temporary, const std::string& path);

// The state of one run of the file service.
struct Session {
    Settings settings;
    std::string dir;  // the current directory, with a trailing "\"
    std::vector<Entry> entries;
    std::vector<int> group;  // entry indexes of the group action, in the order of their marks
    uint8_t code = 0;        // the access code, 0 = none
    std::string passwordPath;
};

// ---- dialogs (fserv_dialogs.cpp) ----

// The entry box with its prompt at column 3 of row 2; its field goes at column 6 of row 3.
std::unique_ptr<TextWindow> OpenEntryBox(std::string_view prompt, int row);

// The entry box: `prompt` and a field of `width` pre-filled with `text`; digits only when
// `digits`. False after ESC.
bool AskText(std::string_view prompt, int width, std::string& text, bool digits = false, int row = 15);
// A number through the entry box, asked again until `check` gives no message ("" accepts).
// "Не числовое значение" when the text is no number. False after ESC.
bool AskNumber(std::string_view prompt, int width, long& value, const std::function<std::string(long)>& check,
               int row = 14);
// A yes/no question of one or two lines as a pick menu of "   ДА    " and "   НЕТ   ",
// `yes` preselected when true. Returns 1 yes, 0 no, -1 ESC.
int AskYesNo(std::string_view line1, std::string_view line2, bool yes);
// A pick menu of the given items under a question line; the item number or 0 after ESC.
int AskChoice(std::string_view question, const std::vector<std::string>& items, int current);

// ---- actions ----

void ViewFile(Session& s, const Entry& e);
void EditFile(Session& s, const Entry& e);
void CreateFile(Session& s);
void CopyGroup(Session& s);
void RenameGroup(Session& s);
void DeleteGroup(Session& s);
void ChangeDrive(Session& s);
void PrintSetup(Session& s);
void PrintGroup(Session& s);
void AccessCode(Session& s);
void CodeGroup(Session& s, bool encode);

// The text-stream failure texts of the file service.
std::string StreamFailureText(int code);

}  // namespace vaskorn::fserv

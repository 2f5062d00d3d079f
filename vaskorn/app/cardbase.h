// The card base: the card file "BASE\VBASE.DTB", the card counter "vsk.inf" in "BASE" and the
// selection file "VIndex.IND" in the home directory.
//
// CardRecord, 641 bytes, integers little-endian, strings length-prefixed (one length byte N,
// then N CP866 bytes; the rest of the field is zero in a new card):
//   0   int32     card number (1 or more)
//   4   int32     date entered, DD*1000000 + MM*10000 + YYYY, 0 = none
//   8   int32     date of the last change, same form
//   12  61        name (up to 60)
//   73  7 x u16   business codes NNCCC, 0 = empty
//   87  u16       city code, 0 = empty
//   89  21        telephone (up to 20)
//   110 61        address (up to 60)
//   171 21        telex (up to 20)
//   192 21        fax (up to 20)
//   213 6 x 61    six free lines (up to 60 each)
//   579 41        director (up to 40)
//   620 21        director, second part (up to 20)
// Card file: CardRecords one after another from byte 0, no header; cards are appended and
// rewritten in place, never removed. Position k (from 0) is unrelated to the card number.
// A file cut inside a card keeps its whole cards: the part of a card at its end is copied
// aside ("BASE\VBASE.CUT", then VBASE.C01 ...) and said when the file is opened, and a new
// card is written at the end of the whole cards, over that part.
// Correction journal "BASE\VBASE.UND": while a card is rewritten, its position (int32) and its
// 641 old bytes; a rewrite that fails puts the old card back from them, and a journal left by
// a rewrite that could not (or by a run that ended in between) is put back at the next opening
// of the card file and removed, so a card is always the old one or the new one.
// Counter file: one int32, the number of the next new card; a new counter file holds 1.
// Selection file: int32 positions of selected cards in ascending order, size / 4 entries.
//
// Every file is opened for one operation and closed at its end (a correction keeps the card
// file open from reading a card to rewriting it). Several sessions share the files: a save
// locks the counter's 4 bytes, a correction the 641 bytes of its card (byte-range locks, which
// go with the session however it ends). Failures are shown in the message box and end
// the operation; a counter that cannot be opened or holds no number stops the program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vaskorn {

constexpr int kCardSize = 641;
constexpr int kScanBlock = 100;

struct CardRecord {
    int32_t number = 0;
    int32_t entered = 0;
    int32_t changed = 0;
    std::string name;
    std::array<uint16_t, 7> codes{};
    uint16_t city = 0;
    std::string phone, address, telex, fax;
    std::array<std::string, 6> lines;
    std::string director, director2;
};

// The 641 bytes of a card; strings longer than their field are cut.
std::string PackCard(const CardRecord& card);
// A card from its 641 bytes; a length byte beyond its field counts as the field's size.
CardRecord UnpackCard(const char* bytes);

inline constexpr char kCardFile[] = "BASE\\VBASE.DTB";
inline constexpr char kSelectionFile[] = "VIndex.IND";

// Reads the counter, creating the counter file with 1 when it does not open (fatal on failure;
// a read that fails is shown, and the save reads the counter again).
void OpenCounter();

// Appends a card at the end of the card file, creating it if needed. False after a failure
// (shown); a failed write leaves the file as it was.
bool AppendCard(const CardRecord& card);
// Saves a new card: with the counter locked (other sessions wait, shown, Esc stops the wait),
// the card takes the counter's number as it is now, the next number is stored and the card
// is appended. False when the card was not written (shown; it then takes no number and the card
// file and the counter are as they were); a counter that cannot be opened is fatal.
bool SaveNewCard(CardRecord& card);

// A correction's hold on the card file: read a card, run the form, then rewrite or close.
// Each failure is shown and sets the caller's position to -1; after a failed rewrite the card
// is the old one.
class CardFile {
public:
    ~CardFile();
    // `correct`: the card is locked for a correction until it is rewritten or closed; a card
    // another session corrects is refused (shown) and Busy() tells so.
    void ReadCard(int32_t& position, CardRecord& card, bool correct = false);
    bool Busy() const { return busy_; }
    void RewriteCard(int32_t& position, const CardRecord& card);
    // Ends the opening without saving.
    void Close(int32_t& position);

private:
    int handle_ = -1;
    bool busy_ = false;
    std::string old_;  // the card as read, for putting it back
};

// The card file opened for a scan, or -1 after "Нет файла базы данных".
int OpenCardsForScan();
// Reads up to 100 whole cards from the current position; the count read (0 at the end, or
// after a failure, which is shown).
int ScanCards(int handle, std::vector<CardRecord>& cards);
// Ends a scan's opening (a failure is shown).
void CloseScan(int handle);

// Writing a selection: created empty, positions appended, its size taken at the close.
class SelectionWriter {
public:
    ~SelectionWriter();
    bool Create();
    void Add(int32_t position);
    // True after a failed create or write: nothing more is written.
    bool Failed() const { return failed_; }
    // Closes the file; the number of entries it holds.
    int32_t Finish();

private:
    int handle_ = -1;
    bool failed_ = false;
};

// Applies `action` to each selected position in turn, then erases the selection file. The
// action sets the position to -1 to stop the walk.
void ForEachSelected(const std::function<void(int32_t&)>& action);

}  // namespace vaskorn

// The card base files (formats at the top of cardbase.h).
#include "vaskorn/app/cardbase.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/app/state.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/message.h"

namespace vaskorn {
namespace {

// The card module's boxes blink their text.
void Report(std::string_view text) { ShowMessage(text, true); }

void PutInt32(std::string& out, int off, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[off + i] = static_cast<char>(v >> (8 * i));
}
void PutInt16(std::string& out, int off, uint16_t v) {
    out[off] = static_cast<char>(v);
    out[off + 1] = static_cast<char>(v >> 8);
}
void PutString(std::string& out, int off, int max, const std::string& s) {
    int n = static_cast<int>(s.size()) > max ? max : static_cast<int>(s.size());
    out[off] = static_cast<char>(n);
    std::memcpy(&out[off + 1], s.data(), n);
}
int32_t GetInt32(const char* p) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(p[i])) << (8 * i);
    return static_cast<int32_t>(v);
}
uint16_t GetInt16(const char* p) {
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}
std::string GetString(const char* p, int max) {
    int n = static_cast<uint8_t>(p[0]);
    return std::string(p + 1, n > max ? max : n);
}

// Field offsets and sizes of CardRecord.
constexpr int kName = 12, kCodes = 73, kCity = 87, kPhone = 89, kAddress = 110, kTelex = 171, kFax = 192,
              kLines = 213, kDirector = 579, kDirector2 = 620;

// The counter file is reached from inside "BASE"; `fault` is the stop when it cannot be.
void EnterBase(std::string_view fault) {
    if (pc::dos_chdir(ChdirPath(HomeDir + "BASE")) < 0) ConfigFatal(fault);
}
void LeaveBase() {
    if (pc::dos_chdir(ChdirPath(HomeDir)) < 0) ConfigFatal("Ошибка перехода в главный подкаталог системы "_cp);
}

constexpr char kCounterFile[] = "vsk.inf";
constexpr char kJournal[] = "BASE\\VBASE.UND";

// Where the part of a card at the end of a cut card file is kept: VBASE.CUT, VBASE.C01, ...
std::string TailName(int n) {
    char ext[8];
    std::snprintf(ext, sizeof ext, n == 0 ? "CUT" : "C%02d", n);
    return std::string("BASE\\VBASE.") + ext;
}

bool WriteNew(const std::string& path, std::string_view bytes) {
    int h = pc::dos_create_new(path);
    if (h < 0) return false;
    bool ok = pc::dos_write(h, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
    ok = pc::dos_commit(h) == 0 && ok;
    ok = pc::dos_close(h) == 0 && ok;
    if (!ok) pc::dos_delete(path);
    return ok;
}

bool ReadAll(const std::string& path, std::string& bytes, int limit) {
    bytes.assign(limit + 1, '\0');
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) return false;
    int n = pc::dos_read(h, bytes.data(), limit + 1);
    pc::dos_close(h);
    if (n < 0) return false;
    bytes.resize(n);
    return true;
}

// The part of a card after the whole cards of the open card file, kept aside unless a copy of
// it is there already; said the first time this run sees the file so. False when it cannot
// be read or kept.
bool KeepTail(int h, int64_t whole, int64_t size) {
    static int64_t said_for = -1;
    std::string tail(static_cast<size_t>(size - whole), '\0');
    if (pc::dos_seek(h, whole, 0) != whole ||
        pc::dos_read(h, tail.data(), static_cast<int>(tail.size())) != static_cast<int>(tail.size()))
        return false;
    std::string kept;
    int n = 0;
    for (; n < 100 && ReadAll(TailName(n), kept, kCardSize); ++n)
        if (kept == tail) break;
    if (n == 100 || (kept != tail && !WriteNew(TailName(n), tail))) return false;
    if (said_for != size) Report(std::string("Файл базы обрезан, часть карточки в "_cp) + TailName(n));
    said_for = size;
    return true;
}

// The length of the open card file in whole cards (a part of a card after them kept aside);
// -1 when that cannot be done.
int64_t WholeLength(int h) {
    int64_t size = pc::dos_file_size(h);
    if (size < 0) return -1;
    int64_t whole = size - size % kCardSize;
    if (whole != size && !KeepTail(h, whole, size)) return -1;
    return whole;
}

// Writes the card's bytes at its position of the open card file.
bool WriteAt(int h, int32_t position, std::string_view bytes) {
    return pc::dos_seek(h, int64_t{position} * kCardSize, 0) == int64_t{position} * kCardSize &&
           pc::dos_write(h, bytes.data(), kCardSize) == kCardSize;
}

bool LockForSave(int handle, int64_t offset, int64_t length, std::string_view busy);

// A byte of the card file far past any card: held by a session from writing the journal to
// removing it, and while a journal is put back. A journal whose byte another session holds is
// that session's rewrite in progress, never one to put back.
constexpr int64_t kJournalLock = int64_t{1} << 40;
std::string_view JournalBusy() { return "База данных занята другим пользователем, ждите (ESC - отказ)"_cp; }

// Puts back the card a journal holds, then removes the journal. True when there is none left.
bool ApplyJournal() {
    if (pc::dos_get_attributes(kJournal) < 0) return true;
    int lock = pc::dos_open(kCardFile, pc::kDosReadWrite);
    if (lock >= 0 && !LockForSave(lock, kJournalLock, 1, JournalBusy())) {
        pc::dos_close(lock);
        return false;
    }
    struct Closer {
        int h;
        ~Closer() {
            if (h >= 0) pc::dos_close(h);
        }
    } closer{lock};
    std::string j;
    if (!ReadAll(kJournal, j, 4 + kCardSize)) return pc::dos_get_attributes(kJournal) < 0;
    int32_t position = GetInt32(j.data());
    int h = -1;
    bool ok = j.size() == 4 + kCardSize && position >= 0 && (h = pc::dos_open(kCardFile, pc::kDosReadWrite)) >= 0 &&
              pc::dos_file_size(h) >= int64_t{position + 1} * kCardSize &&
              WriteAt(h, position, std::string_view(j).substr(4)) && pc::dos_commit(h) == 0;
    if (h >= 0) ok = pc::dos_close(h) == 0 && ok;
    if (ok) ok = pc::dos_delete(kJournal) == 0;
    if (!ok) Report("Ошибка восстановления карточки базы данных"_cp);
    return ok;
}

}  // namespace

std::string PackCard(const CardRecord& c) {
    std::string out(kCardSize, '\0');
    PutInt32(out, 0, static_cast<uint32_t>(c.number));
    PutInt32(out, 4, static_cast<uint32_t>(c.entered));
    PutInt32(out, 8, static_cast<uint32_t>(c.changed));
    PutString(out, kName, 60, c.name);
    for (int i = 0; i < 7; ++i) PutInt16(out, kCodes + 2 * i, c.codes[i]);
    PutInt16(out, kCity, c.city);
    PutString(out, kPhone, 20, c.phone);
    PutString(out, kAddress, 60, c.address);
    PutString(out, kTelex, 20, c.telex);
    PutString(out, kFax, 20, c.fax);
    for (int i = 0; i < 6; ++i) PutString(out, kLines + 61 * i, 60, c.lines[i]);
    PutString(out, kDirector, 40, c.director);
    PutString(out, kDirector2, 20, c.director2);
    return out;
}

CardRecord UnpackCard(const char* p) {
    CardRecord c;
    c.number = GetInt32(p);
    c.entered = GetInt32(p + 4);
    c.changed = GetInt32(p + 8);
    c.name = GetString(p + kName, 60);
    for (int i = 0; i < 7; ++i) c.codes[i] = GetInt16(p + kCodes + 2 * i);
    c.city = GetInt16(p + kCity);
    c.phone = GetString(p + kPhone, 20);
    c.address = GetString(p + kAddress, 60);
    c.telex = GetString(p + kTelex, 20);
    c.fax = GetString(p + kFax, 20);
    for (int i = 0; i < 6; ++i) c.lines[i] = GetString(p + kLines + 61 * i, 60);
    c.director = GetString(p + kDirector, 40);
    c.director2 = GetString(p + kDirector2, 20);
    return c;
}

void OpenCounter() {
    EnterBase("Невозможно создать информационный файл"_cp);
    int h = pc::dos_open(kCounterFile, pc::kDosRead);
    if (h < 0) {
        h = pc::dos_create(kCounterFile);
        if (h < 0) ConfigFatal("Невозможно создать информационный файл"_cp);
        CardCounter = 1;
        std::string bytes(4, '\0');
        PutInt32(bytes, 0, 1);
        if (pc::dos_write(h, bytes.data(), 4) != 4) {
            // An empty counter would stop every later start: leave no file behind.
            pc::dos_close(h);
            pc::dos_delete(kCounterFile);
            ConfigFatal("Ошибка записи в информационный файл "_cp);
        }
    } else {
        char buf[4];
        int n = pc::dos_read(h, buf, 4);
        // A counter below 1 would hand out card numbers no card may carry; a read that failed
        // says nothing of the file, and every save reads the counter again.
        if (n < 0) Report("Ошибка чтения информационного файла"_cp);
        else if (n != 4 || GetInt32(buf) < 1) ConfigFatal("Ошибка чтения информационного файла"_cp);
        else CardCounter = GetInt32(buf);
    }
    if (pc::dos_close(h) < 0) ConfigFatal("Ошибка закрытия информационного файла"_cp);
    LeaveBase();
}

namespace {

constexpr int kEsc = 27;

}  // namespace

namespace {

// Takes an exclusive lock on `length` bytes from `offset` of the open file for a save. While
// another session holds them a box says so and the wait goes on until they are free, or until
// Esc (false). Sessions hold such locks only for a save, or a correction while its form is open.
bool LockForSave(int handle, int64_t offset, int64_t length, std::string_view busy) {
    if (pc::dos_lock_region(handle, offset, length, false, 0) != -pc::kErrLockViolation) return true;
    ShowMessage(busy, true);
    for (;;) {
        while (def::KeyPressed())
            if (def::ReadKey() == kEsc) return false;
        if (pc::dos_lock_region(handle, offset, length, false, 0) != -pc::kErrLockViolation) return true;
        pc::clock_delay_ms(50);
        usleep(5000);  // the clock may be virtual: the other session needs real time
    }
}

}  // namespace

namespace {

// Writes the counter's 4 bytes; false after a failure.
bool StoreCounter(int h, int32_t value) {
    std::string bytes(4, '\0');
    PutInt32(bytes, 0, static_cast<uint32_t>(value));
    return pc::dos_seek(h, 0, 0) == 0 && pc::dos_write(h, bytes.data(), 4) == 4;
}

// Under the counter's lock: the number the counter holds, taken by the card, the next one
// stored, then the card appended. The next number is stored first, so no card is ever in the
// file while the counter could give its number again; a card that could not be written puts
// the number back. False when the card was not written.
bool TakeNumberAndAppend(int h, CardRecord& card) {
    char buf[4];
    if (pc::dos_seek(h, 0, 0) != 0 || pc::dos_read(h, buf, 4) != 4 || GetInt32(buf) < 1) {
        Report("Ошибка чтения информационного файла"_cp);
        return false;
    }
    const int32_t number = GetInt32(buf);
    if (!StoreCounter(h, number + 1)) {
        // a failing write may have stored a part of the next number
        StoreCounter(h, number);
        Report("Ошибка записи информационного файла"_cp);
        return false;
    }
    card.number = number;
    // AppendCard shows its own failure and leaves the card file with its whole cards.
    if (!AppendCard(card)) {
        if (!StoreCounter(h, number)) Report("Ошибка записи информационного файла"_cp);
        return false;
    }
    CardCounter = number + 1;
    return true;
}

}  // namespace

bool SaveNewCard(CardRecord& card) {
    EnterBase("Невозможно открыть информационный файл"_cp);
    int h = pc::dos_open(kCounterFile, pc::kDosReadWrite);
    LeaveBase();
    if (h < 0) ConfigFatal("Невозможно открыть информационный файл"_cp);
    // The counter is held from reading the number to storing the next one, so two sessions
    // never give two cards one number; the card takes the number the counter has now.
    if (!LockForSave(h, 0, 4, "Номер карточки занят другим пользователем, ждите (ESC - отказ)"_cp)) {
        pc::dos_close(h);
        return false;
    }
    bool saved = TakeNumberAndAppend(h, card);
    if (pc::dos_close(h) < 0) Report("Ошибка закрытия информационного файла"_cp);
    return saved;
}

bool AppendCard(const CardRecord& card) {
    if (!ApplyJournal()) return false;
    int h = pc::dos_open(kCardFile, pc::kDosReadWrite);
    // Only a card file that is not there is created: one that cannot be opened for writing
    // (read-only, in use) keeps its cards.
    if (h == -pc::kErrFileNotFound) {
        h = pc::dos_create(kCardFile);
        if (h < 0) {
            Report("Ошибка создания базы"_cp);
            return false;
        }
    } else if (h < 0) {
        Report("Ошибка записи на диск"_cp);
        return false;
    }
    std::string bytes = PackCard(card);
    int64_t end = WholeLength(h);
    if (end < 0 || pc::dos_seek(h, end, 0) != end || pc::dos_write(h, bytes.data(), kCardSize) != kCardSize) {
        // A part of a record would shift every later card: cut the file back to whole cards.
        if (end >= 0) pc::dos_set_size(h, end);
        Report("Ошибка записи на диск"_cp);
        pc::dos_close(h);
        return false;
    }
    if (pc::dos_close(h) < 0) {
        Report("Ошибка закрытия файла базы данных"_cp);
        return false;
    }
    return true;
}

CardFile::~CardFile() {
    if (handle_ >= 0) pc::dos_close(handle_);
}

void CardFile::ReadCard(int32_t& position, CardRecord& card, bool correct) {
    busy_ = false;
    if (handle_ < 0 && !ApplyJournal()) {
        position = -1;
        return;
    }
    if (handle_ < 0) handle_ = pc::dos_open(kCardFile, pc::kDosReadWrite);
    // A card file that may only be read can still be viewed and listed; saving into it then
    // fails at the write, which is shown, and changes nothing.
    if (handle_ == -pc::kErrAccessDenied) handle_ = pc::dos_open(kCardFile, pc::kDosRead);
    if (handle_ < 0) {
        Report("Ошибка открытия файла базы данных"_cp);
        position = -1;
        return;
    }
    // A card being corrected is locked (its own bytes) until it is rewritten or left: another
    // session correcting it is refused, and the card is read once the lock is held.
    if (correct && position >= 0 && pc::dos_lock_region(handle_, int64_t{position} * kCardSize, kCardSize, false, 0) == -pc::kErrLockViolation) {
        Report("Карточку корректирует другой пользователь"_cp);
        pc::dos_close(handle_);
        handle_ = -1;
        busy_ = true;
        return;
    }
    char buf[kCardSize];
    if (position < 0 || pc::dos_seek(handle_, int64_t{position} * kCardSize, 0) < 0 ||
        pc::dos_read(handle_, buf, kCardSize) != kCardSize) {
        Report("Ошибка чтения базы данных "_cp);
        pc::dos_close(handle_);
        handle_ = -1;
        position = -1;
        return;
    }
    card = UnpackCard(buf);
    old_.assign(buf, kCardSize);
}

// The old card goes into the journal first; a rewrite that fails writes it back, and only a
// card that is whole again (or rewritten whole) lets the journal go.
void CardFile::RewriteCard(int32_t& position, const CardRecord& card) {
    std::string journal(4, '\0');
    PutInt32(journal, 0, static_cast<uint32_t>(position));
    journal += old_;
    if (handle_ < 0 || position < 0 || old_.size() != kCardSize ||
        !LockForSave(handle_, kJournalLock, 1, JournalBusy()) || !WriteNew(kJournal, journal)) {
        Report("Ошибка записи базы данных "_cp);
        position = -1;
        Close(position);
        return;
    }
    bool written = WriteAt(handle_, position, PackCard(card)) && pc::dos_commit(handle_) == 0;
    bool whole = written || (WriteAt(handle_, position, old_) && pc::dos_commit(handle_) == 0);
    if (whole) pc::dos_delete(kJournal);  // a journal left over is put back at the next opening
    if (!written) {
        Report("Ошибка записи базы данных "_cp);
        position = -1;
    }
    Close(position);
}

void CardFile::Close(int32_t& position) {
    if (handle_ < 0) return;
    int rc = pc::dos_close(handle_);
    handle_ = -1;
    if (rc < 0) {
        Report("Ошибка закрытия базы данных "_cp);
        position = -1;
    }
}

int OpenCardsForScan() {
    ApplyJournal();
    int h = pc::dos_open(kCardFile, pc::kDosRead);
    if (h < 0) {
        Report("Нет файла базы данных"_cp);
        return -1;
    }
    // said and kept aside when the file is cut inside a card; the scan takes whole cards only
    if (WholeLength(h) < 0 || pc::dos_seek(h, 0, 0) != 0) Report("Ошибка чтения базы данных"_cp);
    return h;
}

int ScanCards(int handle, std::vector<CardRecord>& cards) {
    cards.clear();
    std::string buf(kCardSize * kScanBlock, '\0');
    int n = pc::dos_read(handle, buf.data(), static_cast<int>(buf.size()));
    if (n < 0) {
        Report("Ошибка чтения базы данных"_cp);
        return 0;
    }
    // A part of a record at the end of the file is no card.
    for (int i = 0; i < n / kCardSize; ++i) cards.push_back(UnpackCard(buf.data() + i * kCardSize));
    return static_cast<int>(cards.size());
}

void CloseScan(int handle) {
    if (handle >= 0 && pc::dos_close(handle) < 0) Report("Ошибка закрытия файла базы данных"_cp);
}

SelectionWriter::~SelectionWriter() {
    if (handle_ >= 0) pc::dos_close(handle_);
}

bool SelectionWriter::Create() {
    handle_ = pc::dos_create(kSelectionFile);
    failed_ = handle_ < 0;
    if (failed_) Report("Ошибка создания индесного файла"_cp);
    return !failed_;
}

void SelectionWriter::Add(int32_t position) {
    if (failed_ || handle_ < 0) return;
    std::string bytes(4, '\0');
    PutInt32(bytes, 0, static_cast<uint32_t>(position));
    if (pc::dos_write(handle_, bytes.data(), 4) != 4) {
        failed_ = true;
        Report("Ошибка записи в индексный файл"_cp);
    }
}

int32_t SelectionWriter::Finish() {
    if (handle_ < 0) return 0;
    int64_t size = pc::dos_file_size(handle_);
    if (pc::dos_close(handle_) < 0) Report("Ошибка закрытия индексного файла"_cp);
    handle_ = -1;
    return size < 0 ? 0 : static_cast<int32_t>(size / 4);
}

void ForEachSelected(const std::function<void(int32_t&)>& action) {
    int h = pc::dos_open(kSelectionFile, pc::kDosRead);
    if (h < 0) {
        Report("Ошибка чтения индексного файла"_cp);
        return;
    }
    int32_t position = 0;
    for (;;) {
        char buf[4];
        int n = pc::dos_read(h, buf, 4);
        if (n < 0) {
            Report("Ошибка чтения индексного файла"_cp);
            break;
        }
        if (n < 4) break;  // the end (a part of an entry is none)
        position = GetInt32(buf);
        if (position < 0) break;
        action(position);
        if (position < 0) break;
    }
    if (pc::dos_close(h) < 0) Report("Ошибка закрытия индексного файла "_cp);
    if (pc::dos_delete(kSelectionFile) < 0) Report("Ошибка уничтожения индексного файла"_cp);
}

}  // namespace vaskorn

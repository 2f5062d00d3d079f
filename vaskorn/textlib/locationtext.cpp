// Text streams over files (in place, through one buffer), coded files and line lists.
#include "vaskorn/textlib/locationtext.h"

#include <algorithm>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/textlib/message.h"

namespace vaskorn {

// ---- opening, errors ------------------------------------------------------------------------

std::unique_ptr<LocationText> LocationText::Init(int bufferSize, std::string_view fileName) {
    // The constructor is protected, so std::make_unique could not reach it. The stream is owned
    // before Open runs; if Open fails, it is destroyed with handle_ still -1 and Done has nothing
    // to close.
    std::unique_ptr<LocationText> t(new LocationText());
    if (!t->Open(bufferSize, fileName)) return nullptr;
    return t;
}

// Returns false only when there is no usable handle. A read failure while counting still returns
// true, with error 1 left pending for the caller to take.
bool LocationText::Open(int bufferSize, std::string_view fileName) {
    if (fileName.empty()) return false;
    buffer_.resize(std::max(bufferSize, 512));
    int h = pc::dos_open(fileName, pc::kDosReadWrite);
    // The dos_ calls return a negated error code on failure. Only "not found" leads to creating
    // the file, so other open errors cannot replace an existing one.
    if (h == -pc::kErrFileNotFound) h = pc::dos_create(fileName);
    // A file that may only be read is read: views work, and an edit fails at its first write
    // (error 2), before anything of the file has changed.
    if (h == -pc::kErrAccessDenied) h = pc::dos_open(fileName, pc::kDosRead);
    if (h < 0) return false;
    handle_ = h;
    int64_t size = pc::dos_file_size(h);
    fileSize_ = size > 0 ? size : 0;
    line_ = lineCount_ = 1;
    // A file of 0 bytes is one empty line, so the count stays 1. It starts exhausted;
    // SetLineNumber(1) clears that and lets the empty line be read.
    if (fileSize_ == 0) {
        exhausted_ = true;
        return true;
    }
    if (!CountLines()) return true;  // error 1 recorded
    Load(0);
    return true;
}

// Virtual calls in a base destructor resolve to the base, so this runs LocationText::Done even for
// a ListText. There handle_ is -1 and nothing is closed; the list goes with its own member.
LocationText::~LocationText() {
    if (!done_) Done();
}

// The code is stored before the handler is called, so the handler may itself call TakeError. A
// later failure overwrites an earlier code.
void LocationText::Fail(int code) {
    errorCode_ = code;
    if (errorHandler_) errorHandler_(code);
}

int LocationText::TakeError() {
    int c = errorCode_;
    errorCode_ = 0;
    return c;
}

void LocationText::Fatal(std::string_view text) { ObjectFatal("LocationText", text); }

void LocationText::Enter(const char* op) {
    if (errorCode_ == 0) return;
    std::string text(std::string_view("Установлен код ошибки #"_cp));
    text += std::to_string(errorCode_);
    text += " при входе в "_cp;
    text += op;
    Fatal(text);
}

// ---- the buffer -----------------------------------------------------------------------------

bool LocationText::Flush() {
    if (!dirty_) return true;
    // Cleared before the write, so a block that cannot be written is reported once and not tried
    // again at the next flush.
    dirty_ = false;
    if (pc::dos_seek(handle_, bufferStart_, 0) < 0 ||
        pc::dos_write(handle_, buffer_.data(), bufferFill_) != bufferFill_) {
        Fail(2);
        return false;
    }
    return true;
}

// Called before the file is changed directly. With bufferStart_ at -1, the next ByteAt has to read
// its block afresh.
void LocationText::Invalidate() {
    Flush();
    bufferStart_ = -1;
    bufferFill_ = 0;
}

// Flushes first because the read overwrites the buffer. The buffer is marked as holding nothing
// until the read has succeeded, so a failure leaves no half-valid block behind.
bool LocationText::Load(int64_t blockStart) {
    if (!Flush()) return false;
    bufferStart_ = -1;
    bufferFill_ = 0;
    if (pc::dos_seek(handle_, blockStart, 0) < 0) {
        Fail(1);
        return false;
    }
    int n = pc::dos_read(handle_, buffer_.data(), static_cast<int>(buffer_.size()));
    if (n < 0) {
        Fail(1);
        return false;
    }
    bufferStart_ = blockStart;
    bufferFill_ = n;
    return true;
}

// Line scans and character access come through here, which loads the block needed. kEof and
// kFailed are both negative, so callers can tell them from a byte with one comparison.
int LocationText::ByteAt(int64_t off) {
    if (off < 0 || off >= fileSize_) return kEof;
    if (bufferStart_ < 0 || off < bufferStart_ || off >= bufferStart_ + bufferFill_) {
        int64_t size = static_cast<int64_t>(buffer_.size());
        // Blocks start at multiples of the buffer size: with 512 bytes, offset 1300 loads the
        // block at 1024. Scans in either direction then reload only when they cross a block
        // boundary.
        if (!Load(off / size * size)) return kFailed;
        if (off >= bufferStart_ + bufferFill_) {
            Fail(1);  // the file is shorter than the stream believes
            return kFailed;
        }
    }
    // The cast wraps modulo 256, undoing the shift that SetChar and Encoded add. With code 200, a
    // stored 41 gives 41 - 200 = -159, which wraps to 97, 'a'.
    return static_cast<uint8_t>(buffer_[off - bufferStart_] - code_);
}

bool LocationText::CountLines() {
    int32_t count = 1;
    int prev = -1;
    for (int64_t off = 0; off < fileSize_; ++off) {
        int c = ByteAt(off);
        if (c == kFailed) return false;
        // Only the pair counts, so "a\r\nb" has 2 lines and "a\nb" has 1. The start value of 1
        // stands for the last line, which has no terminator.
        if (prev == '\r' && c == '\n') ++count;
        prev = c;
    }
    lineCount_ = count;
    return true;
}

int64_t LocationText::NextLineStart(int64_t from) {
    int prev = -1;
    for (int64_t off = from;; ++off) {
        int c = ByteAt(off);
        if (c < 0) return c;
        if (prev == '\r' && c == '\n') return off + 1;
        prev = c;
    }
}

// Needs `from` to be the start of a line other than the first. The two bytes before it must be CR
// LF; anything else means that offsets and file disagree, and the program stops.
int64_t LocationText::PrevLineStart(int64_t from, const char* op) {
    std::string where = op;
    if (ByteAt(from - 1) != '\n') Fatal(std::string("Нет #$0A при обратном ходе в "_cp) += where);
    if (ByteAt(from - 2) != '\r') Fatal(std::string("Нет #$0D при обратном ходе в "_cp) += where);
    int next = '\r';
    // Looks backwards for the CR LF that ends the line before the wanted one. In "a\r\nb\r\nc"
    // with from 6 the scan starts at 3, finds the CR at 1 followed by LF, and returns 3. Without
    // such a pair the wanted line is the first, at 0.
    for (int64_t off = from - 3; off >= 0; --off) {
        int c = ByteAt(off);
        if (c == kFailed) return kFailed;
        if (c == '\r' && next == '\n') return off + 2;
        next = c;
    }
    return 0;
}

// ---- character access -----------------------------------------------------------------------

uint8_t LocationText::GetChar() {
    int c = ByteAt(charOff_);
    return c < 0 ? 0 : static_cast<uint8_t>(c);
}

void LocationText::SetChar(uint8_t c) {
    // Besides checking the position, this call brings its block into the buffer, which the next
    // line relies on. The change reaches the file at the next flush.
    if (ByteAt(charOff_) < 0) return;
    buffer_[charOff_ - bufferStart_] = static_cast<uint8_t>(c + code_);
    dirty_ = true;
}

void LocationText::NextChar() {
    Enter("NextChar");
    // The position stays on the last byte and atEnd_ reports the attempt to pass it. Moves cross
    // line ends freely and do not change line_.
    if (charOff_ + 1 >= fileSize_) {
        atEnd_ = true;
        return;
    }
    ++charOff_;
    ByteAt(charOff_);
}

void LocationText::PrevChar() {
    Enter("PrevChar");
    if (charOff_ == 0) {
        // The same flag marks the front of the file, so after PrevChar it means that there was no
        // byte before the current one.
        atEnd_ = true;
        return;
    }
    --charOff_;
    ByteAt(charOff_);
}

// ---- line access ----------------------------------------------------------------------------

void LocationText::SetLineNumber(int32_t n) {
    Enter("SetLineNumber");
    if (n < 1 || n > lineCount_) return Fail(4);
    exhausted_ = false;
    atEnd_ = false;
    // Walk from wherever is nearer: the start of the file or the current line.
    if (n == 1 || n - 1 < std::abs(n - line_)) {
        line_ = 1;
        lineOff_ = 0;
    }
    while (line_ < n) {
        int64_t next = NextLineStart(lineOff_);
        if (next == kFailed) return;
        if (next == kEof) Fatal("Ошибка в процедуре SetLineNumber - несоответствие номера при поиске строки"_cp);
        // lineOff_ and line_ move together one line at a time, so a read failure part-way leaves
        // them describing the same line.
        lineOff_ = next;
        ++line_;
    }
    while (line_ > n) {
        int64_t prev = PrevLineStart(lineOff_, "SetLineNumber");
        if (prev == kFailed) return;
        lineOff_ = prev;
        --line_;
    }
    charOff_ = lineOff_;
}

void LocationText::ReadLines(int32_t n, LinePtr& list) {
    Enter("ReadLines");
    if (list) Fatal("Передан не пустой указатель в ReadLines"_cp);
    if (n < 0 || line_ + n > lineCount_ + 1) return Fail(4);
    if (n == 0) return;
    LinePtr* tail = &list;
    int64_t off = lineOff_;
    for (int32_t i = 0; i < n; ++i) {
        std::string text;
        int prev = -1;
        for (;; ++off) {
            int c = ByteAt(off);
            if (c == kFailed) {
                ListFree(list);
                return;
            }
            if (c == kEof) {
                // The end of the file may only close the last requested line, and that must be the
                // stream's last line; otherwise lineCount_ is wrong.
                if (i + 1 < n || line_ + i != lineCount_)
                    Fatal("Окончание потока ненайдено в GetChar/ReadLines"_cp);
                // Characters are appended one step late, so that the CR of a CR LF never gets into
                // the text. At the end of the file the one held back belongs to the line, even if
                // it is a CR.
                if (prev >= 0) text += static_cast<char>(prev);
                break;
            }
            if (prev == '\r' && c == '\n') {
                ++off;
                break;
            }
            if (prev >= 0) text += static_cast<char>(prev);
            prev = c;
        }
        *tail = NewListLine(std::move(text));
        tail = &(*tail)->next;
        // After the last line there is no next start, so lineOff_ stays on that line. This matches
        // line_, which is set back to lineCount_ below.
        if (line_ + i < lineCount_) lineOff_ = off;
    }
    line_ += n;
    if (line_ > lineCount_) {
        line_ = lineCount_;
        exhausted_ = true;
    }
    charOff_ = lineOff_;
}

void LocationText::GetLine(std::string& text) {
    // Unlike the operations that call Enter, this returns quietly while an error is pending, and
    // leaves `text` as it was.
    if (errorCode_ != 0) return;
    LinePtr list;
    ReadLines(1, list);
    if (list) text = list->text;
}

// ---- edits ----------------------------------------------------------------------------------

// Offsets after an edit at `off` are no longer those that a SaveState saw.
void LocationText::EditedAt(int64_t off) {
    // An edit behind the saved line leaves its offset valid. One at or before it makes
    // RestoreState search by line number instead.
    if (off <= savedLineOff_) stateSaved_ = false;
}

std::string LocationText::Encoded(std::string_view text) const {
    std::string raw(text);
    if (code_ != 0)
        for (char& c : raw) c = static_cast<char>(static_cast<uint8_t>(c) + code_);
    return raw;
}

// Takes bytes already encoded and goes around the buffer, so the buffer must be invalidated
// before. AddLines does so itself; InsertLines relies on MoveBytes.
bool LocationText::WriteAt(int64_t off, const std::string& raw) {
    if (pc::dos_seek(handle_, off, 0) < 0 ||
        pc::dos_write(handle_, raw.data(), static_cast<int>(raw.size())) != static_cast<int>(raw.size())) {
        Fail(2);
        return false;
    }
    return true;
}

// Moves `count` bytes from `from` to `to` through the buffer: downwards front first, upwards
// from the end, so overlapping ranges are safe.
bool LocationText::MoveBytes(int64_t from, int64_t to, int64_t count) {
    // From here buffer_ is only scratch space. bufferStart_ stays -1, so the moved bytes left in
    // it are not taken for a loaded block. The bytes are copied as stored, without decoding.
    Invalidate();
    int64_t chunk = static_cast<int64_t>(buffer_.size());
    int64_t done = 0;
    while (done < count) {
        int64_t n = std::min(chunk, count - done);
        // Moving 1000 bytes from 100 to 110 in chunks of 512 first copies 588 to 598, then the
        // remaining 488 bytes from 100 to 110. Front first would overwrite bytes not yet read.
        int64_t src = to < from ? from + done : from + count - done - n;
        int64_t dst = to < from ? to + done : to + count - done - n;
        if (pc::dos_seek(handle_, src, 0) < 0) { Fail(1); return false; }
        int got = pc::dos_read(handle_, buffer_.data(), static_cast<int>(n));
        if (got < 0) { Fail(1); return false; }
        if (got != n) {
            if (to > from) {
                std::string text(std::string_view("Несоответствие размера в процедуре InsertLines при преносе "_cp));
                Fatal(text + std::string("\"хвоста\""_cp));
            }
            Fail(1);
            return false;
        }
        if (pc::dos_seek(handle_, dst, 0) < 0 || pc::dos_write(handle_, buffer_.data(), got) != got) {
            Fail(2);
            return false;
        }
        done += n;
    }
    return true;
}

void LocationText::TruncateLines() {
    Enter("TruncateLines");
    Invalidate();
    EditedAt(lineOff_);
    if (line_ == 1) {
        if (pc::dos_set_size(handle_, 0) < 0) return Fail(5);
        fileSize_ = 0;
        lineCount_ = 1;
        lineOff_ = charOff_ = 0;
        return;
    }
    int64_t prev = PrevLineStart(lineOff_, "TruncateLines");
    if (prev == kFailed) return;
    // PrevLineStart has loaded a block again, which may reach past the new end. If it stayed, a
    // later flush of that block could write the removed bytes back.
    Invalidate();
    if (pc::dos_set_size(handle_, lineOff_ - 2) < 0) return Fail(5);
    fileSize_ = lineOff_ - 2;
    lineCount_ = line_ - 1;
    --line_;
    lineOff_ = charOff_ = prev;
}

void LocationText::DelLines(int32_t n) {
    Enter("DelLines");
    if (n < 0 || line_ + n > lineCount_ + 1) return Fail(4);
    if (n == 0) return;
    // When the last line is among those deleted there is no tail to move. TruncateLines then makes
    // the line before the deleted ones current.
    if (line_ + n > lineCount_) return TruncateLines();
    int64_t end = lineOff_;
    for (int32_t i = 0; i < n; ++i) {
        end = NextLineStart(end);
        if (end == kFailed) return;
        if (end == kEof) Fatal("Значение удаляемого участка <= 0 в процедуре DelLines"_cp);
    }
    if (end <= lineOff_) Fatal("Значение удаляемого участка <= 0 в процедуре DelLines"_cp);
    EditedAt(lineOff_);
    if (!MoveBytes(end, lineOff_, fileSize_ - end)) return;
    int64_t newSize = fileSize_ - (end - lineOff_);
    if (pc::dos_set_size(handle_, newSize) < 0) return Fail(5);
    fileSize_ = newSize;
    lineCount_ -= n;
    charOff_ = lineOff_;
}

void LocationText::AddLines(int32_t n, const ListLine* list) {
    Enter("AddLines");
    if (n < 0) return Fail(4);
    if (!list || n == 0) return;
    Invalidate();
    std::string raw;
    int32_t written = 0;
    bool empty = fileSize_ == 0;
    for (const ListLine* l = list; l && written < n; l = l->next.get(), ++written) {
        // The separator goes before each added line, because the present last line has none. In an
        // empty file the first added line replaces the empty one and needs no separator.
        if (!(empty && written == 0)) raw += "\r\n";
        raw += l->text;
    }
    // A failed append is cut off again, so the file never ends in half a line.
    if (!WriteAt(fileSize_, Encoded(raw))) {
        pc::dos_set_size(handle_, fileSize_);
        return;
    }
    fileSize_ += static_cast<int64_t>(raw.size());
    lineCount_ = empty ? written : lineCount_ + written;
}

void LocationText::InsertLines(int32_t n, const ListLine* list) {
    Enter("InsertLines");
    if (n < 0) return Fail(4);
    if (!list || n == 0) return;
    // In an empty file the insert form would leave the old empty line after the new ones, so the
    // lines are appended instead.
    if (fileSize_ == 0) return AddLines(n, list);
    std::string raw;
    int32_t count = 0;
    for (const ListLine* l = list; l && count < n; l = l->next.get(), ++count) raw += l->text + "\r\n";
    int64_t size = static_cast<int64_t>(raw.size());
    EditedAt(lineOff_);
    int64_t oldSize = fileSize_;
    // The file is grown before its tail is moved, so if this fails the existing bytes are still in
    // place.
    if (pc::dos_set_size(handle_, oldSize + size) < 0) return Fail(2);
    if (!MoveBytes(lineOff_, lineOff_ + size, oldSize - lineOff_)) return;
    fileSize_ = oldSize + size;
    if (!WriteAt(lineOff_, Encoded(raw))) return;
    line_ += count;
    lineCount_ += count;
    lineOff_ += size;
    charOff_ = lineOff_;
}

void LocationText::ReplaseLines(int32_t nOld, int32_t nNew, const ListLine* list) {
    Enter("ReplaseLines");
    int32_t first = line_;
    // Must be worked out before DelLines, which changes line_ and lineCount_. Deleting up to the
    // end steps back to the previous line, and inserting there would put the new lines too early,
    // so they are appended.
    bool toEnd = nOld > 0 && line_ + nOld > lineCount_;
    DelLines(nOld);
    if (errorCode_ != 0) return;
    if (!toEnd) return InsertLines(nNew, list);
    AddLines(nNew, list);
    // Goes back to the first replaced position, unless nothing was added there and that line no
    // longer exists.
    if (errorCode_ == 0 && first <= lineCount_) SetLineNumber(first);
}

void LocationText::SaveState() {
    savedLine_ = line_;
    savedLineOff_ = lineOff_;
    savedCharOff_ = charOff_;
    savedAtEnd_ = atEnd_;
    stateSaved_ = true;
}

void LocationText::RestoreState() {
    Enter("RestoreState");
    if (stateSaved_) {
        line_ = savedLine_;
        lineOff_ = savedLineOff_;
        charOff_ = savedCharOff_;
        atEnd_ = savedAtEnd_;
        return;
    }
    if (savedLine_ < 1 || savedLine_ > lineCount_)
        Fatal("Невозможно восстановить сохраненное состояние - RestoreState"_cp);
    SetLineNumber(savedLine_);
}

void LocationText::Done() {
    if (done_) return;
    // Set first, so a second call or the destructor does nothing, even when the flush or the close
    // fails.
    done_ = true;
    if (handle_ < 0) return;
    if (!Flush()) {
        // Flush has already recorded error 2, so the file is closed without reporting a second
        // failure.
        pc::dos_close(handle_);
        handle_ = -1;
        return;
    }
    if (pc::dos_close(handle_) < 0) Fail(2);
    handle_ = -1;
}

// ---- CodedText ------------------------------------------------------------------------------

std::unique_ptr<CodedText> CodedText::Init(int bufferSize, std::string_view fileName, uint8_t code) {
    std::unique_ptr<CodedText> t(new CodedText());
    // The shift must be set before Open, which already scans the file for CR LF. With the wrong
    // shift the line count would be wrong.
    t->code_ = code;
    if (!t->Open(bufferSize, fileName)) return nullptr;
    return t;
}

// ---- ListText -------------------------------------------------------------------------------

ListText::ListText(LinePtr lines, int32_t maxLines) : head_(std::move(lines)), maxLines_(std::max(maxLines, 1)) {
    if (!head_) head_ = NewListLine("");
    ListTrim(head_, maxLines_);
    line_ = 1;
    lineCount_ = ListCount(head_.get());
    SaveState();
}

// Run after each edit of the list to restore its rules: at most maxLines_ lines, at least one
// line, and line_ within the count.
void ListText::Recount(std::string_view fatalText) {
    ListTrim(head_, maxLines_);
    if (!head_) head_ = NewListLine("");
    int32_t count = ListCount(head_.get());
    if (count < 1) ObjectFatal("LocationText", fatalText);
    lineCount_ = count;
    if (line_ > lineCount_) line_ = lineCount_;
}

void ListText::SetLineNumber(int32_t n) {
    Enter("SetLineNumber");
    if (n < 1 || n > lineCount_) return Fail(4);
    exhausted_ = false;
    line_ = n;
}

void ListText::DelLines(int32_t n) {
    Enter("DelLines");
    if (n < 0 || line_ + n > lineCount_ + 1) return Fail(4);
    for (int32_t i = 0; i < n; ++i) ListDelete(head_, line_);
    Recount("Ошибка при удалении строк из списка в DelLines"_cp);
}

void ListText::ReadLines(int32_t n, LinePtr& list) {
    Enter("ReadLines");
    if (list) ObjectFatal("LocationText", "Передан не пустой указатель в ReadLines"_cp);
    if (n < 0 || line_ + n > lineCount_ + 1) return Fail(4);
    if (n == 0) return;
    ListLine* node = ListNode(head_.get(), line_);
    if (!node) ObjectFatal("LocationText", "Достигнут пустой указззатель при чтении ReadLines"_cp);
    list = ListCopy(node, n);
    line_ += n;
    if (line_ > lineCount_) {
        line_ = lineCount_;
        exhausted_ = true;
    }
}

void ListText::InsertLines(int32_t n, const ListLine* list) {
    Enter("InsertLines");
    if (n < 0) return Fail(4);
    if (!list || n == 0) return;
    LinePtr copy = ListCopy(list, n);
    // Counted from the copy, since `list` may have fewer than n lines. Recount brings line_ back
    // into range if trimming removed the line it names.
    int32_t count = ListCount(copy.get());
    ListInsert(head_, line_, std::move(copy));
    line_ += count;
    Recount("Ошибка при добавлении в список в In  sertLines"_cp);
}

void ListText::AddLines(int32_t n, const ListLine* list) {
    Enter("AddLines");
    if (n < 0) return Fail(4);
    if (!list || n == 0) return;
    // A single empty line stands for an empty text, so added lines replace it, as they do in a
    // file of 0 bytes.
    if (lineCount_ == 1 && head_->text.empty()) head_.reset();
    LinePtr copy = ListCopy(list, n);
    AddListLine(head_, copy);
    Recount("Ошибка при добавленииии строк в список в AddLines"_cp);
}

void ListText::SaveState() {
    // Only the number is kept, as a list has no offsets. After an edit the same number may name a
    // different line.
    savedLine_ = line_;
    stateSaved_ = true;
}

void ListText::RestoreState() {
    Enter("RestoreState");
    if (savedLine_ < 1 || savedLine_ > lineCount_)
        ObjectFatal("LocationText", "Невозможно восстановить состояние спискового потока"_cp);
    line_ = savedLine_;
    exhausted_ = false;
}

// Lines() is null afterwards while the line count keeps its old value, so the stream must not be
// used again.
void ListText::Done() { ListFree(head_); }

}  // namespace vaskorn

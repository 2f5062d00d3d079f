// Text streams: a text file as a numbered sequence of lines with random access by line number,
// edited in place (delete, insert, append, replace whole lines) through one fixed-size buffer,
// so files far larger than memory can be viewed and edited.
//
// Text file format: CP866 bytes; lines are separated by CR LF (13, 10); the last line has no
// terminator. A file of 0 bytes is one empty line; the number of lines is 1 + the number of
// CR LF pairs. A CR or an LF alone is an ordinary character of its line. Lines are kept whole
// whatever their length, so an edit leaves every byte outside the changed lines as it was.
//
// Variants with the same interface: ListText keeps its lines in a line list in memory;
// CodedText stores every byte of the file, line ends included, as (byte + code) mod 256.
//
// Failures record an error code (1 read, 2 write, 3 open/close, 4 line number or count outside
// the stream, 5 shortening the file, 6 memory) and call the error handler; the code must be
// taken with TakeError before the next file operation, or the program stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vaskorn/textlib/linelist.h"

namespace vaskorn {

class LocationText {
public:
    using ErrorHandler = std::function<void(int code)>;

    // Opens (or creates) the file; nullptr when the name is empty or the file can be neither
    // opened nor created. A buffer size below 512 becomes 512.
    static std::unique_ptr<LocationText> Init(int bufferSize, std::string_view fileName);
    virtual ~LocationText();

    virtual void SetLineNumber(int32_t n);                                // 0
    virtual uint8_t GetChar();                                            // 1
    virtual void SetChar(uint8_t c);                                      // 2
    virtual void DelLines(int32_t n);                                     // 3
    virtual void ReadLines(int32_t n, LinePtr& list);                     // 4
    virtual void InsertLines(int32_t n, const ListLine* list);            // 5
    virtual void AddLines(int32_t n, const ListLine* list);               // 6
    virtual void ReplaseLines(int32_t nOld, int32_t nNew, const ListLine* list);  // 7
    virtual void SaveState();                                             // 8
    virtual void RestoreState();                                          // 9
    virtual void Done();                                                  // 10

    void NextChar();
    void PrevChar();
    void TruncateLines();
    void GetLine(std::string& text);
    int TakeError();
    void SetErrorHandler(ErrorHandler h) { errorHandler_ = std::move(h); }
    int ErrorCode() const { return errorCode_; }

    int32_t Line() const { return line_; }
    int32_t LineCount() const { return lineCount_; }
    bool Exhausted() const { return exhausted_; }
    bool AtEnd() const { return atEnd_; }

protected:
    LocationText() = default;
    bool Open(int bufferSize, std::string_view fileName);
    // Records a failure and tells the handler.
    void Fail(int code);
    // Stops the program when an error was not taken before `op`.
    void Enter(const char* op);
    [[noreturn]] void Fatal(std::string_view text);

    uint8_t code_ = 0;  // CodedText's shift; 0 stores bytes as they are
    int32_t line_ = 1, lineCount_ = 1;
    bool exhausted_ = false, atEnd_ = false;
    int32_t savedLine_ = 1;
    bool stateSaved_ = false;
    int errorCode_ = 0;
    ErrorHandler errorHandler_;

private:
    static constexpr int kEof = -1, kFailed = -2;
    // The decoded byte at a file offset, kEof past the end, kFailed after a read failure.
    int ByteAt(int64_t off);
    bool Load(int64_t blockStart);
    bool Flush();
    void Invalidate();
    // Offset of the start of the line after the one starting at `from` (kEof at the end).
    int64_t NextLineStart(int64_t from);
    // Offset of the start of the line before the one starting at `from` (> 0).
    int64_t PrevLineStart(int64_t from, const char* op);
    bool CountLines();
    bool MoveBytes(int64_t from, int64_t to, int64_t count);
    bool WriteAt(int64_t off, const std::string& raw);
    std::string Encoded(std::string_view text) const;
    void EditedAt(int64_t off);

    int handle_ = -1;
    std::vector<uint8_t> buffer_;
    int bufferFill_ = 0;
    int64_t bufferStart_ = -1;
    bool dirty_ = false;
    int64_t fileSize_ = 0;
    int64_t lineOff_ = 0;  // start of the current line
    int64_t charOff_ = 0;  // the character position of GetChar/SetChar/NextChar/PrevChar
    int64_t savedLineOff_ = 0, savedCharOff_ = 0;
    bool savedAtEnd_ = false;
    bool done_ = false;
};

// The shift is applied where every byte is read or written, so the line scans see the decoded
// text and GetChar/SetChar need no overrides.
class CodedText : public LocationText {
public:
    static std::unique_ptr<CodedText> Init(int bufferSize, std::string_view fileName, uint8_t code);

private:
    CodedText() = default;
};

// Lines in memory: a line list with a maximum number of lines.
class ListText : public LocationText {
public:
    // Takes over `lines` (none: one empty line), trimmed to `maxLines`.
    ListText(LinePtr lines, int32_t maxLines);

    void SetLineNumber(int32_t n) override;
    void DelLines(int32_t n) override;
    void ReadLines(int32_t n, LinePtr& list) override;
    void InsertLines(int32_t n, const ListLine* list) override;
    void AddLines(int32_t n, const ListLine* list) override;
    void SaveState() override;
    void RestoreState() override;
    void Done() override;

    const ListLine* Lines() const { return head_.get(); }

private:
    void Recount(std::string_view fatalText);
    LinePtr head_;
    int32_t maxLines_;
};

}  // namespace vaskorn

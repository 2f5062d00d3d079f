// The view family: a text stream shown inside a TextWindow that reacts to keys. ViewText is
// the plain viewer (help screens), ViewLineText adds a current line and numbered marks,
// ViewBlockText moves over blocks of lines (the dictionary picker). All descend from KeyTable,
// so every view can bind procedures to function keys; keys come through the view's two key
// procedures, by default those of DEF.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "vaskorn/textlib/keytable.h"
#include "vaskorn/textlib/linelist.h"
#include "vaskorn/textlib/locationtext.h"
#include "vaskorn/textlib/textwindow.h"

namespace vaskorn {

// The message of a stream failure as the views show it.
std::string StreamErrorText(int code);

class ViewText : public KeyTable {
public:
    ViewText(TextWindow& window, LocationText& stream);

    virtual void LineDown();                         // 9
    virtual void LineUp();                           // 10
    virtual void PageDown();                         // 11
    virtual void PageUp();                           // 12
    virtual void EndOfText();                        // 13
    virtual void StartOfText();                      // 14
    virtual void ScrollLeft();                       // 15
    virtual void ScrollRight();                      // 16
    virtual void Show();                             // 17
    virtual int32_t Run();                           // 18
    virtual void SetFrame(bool framed, bool shadow); // 19
    virtual std::string GetLineText(int32_t n);      // 20
    virtual int32_t GetLineCount();                  // 21
    virtual void Reset();                            // 22

    int32_t Top() const { return top; }
    int LoadError() const { return loadError; }
    // Called by a bound procedure: the running Run ends once the procedure returns, with
    // `result` (a command that changes what the view shows ends it to be built anew).
    void EndRun(int32_t result) {
        endRun = true;
        endResult = result;
    }

    std::function<char()> readKey;
    std::function<bool()> keyPressed;

protected:
    [[noreturn]] virtual void Fatal(std::string_view text);
    // Reads a key into lastKey/extended.
    void NextKey();
    // The lines top .. top + rows - 1 (fewer at the end) into the cache; false on a failure.
    bool RefreshCache();
    // Paints visible row `r` (from 0) with its line's text, or blank beyond the end.
    virtual void PaintRow(int r, const std::string* text);
    // Paints over the rows before the window is shown (the form's field values).
    virtual void PaintOver() {}
    // Writes one visible row from the cache; `attr` for the whole row.
    void DrawRow(int row, const std::string* text, uint8_t attr, int markWidth = 0, std::string_view mark = {});
    int OriginX() const { return framed ? 2 : 1; }
    int OriginY() const { return framed ? 2 : 1; }
    // Takes a stream failure: remembered in loadError, shown, and taken.
    bool StreamFailed();
    // Dispatches an unhandled extended key; re-reads the line count if the stream changed.
    void DispatchKey();
    // True once (and `result` set) after a bound procedure called EndRun.
    bool Ended(int32_t& result);

    LocationText* stream;
    TextWindow* window;
    bool framed = false;
    int32_t top = 1, lastTop = 0;
    int left = 1;
    int32_t lineCount = 1;
    int rows = 1, columns = 1;
    int lastKey = 0;
    bool extended = false;
    std::deque<std::string> cache;
    int32_t cacheTop = 0;
    int loadError = 0;
    bool endRun = false;
    int32_t endResult = 0;
};

class ViewLineText : public ViewText {
public:
    static constexpr int32_t kMaxMarks = 16384;
    ViewLineText(TextWindow& window, LocationText& stream);

    virtual void SetTextColour(uint8_t c);            // 23
    virtual void SetNormalBackground(uint8_t c);      // 24
    virtual void SetCurrentBackground(uint8_t c);     // 25
    virtual void SetMarkedTextColour(uint8_t c);      // 26
    virtual void ToggleMark();                        // 27

    int32_t Run() override;
    void Reset() override;
    int IsMarked(int32_t n) const;
    int32_t CurrentLine() const { return current; }
    void SetCurrentLine(int32_t n);

protected:
    void Fatal(std::string_view text) override;
    void PaintRow(int r, const std::string* text) override;
    void KeepVisible();
    int32_t current = 1;
    std::vector<uint16_t> marks;
    uint8_t textColour = 1, normalBackground = 3, currentBackground = 4, markedText = 14;
};

class ViewBlockText : public ViewText {
public:
    static constexpr int kMaxBlocks = 1000;
    ViewBlockText(TextWindow& window, LocationText& stream);

    virtual void SetSelectionBackground(uint8_t c);  // 23
    virtual void SetSelectionText(uint8_t c);        // 24
    virtual void ToggleMark();                       // 25

    // Divides the stream into blocks (entry lines and their continuation lines).
    void MarkBlock();
    void Show() override;
    int32_t Run() override;
    int CurrentBlock() const { return current; }
    int BlockCount() const { return static_cast<int>(blocks.size()); }
    std::pair<int32_t, int32_t> Block(int n) const { return blocks[n - 1]; }

protected:
    void Fatal(std::string_view text) override;
    void PaintRow(int r, const std::string* text) override;
    void Select(int n);
    int current = 1;
    std::vector<std::pair<int32_t, int32_t>> blocks;
    std::vector<bool> blockMarks;
    uint8_t selectionBackground = 2, selectionText = 15;
};

// The help viewer: the program-wide help list in a framed cyan window; the list is cleared.
void ShowHelp();

}  // namespace vaskorn

// TextWindow: a rectangle of the text screen with its own copy of its cells and a saved copy of
// the screen beneath it. Coordinates are 1-based and inclusive (screen columns 1-80, rows 1-25;
// window positions from 1 inside the window). Windows nest strictly: the last one opened is
// closed first, since each puts back the screen it saved, and the cursor (place and shape, so
// also hidden or shown) as it was when it opened.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/video.h"

namespace vaskorn {

class TextWindow {
public:
    // MakeWindow; stops the program when the rectangle does not fit the screen.
    TextWindow(int x1, int y1, int x2, int y2, uint8_t background, uint8_t text);
    virtual ~TextWindow();
    TextWindow(const TextWindow&) = delete;
    TextWindow& operator=(const TextWindow&) = delete;

    void SetTextColour(uint8_t c);
    void SetBackground(uint8_t c);

    void PutCell(int x, int y, uint8_t ch, uint8_t attr);
    pc::Cell GetCell(int x, int y) const;
    pc::Cell GetSavedCell(int x, int y) const;
    void WriteText(int x, int y, std::string_view s);
    void WriteScreen(int x, int y, std::string_view s);
    void WriteBoth(int x, int y, std::string_view s);
    void PutScreenChar(int x, int y, uint8_t c);
    void PutBothChar(int x, int y, uint8_t c);
    // Writes s in `attr` to the screen and the cells (the field editor's output).
    void WriteBothAttr(int x, int y, std::string_view s, uint8_t attr);
    void Fill(uint8_t ch, uint8_t background, uint8_t text);
    void Show();
    void Restore();
    // target 0 screen, 1 cells, 2 both. Styles: 0 cells put back (saved while closing), 0xC4
    // single, 0xCD double, 0xDB block, 0xF2 single with corners 242-245, else that character.
    void Frame(int x1, int y1, int x2, int y2, int target, uint8_t style);
    void Shadow(uint8_t background, uint8_t text);
    void OpenAnimated(uint8_t style);
    // Restore and free; the window is then closed (later calls do nothing).
    void Close();
    void CloseAnimated(uint8_t style);
    void GotoXY(int x, int y);

    void SetInsert(bool on) { insertMode = on; }
    void SetUntouched(bool on) { untouched = on; }
    void SetMask(uint8_t background, uint8_t text);
    void SetFreshColours(uint8_t background, uint8_t text);
    void SetInputMode(int mode);

    bool IsOpen() const { return open_; }

    uint8_t background = 0, textColour = 7, attribute = 7;
    int x1 = 1, y1 = 1, x2 = 1, y2 = 1;
    int width = 1, height = 1;
    bool shadowOn = false;
    uint8_t shadowBackground = 0, shadowText = 0, shadowAttribute = 0;
    bool untouched = false;
    bool maskOn = false;
    uint8_t maskBackground = 0, maskText = 0;
    uint8_t freshBackground = 0, freshText = 0;
    int inputMode = 0;
    bool insertMode = true;
    bool closing = false;
    uint8_t padChar = ' ';

private:
    bool Inside(int x, int y) const { return x >= 1 && x <= width && y >= 1 && y <= height; }
    pc::Cell& CellAt(int x, int y) { return cells_[(y - 1) * width + (x - 1)]; }
    pc::Cell& ScreenAt(int x, int y) { return pc::video_cell(y1 + y - 2, x1 + x - 2); }
    void FrameCell(int x, int y, int target, uint8_t ch);
    void AnimationFrame(int step, int steps, int target, uint8_t style);

    std::vector<pc::Cell> saved_, cells_;
    bool open_ = false;
    int cursorRow_ = 0, cursorCol_ = 0, cursorStart_ = 0, cursorEnd_ = 0;  // before the window
};

}  // namespace vaskorn

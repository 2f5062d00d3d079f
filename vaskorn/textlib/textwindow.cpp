// TextWindow: window cells, the saved screen, frames, shadows and the frame animations.
#include "vaskorn/textlib/textwindow.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "vaskorn/textlib/message.h"

namespace vaskorn {
namespace {
// Keeps two pictures of a screen rectangle: cells_, the window's own content, and saved_, what the
// screen showed when the window was made. Drawing goes to the cells, to the screen or to both;
// Show copies the cells out, and Close puts the saved picture and the cursor back. Overlapping
// windows therefore have to close in the reverse order of opening, or one would bring back a
// picture of the other. Coordinates count from 1 within the window, and the writing methods drop
// what falls outside.
constexpr int kAnimationStepMs = 15;

struct FrameChars {
    // The order matters, as CharsOf fills the fields by position: the corners run clockwise from
    // the top left.
    uint8_t top, bottom, left, right, tl, tr, br, bl;
};

FrameChars CharsOf(uint8_t style) {
    switch (style) {
        case 0xC4: return {0xC4, 0xC4, 0xB3, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0};
        case 0xCD: return {0xCD, 0xCD, 0xBA, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};
        case 0xDB: return {0xDF, 0xDC, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB};
        case 0xF2: return {0xC4, 0xC4, 0xB3, 0xB3, 242, 243, 244, 245};
        // Any other style is itself the character for the whole frame, so '*' draws a frame of
        // asterisks.
        default: return {style, style, style, style, style, style, style, style};
    }
}
}  // namespace

TextWindow::TextWindow(int ax1, int ay1, int ax2, int ay2, uint8_t bg, uint8_t text) {
    // ObjectFatal does not return, so the sizes below are at least 1.
    if (!(1 <= ax1 && ax1 <= ax2 && ax2 <= 80 && 1 <= ay1 && ay1 <= ay2 && ay2 <= 25))
        ObjectFatal("Text Window", "Неправильно заданны координаты размещения для MakeWindow"_cp);
    x1 = ax1, y1 = ay1, x2 = ax2, y2 = ay2;
    width = x2 - x1 + 1;
    height = y2 - y1 + 1;
    background = bg;
    textColour = text;
    // Background 4 and text 15 give 79; adding 128 to the text colour sets the attribute's top
    // bit, which is the blink bit of PC text mode.
    attribute = static_cast<uint8_t>(text + 16 * bg);
    saved_.resize(width * height);
    cells_.assign(width * height, pc::Cell{' ', attribute});
    for (int y = 1; y <= height; ++y)
        for (int x = 1; x <= width; ++x) saved_[(y - 1) * width + (x - 1)] = ScreenAt(x, y);
    open_ = true;
    // Read before the cursor is hidden; afterwards Close would bring back the hidden shape.
    cursorRow_ = pc::video_cursor_row();
    cursorCol_ = pc::video_cursor_col();
    cursorStart_ = pc::video_cursor_start();
    cursorEnd_ = pc::video_cursor_end();
    pc::video_hide_cursor();
}

TextWindow::~TextWindow() { Close(); }

void TextWindow::SetTextColour(uint8_t c) {
    textColour = c;
    attribute = static_cast<uint8_t>(textColour + 16 * background);
}

void TextWindow::SetBackground(uint8_t c) {
    background = c;
    attribute = static_cast<uint8_t>(textColour + 16 * background);
}

void TextWindow::PutCell(int x, int y, uint8_t ch, uint8_t attr) {
    if (Inside(x, y)) CellAt(x, y) = {ch, attr};
}

pc::Cell TextWindow::GetCell(int x, int y) const {
    return Inside(x, y) ? cells_[(y - 1) * width + (x - 1)] : pc::Cell{};
}

pc::Cell TextWindow::GetSavedCell(int x, int y) const {
    return Inside(x, y) ? saved_[(y - 1) * width + (x - 1)] : pc::Cell{};
}

// Clips character by character, so a text that starts left of the window still shows its later
// part. The screen changes only with Show.
void TextWindow::WriteText(int x, int y, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        PutCell(x + static_cast<int>(i), y, static_cast<uint8_t>(s[i]), attribute);
}

void TextWindow::WriteScreen(int x, int y, std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) PutScreenChar(x + static_cast<int>(i), y, static_cast<uint8_t>(s[i]));
}

void TextWindow::WriteBoth(int x, int y, std::string_view s) { WriteBothAttr(x, y, s, attribute); }

void TextWindow::WriteBothAttr(int x, int y, std::string_view s, uint8_t attr) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        int xi = x + static_cast<int>(i);
        if (!Inside(xi, y)) continue;
        pc::Cell c{static_cast<uint8_t>(s[i]), attr};
        CellAt(xi, y) = c;
        ScreenAt(xi, y) = c;
    }
}

void TextWindow::PutScreenChar(int x, int y, uint8_t c) {
    if (Inside(x, y)) ScreenAt(x, y) = {c, attribute};
}

void TextWindow::PutBothChar(int x, int y, uint8_t c) {
    if (!Inside(x, y)) return;
    CellAt(x, y) = {c, attribute};
    ScreenAt(x, y) = {c, attribute};
}

// Overwrites frame and shadow in the cells too, so it belongs before Frame and Shadow.
void TextWindow::Fill(uint8_t ch, uint8_t bg, uint8_t text) {
    std::fill(cells_.begin(), cells_.end(), pc::Cell{ch, static_cast<uint8_t>(text + 16 * bg)});
}

void TextWindow::Show() {
    // Close empties both pictures, so a closed window has no cells left to copy.
    if (!open_) return;
    for (int y = 1; y <= height; ++y)
        for (int x = 1; x <= width; ++x) ScreenAt(x, y) = CellAt(x, y);
}

void TextWindow::Restore() {
    if (!open_) return;
    for (int y = 1; y <= height; ++y)
        for (int x = 1; x <= width; ++x) ScreenAt(x, y) = saved_[(y - 1) * width + (x - 1)];
}

// Target 0 is the screen, 1 the window's cells and 2 both.
void TextWindow::FrameCell(int x, int y, int target, uint8_t ch) {
    if (!Inside(x, y)) return;
    pc::Cell c{ch, attribute};
    if (target != 1) ScreenAt(x, y) = c;
    if (target != 0) CellAt(x, y) = c;
}

void TextWindow::Frame(int fx1, int fy1, int fx2, int fy2, int target, uint8_t style) {
    // Style 0 removes a frame, and does so on the screen whatever target says.
    if (style == 0) {
        // Put back what belongs under the rectangle: the window's cells, or while closing the
        // screen that was there before the window.
        auto back = [&](int x, int y) {
            if (!Inside(x, y)) return;
            ScreenAt(x, y) = closing ? saved_[(y - 1) * width + (x - 1)] : CellAt(x, y);
        };
        for (int x = fx1; x <= fx2; ++x) back(x, fy1), back(x, fy2);
        for (int y = fy1; y <= fy2; ++y) back(fx1, y), back(fx2, y);
        return;
    }
    FrameChars f = CharsOf(style);
    for (int x = fx1 + 1; x < fx2; ++x) {
        FrameCell(x, fy1, target, f.top);
        FrameCell(x, fy2, target, f.bottom);
    }
    for (int y = fy1 + 1; y < fy2; ++y) {
        FrameCell(fx1, y, target, f.left);
        FrameCell(fx2, y, target, f.right);
    }
    FrameCell(fx1, fy1, target, f.tl);
    FrameCell(fx2, fy1, target, f.tr);
    FrameCell(fx2, fy2, target, f.br);
    FrameCell(fx1, fy2, target, f.bl);
}

void TextWindow::Shadow(uint8_t bg, uint8_t text) {
    shadowOn = true;
    shadowBackground = bg;
    shadowText = text;
    shadowAttribute = static_cast<uint8_t>(text + 16 * bg);
    // Only the colours of the last column and row change, and the characters stay. Both runs start
    // at 2, which leaves the top right and bottom left cells unshaded and makes the shadow look
    // offset.
    for (int y = 2; y <= height; ++y) CellAt(width, y).attr = shadowAttribute;
    for (int x = 2; x <= width; ++x) CellAt(x, height).attr = shadowAttribute;
}

// Step `step` of `steps`: a rectangle between the centre (step 0) and the window edge.
void TextWindow::AnimationFrame(int step, int steps, int target, uint8_t style) {
    // An even width has two middle columns: 20 gives 10 and 11, while 21 gives 11 twice.
    int cx1 = (width + 1) / 2, cx2 = width - cx1 + 1;
    int cy1 = (height + 1) / 2, cy2 = height - cy1 + 1;
    // Multiplying before dividing makes the last step land exactly on 1 and width. For width 20,
    // step 5 of 10 gives columns 6 and 15.
    int fx1 = cx1 - (cx1 - 1) * step / steps, fx2 = cx2 + (width - cx2) * step / steps;
    int fy1 = cy1 - (cy1 - 1) * step / steps, fy2 = cy2 + (height - cy2) * step / steps;
    Frame(fx1, fy1, fx2, fy2, target, style);
}

void TextWindow::OpenAnimated(uint8_t style) {
    // Half the longer side, so no edge moves more than one cell per step; it is at least 1, which
    // keeps the division above valid.
    int steps = std::max((width + 1) / 2, (height + 1) / 2);
    for (int k = 0; k < steps; ++k) {
        AnimationFrame(k, steps, 0, style);
        pc::video_flush();
        pc::clock_delay_ms(kAnimationStepMs);
        // Taking the frame away puts the window's cells in its place, so the content appears from
        // the centre outwards.
        AnimationFrame(k, steps, 0, 0);
    }
    // Target 2 also stores the frame in the cells; otherwise the Show that follows would wipe it
    // off the screen.
    AnimationFrame(steps, steps, 2, style);
    Show();
}

void TextWindow::CloseAnimated(uint8_t style) {
    if (!open_) return;
    // From here style 0 brings back the saved screen, not the cells, so the window vanishes from
    // the edge inwards. Cells that no rectangle touched are restored by Close.
    closing = true;
    int steps = std::max((width + 1) / 2, (height + 1) / 2);
    for (int k = steps; k >= 0; --k) {
        AnimationFrame(k, steps, 0, style);
        pc::video_flush();
        pc::clock_delay_ms(kAnimationStepMs);
        AnimationFrame(k, steps, 0, 0);
    }
    Close();
}

void TextWindow::Close() {
    // Makes a second call harmless, as when the destructor follows an explicit Close.
    if (!open_) return;
    // Has to come before open_ is cleared and saved_ emptied, since Restore needs both.
    Restore();
    // The cursor as it was before the window (a dialog's field showed it; the screen beneath
    // may have had it hidden).
    pc::video_set_cursor(cursorRow_, cursorCol_);
    pc::video_set_cursor_shape(cursorStart_, cursorEnd_);
    open_ = false;
    saved_.clear();
    cells_.clear();
}

void TextWindow::GotoXY(int x, int y) {
    pc::video_default_cursor();
    // Turns window positions counted from 1 into screen positions counted from 0: x1 20 and x 1
    // give column 19.
    pc::video_set_cursor(y1 + y - 2, x1 + x - 2);
}

void TextWindow::SetMask(uint8_t bg, uint8_t text) {
    maskOn = true;
    // Resets the fresh colours as well, so different ones have to be set after this call.
    maskBackground = freshBackground = bg;
    maskText = freshText = text;
}

void TextWindow::SetFreshColours(uint8_t bg, uint8_t text) {
    freshBackground = bg;
    freshText = text;
}

void TextWindow::SetInputMode(int mode) {
    // A mode outside 0 to 5 is ignored and the earlier one stays.
    if (mode >= 0 && mode <= 5) inputMode = mode;
}

}  // namespace vaskorn

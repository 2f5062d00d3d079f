// ViewText, ViewLineText, ViewBlockText and the help viewer.
#include "vaskorn/textlib/viewtext.h"

#include <algorithm>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/message.h"

using namespace pc::key;  // the names of the keys the switches below take

namespace vaskorn {

// Shows a stream of text lines in a window and lets the user scroll it, pick and mark lines, or
// pick and mark whole blocks; the help screen uses the plain view. Run loops: Show has
// RefreshCache load the visible lines, PaintRow and DrawRow put them in the window's cells, the
// window is shown, and the next key moves the position. The line number at the top ties these
// steps together, and the cache is matched against it. The line and block views bring their own
// Run and PaintRow. A failed read is remembered in loadError, which ends Run with 0.
std::string StreamErrorText(int code) {
    switch (code) {
        case 1: return std::string("Ошибка чтения текстового потока"_cp);
        case 2: return std::string("Ошибка записи текстового потока"_cp);
        case 3: return std::string("Ошибка открытия/закрытия файла текстового потока"_cp);
        case 4: return std::string("Ошибка установки номера прямого доступа т п"_cp);
        case 5: return std::string("Ошибка отсечения текстового потока"_cp);
        case 6: return std::string("Ошибка создания динамических переменных т п"_cp);
        default: return std::string("Ошибка текстового потока #"_cp) + std::to_string(code) + " ";
    }
}

// ---- ViewText -------------------------------------------------------------------------------

ViewText::ViewText(TextWindow& w, LocationText& s) : stream(&s), window(&w) {
    SetFrame(false, false);
    // Keys are read through replaceable functions, with the program's own keyboard routines as the
    // default.
    readKey = [] { return def::ReadKey(); };
    keyPressed = [] { return def::KeyPressed(); };
    stream->SetErrorHandler([](int code) { ShowMessage(StreamErrorText(code)); });
    // During construction this is ViewText's own Reset, even for a derived view, so a derived
    // class has to set up its own position itself.
    Reset();
}

void ViewText::Fatal(std::string_view text) { ObjectFatal("ViewText", text); }

// A frame takes a cell on both sides, a shadow one column and one row more. The help window of 75
// x 16 with both leaves 72 columns and 13 rows. At least 1 remains, so paging still moves.
void ViewText::SetFrame(bool f, bool shadow) {
    framed = f;
    rows = std::max(1, window->height - (f ? 2 : 0) - (shadow ? 1 : 0));
    columns = std::max(1, window->width - (f ? 2 : 0) - (shadow ? 1 : 0));
}

void ViewText::Reset() {
    top = 1;
    left = 1;
    // Kept as a copy for the scrolling limits, so it has to be read again when the text changes.
    lineCount = stream->LineCount();
    cache.clear();
    // Lines count from 1, so 0 matches no position and the next Show loads afresh.
    cacheTop = 0;
    lastTop = 0;
}

// Stops once the last line is on the bottom row: with 20 lines and 13 rows the highest top is 8.
void ViewText::LineDown() { if (top + rows - 1 < lineCount) ++top; }
void ViewText::LineUp() { if (top > 1) --top; }
void ViewText::PageDown() {
    // A text that fits the window does not move. Otherwise the last page stays full: 20 lines, 13
    // rows and top 1 give min(14, 8) = 8.
    if (lineCount > rows) top = std::min(top + rows, lineCount - rows + 1);
}
void ViewText::PageUp() { top = std::max(1, top - rows); }
void ViewText::EndOfText() { top = std::max(1, lineCount - rows + 1); }
void ViewText::StartOfText() { top = 1; }
void ViewText::ScrollLeft() { if (left > 1) --left; }
// Column 255 is the last that can be shown: with 72 columns left stops at 184, and 184 + 71 = 255.
void ViewText::ScrollRight() { if (left <= 255 - columns) ++left; }
int32_t ViewText::GetLineCount() { return stream->LineCount(); }

bool ViewText::StreamFailed() {
    int code = stream->TakeError();
    if (code == 0) return false;
    // Keeps 4, a failed move to a line number, apart and records other stream errors as 1; the Run
    // loops test this after Show.
    loadError = code == 4 ? 4 : 1;
    return true;
}

// Brings the cache in line with top and rows. Its entry 0 is line cacheTop, and the two are
// changed together.
bool ViewText::RefreshCache() {
    // The number of lines due in view, fewer near the end: 20 lines, 13 rows and top 15 give 6. It
    // does not go below 0 when top lies past the end.
    int32_t want = std::max(0, std::min<int32_t>(rows, lineCount - top + 1));
    int32_t have = static_cast<int32_t>(cache.size());
    auto read = [&](int32_t from, int32_t n, LinePtr& list) {
        stream->SetLineNumber(from);
        if (!StreamFailed()) stream->ReadLines(n, list);
        return !StreamFailed();
    };
    // Moves of less than a page read only the lines that came into view.
    if (have > 0 && top > cacheTop && top < cacheTop + have) {
        int32_t drop = top - cacheTop;
        cache.erase(cache.begin(), cache.begin() + drop);
        cacheTop = top;
        // From top 1 to 2 with 13 rows, one line is dropped, 12 remain, and reading goes on at 2 +
        // 12 = 14 for one line.
        int32_t from = cacheTop + static_cast<int32_t>(cache.size());
        int32_t n = want - static_cast<int32_t>(cache.size());
        if (n > 0) {
            LinePtr list;
            if (!read(from, n, list)) return false;
            for (ListLine* l = list.get(); l; l = l->next.get()) cache.push_back(l->text);
        }
    } else if (have > 0 && top < cacheTop && cacheTop - top < rows) {
        LinePtr list;
        // Scrolling up reads just the lines from top up to the old cacheTop and puts them in
        // front; the surplus at the bottom is cut off at the end.
        if (!read(top, cacheTop - top, list)) return false;
        std::vector<std::string> lines;
        for (ListLine* l = list.get(); l; l = l->next.get()) lines.push_back(l->text);
        cache.insert(cache.begin(), lines.begin(), lines.end());
        cacheTop = top;
    } else if (have == 0 || top != cacheTop) {
        // First load or a jump that shares no lines with the cache: start over with a full page.
        cache.clear();
        cacheTop = top;
        if (want > 0) {
            LinePtr list;
            if (!read(top, want, list)) return false;
            for (ListLine* l = list.get(); l; l = l->next.get()) cache.push_back(l->text);
        }
    }
    if (static_cast<int32_t>(cache.size()) > want) cache.resize(want);
    return true;
}

// Builds a row of exactly the visible width, so blanks wipe what stood there. The first markWidth
// cells hold the mark and do not scroll sideways; a null text gives an empty row.
void ViewText::DrawRow(int row, const std::string* text, uint8_t attr, int markWidth, std::string_view mark) {
    std::string shown(columns, ' ');
    for (int i = 0; i < markWidth && i < columns; ++i) shown[i] = i < static_cast<int>(mark.size()) ? mark[i] : ' ';
    if (text) {
        for (int i = markWidth; i < columns; ++i) {
            // With left 5 and a mark of 6 cells, cell 6 takes index 4, the fifth character of the
            // line.
            std::size_t at = static_cast<std::size_t>(left - 1 + i - markWidth);
            if (at < text->size()) shown[i] = (*text)[at];
        }
    }
    // WriteText takes its colours from the window's attribute, so that is swapped for this row and
    // put back.
    uint8_t saved = window->attribute;
    window->attribute = attr;
    window->WriteText(OriginX(), OriginY() + row, shown);
    window->attribute = saved;
}

void ViewText::Show() {
    if (top < 1) Fatal("Входной номер < 1  в  Show_Inf"_cp);
    if (!RefreshCache()) return;
    // Rows past the end of the text get a null pointer and are painted blank, so nothing of the
    // former page stays.
    for (int r = 0; r < rows; ++r) PaintRow(r, r < static_cast<int>(cache.size()) ? &cache[r] : nullptr);
    PaintOver();
    lastTop = top;
    // The rows so far went into the window's cells; this puts the finished page on the screen in
    // one go.
    window->Show();
}

void ViewText::PaintRow(int r, const std::string* text) { DrawRow(r, text, window->attribute); }

void ViewText::NextKey() {
    // An extended key arrives as a 0 followed by its scan code. The Run loops compare that code
    // with the high byte of the key constants, hence their shifts by 8.
    char c = readKey();
    extended = c == 0;
    lastKey = extended ? static_cast<uint8_t>(readKey()) : static_cast<uint8_t>(c);
}

void ViewText::DispatchKey() {
    int32_t before = stream->LineCount();
    int key = lastKey;
    Dispatch(key);
    // A bound action may add or remove lines. The changed count is taken over and the cache
    // emptied, since its lines may have moved.
    if (stream->LineCount() != before) {
        lineCount = stream->LineCount();
        cache.clear();
    }
}

bool ViewText::Ended(int32_t& result) {
    if (!endRun) return false;
    // An action ends Run by setting endRun and endResult; the flag is cleared here so that the
    // next Run does not end at once.
    endRun = false;
    result = endResult;
    return true;
}

int32_t ViewText::Run() {
    for (int32_t ended = 0;;) {
        if (Ended(ended)) return ended;
        Show();
        // Has to follow Show, which does the loading; going on would wait for a key with no page
        // painted.
        if (loadError) return 0;
        NextKey();
        if (!extended) {
            if (lastKey == ascii::Esc) return 0;
            // The plain view has no current line, so Enter returns the line at the top of the
            // window.
            if (lastKey == ascii::Enter) return top;
            continue;
        }
        switch (lastKey) {
            case Home >> 8: StartOfText(); break;
            case Up >> 8: LineUp(); break;
            case PgUp >> 8: PageUp(); break;
            case Left >> 8: ScrollLeft(); break;
            case Right >> 8: ScrollRight(); break;
            case End >> 8: EndOfText(); break;
            case Down >> 8: LineDown(); break;
            case PgDn >> 8: PageDown(); break;
            default: DispatchKey(); break;
        }
    }
}

// Errors come back as text in place of the line. A bad number leaves loadError alone, while a
// failed read sets it and so ends a running view.
std::string ViewText::GetLineText(int32_t n) {
    stream->SetLineNumber(n);
    if (stream->TakeError()) return std::string(" Номер строки недопустим в функции ViewText.GetLine"_cp);
    std::string text;
    stream->GetLine(text);
    if (stream->TakeError()) {
        loadError = 1;
        return std::string("Ошибка загрузки"_cp);
    }
    return text;
}

// ---- ViewLineText ---------------------------------------------------------------------------

ViewLineText::ViewLineText(TextWindow& w, LocationText& s) : ViewText(w, s), marks(kMaxMarks + 1, 0) {}

void ViewLineText::Fatal(std::string_view text) { ObjectFatal("ViewLineText", text); }
void ViewLineText::SetTextColour(uint8_t c) { textColour = c; }
void ViewLineText::SetNormalBackground(uint8_t c) { normalBackground = c; }
void ViewLineText::SetCurrentBackground(uint8_t c) { currentBackground = c; }
void ViewLineText::SetMarkedTextColour(uint8_t c) { markedText = c; }

void ViewLineText::Reset() {
    // The marks are kept; just the position goes back to the start.
    ViewText::Reset();
    current = 1;
}

int ViewLineText::IsMarked(int32_t n) const { return n >= 1 && n <= kMaxMarks ? marks[n] : 0; }

void ViewLineText::ToggleMark() {
    if (current < 1 || current > kMaxMarks) return;
    int highest = *std::max_element(marks.begin(), marks.end());
    if (marks[current] == 0) marks[current] = static_cast<uint16_t>(highest + 1);
    else if (marks[current] == highest) marks[current] = 0;
}

void ViewLineText::SetCurrentLine(int32_t n) {
    // Callers may pass numbers outside the text, as paging does; an empty text still gives 1.
    current = std::clamp<int32_t>(n, 1, std::max<int32_t>(1, lineCount));
    KeepVisible();
}

void ViewLineText::KeepVisible() {
    if (current < top) top = current;
    if (current > top + rows - 1) top = current - rows + 1;
}

void ViewLineText::PaintRow(int r, const std::string* text) {
    int32_t n = top + r;
    int mark = text ? IsMarked(n) : 0;
    std::string col(6, ' ');
    if (mark) {
        col = std::to_string(mark);
        // The number is padded to three cells, so with " - " the column is six wide: mark 1 gives
        // "1   - ". Unmarked lines keep six blanks, which holds the text in place.
        col.resize(3, ' ');
        col += " - ";
    }
    // A mark changes the text colour and the current line the background, so a line can show both.
    uint8_t fg = mark ? markedText : textColour;
    uint8_t bg = text && n == current ? currentBackground : normalBackground;
    DrawRow(r, text, static_cast<uint8_t>(fg + 16 * bg), 6, col);
}

int32_t ViewLineText::Run() {
    for (int32_t ended = 0;;) {
        if (Ended(ended)) return ended;
        Show();
        if (loadError) return 0;
        NextKey();
        if (!extended) {
            if (lastKey == ascii::Esc) return 0;
            if (lastKey == ascii::Enter) return current;
            continue;
        }
        switch (lastKey) {
            case Up >> 8: SetCurrentLine(current - 1); break;
            case Down >> 8: SetCurrentLine(current + 1); break;
            case PgUp >> 8: SetCurrentLine(current - rows); break;
            case PgDn >> 8: SetCurrentLine(current + rows); break;
            case Home >> 8: SetCurrentLine(1); break;
            case End >> 8: SetCurrentLine(lineCount); break;
            case Left >> 8: ScrollLeft(); break;
            case Right >> 8: ScrollRight(); break;
            case Ins >> 8: ToggleMark(); break;
            default: DispatchKey(); break;
        }
    }
}

// ---- ViewBlockText --------------------------------------------------------------------------

ViewBlockText::ViewBlockText(TextWindow& w, LocationText& s) : ViewText(w, s) {}

void ViewBlockText::Fatal(std::string_view text) { ObjectFatal("ViewBlockText", text); }
void ViewBlockText::SetSelectionBackground(uint8_t c) { selectionBackground = c; }
void ViewBlockText::SetSelectionText(uint8_t c) { selectionText = c; }

void ViewBlockText::ToggleMark() {
    if (current >= 1 && current <= BlockCount()) blockMarks[current - 1] = !blockMarks[current - 1];
}

void ViewBlockText::MarkBlock() {
    blocks.clear();
    // An entry line has more than five characters, starts with a blank and has a digit next.
    auto entry = [](const std::string& l) { return l.size() > 5 && l[0] == ' ' && l[1] >= '0' && l[1] <= '9'; };
    stream->SetLineNumber(1);
    int32_t n = 0, start = 0, length = 0;
    // start is 0 while no block is open, so closing then adds nothing. Blocks beyond kMaxBlocks
    // are dropped.
    auto close = [&](int32_t last) {
        if (start && static_cast<int>(blocks.size()) < kMaxBlocks) blocks.push_back({start, last});
        start = 0;
    };
    // Inside a block, a line that ends it starts the next block itself, whatever it holds;
    // after a block of ten lines only an entry line starts one.
    while (!stream->Exhausted() && stream->ErrorCode() == 0) {
        std::string l;
        stream->GetLine(l);
        ++n;
        bool ends = start && (l.empty() || entry(l) || l[0] != ' ');
        if (ends) close(n - 1);
        if (ends || (!start && entry(l))) {
            start = n;
            length = 1;
        } else if (start && ++length == 10) {
            close(n);
        }
    }
    // The last block has no line after it to end it, so it runs to the end of the text.
    close(n);
    StreamFailed();
    if (blocks.empty()) Fatal("Необнаружено блоков в потоке MarkBlock"_cp);
    blockMarks.assign(blocks.size(), false);
    current = 1;
}

void ViewBlockText::Select(int n) {
    current = std::clamp(n, 1, std::max(1, BlockCount()));
    if (blocks.empty()) return;
    auto [first, last] = blocks[current - 1];
    if (first < top) top = first;
    // Shows the end of the block but keeps its first line in view. With 5 rows and top 1, block
    // 8-10 gives min(8, 6) = 6; block 8-20 gives min(8, 16) = 8.
    if (last > top + rows - 1) top = std::max(1, std::min(first, last - rows + 1));
}

void ViewBlockText::Show() {
    if (current < 1) Fatal("Установлен номер блока < 1 в Show_Inf"_cp);
    ViewText::Show();
}

void ViewBlockText::PaintRow(int r, const std::string* text) {
    int32_t n = top + r;
    // The test for empty blocks comes first because the index current - 1 needs at least one
    // block.
    bool sel = text && !blocks.empty() && n >= blocks[current - 1].first && n <= blocks[current - 1].second;
    DrawRow(r, text, sel ? static_cast<uint8_t>(selectionText + 16 * selectionBackground) : window->attribute);
}

int32_t ViewBlockText::Run() {
    // Blocks are looked for once; later runs keep them together with their marks and the current
    // block.
    if (blocks.empty()) MarkBlock();
    for (int32_t ended = 0;;) {
        if (Ended(ended)) return ended;
        Show();
        if (loadError) return 0;
        NextKey();
        if (!extended) {
            if (lastKey == ascii::Esc) return 0;
            if (lastKey == ascii::Enter) return blocks[current - 1].first;
            continue;
        }
        switch (lastKey) {
            case Down >> 8: Select(current + 1); break;
            case Up >> 8: Select(current - 1); break;
            // PgDn and PgUp are seven steps, each scrolling as ↓ or ↑ would.
            case PgDn >> 8: for (int i = 0; i < 7; ++i) Select(current + 1); break;
            case PgUp >> 8: for (int i = 0; i < 7; ++i) Select(current - 1); break;
            // Select leaves top alone when the block is already in view, so top is set first to
            // show the lines before block 1 as well.
            case Home >> 8: top = 1; Select(1); break;
            case End >> 8: Select(BlockCount()); break;
            case Ins >> 8: ToggleMark(); break;
            default: DispatchKey(); break;
        }
    }
}

// ---- help viewer ----------------------------------------------------------------------------

void ShowHelp() {
    TextWindow w(3, 5, 77, 20, 3, 1);
    w.Shadow(0, 0);
    // The frame is one column and one row smaller than the 75 x 16 window, which leaves the edge
    // for the shadow.
    w.Frame(1, 1, 74, 15, 1, 0xCD);
    // 13 is the number of text rows: 16 less 2 for the frame and 1 for the shadow. Longer help
    // gets the two signs on the right border.
    bool more = ListCount(HelpList().get()) > 13;
    if (more) {
        w.PutCell(74, 3, 24, 0x07);
        w.PutCell(74, 12, 25, 0x07);
    }
    // Takes the lines out of the global help list, which is emptied for good below.
    ListText list(std::move(HelpList()), 200);
    {
        // The view points to the list and the window, so its scope ends before the list is
        // finished and the window closed.
        ViewText view(w, list);
        view.SetFrame(true, true);
        // Drops keys typed earlier, which could otherwise close the help before it is read.
        def::FlushKeys();
        view.Run();
    }
    list.Done();
    HelpList().reset();
    def::FlushKeys();
    w.Close();
}

}  // namespace vaskorn

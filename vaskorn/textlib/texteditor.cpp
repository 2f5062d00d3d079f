// TextEditor: slices, line editing keys and word wrap.
#include "vaskorn/textlib/texteditor.h"

#include <algorithm>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "vaskorn/textlib/message.h"

using namespace pc::key;  // the names of the keys the switches below take

namespace vaskorn {
namespace {
// Edits a text stream through a slice of its lines held in memory: Run repeats Follow, Show and
// Key until ESC, then writes the slice back. first is the stream number of slice[0], so the cursor
// stands on line first + row, and loadedCount is the number of stream lines the slice stands for,
// which differs from slice.size() once lines are added or removed. Key may leave row outside the
// slice; Follow must run before Cur() is used again.
constexpr int kSliceLines = 60, kSliceMax = 80, kNearEnd = 26, kBackStep = 25;
bool WordSeparator(char c) { return c == ' ' || c == '(' || c == ')' || c == ',' || c == '-' || c == '.'; }
}  // namespace

TextEditor::TextEditor(TextWindow& w, LocationText& s) : ViewText(w, s) { Load(1); }

void TextEditor::Fatal(std::string_view text) { ObjectFatal("EditForm", text); }

// Drops the current slice without saving it, so a caller with changes runs WriteBack first. It may
// also change first, so row has to be set anew afterwards.
void TextEditor::Load(int32_t from) {
    lineCount = stream->LineCount();
    first = std::clamp<int32_t>(from, 1, lineCount);
    // Near the end fewer lines are left: with 100 lines and first 80, n is 21.
    int32_t n = std::min<int32_t>(kSliceLines, lineCount - first + 1);
    slice.clear();
    stream->SetLineNumber(first);
    LinePtr list;
    if (!StreamFailed()) stream->ReadLines(n, list);
    if (StreamFailed()) return;
    for (ListLine* l = list.get(); l; l = l->next.get()) slice.push_back(l->text);
    // Cur() needs at least one line to refer to.
    if (slice.empty()) slice.push_back("");
    loadedCount = n;
    modified = false;
    cache.clear();
}

void TextEditor::WriteBack() {
    if (!modified) return;
    LinePtr list;
    for (const auto& s : slice) AddListText(list, s);
    stream->SetLineNumber(first);
    if (!StreamFailed()) stream->ReplaseLines(loadedCount, static_cast<int32_t>(slice.size()), list.get());
    StreamFailed();
    // The stream now holds the slice as it is, so the next write-back has to replace this many
    // lines: after 61 lines went over 60, that is 61.
    loadedCount = static_cast<int32_t>(slice.size());
    lineCount = stream->LineCount();
    modified = false;
    cache.clear();
}

// Counts both ends: total 100 and first 41 give 60.
static int32_t CountAfter(int32_t total, int32_t first) { return total - first + 1; }

void TextEditor::Follow() {
    // The length the text will have after a write-back: 200 lines in the stream, 60 loaded and 62
    // in the slice make 202.
    int32_t total = stream->LineCount() - loadedCount + static_cast<int32_t>(slice.size());
    if (row < 0) {
        int32_t cursor = std::max(1, first + row);
        if (first > 1) {
            WriteBack();
            Load(std::max(1, std::min(first - kBackStep, cursor)));
        }
        row = cursor - first;
    } else if (row >= static_cast<int>(slice.size()) && first + row <= total) {
        // Line numbers counted through the slice match the stream's once it is written back, so
        // the cursor is noted as a number and turned into a row again after Load.
        int32_t cursor = first + row;
        WriteBack();
        // Starting at the top visible line keeps the lines above the cursor in the slice: top 37
        // and cursor 61 give row 24.
        Load(std::max(1, std::min(top, cursor)));
        row = cursor - first;
    } else if (static_cast<int>(slice.size()) >= kSliceMax ||
               (static_cast<int>(slice.size()) - row < kNearEnd && CountAfter(total, first) > kSliceLines &&
                first + static_cast<int32_t>(slice.size()) <= total)) {
        // Reached when the slice has grown to 80 lines, or when fewer than 26 are left from the
        // cursor to its end and the text goes on below it.
        int32_t cursor = first + row;
        WriteBack();
        Load(std::max(1, std::min(top, cursor)));
        row = cursor - first;
    }
    if (slice.empty()) Fatal("Пустой указатель на редактируемую строку в Control_Inf"_cp);
    row = std::clamp(row, 0, static_cast<int>(slice.size()) - 1);
    if (first < 1 || first > first + row) Fatal("Начальный номер больше номера строкиредактирования в Control_Inf"_cp);
    if (row >= kSliceMax + kSliceLines)
        Fatal("Недопустимая разность между стартовым номером и номером редактирования в Control_Inf"_cp);
    int32_t cursor = first + row;
    if (cursor < top) top = cursor;
    // Scrolls just far enough: with 20 rows, top 1 and cursor 21, top becomes 2. The columns
    // follow the same rule through left.
    if (cursor > top + rows - 1) top = cursor - rows + 1;
    if (col < 1) col = 1;
    if (col > left + columns - 1) left = col - columns + 1;
    if (col < left) left = col;
}

void TextEditor::Show() {
    // The rows show the slice where it covers them and the stream elsewhere; below the slice
    // the stream's numbers differ by what the slice gained or lost.
    int32_t sliceEnd = first + static_cast<int32_t>(slice.size());
    int32_t shift = loadedCount - static_cast<int32_t>(slice.size());
    for (int r = 0; r < rows; ++r) {
        int32_t n = top + r;
        const std::string* text = nullptr;
        std::string fromStream;
        int32_t streamLine = n >= sliceEnd ? n + shift : n;
        if (n >= first && n < sliceEnd) {
            text = &slice[n - first];
        } else if (streamLine <= stream->LineCount()) {
            fromStream = GetLineText(streamLine);
            text = &fromStream;
        }
        // Rows beyond the end of the text are passed on with a null text.
        DrawRow(r, text, window->attribute);
    }
    window->Show();
    window->GotoXY(OriginX() + col - left, OriginY() + static_cast<int>(first + row - top));
}

// Reloads the slice earlier so that the line above the cursor is in it.
bool TextEditor::SlicePrevious() {
    // The cursor stays on its line while the slice moves under it: first 51 and row 0 become first
    // 26 and row 25. The result is false when no line lies above.
    int32_t cursor = first + row;
    WriteBack();
    Load(std::max(1, first - kBackStep));
    row = cursor - first;
    return row > 0;
}

void TextEditor::DeleteLine() {
    if (slice.size() == 1 && stream->LineCount() == loadedCount) {
        Cur().clear();  // a lone line is emptied
    } else if (slice.size() == 1) {
        // The slice's only line goes: write that back and read the neighbourhood again.
        slice.clear();
        // WriteBack returns at once unless this is set, and the line would stay in the stream.
        modified = true;
        WriteBack();
        // If the stream's last line was the one removed, first would lie past the end; the new
        // last line is taken instead.
        Load(std::min(first, stream->LineCount()));
        row = 0;
    } else {
        slice.erase(slice.begin() + row);
        if (row >= static_cast<int>(slice.size())) row = static_cast<int>(slice.size()) - 1;
    }
    col = 1;
    modified = true;
}

// Splits an overlong line once, after the last separator within the limit, and makes the rest a
// line of its own. Without such a separator the line stays long. The cursor column must not lie
// more than one past the end.
void TextEditor::FullLine() {
    std::string& l = Cur();
    if (col > static_cast<int>(l.size()) + 1) Fatal("Несанкционированное обращение к процедуре FullLine"_cp);
    if (static_cast<int>(l.size()) <= limit) return;
    std::size_t cut = l.find_last_of(" (),.:;", limit - 1);  // the wrap separators
    if (cut == std::string::npos) return;
    std::string tail = l.substr(cut + 1);
    if (tail.empty()) Fatal("Неправильно произведено выравнивание в LineWordWap"_cp);
    bool follow = col > static_cast<int>(cut) + 1;
    // A 70-character line cut at index 60 keeps 61 characters. Column 71 becomes column 10 of the
    // 9-character tail, still just behind the text; column 61, on the separator, stays where it
    // is.
    int newCol = col - static_cast<int>(cut) - 1;
    l.resize(cut + 1);
    // The insertion can move the strings in memory, so l must not be used from here on.
    slice.insert(slice.begin() + row + 1, tail);
    if (follow) {
        ++row;
        col = std::max(1, newCol);
    }
}

void TextEditor::Type(uint8_t c) {
    std::string& l = Cur();
    // The cursor may stand beyond the text. With 3 characters and column 6 the line is padded to
    // 5, and the new character becomes the sixth.
    if (static_cast<int>(l.size()) < col - 1) l.resize(col - 1, ' ');
    if (insert || col > static_cast<int>(l.size())) l.insert(col - 1, 1, static_cast<char>(c));
    else l[col - 1] = static_cast<char>(c);
    ++col;
    modified = true;
    if (static_cast<int>(Cur().size()) > limit) FullLine();
}

void TextEditor::Key(bool ext, int code) {
    // l and len describe the line before the key. Once a line is added or removed or the slice is
    // reloaded, l may be stale, so such paths return or call Cur() again.
    std::string& l = Cur();
    int len = static_cast<int>(l.size());
    // On an empty line the whole line goes; beyond the end of a line nothing happens, and the next
    // line is not joined.
    auto del = [&] {
        if (len == 0) return DeleteLine();
        if (col <= len) l.erase(col - 1, 1), modified = true;
    };
    if (ext) {
        switch (code) {
            case Left >> 8: if (col > 1) --col; return;
            case Right >> 8: ++col; return;
            case Home >> 8: col = 1; return;
            case End >> 8: col = len + 1; return;
            case CtrlLeft >> 8:  // Ctrl-Left: start of the previous word
                while (col > 1 && WordSeparator(col - 2 < len ? l[col - 2] : ' ')) --col;
                while (col > 1 && !WordSeparator(col - 2 < len ? l[col - 2] : ' ')) --col;
                return;
            case CtrlRight >> 8:  // Ctrl-Right: start of the next word
                while (col <= len && !WordSeparator(l[col - 1])) ++col;
                while (col <= len && WordSeparator(l[col - 1])) ++col;
                return;
            case Ins >> 8: insert = !insert; return;
            case Del >> 8: del(); return;
            // row may become -1 here, or pass the end with Down; Follow turns it into a valid row
            // before the next drawing.
            case Up >> 8: --row; return;
            case Down >> 8: ++row; return;
            // top moves along with the cursor, which so keeps its place on the screen; PgDn leaves
            // the scrolling to Follow.
            case PgUp >> 8: row -= rows; top = std::max(1, top - rows); return;
            case PgDn >> 8: row += rows; return;
            case CtrlPgUp >> 8: WriteBack(); Load(1); row = 0; col = 1; top = 1; return;
            case CtrlPgDn >> 8: {
                WriteBack();
                int32_t last = stream->LineCount();
                // With 200 lines the slice starts at 141, and the last line is row 59.
                Load(std::max(1, last - kSliceLines + 1));
                row = last - first;
                col = 1;
                return;
            }
            default: {
                int key = code;
                Dispatch(key);
                return;
            }
        }
    }
    switch (code) {
        case ascii::ctrl('S'): if (col > 1) --col; return;
        case ascii::ctrl('D'): ++col; return;
        case ascii::ctrl('V'): insert = !insert; return;
        case ascii::ctrl('G'): del(); return;
        case ascii::ctrl('Y'): DeleteLine(); return;
        case ascii::Tab: {
            // Stops are the multiples of 5: column 7 goes to 10, and column 5 also goes to 10.
            // Spaces are added only in insert mode and within the text.
            int to = (col / 5 + 1) * 5;
            if (insert && col <= len) l.insert(col - 1, to - col, ' '), modified = true;
            col = to;
            return;
        }
        case ascii::Backspace:
            if (len == 0) return DeleteLine();
            if (col > 1) {
                // Right of the text there is no character to remove, so only the cursor moves.
                if (col - 1 <= len) l.erase(col - 2, 1), modified = true;
                --col;
            } else if (row > 0 || (first > 1 && SlicePrevious())) {
                // The cursor lands on the seam: after a line of 10 characters that is column 11.
                // SlicePrevious may have replaced the slice, hence Cur() and not l. The joined
                // line is not wrapped here.
                int joinAt = static_cast<int>(slice[row - 1].size()) + 1;
                slice[row - 1] += Cur();
                slice.erase(slice.begin() + row);
                --row;
                col = joinAt;
                modified = true;
            } else if (first == 1 && row == 0) {
                Cur().erase(0, 1);
                modified = true;
            }
            return;
        case ascii::Enter: {
            // In overwrite mode Enter just moves down, but on the last line there is nothing to
            // move to, so a line is added there as well.
            bool lastLine = first + row >= stream->LineCount() - loadedCount + static_cast<int32_t>(slice.size());
            if (insert || lastLine) {
                // The tail is copied before the line is shortened; with the cursor at or past the
                // end it is empty.
                std::string tail = col - 1 < len ? l.substr(col - 1) : "";
                if (col - 1 < len) l.resize(col - 1);
                slice.insert(slice.begin() + row + 1, tail);
                modified = true;
            }
            ++row;
            col = 1;
            return;
        }
        default:
            if (code >= 32) Type(static_cast<uint8_t>(code));
            return;
    }
}

int32_t TextEditor::Run() {
    for (;;) {
        Follow();
        Show();
        // Leaves without the final write-back.
        if (loadError) return 0;
        NextKey();
        // The extended flag is tested too, because an extended key may carry the same number as
        // ESC.
        if (!extended && lastKey == ascii::Esc) break;
        Key(extended, lastKey);
    }
    WriteBack();
    return 0;
}

void TextEditorHelp() {
    // Emptied first, since the loop below adds to a list that outlives the call; a second F1 would
    // otherwise show the lines twice.
    ListFree(HelpList());
    const std::string_view lines[] = {
        "",
        " Для редактирования текста используйте клавиши -"_cp,
        "  \x1A , \x1B  - для перемещения по строке"_cp,
        " Delete или Ctrl + G - для удаления символа под курсором"_cp,
        " <-- или Ctrl + H    - для удаления символа перед курсором"_cp,
        " Ctrl + \x1A  - для перемещения к следующему слову"_cp,
        " Ctrl + \x1B      - для перемещения к предыдущему слову"_cp,
        "  \x18 , \x19  - для перемещения между строками"_cp,
        " PgUp   - для перемещения на страницу вверх"_cp,
        " PgDown - для перемещения на страницу вниз"_cp,
        "  Insert - для переключения режимов вставки/замещения"_cp,
        "  Enter - для добавления строки в текст в режиме вставки"_cp,
        "  ESC   - для завершения редактирования"_cp,
        "",
        " Нажмите Enter или ESC для выхода из подсказки "_cp,
    };
    for (std::string_view l : lines) AddListText(HelpList(), std::string(l));
    ShowHelp();
}

}  // namespace vaskorn

// TextEditor: edits a text stream in place. A slice of up to 60 lines is read into memory and
// edited there; before the slice is left or reloaded it is written back over the lines it was
// read from, so only the changed lines of the file change.
#pragma once

#include <string>
#include <vector>

#include "vaskorn/textlib/viewtext.h"

namespace vaskorn {

class TextEditor : public ViewText {
public:
    TextEditor(TextWindow& window, LocationText& stream);

    // Line length limit (65 by default; values below 10 are ignored).
    void SetLineLimit(int n) { if (n >= 10) limit = n; }
    // Edits until ESC; the slice is written back. Returns 0.
    int32_t Run() override;
    void Show() override;

    int32_t CursorLine() const { return first + row; }
    int CursorColumn() const { return col; }

protected:
    void Fatal(std::string_view text) override;
    void Load(int32_t from);
    void WriteBack();
    void Follow();           // keeps the cursor inside a slice and in view
    void Key(bool ext, int code);
    void Type(uint8_t c);
    void FullLine();
    void DeleteLine();
    bool SlicePrevious();
    std::string& Cur() { return slice[row]; }

    int limit = 65;
    int32_t first = 1;      // first line of the slice
    int32_t loadedCount = 0;  // lines the slice replaced in the stream
    std::vector<std::string> slice;
    int row = 0;            // cursor line inside the slice (from 0)
    int col = 1;            // cursor column (from 1)
    bool modified = false;
    bool insert = true;
};

// The text-editor help (the procedure to bind to F1): its lines in the help viewer.
void TextEditorHelp();

}  // namespace vaskorn

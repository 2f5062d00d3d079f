// The help texts of the form fields (the specific lines of each kind of field and the field help
// common to all of them, put into the program-wide help list and shown by the help viewer), and
// the preparation of a field before it is edited.
#pragma once

namespace vaskorn {

class TextWindow;

// Before a field is edited: the input filter (any character, or digits only), insert mode on,
// the field untouched (the first character typed replaces it), its colours (untouched: bright
// white on red; edited: blue on cyan).
void PrepareAnyField(TextWindow& window);
void PrepareDigitsField(TextWindow& window);

// Appends the field help common to all fields (editing keys, leaving the form).
void AddCommonFieldHelp();

// F1 on a field: the kind's own lines, then the common help, in the help viewer.
void DigitsHelp();
void DateHelp();
void RussianLettersHelp();

}  // namespace vaskorn

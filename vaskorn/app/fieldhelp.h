// The help texts of the form fields: the specific lines of each kind of field and the field help
// common to all of them, put into the program-wide help list and shown by the help viewer.
#pragma once

namespace vaskorn {

// Appends the field help common to all fields (editing keys, leaving the form).
void AddCommonFieldHelp();

// F1 on a field: the kind's own lines, then the common help, in the help viewer.
void DigitsHelp();
void DateHelp();
void RussianLettersHelp();

}  // namespace vaskorn

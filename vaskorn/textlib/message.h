// The self-closing message box of user-level failures and the fatal stop of the library.
#pragma once

#include <initializer_list>
#include <string_view>

namespace vaskorn {

// A red box at row 19 with the text, eight falling tones and 1.5 s later gone again. The card
// module's box blinks its text; the library's and the dictionaries' boxes keep it steady.
void ShowMessage(std::string_view text, bool blinkingText = false);

// Resets the screen (80x25, light grey on black), rings the bell, writes the heading, the text
// and the closing lines and ends the program with exit code 1.
[[noreturn]] void FatalStop(std::string_view heading, std::string_view text,
                            std::initializer_list<std::string_view> closing);
// The object variant: "Критический сбой в обьекте " + object.
[[noreturn]] void ObjectFatal(std::string_view object, std::string_view text);
// The check module's variant: "Критический сбой в модуле StCheck" and two closing lines.
[[noreturn]] void StCheckFatal(std::string_view text);
// The configuration variant: "Ошибка конфигурации системы" and two closing lines.
[[noreturn]] void ConfigFatal(std::string_view text);

}  // namespace vaskorn

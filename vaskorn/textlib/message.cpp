// Message box and fatal stop.
#include "vaskorn/textlib/message.h"

#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/speaker.h"
#include "vaskorn/textlib/console.h"
#include "vaskorn/textlib/textwindow.h"

namespace vaskorn {

// Reports failures in two ways: a box that blocks the program for about 2.7 s (eight times 150 ms
// of tone and pause, then 1500 ms) and puts the screen back, or a console report that ends the
// program. The fatal variants differ only in heading and closing lines and all go through
// FatalStop, so code after them is not reached.
void ShowMessage(std::string_view text, bool blinkingText) {
    // The box must fit the screen: columns 20 .. 25 + length.
    if (text.size() > 55) text = text.substr(0, 55);
    int len = static_cast<int>(text.size());
    // Length 55 gives right column 80, the last one TextWindow accepts. The frame is one column
    // and one row smaller than the window.
    TextWindow w(20, 19, 25 + len, 22, 4, 15);
    w.SetTextColour(15 + 128);
    w.Frame(1, 1, len + 5, 3, 1, 0xC4);
    w.SetTextColour(blinkingText ? 15 + 128 : 15);
    w.WriteText(3, 2, text);
    w.Show();
    for (int i = 1; i <= 8; ++i) {
        // The tones fall from 892 to 836 in steps of 8.
        pc::speaker_tone(900 - 8 * i);
        pc::clock_delay_ms(100);
        pc::speaker_off();
        pc::clock_delay_ms(50);
    }
    pc::clock_delay_ms(1500);
    w.Close();
}

void FatalStop(std::string_view heading, std::string_view text,
               std::initializer_list<std::string_view> closing) {
    ConsoleReset(0x07);
    Bell();
    ConsoleWriteLine(heading);
    ConsoleWriteLine(text);
    for (std::string_view line : closing) ConsoleWriteLine(line);
    EndProgram(1);
}

void ObjectFatal(std::string_view object, std::string_view text) {
    std::string heading(std::string_view("Критический сбой в обьекте "_cp));
    heading += object;
    std::string closing(std::string_view("Выполнение программы прекращается,"_cp));
    closing += " обращайтесь к программисту"_cp;
    FatalStop(heading, text, {closing});
}

void StCheckFatal(std::string_view text) {
    FatalStop("Критический сбой в модуле StCheck"_cp, text,
              {"Выполнение программы прекращается"_cp, "обращайтесь к программисту"_cp});
}

void ConfigFatal(std::string_view text) {
    FatalStop("Ошибка конфигурации системы"_cp, text,
              {"Выполнение программы прекращается"_cp, "обращайтесь к программисту"_cp});
}

}  // namespace vaskorn

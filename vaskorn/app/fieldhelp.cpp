// Help texts and preparations of the form fields.
#include "vaskorn/app/fieldhelp.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/cp866.h"
#include "vaskorn/textlib/linelist.h"
#include "vaskorn/textlib/textwindow.h"
#include "vaskorn/textlib/viewtext.h"

namespace vaskorn {
namespace {

// Sets up a form field for editing and puts together the help shown on it. The two public
// preparations differ just in the input mode they hand to Prepare. The help functions share one
// program-wide list: ShowWithCommonHelp empties it, adds the field's own lines, then the common
// ones, and opens the viewer, so the order of these steps is the order on the screen.
constexpr uint8_t kBlue = 1, kCyan = 3, kRed = 4, kWhite = 15;

void Prepare(TextWindow& w, int mode) {
    w.SetInputMode(mode);
    w.SetInsert(true);
    w.SetUntouched(true);
    w.SetMask(kCyan, kBlue);
    w.SetFreshColours(kRed, kWhite);
}

// Appends without emptying the list. Each view is turned into a string first, so the list does not
// lean on the views passed in.
void Add(std::initializer_list<std::string_view> lines) {
    for (std::string_view l : lines) AddListText(HelpList(), std::string(l));
}

void ShowWithCommonHelp(std::initializer_list<std::string_view> lines) {
    // The list outlives each call; without this the lines of the help shown before would stay in
    // front of the new ones.
    ListFree(HelpList());
    Add(lines);
    AddCommonFieldHelp();
    ShowHelp();
}

}  // namespace

void PrepareAnyField(TextWindow& window) { Prepare(window, 0); }
void PrepareDigitsField(TextWindow& window) { Prepare(window, 1); }

// Neither empties the list nor shows it, so a caller can put its own lines in front.
void AddCommonFieldHelp() {
    Add({"", " Для редактирования поля используйте клавиши -"_cp, "  → , ←  - для перемещения внутри поля"_cp,
         " Delete или Ctrl + G - для удаления символа под курсором"_cp,
         " <-- или Ctrl + H    - для удаления символа перед курсором"_cp,
         "             если нажать эту клавишу в первой позиции, то"_cp,
         "             будут удалены все символы поля"_cp,
         " Enter или  Ctrl + →  - для перемещения к следующему полю"_cp,
         " Ctrl + ←      - для перемещения к предыдущему полю"_cp,
         "  ↑ , ↓ , PgUp, PgDown, End, Home - для перемещения"_cp, "     по полям вверх и вниз"_cp,
         "  Insert - для переключения режимов вставки/замещения"_cp,
         "  ESC    - для отмены внесенных изменений"_cp, "  F2     - для фиксирования внесеных изменений "_cp, "",
         " Нажмите Enter или ESC для выхода из подсказки "_cp});
}

void DigitsHelp() { ShowWithCommonHelp({"", " Это поле допускает только ввод цифр"_cp}); }

void DateHelp() {
    ShowWithCommonHelp({"", "  Это поле предполагает ввод даты в формате"_cp, "            ДДММГГГГ"_cp,
                        " ДД - день, ММ - месяц, ГГГГ - год"_cp, " Все цифры даты должны быть введены"_cp});
}

void RussianLettersHelp() { ShowWithCommonHelp({"", " Здесь разрешены только русские буквы "_cp}); }

}  // namespace vaskorn

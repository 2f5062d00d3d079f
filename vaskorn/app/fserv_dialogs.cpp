// The file service's dialogs: the entry box for names and values, numbers with their checks,
// yes/no questions and choices as pick menus.
#include <algorithm>
#include <cstdlib>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "vaskorn/app/fserv_internal.h"
#include "vaskorn/textlib/editline.h"
#include "vaskorn/textlib/menu.h"
#include "vaskorn/textlib/message.h"

namespace vaskorn::fserv {
namespace {

// Shows the file service's modal boxes and hands back what was typed or picked. Two builders place
// and show a framed window; the Ask functions keep it open while EditLine or a PickMenu runs, then
// close it. AskNumber loops over AskText, so its box is opened anew after a refused entry. No
// state is kept between calls, and on ESC the caller's variable stays unchanged.
constexpr uint8_t kBlack = 0, kMagenta = 5, kLightGrey = 7, kWhite = 15;

MenuLook PickLook(int x1, int y1, int x2, int y2, int orientation) {
    MenuLook look;
    look.x1 = x1, look.y1 = y1, look.x2 = x2, look.y2 = y2;
    look.orientation = orientation;
    look.background = kMagenta;
    look.text = kWhite;
    look.currentBackground = kLightGrey;
    look.currentText = kBlack;
    look.frameStyle = 0xC4;
    return look;
}

// The question window above a pick menu.
std::unique_ptr<TextWindow> OpenQuestion(std::string_view line1, std::string_view line2, int height) {
    // Six columns are added for frame and margins, then the window is centred: short lines give 26
    // + 6 = 32, columns 25 to 56; the cap of 78 gives columns 2 to 79.
    int width = static_cast<int>(std::max({line1.size(), line2.size(), std::size_t{26}})) + 6;
    width = std::min(width, 78);
    int x1 = 41 - width / 2;
    auto w = std::make_unique<TextWindow>(x1, 9, x1 + width - 1, 9 + height - 1, kMagenta, kWhite);
    w->Frame(1, 1, w->width, w->height, 1, 0xCD);
    w->WriteText(4, 2, line1);
    if (!line2.empty()) w->WriteText(4, 3, line2);
    w->Show();
    return w;
}

}  // namespace

std::unique_ptr<TextWindow> OpenEntryBox(std::string_view prompt, int row) {
    // With these bounds the box ends at column 80: a prompt of 20 characters gives width 51 from
    // column 30, one of 60 gives width 64 from column 17.
    int width = std::clamp(static_cast<int>(prompt.size()) + 4, 51, 80);
    int x1 = std::min(34, 81 - width);  // at column 34 where the box fits, else moved left
    auto w = std::make_unique<TextWindow>(x1, row, x1 + width - 1, row + 3, kMagenta, kWhite);
    w->Frame(1, 1, w->width, w->height, 1, 0xC4);
    w->WriteText(3, 2, prompt);
    w->Show();
    return w;
}

bool AskText(std::string_view prompt, int width, std::string& text, bool digits, int row) {
    std::unique_ptr<TextWindow> box = OpenEntryBox(prompt, row);
    // The field starts at column 6, so a box 51 wide leaves it 44 columns, 6 to 49, clear of the
    // frame.
    width = std::min(width, box->width - 7);
    box->SetMask(kBlack, kWhite);
    box->SetFreshColours(kBlack, kWhite);
    box->SetInputMode(digits ? 1 : 0);
    std::string edited = text;
    int exitKey = 0;
    for (;;) {
        box->SetUntouched(!edited.empty());
        EditLine(6, 3, exitKey, width, edited, *box);
        if (exitKey == pc::key::ascii::Esc || exitKey == pc::key::ascii::Enter) break;
    }
    box->Close();
    if (exitKey == pc::key::ascii::Esc) return false;
    text = edited;
    return true;
}

bool AskNumber(std::string_view prompt, int width, long& value, const std::function<std::string(long)>& check,
               int row) {
    // Set once, outside the loop, so that a refused entry comes back for correction instead of the
    // starting value.
    std::string text = std::to_string(value);
    for (;;) {
        if (!AskText(prompt, width, text, true, row)) return false;
        char* end = nullptr;
        // For an empty text end stays null, so the emptiness test must come before *end is read.
        // "12a" leaves it at the "a" and is refused; a number too big for a long becomes LONG_MAX
        // and goes on to check.
        long v = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
        std::string problem;
        if (text.empty() || *end != '\0') problem = std::string("Не числовое значение"_cp);
        else if (check) problem = check(v);
        if (problem.empty()) {
            value = v;
            return true;
        }
        ShowMessage(problem);
    }
}

int AskYesNo(std::string_view line1, std::string_view line2, bool yes) {
    std::unique_ptr<TextWindow> q = OpenQuestion(line1, line2, 8);
    int mid = q->x1 + q->width / 2;
    PickMenu menu(PickLook(mid - 12, q->y1 + 4, mid + 12, q->y1 + 6, 0));
    menu.AddItem(2, 2, std::string("   ДА    "_cp));
    menu.AddItem(14, 2, std::string("   НЕТ   "_cp));
    menu.SetCurrent(yes ? 1 : 2);
    int r = menu.Run();
    q->Close();
    // Run gives 0 for ESC and otherwise the item's number from 1: the second item, 2, becomes 0,
    // and ESC becomes -1.
    return r == 0 ? -1 : (r == 1 ? 1 : 0);
}

int AskChoice(std::string_view question, const std::vector<std::string>& items, int current) {
    int n = static_cast<int>(items.size());
    std::unique_ptr<TextWindow> q = OpenQuestion(question, {}, n + 6);
    std::size_t longest = 0;
    for (const std::string& i : items) longest = std::max(longest, i.size());
    int x1 = q->x1 + q->width / 2 - static_cast<int>(longest) / 2 - 2;
    PickMenu menu(PickLook(x1, q->y1 + 3, x1 + static_cast<int>(longest) + 3, q->y1 + 4 + n, 1));
    for (int i = 0; i < n; ++i) menu.AddItem(3, i + 2, items[i]);
    // At least one item is needed, as std::clamp must not get an upper bound below its lower one.
    // A current of 0 selects the first item.
    menu.SetCurrent(std::clamp(current, 1, n));
    int r = menu.Run();
    q->Close();
    return r;
}

std::string StreamFailureText(int code) {
    switch (code) {
        case 1: return std::string("Ошибка чтения текстового потока"_cp);
        case 2: return std::string("Ошибка записи текстового потока"_cp);
        case 3: return std::string("Ошибка открытия/закрытия файла текстового потока"_cp);
        case 4: return std::string("Ошибка установки номера прямого доступа т п"_cp);
        case 5: return std::string("Общяя ошибка текстового потока"_cp);
        case 6: return std::string("Ошибка создания динамических переменных т п"_cp);
        default: return std::string("Ошибка текстового потока #"_cp) + std::to_string(code) + " ";
    }
}

}  // namespace vaskorn::fserv

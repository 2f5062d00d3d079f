// The printing set-up of the file service (F10): a pull-down menu whose commands ask for the
// settings kept in "FServ10.Cgf".
#include "platform/cp866.h"
#include "vaskorn/app/fserv_internal.h"
#include "vaskorn/textlib/menu.h"

namespace vaskorn::fserv {
namespace {

// Builds a tree of pull-down menus over the session's settings and runs it until Esc. Each command
// holds a reference to those settings, asks its question through a dialog and stores the answer at
// once, so there is no final confirmation and no undo on leaving. Numeric questions carry a check
// built on Limit, which keeps the page numbers in order and the other numbers in range. Nothing
// here writes the settings file.
constexpr uint8_t kBlack = 0, kBlue = 1, kCyan = 3, kWhite = 15;

MenuLook Look(int x1, int y1, int x2, int y2) {
    MenuLook look;
    look.x1 = x1, look.y1 = y1, look.x2 = x2, look.y2 = y2;
    look.orientation = 1;
    look.background = kBlue;
    look.text = kWhite;
    look.currentBackground = kCyan;
    look.currentText = kBlack;
    look.frameStyle = 0xCD;
    return look;
}

std::string Text(std::string_view cp) { return std::string(cp); }
// Returns the message for a value outside low..high, and an empty string for one inside. Both ends
// are accepted: with 10 and 200, 10 and 200 pass while 9 gets the first text and 201 the second.
std::string Limit(long v, long low, std::string_view below, long high, std::string_view above) {
    if (v < low) return Text(below);
    if (v > high) return Text(above);
    return {};
}

// Both branches keep firstPage <= startPage <= lastPage, so a new bound is checked against its
// stored neighbour.
void AskPages(Settings& st, bool first) {
    if (first) {
        long v = st.firstPage;
        auto check = [&st](long x) {
            return Limit(x, 1, "Номер не меньше 1"_cp, st.lastPage, "Это больше номера последней страницы"_cp);
        };
        if (!AskNumber("Номер первой страницы"_cp, 4, v, check)) return;
        // Stored before the second question, whose check reads firstPage through the reference.
        // Leaving that second question therefore does not take back the new first page.
        st.firstPage = static_cast<uint16_t>(v);
        // A new first page may have passed the old start, so the start is raised before it is
        // offered: first 5 with start 3 offers 5. The else branch below makes the same correction
        // when the question gives no answer.
        long start = std::max<long>(st.startPage, st.firstPage);
        auto checkStart = [&st](long x) {
            return Limit(x, st.firstPage, "Но это меньше номера первой страницы !"_cp, st.lastPage,
                         "Это больше номера последней страницы"_cp);
        };
        if (AskNumber("Начать печать со страницы"_cp, 4, start, checkStart)) st.startPage = static_cast<uint16_t>(start);
        else st.startPage = std::max(st.startPage, st.firstPage);
        return;
    }
    long v = st.lastPage;
    auto check = [&st](long x) {
        // The lower bound is startPage, not firstPage; as startPage is never below firstPage here,
        // this keeps both in order.
        return Limit(x, st.startPage, "Это меньше номера первой печатаемой страницы"_cp, 9999, "");
    };
    if (AskNumber("Номер последней страницы"_cp, 4, v, check)) st.lastPage = static_cast<uint16_t>(v);
}

// The field changes only when AskNumber succeeds, since the dialog works on a long copy. The
// limits must fit T, as the cast back would cut a larger value: 200 still fits the one-byte
// fields.
template <typename T>
void AskRange(std::string_view prompt, T& field, long low, std::string_view below, long high, std::string_view above) {
    long v = field;
    auto check = [=](long x) { return Limit(x, low, below, high, above); };
    if (AskNumber(prompt, 3, v, check)) field = static_cast<T>(v);
}

void AskFlag(std::string_view l1, std::string_view l2, bool& flag) {
    int r = AskYesNo(l1, l2, flag);
    // A negative answer leaves the flag as it was; 1 sets it and 0 clears it.
    if (r >= 0) flag = r == 1;
}

}  // namespace

void PrintSetup(Session& s) {
    Settings& st = s.settings;
    PullDownMenu menu(Look(10, 9, 32, 22));
    // Submenus open at column 33, just right of the main frame's edge at 32, and their top is the
    // item's row plus 7: row 3 gives 10, row 7 gives 14. Moving an item means moving its submenu
    // too.
    PullDownMenu& pages = menu.AddSubmenu(3, 3, Text(" Страницы         "_cp), Look(33, 10, 48, 15));
    pages.AddCommand(2, 2, Text(" Первая "_cp), [&st] { AskPages(st, true); });
    pages.AddCommand(2, 3, Text(" Последняя "_cp), [&st] { AskPages(st, false); });
    pages.AddCommand(2, 4, Text(" Строки "_cp), [&st] {
        AskRange("Количество строк на странице"_cp, st.linesPerPage, 10, "Не менее 10"_cp, 200, "не более 200"_cp);
    });
    pages.AddCommand(2, 5, Text(" Левое поле "_cp), [&st] {
        AskRange("Левое поле ( символов )"_cp, st.leftMargin, 0, "", 40, "не более 40"_cp);
    });
    PullDownMenu& number = menu.AddSubmenu(3, 4, Text(" Номер            "_cp), Look(33, 11, 53, 15));
    number.AddCommand(2, 2, Text(" Общий номер "_cp), [&st] {
        // The two flags are shown as one choice of three; if a loaded file has both set, the top
        // wins. Any answer but 0 rewrites both, so at most one remains set.
        int current = st.numberTop ? 2 : (st.numberBottom ? 3 : 1);
        int r = AskChoice("Общий номер"_cp,
                          {Text(" Не печатать     "_cp), Text(" Печатать вверху "_cp), Text(" Печатать внизу  "_cp)},
                          current);
        if (r == 0) return;
        st.numberTop = r == 2;
        st.numberBottom = r == 3;
    });
    number.AddCommand(2, 3, Text(" Локальный номер "_cp), [&st] {
        int r = AskYesNo("Вводить локальную нумерацию"_cp, "при печати группы файлов ?"_cp, st.localNumbering);
        if (r < 0) return;
        st.localNumbering = r == 1;
        // The prefix is asked for only after a yes, and a no keeps the old one. Eight characters
        // is what its 9-byte field in the file holds after the length byte.
        if (st.localNumbering) AskText("Введите префикс локального номера"_cp, 8, st.localPrefix);
    });
    number.AddCommand(2, 4, Text(" Нумерация "_cp), [&st] {
        AskFlag("Вводить сквозную нумерацию"_cp, "при печати группы файлов ?"_cp, st.continuous);
    });
    menu.AddCommand(3, 5, Text(" Количество копий "_cp), [&st] {
        AskRange("Количество копий"_cp, st.copies, 1, "Не менее 1"_cp, 200, "не более 200"_cp);
    });
    PullDownMenu& font = menu.AddSubmenu(3, 6, Text(" Шрифт            "_cp), Look(33, 13, 53, 16));
    font.AddCommand(2, 2, Text(" Ширина символов "_cp), [&st] {
        int r = AskChoice("   Опрелелите ширину букв "_cp, {Text(" Узкие   "_cp), Text(" Норма   "_cp)}, st.narrow ? 1 : 2);
        if (r == 0) return;
        st.narrow = r == 1;
        // Must follow the flag change: both printer strings are cleared and rebuilt from narrow
        // and quality together, so the other choice is kept. Narrow with quality gives 0x0F then
        // ESC x 1 before a page, and 0x12 then ESC x 0 after it.
        SetPrinterStrings(st);
    });
    font.AddCommand(2, 3, Text(" Качество печати "_cp), [&st] {
        int r = AskChoice("Опрелелите качество печати"_cp, {Text(" Качество"_cp), Text(" Норма   "_cp)}, st.quality ? 1 : 2);
        if (r == 0) return;
        st.quality = r == 1;
        SetPrinterStrings(st);
    });
    PullDownMenu& title = menu.AddSubmenu(3, 7, Text(" Титул            "_cp), Look(33, 14, 56, 17));
    title.AddCommand(2, 2, Text(" Титульная строка "_cp), [&st] { AskText("Введите титульный заголовок "_cp, 40, st.title); });
    title.AddCommand(2, 3, Text(" Печать имени файла "_cp), [&st] {
        AskFlag("Печатать ли имя файла"_cp, "на каждой странице ?"_cp, st.fileNameOnPage);
    });
    menu.AddCommand(3, 8, Text(" Перевод формата  "_cp), [&st] {
        AskFlag("Игнорировать ли переводы "_cp, "страниц указанные в файле ?"_cp, st.ignoreFormFeeds);
    });
    menu.AddCommand(3, 9, Text(" Пауза            "_cp), [&st] {
        AskFlag("Делать ли паузу при переходе"_cp, "на каждую следующую страницу ?"_cp, st.pause);
    });
    menu.AddCommand(3, 10, Text(" Редактор         "_cp), [&st] {
        AskRange("Количество симолов в строке редактора "_cp, st.editorLineLength, 1, "Не менее 1"_cp, 200,
                 "не более 200"_cp);
    });
    // 27 is the code of Esc; after any other result the menu runs again, so several settings can
    // be changed in one visit.
    while (menu.Run() != 27) {
    }
}

}  // namespace vaskorn::fserv

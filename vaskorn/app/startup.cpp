// Start-up, title and date entry, and the main menu of VASKORN.
#include "vaskorn/app/startup.h"

#include <cstdint>
#include <string_view>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/video.h"
#include "vaskorn/app/cardbase.h"
#include "vaskorn/app/cardform.h"
#include "vaskorn/app/dictionaries.h"
#include "vaskorn/app/search.h"
#include "vaskorn/app/fserv.h"
#include "vaskorn/app/state.h"
#include "vaskorn/textlib/console.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/editline.h"
#include "vaskorn/textlib/linelist.h"
#include "vaskorn/textlib/menu.h"
#include "vaskorn/textlib/textwindow.h"
#include "vaskorn/textlib/viewtext.h"

namespace vaskorn {
namespace {

constexpr uint8_t kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kMagenta = 5, kLightGrey = 7,
                  kLightCyan = 11, kYellow = 14, kWhite = 15;

// A line of the plain screen before the main window opens (the console keeps it readable once
// the program has ended).
void PlainLine(std::string_view text) { ConsoleWriteLine(text); }

[[noreturn]] void PlainStop(std::initializer_list<std::string_view> lines, int code, bool bellFirst = false) {
    if (bellFirst) Bell();
    for (std::string_view line : lines) PlainLine(line);
    if (!bellFirst) Bell();
    EndProgram(code);
}

// The printer channel: LPT1 in raw mode for the run. Without a printer the program still
// starts; printouts report the printer's state themselves.
int g_printer = -1;

void OpenPrinter() {
    g_printer = pc::dos_open("LPT1", pc::kDosWrite);
    if (g_printer < 0) return;
    int info = pc::dos_device_info(g_printer);
    if (info >= 0) pc::dos_set_device_info(g_printer, info | 0x20);
}

void ClosePrinter() {
    if (g_printer >= 0) pc::dos_close(g_printer);
    g_printer = -1;
}

void EvaluateCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) return;
    std::string file = args.size() > 1 ? args[1] : std::string();
    if (args[0] == "Set") {
        if (def::StartRecord(file) < 0) {
            ConsoleReset(0x07);
            PlainStop({"Ошибка создания демонстрационного файла"_cp}, 1);
        }
    } else if (args[0] == "Demo") {
        if (def::StartPlayback(file) < 0) PlainStop({"Ошибка открытия демонстрационного файла"_cp}, 1);
    }
}

bool FilePresent(std::string_view name) {
    if (name.empty()) return true;
    int h = pc::dos_open(name, pc::kDosRead);
    if (h < 0) {
        PlainLine(std::string(std::string_view("Отсутствует файл "_cp)) + std::string(name) +
                  std::string(std::string_view(" в конфигурации системы"_cp)));
        return false;
    }
    pc::dos_close(h);
    return true;
}

void CheckMemory() {
    // The host always has room for the program; the check stays for its message.
    if (int64_t{pc::dos_free_paragraphs()} * 16 >= 100000) return;
    PlainStop({"Нет памяти в операционной ситеме для"_cp, "выполнения программы"_cp,
               "Возможно наличие вирусов и/или большого"_cp, "количества резидентных программ"_cp},
              1);
}

void CheckDisk() {
    uint64_t freeBytes = 0, total = 0;
    // The free space of the file system holding the current directory; when the host cannot
    // tell, nothing is known to be short.
    if (pc::dos_free_space(0, &freeBytes, &total) < 0 || freeBytes / 1024 >= 50) return;
    PlainStop({"Недостаточно места на диске для нормальной работы"_cp, "                системы"_cp, "",
               "Освободите диск от посторонних программ и данных"_cp, "   Сбросте старые архивные базы на дискеты"_cp,
               ""},
              1, true);
}

void OpenMainWindow(TextWindow& main) {
    main.Fill(0xB2, kBlue, kYellow);
    main.OpenAnimated(0xDB);
    main.Frame(1, 1, 80, 25, 2, 0xC4);
}

}  // namespace

// The machine's clock is never set: the date stays the program's own.
void TitleAndDate() {
    TextWindow t(14, 5, 66, 15, kBlue, kLightCyan);
    t.Shadow(kCyan, kBlack);
    t.Frame(1, 1, 52, 10, 1, 0xCD);
    t.SetTextColour(kYellow);
    t.WriteText(7, 3, " В А С К О Р Н "_cp);
    t.WriteText(7, 4, "  ( справочник по предприятиям )"_cp);
    t.WriteText(7, 5, "  (       и организациям       )"_cp);
    t.SetTextColour(kLightCyan);
    t.WriteText(7, 7, "Введите дату ( ДДММГГ ) :"_cp);
    t.Show();
    t.SetMask(kLightGrey, kBlack);
    std::string text;
    int exitKey = 0;
    WorkDate = EditDateField(37, 7, exitKey, text, t);
    pc::clock_delay_ms(500);
    t.Close();
}

namespace {

void WriteKeyHint(TextWindow& main) {
    main.SetTextColour(kWhite);
    main.WriteBoth(3, 25, "  Enter - исполнить команду, →, ←, ↑, ↓  -  перемещение , ESC - Выход  "_cp);
    main.SetTextColour(kYellow);
}

void MainMenuHelp() {
    LinePtr& help = HelpList();
    for (std::string_view line :
         {std::string_view(""), "  Вы находитесь в главном меню системы"_cp, std::string_view(""),
          "  Для перемешения по комадам меню используйте "_cp, "                ↑ , ↓ , → , ←"_cp,
          "  Для вызова под-меню или исполнения команды  Enter"_cp, "  Для выхода на верхний уровень - ESC"_cp,
          std::string_view(""), " Нажмите Enter или ESC для выхода из подсказки "_cp})
        AddListText(help, std::string(line));
    ShowHelp();
}

MenuLook MenuLookAt(int x1, int y1, int x2, int y2, int orientation) {
    MenuLook look;
    look.x1 = x1, look.y1 = y1, look.x2 = x2, look.y2 = y2;
    look.orientation = orientation;
    look.background = kMagenta;
    look.text = kYellow;
    look.currentBackground = kGreen;
    look.currentText = kBlack;
    look.shadowBackground = kCyan;
    look.shadowText = kBlack;
    look.frameStyle = 0xC4;
    look.frameAndShadow = true;
    return look;
}

// The bar: the card submenu (new card, correction, viewing), the lists and the file service;
// each command returns to its menu.
void BuildMenu(PullDownMenu& bar) {
    bar.SetHelp(MainMenuHelp);
    PullDownMenu& cards = bar.AddSubmenu(3, 2, "   Картотека   "_cp.data(), MenuLookAt(8, 8, 37, 13, 1));
    cards.SetHelp(MainMenuHelp);
    cards.AddCommand(3, 2, " Новая карточка  "_cp.data(), NewCard);
    cards.AddCommand(3, 3, " Корректировка   "_cp.data(), CorrectCards);
    cards.AddCommand(3, 4, " Просмотр        "_cp.data(), ViewCards);
    bar.AddCommand(20, 2, "  Формирование списков  "_cp.data(), FormLists);
    bar.AddCommand(50, 2, "  Файловый сервис  "_cp.data(), FileService);
}

void RunMainMenu() {
    PullDownMenu bar(MenuLookAt(5, 3, 75, 6, 0));
    BuildMenu(bar);
    ListFree(HelpList());
    while (bar.Run() != pc::key::ascii::Esc) {
    }
}

}  // namespace

bool CheckInstallation() {
    bool master = FilePresent("Dat\\All.doc");
    // The section dictionaries are brought in line with the master list whatever the result.
    CreateSectionDictionaries();
    if (!master) return false;
    for (std::string_view name : {"DAT\\City.DOC", "DAT\\form02.dat", "DAT\\form01.dat"})
        if (!FilePresent(name)) return false;
    return true;
}

void SetUpDirectories() {
    std::string cwd;
    int drive = pc::dos_get_drive();
    if (drive >= 0 && pc::dos_get_cwd(0, &cwd) >= 0) {
        HomeDir = std::string(1, static_cast<char>('A' + drive)) + ":\\" + cwd;
        if (HomeDir.back() != '\\') HomeDir += '\\';
    } else {
        HomeDir.clear();
    }
    if (HomeDir.empty())
        PlainStop({"Ошибка при определении пути в текущий каталог"_cp, "Аварийный останов программы"_cp}, 1);
    const std::string base = HomeDir + "BASE";
    if (pc::dos_chdir(base) < 0 && pc::dos_mkdir(base) < 0)
        PlainStop({std::string_view("Ошибка при создании подкаталога BASE"_cp), "Аварийный останов программы "_cp}, 1);
    if (pc::dos_chdir(ChdirPath(HomeDir)) < 0) {
        ConsoleReset(0x07);
        PlainStop({"Ошибка перехода в главный подкаталог системы "_cp, "Аварийный останов программы "_cp}, 1);
    }
}

void RunVaskorn(const std::vector<std::string>& args) {
    def::InitDef();
    OpenPrinter();
    EvaluateCommandLine(args);
    if (!CheckInstallation()) EndProgram(0);
    CheckMemory();
    CheckDisk();
    SetUpDirectories();
    {
        TextWindow main(1, 1, 80, 25, kBlue, kYellow);
        OpenMainWindow(main);
        TitleAndDate();
        WriteKeyHint(main);
        OpenCounter();
        RunMainMenu();
        main.CloseAnimated(0xDB);
    }
    ClosePrinter();
    // Back to the plain screen: light grey on black, the cursor on the last row, a line end.
    pc::video_default_cursor();
    pc::video_scroll_up(1, 0, 0, pc::kScreenRows - 1, pc::kScreenCols - 1, 0x07);
    pc::video_set_cursor(pc::kScreenRows - 1, 0);
    EndProgram(0);
}

}  // namespace vaskorn

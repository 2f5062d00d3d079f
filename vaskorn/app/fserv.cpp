// The file service's manager: the key panel, the directory list with its marks, and the loop
// that runs a command on a key and builds the list anew after it.
#include "vaskorn/app/fserv.h"

#include <algorithm>
#include <map>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/app/fserv_internal.h"
#include "vaskorn/app/state.h"
#include "vaskorn/textlib/def.h"
#include "vaskorn/textlib/linelist.h"
#include "vaskorn/textlib/menu.h"
#include "vaskorn/textlib/message.h"
#include "vaskorn/textlib/textwindow.h"
#include "vaskorn/textlib/viewtext.h"

namespace vaskorn {
namespace fserv {
namespace {

// Runs the file manager as a loop of short-lived lists. FileService holds the Session and two
// windows; each round it enters the session's directory and calls RunList, which reads the
// directory, binds the keys and waits. A command or a directory change ends the round and the next
// one reads the disk again, so the marks are lost but the current name is carried over in a
// string. Commands take their files from the session's entries and group. The settings are written
// back once, on leaving.
constexpr uint8_t kBlack = 0, kBlue = 1, kCyan = 3, kRed = 4, kLightGrey = 7, kWhite = 15;
constexpr int kMaxDrives = 12;

// Drives count from 0 here (0 is A) but from 1 in dos_get_cwd, hence the + 1. With drive 2 and the
// current directory TEXT the result is "C:\TEXT\".
std::string DriveDirectory(int drive) {
    std::string cwd;
    // When the directory cannot be read the drive's root is taken, here "C:\".
    if (pc::dos_get_cwd(drive + 1, &cwd) < 0) cwd.clear();
    std::string dir = std::string(1, static_cast<char>('A' + drive)) + ":\\" + cwd;
    // The rest of the service relies on the closing backslash: names are appended to the directory
    // directly, and going up cuts exactly one character.
    if (dir.back() != '\\') dir += '\\';
    return dir;
}

void KeyPanel(TextWindow& w) {
    w.Shadow(kCyan, kBlack);
    // The window is 32 by 16, so the frame leaves its last column and row free beside the shadow
    // setting.
    w.Frame(1, 1, 31, 15, 1, 0xC4);
    int row = 3;
    for (std::string_view line :
         {"F1  - Подсказка"_cp, "F2  - Смена диска"_cp, "F3  - Просмотр файла"_cp, "F4  - Редактирование файла"_cp,
          "F5  - Копирование файла /ов/"_cp, "F6  - Переименование "_cp, "      файла /ов/"_cp,
          "F7  - Печать файла /ов/"_cp, "F8  - Удаление файла /ов/"_cp, "F9  - Создание файла   "_cp,
          "F10 - Конфигурация"_cp})
        w.WriteText(3, row++, line);
    w.Show();
}

void Help() {
    TextWindow w(5, 9, 75, 22, kCyan, kBlue);
    w.Frame(1, 1, w.width, w.height, 1, 0xCD);
    LinePtr lines;
    for (std::string_view line :
         {"     Для перемещения по подкаталогам необходимо"_cp, "  вывести указатель на имя подкаталога и нажать Enter"_cp,
          "  Выбор нового диска осуществляется при помощи "_cp, "  команды F2.  Комады просмотра и редактирования"_cp,
          "  работают с файлами длиной до 32 Мбайт .  Снимать"_cp, "  поставленную отметку можно только если она имеет"_cp,
          "  наибольший номер среди выставленных отметок"_cp, "  Печать группы файлов осуществляется в порядке их"_cp,
          "  нумерации.  "_cp, std::string_view(), "         Ins - поставить/ снять отметку"_cp})
        AddListText(lines, std::string(line));
    ListText text(std::move(lines), 200);
    {
        ViewText view(w, text);
        view.SetFrame(true, false);
        view.Run();
    }
    text.Done();
    w.Close();
}

// The title of the list: the directory between blanks; a long one keeps its end.
std::string ListTitle(const std::string& dir) {
    constexpr std::size_t room = 35;  // the frame keeps its corner
    if (dir.size() <= room) return " " + dir + " ";
    // Keeps the last 32 characters. With the dots and the blanks that makes 37, the same width as
    // a directory of exactly 35 between its two blanks.
    return " ..." + dir.substr(dir.size() - (room - 3)) + " ";
}

// The marked files in the order of their numbers, or the current line's file.
std::vector<int> GroupOf(const std::vector<Entry>& entries, const ViewLineText& view) {
    std::map<int, int> byMark;
    for (int i = 0; i < static_cast<int>(entries.size()); ++i)
        if (int m = view.IsMarked(i + 1)) byMark[m] = i;
    std::vector<int> group;
    for (auto [mark, i] : byMark)
        if (!entries[i].directory) group.push_back(i);
    // Asks for marks, not for an empty group: if just directories are marked, the group stays
    // empty and the current file is not taken in their place.
    if (byMark.empty()) {
        int i = view.CurrentLine() - 1;
        if (i >= 0 && i < static_cast<int>(entries.size()) && !entries[i].directory) group.push_back(i);
    }
    return group;
}

// Runs the list until ESC (false) or a command or a directory change to build it anew (true).
bool RunList(Session& s, TextWindow& panel, std::string& keepName) {
    // Drawn anew each round, since the title is written over the top line and a shorter one would
    // not cover the last.
    panel.Frame(1, 1, 41, 15, 1, 0xCD);
    panel.WriteText(3, 1, ListTitle(s.dir));
    s.entries = ListDirectory(s.dir);
    LinePtr lines;
    for (const Entry& e : s.entries) AddListText(lines, ListLineText(e));
    // This line has no entry behind it; current() gives null for it, so Enter and the file
    // commands do nothing there.
    if (s.entries.empty()) AddListText(lines, std::string("Нет файлов на диске "_cp));
    ListText list(std::move(lines), kMaxEntries);
    ViewLineText view(panel, list);
    view.SetFrame(true, true);
    view.SetTextColour(kWhite);
    view.SetNormalBackground(kLightGrey);
    view.SetCurrentBackground(kBlack);
    view.SetMarkedTextColour(kRed);
    // Puts the pointer back on the entry left in the round before. If that name is gone, for
    // example deleted, the view keeps its own starting line.
    for (int i = 0; i < static_cast<int>(s.entries.size()); ++i)
        if (s.entries[i].name == keepName) view.SetCurrentLine(i + 1);

    // Negative, to stay apart from the 0 of ESC and the positive results of Enter.
    constexpr int32_t kCommand = -1;
    auto current = [&]() -> const Entry* {
        int i = view.CurrentLine() - 1;
        return i >= 0 && i < static_cast<int>(s.entries.size()) ? &s.entries[i] : nullptr;
    };
    // A command that may change the directory ends the list to have it built anew; the others
    // (help, viewing, the set-up, the access code) leave it as it stands, marks included.
    auto bind = [&](int scan, std::function<void()> action, bool rebuild = true) {
        // The round ends even when the action was given up halfway, as actions report no result.
        // The action is held by value because it outlives this call of bind.
        view.SetKey(scan, [&view, action, rebuild] {
            action();
            if (rebuild) view.EndRun(kCommand);
        });
    };
    // The entry is looked up when the key is pressed, not when it is bound, so it follows the
    // pointer.
    auto onFile = [&](void (*action)(Session&, const Entry&)) {
        return [&s, current, action] {
            if (const Entry* e = current(); e && !e->directory) action(s, *e);
        };
    };
    auto onGroup = [&](void (*action)(Session&)) {
        return [&s, &view, action] {
            // The group holds indices into s.entries, so it is good only until the list is read
            // again.
            s.group = GroupOf(s.entries, view);
            if (!s.group.empty()) action(s);
        };
    };
    // 59 to 68 are the scan codes of F1 to F10 as on the key panel; 94 to 96 are Ctrl with F1 to
    // F3, which the panel does not list.
    bind(59, Help, false);
    bind(60, [&s] { ChangeDrive(s); });
    bind(61, onFile(ViewFile), false);
    bind(62, onFile(EditFile));
    bind(63, onGroup(CopyGroup));
    bind(64, onGroup(RenameGroup));
    bind(65, onGroup(PrintGroup));
    bind(66, onGroup(DeleteGroup));
    bind(67, [&s] { CreateFile(s); });
    bind(68, [&s] { PrintSetup(s); }, false);
    bind(94, [&s] { AccessCode(s); }, false);
    bind(95, onGroup([](Session& ss) { CodeGroup(ss, true); }));
    bind(96, onGroup([](Session& ss) { CodeGroup(ss, false); }));

    // Enter on a file does nothing: the list goes on as it stands.
    int32_t r = 0;
    const Entry* e = nullptr;
    do {
        r = view.Run();
        e = current();
    } while (r > 0 && !(e && e->directory));
    // Taken now, because the next round replaces s.entries, into which e points.
    keepName = e ? e->name : std::string();
    list.Done();
    if (r == 0) return false;
    if (r == kCommand) return true;
    if (e->parent) {
        // Going up from "C:\A\B\": the closing backslash is cut, B becomes the name to stand on,
        // and "C:\A\" the new directory.
        std::string dir = s.dir.substr(0, s.dir.size() - 1);
        keepName = NameOf(dir);
        s.dir = DirectoryOf(dir);
    } else {
        s.dir = e->path + "\\";
        keepName.clear();
    }
    return true;
}

}  // namespace

void ChangeDrive(Session& s) {
    // Holds the valid drives without gaps, so a menu position is not a drive number: with A, C and
    // D present, position 2 is drives[1], which is 2, or C.
    std::vector<int> drives;
    for (int d = 0; d < std::min(kMaxDrives, pc::dos_drive_count()); ++d)
        if (pc::dos_drive_valid(d)) drives.push_back(d);
    if (drives.empty()) return;
    MenuLook look;
    look.x1 = 10, look.y1 = 6;
    // Five columns for each drive; the twelve allowed at most reach column 70 and still fit the
    // screen.
    look.x2 = look.x1 + 5 * static_cast<int>(drives.size()), look.y2 = 8;
    look.orientation = 0;
    look.background = kCyan, look.text = kBlack;
    look.currentBackground = kBlack, look.currentText = kWhite;
    look.frameStyle = 0xC4;
    PickMenu menu(look);
    int current = 1;
    for (int i = 0; i < static_cast<int>(drives.size()); ++i) {
        menu.AddItem(2 + 5 * i, 2, std::string(" ") + static_cast<char>('A' + drives[i]) + " ");
        if (s.dir.size() > 1 && s.dir[0] == 'A' + drives[i]) current = i + 1;
    }
    menu.SetCurrent(current);
    int chosen = menu.Run();
    // Leaving the menu without a choice keeps both the drive and s.dir as they were.
    if (chosen == 0) return;
    pc::dos_set_drive(drives[chosen - 1]);
    s.dir = DriveDirectory(drives[chosen - 1]);
}

}  // namespace fserv

void FileService() {
    using namespace fserv;
    Session s;
    const std::string settingsPath = HomeDir + std::string(kSettingsName);
    SettingsState state = SettingsState::kSound;
    s.settings = ReadSettings(settingsPath, &state);
    // A damaged setting is said and kept aside; one that cannot be moved is not written over.
    bool keepSettings = true;
    if (state == SettingsState::kDamaged) {
        std::string aside;
        keepSettings = KeepSettingsAside(settingsPath, aside);
        ShowMessage(keepSettings ? std::string("Испорчен файл FServ10.Cgf, он сохранен как "_cp) + aside
                                 : std::string("Испорчен файл FServ10.Cgf"_cp));
    }
    s.passwordPath = HomeDir + std::string(kPasswordName);
    s.dir = DriveDirectory(pc::dos_get_drive());
    // Keys typed ahead must not run commands such as deleting in the list about to open.
    def::FlushKeys();
    {
        TextWindow keys(46, 9, 77, 24, kLightGrey, kBlack);
        KeyPanel(keys);
        TextWindow panel(3, 9, 44, 24, kLightGrey, kWhite);
        panel.Shadow(kCyan, kBlack);
        std::string keep;
        for (;;) {
            // Repeated each round, as the last command may have changed s.dir. A directory that
            // cannot be entered ends the service, but the steps after the loop still run.
            if (pc::dos_chdir(ChdirPath(s.dir)) < 0) {
                ShowMessage(" Ошибка чтения директория "_cp);
                break;
            }
            if (!RunList(s, panel, keep)) break;
        }
        panel.Close();
        keys.Close();
    }
    // The drive goes first, as changing a directory in DOS does not by itself switch the drive.
    // Subtracting 'A' needs a capital drive letter in HomeDir.
    if (!HomeDir.empty()) pc::dos_set_drive(HomeDir[0] - 'A');
    pc::dos_chdir(ChdirPath(HomeDir));
    // a failure changes nothing, and is said
    if (!keepSettings || !WriteSettings(settingsPath, s.settings)) ShowMessage(" Ошибка записи файла FServ10.Cgf "_cp);
}

}  // namespace vaskorn

// The file service's commands on files: view, edit, create, copy, rename and delete.
#include <memory>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/app/fserv.h"
#include "vaskorn/app/fserv_internal.h"
#include "vaskorn/app/state.h"
#include "vaskorn/textlib/keytable.h"
#include "vaskorn/textlib/message.h"
#include "vaskorn/textlib/texteditor.h"
#include "vaskorn/textlib/textwindow.h"
#include "vaskorn/textlib/viewtext.h"

namespace vaskorn::fserv {
namespace {

// Carries out the manager's commands on one file or on the session's group. Viewing and editing
// open a stream through the access code, run over a full-screen window, then close the stream and
// the window in that order. The group commands walk s.group, whose numbers index s.entries, and
// stop at the first failure, leaving the files already handled as they are. None of them updates
// the entries; the caller reads the directory again.
constexpr uint8_t kBlue = 1, kCyan = 3, kRed = 4, kWhite = 15;

// The whole-screen window of the viewer and the editor with its red title.
std::unique_ptr<TextWindow> FileWindow(std::string_view title, const std::string& name) {
    auto w = std::make_unique<TextWindow>(1, 1, 80, 25, kCyan, kBlue);
    w->Frame(1, 1, 80, 25, 1, 0xCD);
    std::string text = std::string(title) + name;
    // 68 characters and the closing blank fill columns 10 to 78, so the frame's corner at 80
    // survives a long name.
    if (text.size() > 68) text.resize(68);
    w->SetTextColour(kRed);
    w->WriteText(10, 1, text + " ");
    w->SetTextColour(kBlue);
    w->Show();
    return w;
}

// A status window of a group command: a line with the file's name.
std::unique_ptr<TextWindow> StatusWindow(const std::string& text) {
    auto w = std::make_unique<TextWindow>(20, 10, 60, 14, kBlue, kWhite);
    w->Frame(1, 1, w->width, w->height, 1, 0xCD);
    // The window is 41 wide; 37 characters from column 3 end at 39, short of the frame. A long
    // file name can push the end of the message out.
    w->WriteText(3, 3, text.substr(0, 37));
    w->Show();
    return w;
}

void CloseStream(LocationText& stream) {
    // The result is dropped on purpose: it clears an error still pending, so that the one taken
    // after Done belongs to the closing.
    stream.TakeError();
    stream.Done();
    if (int code = stream.TakeError()) ShowMessage(StreamFailureText(code));
}

// A path typed by the user, taken from the current directory unless it names its own.
std::string TypedPath(const Session& s, const std::string& typed) {
    // With s.dir "C:\TEXT\" a bare "A.TXT" becomes "C:\TEXT\A.TXT", while anything with a slash or
    // a colon is left to the platform to complete.
    if (typed.find_first_of("\\/:") != std::string::npos) return pc::dos_full_path(typed);
    return s.dir + typed;
}

}  // namespace

void ViewFile(Session& s, const Entry& e) {
    // Opened before the window, so a failure shows just the message and no empty screen.
    // OpenStream gives no reason, hence the fixed code below.
    std::unique_ptr<LocationText> stream = OpenStream(4096, e.path, s.code);
    if (!stream) {
        ShowMessage(StreamFailureText(3));
        return;
    }
    std::unique_ptr<TextWindow> w = FileWindow(" Просмотр файла  "_cp, e.name);
    {
        ViewText view(*w, *stream);
        view.SetFrame(true, false);
        view.Run();
    }
    // The view has ended with its block by now, and the window is still up behind a possible
    // message.
    CloseStream(*stream);
    w->CloseAnimated(0xCD);
}

// Uses only the path and name of the entry, which lets CreateFile pass one that is not in the
// list.
void EditFile(Session& s, const Entry& e) {
    std::unique_ptr<LocationText> stream = OpenStream(16384, e.path, s.code);
    if (!stream) {
        ShowMessage(StreamFailureText(3));
        return;
    }
    std::unique_ptr<TextWindow> w = FileWindow(" Редактирование файла  "_cp, e.name);
    {
        TextEditor editor(*w, *stream);
        editor.SetFrame(true, false);
        editor.SetLineLimit(s.settings.editorLineLength);
        editor.SetKey(59, TextEditorHelp);
        editor.Run();
    }
    CloseStream(*stream);
    w->CloseAnimated(0xCD);
}

void CreateFile(Session& s) {
    std::string name;
    if (!AskText("   Укажите имя файла"_cp, 40, name) || name.empty()) return;
    std::string path = TypedPath(s, name);
    if (pc::dos_get_attributes(path) >= 0) {
        ShowMessage(" Этот файл уже есть на диске "_cp);
        return;
    }
    // Fails if the file has appeared since the check above, so nothing existing is emptied. The
    // handle is closed at once because EditFile opens the file by its path.
    int h = pc::dos_create_new(path);
    if (h < 0 || pc::dos_close(h) < 0) {
        ShowMessage(" Ошибка дисковой операции "_cp);
        return;
    }
    Entry e;
    e.path = pc::dos_full_path(path);
    e.name = NameOf(e.path);
    EditFile(s, e);
}

void CopyGroup(Session& s) {
    std::string dest;
    for (;;) {
        if (!AskText("   Укажите путь"_cp, 40, dest) || dest.empty()) return;
        std::string full = pc::dos_full_path(dest);
        // Tests the destination by entering it, then goes back to the session's directory whether
        // or not that worked. An empty answer is the way out of the loop.
        bool entered = pc::dos_chdir(ChdirPath(full)) == 0;
        pc::dos_chdir(ChdirPath(s.dir));
        if (entered) {
            dest = full;
            break;
        }
        ShowMessage(" Ошибка чтения директория "_cp);
    }
    // A root such as "C:\" already ends in a backslash; "C:\TEXT" needs one before the name is
    // added.
    if (dest.back() != '\\') dest += '\\';
    for (int i : s.group) {
        const Entry& e = s.entries[i];
        std::unique_ptr<TextWindow> w = StatusWindow(std::string("Копирование "_cp) + e.name + std::string(" на диск  "_cp));
        Outcome r = CopyFile(e.path, dest + e.name);
        w->Close();
        if (r != Outcome::Done) {
            ShowMessage(" Ошибка копирования "_cp);
            return;
        }
    }
}

void RenameGroup(Session& s) {
    for (int i : s.group) {
        const Entry& e = s.entries[i];
        std::string name;
        // Giving up the question ends the whole group, while an empty name below skips just this
        // file.
        if (!AskText(std::string("Введите новое имя для "_cp) + e.name, 40, name)) return;
        if (name.empty()) continue;
        // The platform's rename never replaces an existing file.
        if (pc::dos_rename(e.path, TypedPath(s, name)) < 0) {
            ShowMessage(" Ошибка дисковой операции "_cp);
            return;
        }
    }
}

// One question covers the whole group, and any key but the four letters means no.
void DeleteGroup(Session& s) {
    {
        TextWindow q(22, 10, 58, 14, 5, kWhite);
        q.Frame(1, 1, q.width, q.height, 1, 0xCD);
        q.WriteText(3, 2, "Вы дейсвительно хотите удалить ?"_cp);
        q.WriteText(3, 3, "         Y / [ N ]"_cp);
        q.Show();
        int key = ReadKeyCode();
        q.Close();
        std::string_view yes = "YyДд"_cp;
        // Codes above 255 are turned away before the cast, which would cut them to one byte: 345
        // would become 89, the letter Y.
        if (key <= 0 || key > 255 || yes.find(static_cast<char>(key)) == std::string_view::npos) return;
    }
    for (int i : s.group) {
        const Entry& e = s.entries[i];
        std::unique_ptr<TextWindow> w = StatusWindow(std::string("Удаление "_cp) + e.name);
        int rc = pc::dos_delete(e.path);
        w->Close();
        if (rc < 0) {
            ShowMessage(" Ошибка дисковой операции "_cp);
            return;
        }
    }
}

}  // namespace vaskorn::fserv

// The document generator: the choice of a template in the template directory, the new
// document filled line by line for the current record, and the offer to print it.
#include "tavo/documents/template.h"

#include <algorithm>
#include <cstring>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/table_view.h"
#include "tavo/documents/access_code.h"
#include "tavo/documents/queue.h"
#include "tavo/engine/dbf.h"
#include "tavo/project/project.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/chooser.h"
#include "tavo/shell/shell.h"

namespace {

constexpr int kLineBytes = 253;  // a template line is read in pieces of 252 characters
constexpr int kMaxHandle = 100;
using namespace pc::key;
// Six digits give the numbers 0 to 999999, so this is every name one prefix can have.
constexpr int kNameTries = 1000000;

// Closes a DOS handle at the end of a scope.
struct Handle {
    // Negative means nothing is held, so a failed open can be stored here as it is, and setting -1
    // gives the handle up without closing it.
    int h = -1;
    ~Handle() {
        if (h >= 0) pc::dos_close(h);
    }
};

// The directory is cut off first, so a dot in a directory name does no harm:
// "C:\BASE\DOC\INVOICE.DOC" gives "INVOICE".
std::string base_name(std::string_view path) {
    std::size_t cut = path.find_last_of("\\:");
    std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
    return std::string(name.substr(0, name.find('.')));
}

void error_box(std::initializer_list<std::string_view> lines) { win_message(" ОШИБКА "_cp.data(), lines); }

}  // namespace

void template_read_current_record(int slot) {
    Table* t = project_table(slot);
    if (!t) return;
    // Pending changes are written back before the record is read again, or the points would show
    // the old values.
    if (t->has_cache) browse_flush(slot);
    int32_t r = t->has_cache ? browse_current_record(slot) : 0;
    // The engine works on one selected database at a time, so the earlier selection is put back
    // once the record is read. Without a cache r is 0 and the record buffer stays as it is.
    int was = dbf_select(t->database);
    if (r > 0) dbf_go(r);
    dbf_select(was);
}

int template_read_line(int handle, char* buffer, int size) {
    // One character and the NUL need two bytes; with less, a piece could consume nothing and look
    // like the end of the file.
    if (size < 2 || !buffer) return -1;
    // The read below usually runs past the line, so the start is kept to seek back from. With
    // "AB", CR LF, "CD" the line is 2 bytes, 4 are consumed, and the next call starts at "CD".
    int64_t at = pc::dos_seek(handle, 0, 1);
    if (at < 0) return -1;
    // One byte more than the line may take, so a CR LF straddling the end is seen.
    std::string chunk(static_cast<std::size_t>(size), '\0');
    int got = pc::dos_read(handle, chunk.data(), size);
    if (got < 0) return got;
    buffer[0] = '\0';
    if (got == 0) return 0;
    chunk.resize(static_cast<std::size_t>(got));
    std::size_t crlf = chunk.find("\r\n");
    int line, consumed;
    if (crlf != std::string::npos && static_cast<int>(crlf) <= size - 1) {
        line = static_cast<int>(crlf);
        consumed = line + 2;
    } else {
        // Without a whole CR LF in the chunk the piece ends here. A line of exactly 252 characters
        // with size 253 returns 252, as only its CR was read; the next call then finds CR LF at
        // once and returns 2 with an empty buffer.
        line = std::min(got, size - 1);
        consumed = line;
    }
    std::memcpy(buffer, chunk.data(), static_cast<std::size_t>(line));
    buffer[line] = '\0';
    if (pc::dos_seek(handle, at + consumed, 0) < 0) return -1;
    return consumed;
}

int template_write_line(int handle, std::string_view text) {
    if (handle < 0 || handle > kMaxHandle) return -1;
    std::string out(text);
    out += "\r\n";
    // A short write, as on a full disk, counts as a failure too.
    return pc::dos_write(handle, out.data(), static_cast<int>(out.size())) == static_cast<int>(out.size()) ? 0 : -1;
}

std::string template_directory(int slot) {
    Table* t = project_table(slot);
    if (!t) return {};
    const std::string& db = t->database_path;
    std::size_t cut = db.find_last_of("\\:");
    // The separator is kept: "C:\BASE\CLIENTS.DBF" gives "C:\BASE\DOC", and a path without one
    // gives plain "DOC", which is then made a full path.
    std::string dir = (cut == std::string::npos ? std::string() : db.substr(0, cut + 1)) + "DOC";
    return pc::dos_full_path(dir);
}

std::string fill_template_line(int slot, std::string line, int* errors) {
    // The added blank ends a code that stands last on the line.
    line += ' ';
    std::size_t from = 0;
    for (std::size_t p; (p = line.find(kPointMarker, from)) != std::string::npos;) {
        std::string_view code = access_code_text(std::string_view(line).substr(p + 1));
        std::string value;
        int rc = access_code_value(slot, code, value);
        // Marker and code are blanked even when the code failed, so no marker is left to be found
        // again. The view into the line is last used here, before a resize could move the text.
        std::fill_n(line.begin() + static_cast<std::ptrdiff_t>(p), code.size() + 1, ' ');
        if (rc == 0) {
            // With "N ■AB" and the value "1300.00", p is 2 and the line has 6 characters with its
            // blank; it grows to 10 and the value fills columns 3 to 9. A value longer than its
            // code overwrites the template text after it.
            if (line.size() < p + 1 + value.size()) line.resize(p + 1 + value.size(), ' ');
            line.replace(p + 1, value.size(), value);
        } else if (errors) {
            ++*errors;
        }
        // A value is never searched for markers of its own.
        from = p + 1 + (rc == 0 ? value.size() : 0);
    }
    return line;
}

int document_create(const std::string& directory, std::string_view template_base, std::string* path) {
    std::string prefix(template_base.substr(0, 2));
    std::string dir = directory;
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    // Starting with the clash error lets the loop run its first try. Any other error ends it, and
    // if all numbers are taken this error is returned.
    int h = -pc::kErrFileExists;
    for (int n = 0; n < kNameTries && h == -pc::kErrFileExists; ++n) {
        char digits[8];
        // "INVOICE" gives IN000000, then IN000001 if that exists; two characters and six digits
        // just fill a DOS name of eight.
        std::snprintf(digits, sizeof digits, "%06d", n);
        *path = dir + prefix + digits;
        h = pc::dos_create_new(*path);
    }
    return h;
}

int document_fill(int slot, const std::string& source, int handle, const std::string& document) {
    Handle in, out;
    out.h = handle;
    in.h = pc::dos_open(source, pc::kDosRead);
    if (in.h < 0) {
        // Closed by hand, because the destructor would run only after the delete.
        out.h = -1;
        pc::dos_close(handle);
        pc::dos_delete(document);
        return -1;
    }
    int errors = 0, result = 0;
    char buffer[kLineBytes];
    std::string line;
    for (int n; (n = template_read_line(in.h, buffer, kLineBytes)) != 0;) {
        if (n < 0) {
            result = -1;
            break;
        }
        // A line longer than one piece is put together again, so it stays one line of the
        // document and a point near the cut keeps its code.
        line += buffer;
        // Equal counts mean no CR LF was consumed, so the line goes on in the next piece. An empty
        // line gives 2 against 0 and is written.
        if (n == static_cast<int>(std::strlen(buffer))) continue;
        if (template_write_line(out.h, fill_template_line(slot, line, &errors)) != 0) {
            result = -1;
            break;
        }
        line.clear();
    }
    // A last line without CR LF is still waiting here; the document gets it with one.
    if (result == 0 && !line.empty() && template_write_line(out.h, fill_template_line(slot, line, &errors)) != 0)
        result = -1;
    if (result == 0 && pc::dos_close(out.h) < 0) result = -1;
    out.h = -1;
    if (result < 0) {
        pc::dos_delete(document);
        return -1;
    }
    return errors;
}

namespace {

// Chooses the template. 0 with its path; -1 after the error was shown or on Esc.
int choose_template(const std::string& dir, std::string& path) {
    // Changing the directory doubles as the test that it exists; document_generate goes back to
    // the start directory afterwards.
    if (pc::dos_chdir(dir) != 0) {
        error_box({"Нет каталога для шаблонов документов."_cp, "Выберете ГЕНЕРАТОР ВЫХОДНЫХ ФОРМ и"_cp,
                   "создайте нужный каталог и шаблон."_cp, "Нажмите клавишу..."_cp});
        return -1;
    }
    path = dir;
    // The path goes in as the directory and comes back as the chosen file. Only 1, no matching
    // file, needs a message; leaving with Esc stays silent.
    int rc = choose_file("*.DOC", path, 0, 46, 24);
    if (rc == 1)
        error_box({"Нет ни одного шаблона документа"_cp, "Выберете ГЕНЕРАТОР ВЫХОДНЫХ ФОРМ и"_cp,
                   "подготовьте шаблоны документов."_cp, "Нажмите клавишу..."_cp});
    return rc == 0 ? 0 : -1;
}

void offer_to_print(const std::string& document) {
    win_clear(0);
    win_write_centred(0, "Документ готов."_cp);
    win_write_centred(2, "Распечатать ?"_cp);
    // 0 is the answer "yes"; otherwise the document simply stays in its directory.
    if (ask_yes_no(5, 9, 13) != 0) return;
    win_repeat(2, 0, ' ', 40);
    int rc = queue_add(document);
    std::string_view said = rc == kNoPrinter   ? " Нет принтеров "_cp
                            : rc == kQueueFull ? "Очередь уже полна "_cp
                                               : "Будет сделано"_cp;
    int attr = rc == kQueued ? palette(2) : palette(11);
    win_write_attr(2, 20, said.data(), static_cast<int>(said.size()), attr);
    // Leaves the message readable for a moment before the caller closes the box.
    pc::clock_delay_ms(200);
}

int generate(int slot) {
    std::string dir = template_directory(slot), source;
    if (dir.empty() || choose_template(dir, source) != 0) return -1;
    std::string document;
    Handle probe;
    // The template is tried before the document is created, so an unreadable one leaves no empty
    // document behind.
    probe.h = pc::dos_open(source, pc::kDosRead);
    if (probe.h < 0) {
        error_box({"Не могу открыть файл шаблона документа"_cp});
        return -1;
    }
    int h = document_create(dir, base_name(source), &document);
    if (h < 0) {
        show_extended_error();
        return -1;
    }
    for (int row = 0; row < 4; ++row) win_repeat(row, 0, ' ', 38);
    win_write_centred(2, " ОБРАБОТКА "_cp);
    // Must come before the filling, which takes its values from the record buffer.
    template_read_current_record(slot);
    // document_fill takes over the handle h, so it is not closed here.
    int result = document_fill(slot, source, h, document);
    if (result < 0) {
        show_extended_error();
        return -1;
    }
    // Codes that failed do not stop the printing; their number is only returned.
    offer_to_print(document);
    return result;
}

void generate_command(int slot) {
    // document_generate takes its table from the shell, so the browsed slot is made current for
    // the call and the former one put back.
    int was = shell.current_table;
    shell.current_table = slot;
    document_generate();
    shell.current_table = was;
}

void edit_command(int slot) {
    int was = shell.current_table;
    shell.current_table = slot;
    template_edit();
    shell.current_table = was;
}

}  // namespace

int document_generate() {
    shell_discard_keys();
    if (box_open(2, 4, 8, 39, " ГЕНЕРАТОР ДОКУМЕНТОВ "_cp.data()) != 0) return -1;
    win_write_centred(1, "Выберете файл шаблона документа"_cp);
    win_write_centred(2, "и нажмите ВВОД."_cp);
    int result = generate(shell.current_table);
    // Needed after failures as well, since choosing a template changes the directory.
    shell_restore_start_directory();
    box_close();
    return result;
}

void templates_connect() {
    browse_set_command(AltF(2), edit_command);
    browse_set_command(AltF(3), generate_command);
}

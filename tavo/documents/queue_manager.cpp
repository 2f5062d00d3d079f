// The queue manager screen (four buttons beside the list of queued files), the exit check that
// the main menu runs before the program ends, and the connection of the print queue to the
// program's wait loops, browse screen and main menu.
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/printer.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/documents/queue_internal.h"
#include "tavo/project/project.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/chooser.h"
#include "tavo/shell/help.h"
#include "tavo/shell/shell.h"

namespace {

// Draws the manager window and turns keys into changes of the shared print queue. The selected
// button and the selected line both live in that queue, not in the window, and the drawing code
// reads them from there. Every key comes through a wait that keeps printing, so files go on to the
// printers while the user decides. Drawing goes to the current window, so code that opens another
// window must select the old one again before it writes. The exit check can open the same manager
// from its own menu.
PrintQueue& q = print_queue;

using namespace pc::key;
constexpr int kButtons = 4, kLines = 10;
constexpr int kButtonCol = 3, kButtonWidth = 20;
constexpr int kListCol = 27, kListWidth = 28;
constexpr int kIdleMs = 20;

// Each text fills exactly kButtonWidth columns with a blank at both ends; draw_button puts the
// pointers on those blanks.
constexpr std::string_view kButtonText[kButtons] = {" Добавить в очередь "_cp, " Срочно распечатать "_cp,
                                                    " Удалить из очереди "_cp, " Сброс принтера     "_cp};

int text_attr() { return shell.colour_display ? 0x10 : 0x07; }

void put(int row, int col, std::string_view text, int attr) {
    win_write_attr(row, col, text.data(), static_cast<int>(text.size()), attr);
}

void put_repeat(int row, int col, std::string_view glyph, int count, int attr) {
    std::string s;
    for (int i = 0; i < count; ++i) s += glyph;
    put(row, col, s, attr);
}

void draw_button(int b) {
    // Three rows a button: text on rows 1, 4, 7 and 10, the shadow on the row below, then a gap.
    int row = 1 + 3 * b;
    bool selected = b == q.button;
    put(row, kButtonCol, kButtonText[b], selected ? 0x79 : 0x70);
    if (selected) {
        put(row, kButtonCol, "►"_cp, palette(4));
        put(row, kButtonCol + kButtonWidth - 1, "◄"_cp, palette(4));
    }
    put(row, kButtonCol + kButtonWidth, "▄"_cp, text_attr());
    put_repeat(row + 1, kButtonCol + 1, "▀"_cp, kButtonWidth, text_attr());
}

void draw_buttons() {
    for (int b = 0; b < kButtons; ++b) draw_button(b);
}

// A queued path in the list's 28 columns: a longer one shows its end, where the file name is.
std::string list_text(int line) {
    // A negative index means that the queue has no entry for this line, which then shows as
    // blanks.
    int e = queue_entry_at(line);
    std::string name = e >= 0 ? q.entries[e].name : std::string();
    // A path of 40 characters becomes "..." and its last 25, again 28 columns.
    if (static_cast<int>(name.size()) > kListWidth) name = "..." + name.substr(name.size() - (kListWidth - 3));
    // The padding wipes what a longer name left on the line at the previous drawing.
    name.resize(kListWidth, ' ');
    return name;
}

void draw_list() {
    for (int line = 0; line < kLines; ++line) {
        int row = 1 + line;
        bool selected = line == q.line;
        put(row, kListCol - 1, selected ? "►"_cp : " ", selected ? palette(4) : 0x70);
        put(row, kListCol, list_text(line), selected ? 0x79 : 0x70);
        put(row, kListCol + kListWidth, selected ? "◄"_cp : " ", selected ? palette(4) : 0x70);
        put(row, kListCol + kListWidth + 1, "▌"_cp, text_attr());
    }
    put_repeat(kLines + 1, kListCol, "▀"_cp, kListWidth + 2, text_attr());
}

// Waits for a key, printing meanwhile; the key stays in the buffer.
void wait_printing() {
    uint16_t code = 0;
    // After a turn that returns true the keyboard is looked at again at once; otherwise the
    // machine is pumped for 20 ms before the next try.
    while (!pc::kbd_peek(&code))
        if (!print_idle_turn()) pc::machine_pump(kIdleMs);
}

int read_key() {
    wait_printing();
    return key_read();
}

// A notice under the list for a second.
void notice(std::string_view text) {
    constexpr int kRow = 12, kCol = 26;
    int width = static_cast<int>(text.size());
    put(kRow, kCol, text, 0xF4);
    put(kRow, kCol + width, "▄"_cp, text_attr());
    put_repeat(kRow + 1, kCol + 1, "▀"_cp, width, text_attr());
    pc::clock_delay_ms(1000);
    // One blank more than the text, to take away the shadow's column as well.
    std::string blanks(width + 1, ' ');
    put(kRow, kCol, blanks, text_attr());
    put(kRow + 1, kCol, blanks, text_attr());
}

// The template directory of the current table: its database's directory with "DOC" added.
std::string template_directory() {
    Table* t = project_table(shell.current_table);
    if (!t || t->database_path.empty()) return {};
    std::string path = pc::dos_full_path(t->database_path);
    std::size_t cut = path.rfind('\\');
    if (cut == std::string::npos) return {};
    // The backslash is kept: C:\BASE\CLIENTS.DBF gives C:\BASE\DOC.
    return path.substr(0, cut + 1) + "DOC";
}

bool is_directory(const std::string& path) {
    int attr = path.empty() ? -1 : pc::dos_get_attributes(path);
    return attr >= 0 && (attr & pc::kAttrDirectory);
}

void add_file() {
    bool has_free = false;
    for (const QueueEntry& e : q.entries) has_free |= e.in_use == 0;
    // The in_use marks count only once the queue is initialised; before that the decision is left
    // to queue_add, which can also answer that there is no printer.
    if (!has_free && q.initialised) {
        notice(" Очередь полна "_cp);
        return;
    }
    std::string dir = template_directory();
    // The path goes in as the chooser's starting directory, empty when there is no DOC directory,
    // and comes back as the chosen file.
    std::string path = is_directory(dir) ? dir : std::string();
    int previous = win_current();
    int rc = choose_file("*.*", path, 2, 40, 20);
    win_select(previous);
    if (rc != 0) return;
    int result = queue_add(path);
    if (result == kNoPrinter) notice(" Нет принтеров "_cp);
    // queue_add gives kQueueFull for two reasons, so the length is tested again here to pick the
    // right notice: a path of 77 characters is kept, one of 78 is refused.
    if (result == kQueueFull) notice(static_cast<int>(path.size()) >= kQueuePathLimit ? " Длинный путь  "_cp : " Очередь полна "_cp);
}

// The horizontal menu of the three ports; a port that no printer slot uses cannot be chosen.
int choose_port() {
    win_write_string(13, 1, "Выберете принтер и нажмите ВВОД"_cp);
    static const char* const kPorts[kPrinterSlots] = {"LPT1", "LPT2", "LPT3"};
    int previous = win_current();
    int w = win_define(18, 50, 18, 69);
    if (w < 0) return -1;
    win_attribute(0x70);
    win_alloc_beneath();
    menu_colours(0x70, 0x79);
    menu_horizontal();
    menu_column_width(6);
    bool any = false;
    for (int port = 0; port < kPrinterSlots; ++port) {
        int item = menu_item(kPorts[port]);
        // Results run from 1 to 3, which leaves 0 for "nothing chosen"; the return below turns
        // them back into ports 0 to 2.
        menu_item_action(nullptr, port + 1, 0, 0, 0);
        menu_item_key('1' + port, 1, 3);
        bool used = false;
        // Slots are searched by their port because the two numbers can differ: with only LPT2
        // answering, slot 0 holds port 1.
        for (int s = 0; s < q.slots_in_use; ++s) used |= q.slots[s].port == port;
        if (!used) menu_item_skip(item, 1);
        any |= used;
    }
    int chosen = any ? menu_run(&w) : 0;
    win_close(w);
    win_select(previous);
    win_write_string(13, 1, std::string(31, ' '));
    return chosen >= 1 && chosen <= kPrinterSlots ? chosen - 1 : -1;
}

void reset_printer() {
    int port = choose_port();
    if (port < 0) return;
    for (int s = 0; s < q.slots_in_use; ++s) {
        if (q.slots[s].port != port) continue;
        // The job is dropped by slot, but the printer is initialised by port. Only the job in
        // progress is lost; the waiting files stay queued and the next one follows.
        printer_drop_job(s);
        pc::printer_init(port);
        pc::clock_delay_ms(1000);
    }
}

void run_button(int b) {
    // Line and entry index are different things, so the line is translated before the action. The
    // selection stays on its line, not on its file: with B, C, D queued and D selected, the urgent
    // button gives D, B, C and the pointer then stands at C.
    int e = queue_entry_at(q.line);
    switch (b) {
    case 0: add_file(); break;
    case 1:
        if (e >= 0 && q.entries[e].in_use) queue_to_head(e);
        break;
    case 2:
        if (e >= 0 && q.entries[e].in_use) queue_remove(e);
        break;
    default: reset_printer(); break;
    }
    draw_list();
}

// The queue list: true when the manager is to close.
bool in_list() {
    for (;;) {
        int k = read_key();
        if (k == ascii::Esc) return true;
        if (k == Left) return false;
        if (k == F(1)) show_help("очередь"_cp);
        if (k == Up || k == Down) {
            q.line = (q.line + (k == Down ? 1 : kLines - 1)) % kLines;
            draw_list();
        } else if (k == ascii::Enter) {
            // Enter in the list runs the button last selected on the left.
            run_button(q.button);
        }
    }
}

void browse_queue_command(int) { queue_manager(); }

}  // namespace

// Needs the manager's window to be current, as draw_list has no window of its own.
void queue_manager_redraw_list() { draw_list(); }

int queue_manager() {
    q.manager_shown = true;
    shell_discard_keys();
    int previous = win_current();
    // Positions inside count from 0 after the frame, so row 1, column 3 is screen row 6, column
    // 14.
    int w = win_define(4, 10, 19, 70);
    if (w < 0) {
        q.manager_shown = false;
        return 0;
    }
    win_border(kFrameSingle.data(), palette(1));
    win_attribute(text_attr());
    win_alloc_beneath();
    win_activate(w);
    win_cursor(-1, -1);
    draw_buttons();
    draw_list();
    for (bool done = false; !done;) {
        int k = read_key();
        if (k == ascii::Esc) {
            done = true;
        } else if (k == F(1)) {
            show_help("очередь"_cp);
        } else if (k == Up || k == Down) {
            q.button = (q.button + (k == Down ? 1 : kButtons - 1)) % kButtons;
            draw_buttons();
        } else if (k == Right) {
            // Esc in the list closes the whole manager; Left only comes back to the buttons.
            done = in_list();
        } else if (k == ascii::Enter) {
            run_button(q.button);
        }
    }
    win_deactivate(w);
    win_close(w);
    win_select(previous);
    q.manager_shown = false;
    return 0;
}

// Returns -1 when the program may end and 0 when it is to stay.
int print_exit_check() {
    int busy = printers_busy();
    if (busy == 0) return -1;
    static constexpr std::string_view kCount[3] = {"ОДИН"_cp, "ДВА "_cp, "ТРИ "_cp};
    put(7, 36, "В работе      принтер"_cp, 0x1F);
    // The number fills the gap left in the text, at column 36 + 9; for two or three printers the
    // ending goes to column 57, right after the last word.
    put(7, 45, kCount[busy - 1], 0x1F);
    if (busy > 1) put(7, 57, "а"_cp, 0x1F);
    static const std::string_view kItems[3] = {"Документы допечатать    "_cp, "Вызвать менеджер очереди"_cp,
                                               "Прекратить печать       "_cp};
    int previous = win_current();
    int w = win_define(12, 41, 16, 70);
    // If the window cannot be opened, this answer stands and the program stays, so no printing is
    // cut off.
    int choice = 1;
    if (w >= 0) {
        static char frame[9] = {};
        for (int i = 0; i < 8; ++i) frame[i] = static_cast<char>(0xDB);
        win_border(frame, 0x19);
        win_attribute(0x17);
        menu_colours(0x30, 0x1E);
        menu_mode(2, 1);
        for (int i = 0; i < 3; ++i) {
            int item = menu_item(kItems[i].data());
            menu_item_action(nullptr, i + 1, 0, 0, 0);
            if (i == 1) menu_start_item(item);
        }
        menu_popup_at(w, 12, 41);
        choice = menu_run(&w);
        win_close(w);
    }
    win_select(previous);
    if (choice == 2) queue_manager();
    // Paints over the message, which took columns 36 to 57 of row 7.
    for (int row = 6; row <= 11; ++row) put_repeat(row, 36, "█"_cp, 27, 0x19);
    // Only the third item lets the program end; leaving the manager also returns to the main menu.
    return choice == 3 ? -1 : 0;
}

void queue_connect() {
    shell_set_idle_step(print_idle_turn);
    browse_set_command(AltF(4), browse_queue_command);
}

// Shell state, screen palette, desktop background and the idle turn of the key wait loops.
#include "tavo/shell/shell.h"

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/video.h"

// Holds the state that the screens share and the basic services around it: colours by palette
// number, the program and start directories, the desktop and the waiting for keys.
// shell_read_display picks the palette set that palette() then reads from. shell_init records the
// start directory, which shell_restore_start_directory later needs, clears the table and box slots
// and paints the desktop. While a screen waits for a key, shell_wait_for_key gives the turns to
// the idle step, if one is set.
ShellState shell;

namespace {

// Entry 5 is not used by any screen.
constexpr uint8_t kColourSet[kPaletteEntries] = {0x1E, 0x19, 0x17, 0x1F, 0x71, 0x20, 0x3E, 0x30,
                                                 0x2F, 0x20, 0x74, 0xDF, 0x99, 0x7F, 0x1B};
// Indexed by the same numbers as the colour set, so both must keep the same order.
constexpr uint8_t kMonoSet[kPaletteEntries] = {0x0F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x70,
                                               0x0F, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07};

IdleStep idle_step = nullptr;

// How long an idle turn with nothing to print waits for input.
constexpr int kIdleWaitMs = 20;

// Text is cut at the right screen edge; row and col themselves are not checked and must lie on the
// screen.
void put_text(int row, int col, std::string_view text, uint8_t attr) {
    for (std::size_t i = 0; i < text.size() && col + static_cast<int>(i) < pc::kScreenCols; ++i)
        pc::video_cell(row, col + static_cast<int>(i)) = {static_cast<uint8_t>(text[i]), attr};
}

}  // namespace

int palette(int n) {
    // A number out of range falls back to entry 0.
    if (n < 0 || n >= kPaletteEntries) n = 0;
    return shell.palette_selector ? kMonoSet[n] : kColourSet[n];
}

void shell_set_program_directory(const std::string& dos_path) {
    std::string dir = dos_path;
    while (dir.size() > 3 && dir.back() == '\\') dir.pop_back();
    shell.program_directory = dir;
}

std::string shell_program_directory_from_settings() {
    std::string home = pc::setting("TAVO_HOME");
    if (!home.empty()) {
        std::string dos = pc::dos_from_host(home);
        // A setting with no DOS equivalent falls through to the directory of the executable.
        if (!dos.empty()) return dos;
    }
    std::string exe = pc::dos_program_path();
    std::size_t cut = exe.rfind('\\');
    return cut == std::string::npos ? std::string() : exe.substr(0, cut);
}

void shell_read_display() {
    shell.colour_display = pc::video_mode() == pc::VideoMode::Mono ? 0 : 1;
    shell.palette_selector = shell.colour_display ? 0 : 1;
}

int shell_init() {
    std::string dir;
    // Fails before any shell state is changed.
    if (pc::dos_get_cwd(0, &dir) < 0) return -1;
    // The current directory comes without drive and leading backslash, and is empty in a root:
    // drive 2 with "SUB" gives "C:\SUB".
    shell.start_directory = std::string(1, static_cast<char>('A' + pc::dos_get_drive())) + ":\\" + dir;
    for (auto& d : shell.dictionaries) d = DictionarySlot{};
    for (auto& t : shell.tables) t = nullptr;
    shell.current_table = 0;
    for (auto& b : shell.boxes) b = BoxEntry{};
    paint_background();
    return 0;
}

void shell_restore_start_directory() {
    // Without a recorded start directory there is no drive letter to read.
    if (shell.start_directory.size() < 2) return;
    pc::dos_set_drive(shell.start_directory[0] - 'A');
    pc::dos_chdir(shell.start_directory);
}

void paint_background() {
    for (int c = 0; c < pc::kScreenCols; ++c) {
        pc::video_cell(0, c) = {' ', 0x70};
        pc::video_cell(24, c) = {' ', 0x70};
    }
    for (int r = 1; r < 24; ++r)
        for (int c = 0; c < pc::kScreenCols; ++c) pc::video_cell(r, c) = {0xDB, 0x08};
    put_text(0, 7, "F1=подсказка"_cp, 0x70);
    put_text(24, 65, "│  ZELMOR"_cp, 0x70);
}

void shell_set_idle_step(IdleStep step) { idle_step = step; }

void shell_idle() {
    // True from the step means it did some work, so the turn ends without the 20 ms wait and the
    // next one can follow at once.
    if (idle_step && idle_step()) return;
    pc::machine_pump(kIdleWaitMs);
}

void shell_wait_for_key() {
    uint16_t code = 0;
    for (;;) {
        // With nothing to do meanwhile, the wait is the keyboard's own, as a plain key read waits.
        if (!idle_step) pc::machine_pump(-1);
        // Only peeks, so the key stays in the buffer for the caller to read.
        if (pc::kbd_peek(&code)) return;
        if (idle_step) shell_idle();
    }
}

void shell_discard_keys() { pc::kbd_drain(); }

// The shell's program-wide state and the services every TAVO screen shares: the two display
// flags and the screen palette, the start and program directories, the dictionary and table
// slots, the pop-up box stack, the desktop background, and the idle turn of the keyboard wait
// loops (where background printing gets its step).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Table;  // an opened project (the project file module)

constexpr int kTableSlots = 17;
constexpr int kDictionarySlots = 20;
constexpr int kPaletteEntries = 15;
constexpr int kBoxStack = 10;

// A cached dictionary file: its full upper-case path (empty = the slot is free), the loaded
// lines, and the time of the last load request (0xFFFFFFFF = never).
struct DictionarySlot {
    std::string path;
    std::vector<std::string> lines;
    bool loaded = false;
    uint32_t last_use = 0xFFFFFFFF;
};

// An entry of the pop-up box stack (box.h opens and closes the boxes).
struct BoxEntry {
    int previous = -1;  // window current before the box
    int window = -1;    // the box's own window; -1 = entry free
};

struct ShellState {
    // 1 unless the adapter is monochrome (video mode 7).
    int colour_display = 1;
    // 0 = colour set, 1 = monochrome set of the palette; a project's colour option changes it.
    int palette_selector = 0;
    // The current directory at start ("C:\HOME\ANNA"), made current again when screens end.
    std::string start_directory;
    // The program directory as a DOS path without a trailing "\" ("C:\OPT\TAVO").
    std::string program_directory;
    DictionarySlot dictionaries[kDictionarySlots];
    Table* tables[kTableSlots] = {};
    int current_table = 0;
    BoxEntry boxes[kBoxStack];
};
extern ShellState shell;

// The attribute of palette entry n (0..14) in the set the palette selector chooses.
int palette(int n);

// Sets the two display flags from the video mode: a monochrome adapter (mode 7) gets the
// monochrome palette set. Called once by the start-up.
void shell_read_display();
// Reads the start directory, empties the slots and the box stack and paints the background.
// Returns 0, or -1 when the start directory cannot be read.
int shell_init();
// The program directory: the setting TAVO_HOME (a host directory) when given, else the
// directory of the executable. Set by the start-up before shell_init.
void shell_set_program_directory(const std::string& dos_path);
std::string shell_program_directory_from_settings();
// Makes the start directory and its drive current again.
void shell_restore_start_directory();

// The desktop: rows 0 and 24 blank in 70h, rows 1-23 full blocks in 08h, "F1=подсказка" at
// row 0, column 7 and "│  ZELMOR" at row 24, column 65.
void paint_background();

// One idle turn of a keyboard wait loop: background printing gets its step when a printing
// module has installed one; otherwise the machine waits a little for input, so an idle loop
// does not spin. Returns when the turn is over (a key may be waiting).
using IdleStep = bool (*)();  // true when it did some work
void shell_set_idle_step(IdleStep step);
void shell_idle();
// Waits, with idle turns, until a key is waiting (it is left in the buffer); without an idle
// step installed it waits as a plain key read does.
void shell_wait_for_key();
// Removes every waiting key.
void shell_discard_keys();

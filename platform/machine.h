// The virtual PC as a whole: starting it with a front end, the pump that every keyboard poll,
// key wait and delay runs, the equipment list, the settings, and ending the program.
//
// Front ends: the terminal (ncursesw) when standard input and output are a terminal, the
// headless one when PC_SCRIPT names a key script (or a test starts it with a script text), the
// desktop window (SDL2) when PC_FRONTEND=window, and a null one otherwise (no input: a key
// wait ends the run with exit code 3).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// Starts the machine once, choosing the front end from the settings. Called by each program's
// main before anything else; calls made before it start the machine themselves.
void machine_start();

// The program's command line as DOS gave it: the host's arguments (UTF-8) after the program
// name, each in CP866.
std::vector<std::string> machine_arguments(int argc, char** argv);

// For command-line tools: a machine with no screen and no keyboard on host time (the clock is
// the host's, so files get today's date). A key wait ends the run with exit code 3.
void machine_start_without_screen();
// True when the host's standard error is a terminal (a tool shows progress there).
bool host_stderr_is_terminal();
// True when the host's locale settings (LC_ALL, LC_CTYPE, LANG) name the UTF-8 codeset: a
// tool then talks to the user in UTF-8.
bool host_text_is_utf8();

// For tests: a headless machine running `script` (the PC_SCRIPT language). When the script has
// no key left for a key wait, `ScriptExhausted` is thrown instead of ending the process, and a
// failing `expect` throws `ExpectFailed` (its message says what the row shows). May be
// called again to start over: screen cleared (mode 3 or PC_VIDEO), key buffer and shift flags
// emptied, tick handler removed, virtual clock reset to 2026-01-01 00:00:00 unless the script
// sets it, printer capture emptied.
struct ScriptExhausted {};
struct ExpectFailed {
    std::string message;
};
void machine_start_headless(std::string_view script);
// For tests: the bytes sent to a printer port (0 = LPT1) and the tones ("ms HZ" / "ms off"
// lines) of the headless machine so far.
std::string headless_printer_output(int port);
std::string headless_tones();
// For tests: the bells the headless machine rang (a key lost to a full queue or to a dialog
// that dropped the rest of a burst, a BEL of console output).
int headless_bells();

// Console output (DOS's CON device and standard output): CP866 text shown on the host's
// standard output in UTF-8, control codes (BEL, BS, TAB, LF, CR) as controls, CR LF as LF. With the terminal
// front end the text appears once the terminal is given back, so it stays visible after the
// program; a BEL rings the terminal's bell when it is written.
void console_write(std::string_view cp866);

// Ends the program with `status` after restoring the terminal and writing PC_DUMP. PC_DUMP is
// also written when a run started by machine_start ends by a signal (killed, or a crash).
[[noreturn]] void machine_exit(int status);
// Called at exit and on fatal signals; restores the terminal. Safe to call twice.
void machine_shutdown();

// Runs the pump once: front-end input into the key buffer, clock ticks to the tick handler,
// the screen shown. `wait_ms`: 0 polls, > 0 waits up to that long for input, < 0 waits for it.
void machine_pump(int wait_ms);

// True when time is virtual (headless front end).
bool machine_virtual_time();

// The screen as the dump format: 25 lines of 80 characters (UTF-8, PC glyphs), "--", 25 lines
// of 160 hex digits (one attribute byte per cell), then "cursor ROW COL" or "cursor hidden".
std::string screen_dump();
// One row of the screen as UTF-8 text.
std::string screen_row_text(int row);

// A setting (environment variable), or `fallback`.
std::string setting(const char* name, std::string_view fallback = {});

// INT 11h: the equipment word (printers in bits 14-15, video in bits 4-5, mouse bit 2).
uint16_t bios_equipment();
// INT 13h 08h: number of diskette drives (drive 0) or hard disks (0x80); -1 when unknown.
int bios_drive_count(int drive);
// DOS 48h with FFFFh paragraphs: the largest block DOS could give (a full 640 KiB machine).
int dos_free_paragraphs();

}  // namespace pc

// The background print queue: up to ten files waiting for up to three printers (LPT1-LPT3),
// fed a few bytes at a time whenever a keyboard wait loop is idle, so the user goes on working
// while documents print; the queue manager screen; the exit check of the main menu.
//
// Printing is cooperative: bytes move only inside print_step, which the idle turn of every
// keyboard wait loop calls (queue_connect installs it as the shell's idle step). It never waits
// on a printer: a busy port simply keeps its bytes until it reports ready.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int kQueueEntries = 10;
constexpr int kPrinterSlots = 3;
// A queued path must be shorter than this (the queue entry holds 77 significant characters).
constexpr int kQueuePathLimit = 78;

// Results of queue_add.
enum QueueResult : int {
    kQueued = 0,       // at the tail of the queue
    kQueueFull = -1,   // no free entry, or a path of kQueuePathLimit characters or more
    kNoPrinter = -2,   // no printer answered: nothing can be printed
};

// Queues the file `path` (a DOS path; made full with the current directory when relative) at
// the tail. Initialises the printing on its first call.
int queue_add(std::string_view path);

// Sends bytes to the printers until a key is waiting, Shift, Ctrl or Alt is held, a printer has
// run out of bytes (it is then given the next part of its file or the next queued file) or no
// printer can take a byte. Does nothing before the printing is initialised.
void print_step();

// The queue manager screen (add a file, print one next, remove one, reset a printer). 0.
int queue_manager();

// The main menu's exit check: -1 when the program may end (no printer has bytes left, or the
// user chose to stop the printing), 0 when it is to go on so that the printing can finish.
int print_exit_check();

// Connects the print queue to the program: print_step as the idle step of the keyboard wait
// loops, the queue manager on the browse screen's Alt-F4. (The program hands print_exit_check
// to its main menu.)
void queue_connect();

// What the queue holds now: the full paths of the queued files from the one printed next on.
std::vector<std::string> queue_files();
// The number of printers that still have bytes of a document to print.
int printers_busy();
// Drops every job and the queue and makes the printing uninitialised again, as at start-up
// (the files being printed are closed). For tests and the program's end.
void queue_shutdown();

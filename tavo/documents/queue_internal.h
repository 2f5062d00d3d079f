// The state of the print queue shared by the printing (queue.cpp) and the queue manager
// screen (queue_manager.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "tavo/documents/queue.h"

// A queue entry: one link of the chain from the head (printed next) to the tail.
struct QueueEntry {
    int16_t prev = -1, next = -1;
    int16_t in_use = 0;  // 1 queued, 0 free
    std::string name;    // full DOS path
};

constexpr int kPrinterBufferBytes = 207;  // 200 bytes of a file and the form feed and line feed
constexpr int kPrinterReadBytes = 200;

// A printer slot: the port it feeds and the part of a file it holds.
struct PrinterSlot {
    int16_t port = -1;  // 0 = LPT1 .. 2 = LPT3; -1 no printer
    int16_t pos = 0, left = 0;
    int handle = -1;  // the file being printed; -1 none
    std::unique_ptr<uint8_t[]> buffer;  // allocated on demand, freed when a job ends
    uint8_t last = 0;                   // the last byte sent
    uint64_t hold_until = 0;            // a reset (ESC "@") may not go before this time
};

struct PrintQueue {
    bool initialised = false;
    int slots_in_use = 0;
    QueueEntry entries[kQueueEntries];
    PrinterSlot slots[kPrinterSlots];
    // The manager: its selected button (0-3) and queue line (0-9), and whether it is shown
    // (the printing then redraws its list when a file leaves the queue).
    int button = 0, line = 0;
    bool manager_shown = false;
};
extern PrintQueue print_queue;

// The queue's operations on entry numbers.
int queue_head();
void queue_unlink(int entry);
void queue_to_head(int entry);
void queue_remove(int entry);
// The entry shown on line `line` of the manager's list (counted from the head), or -1.
int queue_entry_at(int line);
// Drops the job of a printer slot: the bytes left are discarded, its file closed, its buffer freed.
void printer_drop_job(int slot);
// The manager redraws its list (set by the manager while it is shown).
void queue_manager_redraw_list();
// print_step for the shell's idle turn: true when it sent a byte or gave a printer work.
bool print_idle_turn();

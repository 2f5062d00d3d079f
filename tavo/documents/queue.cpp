// The print queue and the background printing: the chain of queued files, the printer slots
// and their buffers, and the printing step that the idle keyboard wait loops call.
//
// A printer slot holds at most 207 bytes of a file: 200 read at a time, and after the last part
// a form feed and a line feed. A slot is idle (no bytes, no file), printing (file open, refilled
// by 200 bytes whenever it runs out) or finishing (file closed, the last bytes still going out).
// When the last byte of a job has gone, the port's job is ended (the platform then hands a
// command printer's document to its command as one job).
#include <new>

#include "platform/clock.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/printer.h"
#include "tavo/documents/queue_internal.h"

PrintQueue print_queue;

namespace {

PrintQueue& q = print_queue;

constexpr uint8_t kEsc = 0x1B;
constexpr int kResetPauseMs = 1500;  // a printer resetting after ESC "@"

void empty_queue() {
    for (QueueEntry& e : q.entries) e = QueueEntry{};
    for (int s = 0; s < kPrinterSlots; ++s) {
        printer_drop_job(s);
        q.slots[s] = PrinterSlot{};
    }
    q.slots_in_use = 0;
}

// Every port whose initialisation answers "selected" becomes the next printer slot. A port with
// nothing connected also shows the selected bit (with the paper-out bit: 30h), so it is left
// out; otherwise an absent LPT1 would take the only slot of a machine whose printer is on LPT2.
int init_printing() {
    empty_queue();
    int reported = pc::printer_count();
    int found = 0;
    for (int port = 0; port < kPrinterSlots; ++port) {
        uint8_t st = pc::printer_init(port);
        if ((st & pc::kPrnSelected) && st != pc::kPrnAbsent) q.slots[found++].port = static_cast<int16_t>(port);
    }
    if (found == 0) return -1;
    int slots = found < reported ? found : reported;
    int buffers = 0;
    for (; buffers < slots; ++buffers) {
        q.slots[buffers].buffer.reset(new (std::nothrow) uint8_t[kPrinterBufferBytes]);
        if (!q.slots[buffers].buffer) break;
    }
    q.slots_in_use = buffers == slots ? slots : buffers - 1;
    if (q.slots_in_use <= 0) return -1;
    for (int s = q.slots_in_use; s < kPrinterSlots; ++s) q.slots[s].port = -1;
    q.initialised = true;
    return 0;
}

// Reads the next part of the slot's file; at its end (or when it cannot be read) the form feed
// and line feed follow and the file is closed.
void read_part(PrinterSlot& s) {
    int n = s.handle >= 0 ? pc::dos_read(s.handle, s.buffer.get(), kPrinterReadBytes) : 0;
    if (n < 0) n = 0;
    s.pos = 0;
    s.left = static_cast<int16_t>(n);
    if (n < kPrinterReadBytes) {
        s.buffer[s.left++] = 0x0C;
        s.buffer[s.left++] = 0x0A;
        if (s.handle >= 0) pc::dos_close(s.handle);
        s.handle = -1;
    }
}

// Gives idle printers the next queued files and printing ones the next part of theirs. True
// when a printer got bytes.
bool feed_printers() {
    bool fed = false;
    for (int i = 0; i < q.slots_in_use; ++i) {
        PrinterSlot& s = q.slots[i];
        if (s.port < 0 || s.handle >= 0 || s.left > 0) continue;
        int head = queue_head();
        if (head < 0) break;
        if (!s.buffer) s.buffer.reset(new (std::nothrow) uint8_t[kPrinterBufferBytes]);
        if (!s.buffer) break;
        s.handle = pc::dos_open(q.entries[head].name, pc::kDosRead);
        if (s.handle < 0) s.handle = -1;  // printed as an empty file
        read_part(s);
        queue_remove(head);
        if (q.manager_shown) queue_manager_redraw_list();
        fed = true;
    }
    for (int i = 0; i < q.slots_in_use; ++i) {
        PrinterSlot& s = q.slots[i];
        if (s.handle >= 0 && s.left == 0) {
            read_part(s);
            fed = true;
        }
    }
    return fed;
}

bool printer_ready(int port) {
    uint8_t st = pc::printer_status(port);
    return (st & pc::kPrnNotBusy) && !(st & (pc::kPrnIoError | pc::kPrnOutOfPaper));
}

enum class Pass { kIdle, kSent, kWaiting };

// One byte to the slot's printer when it is ready. A reset (ESC "@") is held back 1.5 seconds
// after the ESC without holding up the program: the slot waits, the keys and other printers go on.
Pass send_byte(PrinterSlot& s) {
    if (s.left == 0) return Pass::kIdle;
    if (!printer_ready(s.port)) return Pass::kWaiting;
    uint8_t b = s.buffer[s.pos];
    if (s.last == kEsc && b == '@') {
        uint64_t now = pc::clock_ms();
        if (s.hold_until == 0) s.hold_until = now + kResetPauseMs;
        if (now < s.hold_until) return Pass::kWaiting;
    }
    s.hold_until = 0;
    pc::printer_output(s.port, b);
    s.last = b;
    ++s.pos;
    --s.left;
    if (s.left == 0 && s.handle < 0) {  // the job is finished
        s.buffer.reset();
        pc::printer_end_job(s.port);
    }
    return Pass::kSent;
}

bool shift_held() { return (pc::kbd_shift_flags() & 0x0F) != 0; }

bool key_or_shift() {
    uint16_t code = 0;
    return pc::kbd_peek(&code) || shift_held();
}

}  // namespace

int queue_head() {
    for (int i = 0; i < kQueueEntries; ++i) {
        if (!q.entries[i].in_use) continue;
        int e = i;
        for (int steps = 0; q.entries[e].prev >= 0 && steps < kQueueEntries; ++steps) e = q.entries[e].prev;
        return e;
    }
    return -1;
}

void queue_unlink(int entry) {
    QueueEntry& e = q.entries[entry];
    if (e.prev >= 0) q.entries[e.prev].next = e.next;
    if (e.next >= 0) q.entries[e.next].prev = e.prev;
    e.prev = e.next = -1;
}

void queue_to_head(int entry) {
    queue_unlink(entry);
    q.entries[entry].in_use = 0;
    int head = queue_head();
    if (head >= 0) {
        q.entries[entry].next = static_cast<int16_t>(head);
        q.entries[head].prev = static_cast<int16_t>(entry);
    }
    q.entries[entry].in_use = 1;
}

void queue_remove(int entry) {
    queue_unlink(entry);
    q.entries[entry].in_use = 0;
    q.entries[entry].name.clear();
}

int queue_entry_at(int line) {
    int e = queue_head();
    for (int i = 0; e >= 0 && i < line; ++i) e = q.entries[e].next;
    return e;
}

void printer_drop_job(int slot) {
    PrinterSlot& s = q.slots[slot];
    if (s.handle >= 0) pc::dos_close(s.handle);
    s.handle = -1;
    s.pos = s.left = 0;
    s.hold_until = 0;
    s.buffer.reset();
}

int queue_add(std::string_view path) {
    if (!q.initialised && init_printing() < 0) return kNoPrinter;
    std::string full = pc::dos_full_path(path);
    if (full.empty()) full = std::string(path);
    if (static_cast<int>(full.size()) >= kQueuePathLimit) return kQueueFull;
    int free_entry = -1;
    for (int i = 0; i < kQueueEntries && free_entry < 0; ++i)
        if (!q.entries[i].in_use) free_entry = i;
    if (free_entry < 0) return kQueueFull;
    int tail = queue_head();
    while (tail >= 0 && q.entries[tail].next >= 0) tail = q.entries[tail].next;
    QueueEntry& e = q.entries[free_entry];
    e.name = full;
    e.prev = static_cast<int16_t>(tail);
    e.next = -1;
    if (tail >= 0) q.entries[tail].next = static_cast<int16_t>(free_entry);
    e.in_use = 1;
    return kQueued;
}

bool print_idle_turn() {
    // Holding Shift, Ctrl or Alt pauses the printing from the first byte on.
    if (!q.initialised || shift_held()) return false;
    bool worked = false;
    for (;;) {
        bool idle = false, sent = false;
        for (int i = 0; i < q.slots_in_use; ++i) {
            Pass p = send_byte(q.slots[i]);
            idle |= p == Pass::kIdle;
            sent |= p == Pass::kSent;
        }
        worked |= sent;
        // A pass in which no printer could take a byte ends the turn too: the wait loop then
        // waits a little for input instead of spinning on busy printers.
        if (idle || !sent || key_or_shift()) {
            if (idle) worked |= feed_printers();
            return worked;
        }
    }
}

void print_step() { print_idle_turn(); }

std::vector<std::string> queue_files() {
    std::vector<std::string> files;
    for (int e = queue_head(); e >= 0 && files.size() < kQueueEntries; e = q.entries[e].next)
        files.push_back(q.entries[e].name);
    return files;
}

int printers_busy() {
    int n = 0;
    for (int i = 0; i < q.slots_in_use; ++i)
        if (q.slots[i].left > 0 || q.slots[i].handle >= 0) ++n;
    return n;
}

void queue_shutdown() {
    for (int s = 0; s < kPrinterSlots; ++s)
        if (q.slots[s].port >= 0 && (q.slots[s].left > 0 || q.slots[s].handle >= 0)) pc::printer_flush(q.slots[s].port);
    empty_queue();
    q.initialised = false;
    q.manager_shown = false;
    q.button = q.line = 0;
}

// Printer: INT 17h of the virtual PC, LPT1-LPT3.
//
// Each port is configured by PC_LPT1..PC_LPT3 as "file:PATH" (bytes appended), "cmd:COMMAND"
// (the bytes go to the command's standard input; nothing is ever put into its command line),
// "pdf:PATH" (each job drawn as the pages a dot-matrix printer prints, one PDF a job: PATH, or
// PATH numbered when that exists) or "lp:QUEUE" / "lp-raw:QUEUE" (each finished job handed to
// the system's spooler queue QUEUE through `lp`, as such a PDF or as the bytes themselves).
// Drawing pages is the page library's work (platform/paper); a program that prints links it
// and hands it over with printer_use_pages; without it a pdf: or lp: port reports "printer off".
// A configured printer reports ready (90h); an unconfigured one is absent (30h, never ready;
// the equipment list does not count it); a file or command that cannot be opened reports
// "printer off" (C8h), and a write that fails reports an I/O error off line (18h) until the
// port is initialised again (printer_init, which also reads its setting again).
//
// A pdf: job is drawn into a file no one sees until the job has ended whole; an lp job into a
// spool file that `lp` reads on its standard input (the queue's name is its only argument
// from the setting). While `lp` runs the port is busy (10h); an `lp` that fails (or cannot be
// started) and a PDF that cannot be written make the port off line (18h) until it is
// initialised again.
//
// A file is opened for appending at the first byte (before that, the status tells whether it
// could be). A command is run as /bin/sh -c COMMAND with the bytes on its standard input and
// its own output discarded; its job ends at printer_flush (its input is closed and it is waited
// for up to 5 s), and the next byte starts a new job. Bytes are buffered and sent every 4 KiB,
// at each form feed, at printer_flush, printer_init and when the program ends. A command that
// has not yet taken 64 KiB makes the port busy (10h). The headless front end also keeps a copy
// of every byte a configured port is given (machine.h headless_printer_output); the bytes still
// go to the port's file or command.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace pc {

// One job drawn as pages, from the printer's bytes into a PDF written on the file descriptor
// it was made for (which stays the caller's).
class PageJob {
public:
    virtual ~PageJob() = default;
    // False once the pages cannot be written (the job is then lost).
    virtual bool write(std::string_view bytes) = 0;
    // Ends the last page and the document: the number of pages, 0 when the job printed
    // nothing at all (no PDF is kept or sent), -1 when it could not be written.
    virtual int finish() = 0;
};
using PageJobMaker = std::unique_ptr<PageJob> (*)(int fd);
void printer_use_pages(PageJobMaker make);

// Status bits of INT 17h.
enum PrinterStatus : uint8_t {
    kPrnTimeout = 0x01,
    kPrnIoError = 0x08,
    kPrnSelected = 0x10,
    kPrnOutOfPaper = 0x20,
    kPrnAck = 0x40,
    kPrnNotBusy = 0x80,
    kPrnReady = 0x90,
    kPrnAbsent = 0x30,
    kPrnOff = 0xC8,
    kPrnOffLine = 0x18,
};

// port 0 = LPT1 .. 2 = LPT3; other ports answer kPrnAbsent.
uint8_t printer_status(int port);
uint8_t printer_init(int port);
uint8_t printer_output(int port, uint8_t byte);
// Sends everything still buffered for a printer to its file or command.
void printer_flush(int port);
// Ends the port's job as printer_flush does, without ever waiting: a file gets the buffered
// bytes at once; a command gets them as it takes them (the port reports busy, 10h, until all
// are taken), then its input is closed and the command finishes on its own. The next job starts
// at the next byte. For callers that must keep the keyboard responsive (background printing).
void printer_end_job(int port);
// Number of configured printers (equipment list bits 14-15).
int printer_count();
// Sends everything buffered and ends the commands' jobs; at machine shutdown and at exit.
void printer_shutdown();
// For tests: as printer_shutdown, then every port reads its setting again at its next use.
void printer_reset_for_tests();

}  // namespace pc

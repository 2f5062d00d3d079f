// Printer output: every printout of the program (cards, lists, dictionaries, files) goes
// character by character to the first printer port through these operations. They wait for the
// printer, show its state in a small red window and let the user give up with ESC.
//
// A printout shares one stop flag between its calls: once it is set (ESC in the paper prompt or
// in the printer's state window) every operation does nothing, so nothing more is sent.
//
// The paper prompt and the printer's state window read the keyboard directly, not through the
// input unit: a demonstration neither records nor replaces them, since the printer's state
// belongs to the machine a run is replayed on.
#pragma once

#include <cstdint>
#include <string_view>

namespace vaskorn {

// The paper prompt: "put in a sheet and press any key"; waiting keys are discarded first.
// Returns the stop flag: true when the user pressed ESC.
bool PaperPrompt();

// Sends one character: waits until the printer is ready (states other than the passing ones are
// shown in the state window with a bell), sends it, and sends it again while the printer times
// out. ESC while waiting sets `stop`.
void PrintChar(char c, bool& stop);
// PrintChar for each character of `s` while `stop` is not set.
void PrintText(std::string_view s, bool& stop);
// PrintText of `s`, then CR and LF.
void PrintLine(std::string_view s, bool& stop);

// Ends a printout: what the port still holds goes out, and a print command, a PDF or the
// spooler gets the printout as one job. A job that fails there is shown in the state window
// until a key is pressed. Call it after the last character of a printout, stopped or not.
void EndPrintout();

// The port the operations drive, for tests that need printer states the machine's ports do not
// give (busy, out of paper, time-outs). nullptr functions put back the first printer port.
using PrinterStatusFn = uint8_t (*)();
using PrinterOutputFn = uint8_t (*)(uint8_t byte);
void SetPrinterPortForTests(PrinterStatusFn status, PrinterOutputFn output);

}  // namespace vaskorn

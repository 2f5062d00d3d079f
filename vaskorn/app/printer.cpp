// Printer output through the BIOS printer services of LPT1: the paper prompt, the wait for a
// ready printer with its state window, and the stop flag.
#include "vaskorn/app/printer.h"

#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/printer.h"
#include "vaskorn/textlib/console.h"
#include "vaskorn/textlib/textwindow.h"

namespace vaskorn {
namespace {

constexpr uint8_t kBlack = 0, kRed = 4, kDarkGrey = 8, kLightGreen = 10, kLightRed = 12,
                  kWhite = 15;
using namespace pc::key;
// The pause between two looks at a printer that is not ready, so the wait does not spin.
constexpr int kPollMs = 55;

uint8_t PortStatus() { return pc::printer_status(0); }
uint8_t PortOutput(uint8_t byte) { return pc::printer_output(0, byte); }

PrinterStatusFn g_status = PortStatus;
PrinterOutputFn g_output = PortOutput;

// States a printer passes through while it works: waited out without a word.
bool Passing(uint8_t status) { return status == 0x10 || status == 0x50 || status == 0xD0; }

// The printer's state window of one character's wait; closed when the character is sent.
class StateWindow {
public:
    void Open(uint8_t status) {
        if (window_) return;
        window_ = std::make_unique<TextWindow>(10, 15, 36, 19, kRed, kWhite);
        switch (status) {
            case 0x18: case 0x19: window_->WriteText(4, 2, "Включите ON LINE"_cp); break;
            case 0x38: case 0x39: window_->WriteText(4, 2, "Нет бумаги"_cp); break;
            case 0xC8: window_->WriteText(4, 2, "Включите принтер"_cp); break;
            default:
                window_->WriteText(4, 2, "Сбой принтера"_cp);
                window_->WriteText(4, 3, std::string(std::string_view("Ошибка # "_cp)) + std::to_string(status));
        }
        window_->Shadow(kBlack, kDarkGrey);
        window_->Show();
        Bell();
    }
    void Close() { window_.reset(); }

    // A key pressed meanwhile is taken and closes the window; true when it was ESC.
    bool EscPressed() {
        uint16_t code = 0;
        if (!pc::kbd_peek(&code)) return false;
        code = pc::kbd_read();
        Close();
        return (code & 0xFF) == ascii::Esc;
    }

private:
    std::unique_ptr<TextWindow> window_;
};

}  // namespace

bool PaperPrompt() {
    TextWindow w(1, 16, 52, 25, kBlack, kWhite);
    w.Frame(1, 1, 52, 10, 1, 0xCD);
    w.SetTextColour(kLightGreen);
    w.WriteText(12, 4, " Поставьте лист бумаги"_cp);
    w.WriteText(12, 5, "и нажмите любую клавишу"_cp);
    w.SetTextColour(kLightRed);
    w.WriteText(12, 7, " ESC - отказ от печати "_cp);
    w.Show();
    pc::kbd_drain();
    int c = pc::kbd_dos_getch();
    if (c == 0) pc::kbd_dos_getch();  // the code of an extended key
    w.Close();
    return c == ascii::Esc;
}

void PrintChar(char c, bool& stop) {
    if (stop) return;
    StateWindow state;
    for (;;) {
        uint8_t status = g_status();
        if (status == 0x90) break;
        if (!Passing(status)) state.Open(status);
        if (state.EscPressed()) {
            stop = true;
            return;
        }
        pc::clock_delay_ms(kPollMs);
    }
    for (;;) {
        uint8_t status = g_output(static_cast<uint8_t>(c));
        if ((status & 0x01) == 0) return;  // the window closes with `state`
        if (status != 0xD0) state.Open(status);
        if (state.EscPressed()) {
            stop = true;
            return;
        }
        pc::clock_delay_ms(kPollMs);
    }
}

void PrintText(std::string_view s, bool& stop) {
    for (char c : s) {
        if (stop) return;
        PrintChar(c, stop);
    }
}

void PrintLine(std::string_view s, bool& stop) {
    PrintText(s, stop);
    PrintChar('\r', stop);
    PrintChar('\n', stop);
}

// A job can fail at its end (a spooler that refuses it, a PDF that cannot be written): the
// state window says so with its bell until a key is pressed, and the port is initialised, so
// the next printout starts on a printer that is on line again. A printer that was not ready
// before the end (a printout stopped with ESC in the state window) is not reported twice.
void EndPrintout() {
    bool was_ready = g_status() == 0x90;
    pc::printer_flush(0);
    uint8_t status = g_status();
    while (Passing(status)) {
        pc::clock_delay_ms(kPollMs);
        status = g_status();
    }
    if (!was_ready || status == 0x90) return;
    StateWindow state;
    state.Open(status);
    pc::kbd_read();
    state.Close();
    pc::printer_init(0);
}

void SetPrinterPortForTests(PrinterStatusFn status, PrinterOutputFn output) {
    g_status = status ? status : PortStatus;
    g_output = output ? output : PortOutput;
}

}  // namespace vaskorn

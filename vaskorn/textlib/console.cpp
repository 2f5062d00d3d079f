// The plain console: reset screen, line output, bell and program end.
#include "vaskorn/textlib/console.h"

#include <string>

#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/speaker.h"
#include "platform/video.h"
#include "vaskorn/textlib/def.h"

namespace vaskorn {
namespace {
int g_row = 0, g_col = 0;
uint8_t g_attr = 0x07;

void NewLine() {
    g_col = 0;
    if (++g_row >= pc::kScreenRows) {
        pc::video_scroll_up(1, 0, 0, pc::kScreenRows - 1, pc::kScreenCols - 1, g_attr);
        g_row = pc::kScreenRows - 1;
    }
}
}  // namespace

void ConsoleReset(uint8_t attr) {
    g_attr = attr;
    pc::video_scroll_up(0, 0, 0, pc::kScreenRows - 1, pc::kScreenCols - 1, attr);
    g_row = g_col = 0;
    pc::video_default_cursor();
    pc::video_set_cursor(0, 0);
}

void ConsoleWrite(std::string_view text) {
    for (char c : text) {
        if (c == '\n') { NewLine(); continue; }
        if (c == '\r') { g_col = 0; continue; }
        pc::video_cell(g_row, g_col) = {static_cast<uint8_t>(c), g_attr};
        if (++g_col >= pc::kScreenCols) NewLine();
    }
    pc::video_set_cursor(g_row, g_col);
}

// The lines are a program's last words: they also go to the host's console, where they stay
// readable once the terminal is given back.
void ConsoleWriteLine(std::string_view text) {
    ConsoleWrite(text);
    NewLine();
    pc::video_set_cursor(g_row, g_col);
    pc::console_write(std::string(text) + "\r\n");
}

void Bell() {
    pc::speaker_tone(800);
    pc::clock_delay_ms(100);
    pc::speaker_off();
}

void EndProgram(int code) {
    def::CloseDemo();
    pc::video_flush();
    pc::machine_exit(code);
}

}  // namespace vaskorn

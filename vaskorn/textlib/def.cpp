// DEF: keyboard, mouse and text-line input with recording and playback of demonstrations.
#include "vaskorn/textlib/def.h"

#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/mouse.h"
#include "vaskorn/textlib/console.h"

namespace vaskorn::def {
namespace {

// Input calls branch on the mode in g_demo: Normal reads the live keyboard, mouse or text file,
// Record does the same and appends the answer to the demonstration, and Playback takes the answer
// from it. The bytes carry no tags, so a replay works only while the program asks for the same
// inputs in the same order. Live keys pass through g_pending, which holds bytes of a key between
// two reads. Once a demonstration is open, a failed read or write or a byte out of place ends the
// program instead of returning an error.
constexpr int kDemoBlock = 4096;
constexpr int kTextBlock = 4096;
constexpr std::size_t kHelpShown = 79;

struct Demo {
    DemoMode mode = DemoMode::Normal;
    int handle = -1;
    std::string path;
    std::vector<uint8_t> buffer;  // pending bytes of a recording, read-ahead of a playback
    std::size_t readPos = 0;
    std::string lastLine;  // the last replayed text line, shown in synchronisation errors
} g_demo;

// Bytes of a key that wait for the next reads. A mouse key of two bytes sets both flags; a typed
// extended key sets only the second, its 0 having been returned already.
struct Pending {
    bool first = false, second = false;
    uint8_t firstByte = 0, secondByte = 0;
} g_pending;

struct Mouse {
    bool present = false;
    MouseKeys keys;
} g_mouse;

// The end flag is set by the read that finds nothing, not by the one that takes the last byte. The
// result is a positive DOS error, kept until TextError fetches it.
struct TextReader {
    int handle = -1;
    uint8_t buffer[kTextBlock];
    int fill = 0, pos = 0;
    bool eof = false;
    int result = 0;
} g_text;

[[noreturn]] void Die(std::string_view first, std::string_view second) {
    ConsoleReset(0x0F);
    std::string line(first);
    line += second;
    ConsoleWriteLine(line);
    EndProgram(1);
}

// A failed recording is not left half-written on the disk.
[[noreturn]] void WriteFailed() {
    if (g_demo.handle >= 0) pc::dos_close(g_demo.handle);
    // EndProgram calls CloseDemo, which returns at once on a handle of -1. With the old handle it
    // would flush the same buffer again and come back here.
    g_demo.handle = -1;
    pc::dos_delete(g_demo.path);
    g_demo.mode = DemoMode::Normal;
    Die("Ошибка записи"_cp, " демонстрационного файла"_cp);
}

void FlushRecord() {
    if (g_demo.buffer.empty()) return;
    int n = pc::dos_write(g_demo.handle, g_demo.buffer.data(), static_cast<int>(g_demo.buffer.size()));
    // A short write counts as a failure; WriteFailed does not return, so the buffer is cleared
    // only after a full write.
    if (n != static_cast<int>(g_demo.buffer.size())) WriteFailed();
    g_demo.buffer.clear();
}

void RecordByte(uint8_t b) {
    g_demo.buffer.push_back(b);
    if (g_demo.buffer.size() >= kDemoBlock) FlushRecord();
}

uint8_t ReplayByte() {
    if (g_demo.readPos >= g_demo.buffer.size()) {
        g_demo.buffer.resize(kDemoBlock);
        int n = pc::dos_read(g_demo.handle, g_demo.buffer.data(), kDemoBlock);
        // The end of the file is an error like any other: the format has no end mark, so a program
        // that asks for more than was recorded stops here.
        if (n <= 0) {
            g_demo.buffer.clear();
            Die("Ошибка чтения"_cp, " демонстрационного файла"_cp);
        }
        g_demo.buffer.resize(n);
        g_demo.readPos = 0;
    }
    return g_demo.buffer[g_demo.readPos++];
}

[[noreturn]] void SyncError(int number, uint8_t byte) {
    ConsoleReset(0x0F);
    Bell();
    ConsoleWriteLine(number == 1 ? "Ошибка синхронизации #1, модуль DEF"_cp
                                 : "Ошибка синхронизации #2, модуль DEF"_cp);
    std::string ch = "Ch = ";
    ch += static_cast<char>(byte);
    ch += "  " + std::to_string(byte);
    ConsoleWriteLine(ch);
    ConsoleWriteLine("Help = " + g_demo.lastLine);
    EndProgram(1);
}

[[noreturn]] void Interrupted() {
    ConsoleReset(0x0F);
    ConsoleWriteLine("Прерывание демонстрационной версии"_cp);
    ConsoleWriteLine("");
    EndProgram(255);
}

void PollMouse() {
    // No poll while bytes wait, as a new key would overwrite them.
    if (!g_mouse.present || g_pending.first || g_pending.second) return;
    pc::MouseState last;
    bool left = pc::mouse_releases(0, &last) > 0;
    bool right = pc::mouse_releases(1, &last) > 0;
    pc::MouseState s = pc::mouse_state();
    MouseKeys::Key k = g_mouse.keys.Poll(s.x, s.y, s.buttons, left, right);
    if (k.any) g_pending = {true, k.hasSecond, k.first, k.second};
}

bool TakePending(char* out) {
    if (g_pending.first) {
        g_pending.first = false;
        *out = static_cast<char>(g_pending.firstByte);
        return true;
    }
    if (g_pending.second) {
        g_pending.second = false;
        *out = static_cast<char>(g_pending.secondByte);
        return true;
    }
    return false;
}

// One byte of a typed key: an extended key gives 0 now and its scan code at the next read.
// Only a low byte of 0 marks one: E0h is the letter р of code page 866.
char TypedByte(uint16_t code) {
    uint8_t low = code & 0xFF;
    if (low == 0) {
        g_pending.second = true;
        g_pending.secondByte = static_cast<uint8_t>(code >> 8);
        return 0;
    }
    return static_cast<char>(low);
}

char LiveReadKey() {
    char c;
    // Waiting bytes go first, so a scan code directly follows its 0 and no other key comes
    // between.
    if (TakePending(&c)) return c;
    if (!g_mouse.present) return TypedByte(pc::kbd_read());
    for (;;) {
        uint16_t code;
        if (pc::kbd_peek(&code)) return TypedByte(pc::kbd_read());
        PollMouse();
        if (TakePending(&c)) return c;
        pc::clock_delay_ms(20);
    }
}

char ReplayKey() {
    uint16_t code;
    // Typed keys are thrown away before each replayed byte, except that Ctrl-C (code 3) ends the
    // run. One pressed during the pause below is noticed at the next replayed key.
    while (pc::kbd_peek(&code)) {
        pc::kbd_read();
        if ((code & 0xFF) == 3) Interrupted();
    }
    uint8_t b = ReplayByte();
    // The pause is per byte, so an extended key takes two, 700 ms.
    pc::clock_delay_ms(kPaceMs);
    return static_cast<char>(b);
}

int OpenDemo(std::string_view path, DemoMode mode) {
    // The running demonstration is closed even if the new file then fails to open; the mode is
    // Normal in that case.
    CloseDemo();
    int h = mode == DemoMode::Record ? pc::dos_create(path) : pc::dos_open(path, pc::kDosRead);
    if (h < 0) return h;
    g_demo.handle = h;
    g_demo.path = std::string(path);
    g_demo.mode = mode;
    g_demo.buffer.clear();
    g_demo.readPos = 0;
    g_demo.lastLine.clear();
    return 0;
}

// One character of the text file; at the end of the file the end flag is set and a blank read.
uint8_t TextChar() {
    if (g_text.pos >= g_text.fill) {
        int n = g_text.handle >= 0 ? pc::dos_read(g_text.handle, g_text.buffer, kTextBlock) : 0;
        if (n < 0) {
            g_text.result = -n;
            // A read error also ends the text, so that callers looping on TextEof stop; the error
            // code stays for TextError.
            n = 0;
        }
        g_text.fill = n;
        g_text.pos = 0;
        if (n == 0) {
            g_text.eof = true;
            return ' ';
        }
    }
    return g_text.buffer[g_text.pos++];
}

void LiveReadLine(std::string& line) {
    if (g_text.eof) return;
    line.clear();
    for (;;) {
        uint8_t c = TextChar();
        if (g_text.eof) {
            // The blank from TextChar becomes part of the last line: "cd" without a line end is
            // read as "cd ", and a text ending in CR LF gives one more line, " ".
            line += static_cast<char>(c);
            return;
        }
        // A CR counts as a line end only when an LF follows it.
        while (c == '\r') {
            uint8_t next = TextChar();
            if (g_text.eof) {
                line += '\r';
                line += static_cast<char>(next);
                return;
            }
            if (next == '\n') return;
            // The lone CR is kept and the next character examined in turn, so CR CR LF gives a
            // line holding one CR.
            line += '\r';
            c = next;
        }
        line += static_cast<char>(c);
    }
}

}  // namespace

MouseKeys::Key MouseKeys::Poll(int x, int y, uint8_t buttons, bool leftReleased, bool rightReleased) {
    Key k;
    // The driver's count catches a click that began and ended between two polls, which comparing
    // button states would miss.
    bool leftUp = ((lastButtons_ & 1) && !(buttons & 1)) || leftReleased;
    bool rightUp = ((lastButtons_ & 2) && !(buttons & 2)) || rightReleased;
    lastButtons_ = buttons;
    if (leftUp) {
        k.any = true;
        k.first = 13;
        return k;
    }
    if (rightUp) return {true, 0, true, 82};
    int dx = x - cx_, dy = y - cy_;
    uint8_t scan = 0;
    if (dx < -19) scan = 75;
    if (dx > 21) scan = 77;
    // The vertical tests come last and overwrite the scan code: from (319, 99) to (250, 50), dx =
    // -69 sets 75, then dy = -49 sets 72.
    if (dy < -9) scan = 72;
    if (dy > 11) scan = 80;
    if (scan == 0) return k;
    // However far the pointer jumped, it gives one arrow key, because the distance is measured
    // afresh from here.
    Centre(x, y);
    return {true, 0, true, scan};
}

void InitDef() {
    CloseDemo();
    g_pending = {};
    g_mouse.present = pc::mouse_present();
    if (g_mouse.present) {
        pc::mouse_hide();
        pc::mouse_place(319, 99);
        pc::MouseState s = pc::mouse_state();
        g_mouse.keys = MouseKeys();
        g_mouse.keys.Centre(s.x, s.y);
    }
}

DemoMode Mode() { return g_demo.mode; }

int StartRecord(std::string_view path) { return OpenDemo(path, DemoMode::Record); }
int StartPlayback(std::string_view path) { return OpenDemo(path, DemoMode::Playback); }

void CloseDemo() {
    if (g_demo.handle < 0) return;
    // Must come before the handle is reset, since FlushRecord writes through it.
    if (g_demo.mode == DemoMode::Record) FlushRecord();
    int h = g_demo.handle;
    g_demo.handle = -1;
    g_demo.mode = DemoMode::Normal;
    g_demo.buffer.clear();
    pc::dos_close(h);
}

char ReadKey() {
    if (g_demo.mode == DemoMode::Playback) return ReplayKey();
    char c = LiveReadKey();
    if (g_demo.mode == DemoMode::Record) RecordByte(static_cast<uint8_t>(c));
    return c;
}

bool KeyPressed() {
    if (g_demo.mode == DemoMode::Playback) {
        uint8_t b = ReplayByte();
        // A poll is recorded as 0 or 1, so a larger byte, such as 107 for a recorded "k", shows
        // that program and recording have parted.
        if (b > 1) SyncError(2, b);
        return b == 1;
    }
    PollMouse();
    uint16_t code;
    // Peeking leaves the key for the next ReadKey. A scan code still to be fetched counts as a
    // waiting key.
    bool waiting = g_pending.first || g_pending.second || pc::kbd_peek(&code);
    if (g_demo.mode == DemoMode::Record) RecordByte(waiting ? 1 : 0);
    return waiting;
}

void WaitKey() {
    if (g_demo.mode == DemoMode::Playback) {
        for (int i = 0; i < 5; ++i) pc::clock_delay_ms(kPaceMs);
        return;
    }
    pc::kbd_drain();
    g_pending = {};
    // Called directly and not through ReadKey, which would record the key.
    LiveReadKey();
    char c;
    TakePending(&c);  // the scan code of an extended key belongs to the same key
}

void FlushKeys() { pc::kbd_drain(); }

void TextOpen(std::string_view name) {
    if (g_demo.mode == DemoMode::Playback) return;
    TextClose();
    int h = pc::dos_open(name, pc::kDosRead);
    // After a failed open the text reads as empty: TextEof is false once, TextReadLine gives " ",
    // then TextEof is true.
    g_text.handle = h >= 0 ? h : -1;
    g_text.result = h >= 0 ? 0 : -h;
    g_text.fill = g_text.pos = 0;
    g_text.eof = false;
}

void TextReadLine(std::string& line) {
    if (g_demo.mode == DemoMode::Playback) {
        line.clear();
        for (uint8_t b; (b = ReplayByte()) != 0;) line += static_cast<char>(b);
        g_demo.lastLine = line.substr(0, kHelpShown);
        return;
    }
    LiveReadLine(line);
    if (g_demo.mode == DemoMode::Record) {
        // The closing 0 tells playback where the line ends; an empty line is a single 0.
        for (char c : line) RecordByte(static_cast<uint8_t>(c));
        RecordByte(0);
    }
}

bool TextEof() {
    if (g_demo.mode == DemoMode::Playback) {
        uint8_t b = ReplayByte();
        if (b != 0 && b != 255) SyncError(1, b);
        return b == 255;
    }
    if (g_demo.mode == DemoMode::Record) RecordByte(g_text.eof ? 255 : 0);
    return g_text.eof;
}

void TextClose() {
    if (g_demo.mode == DemoMode::Playback) return;
    if (g_text.handle < 0) return;
    int r = pc::dos_close(g_text.handle);
    g_text.handle = -1;
    if (r < 0) g_text.result = -r;
}

int TextError() {
    // Errors are not recorded, so a replay reports none, whatever the recorded run met.
    if (g_demo.mode == DemoMode::Playback) return 0;
    int r = g_text.result;
    g_text.result = 0;
    return r;
}

}  // namespace vaskorn::def

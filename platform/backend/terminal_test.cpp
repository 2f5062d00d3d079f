// The terminal front end: the painter's output (only changed cells, colours in each depth,
// monochrome attributes), and pckeys run inside tmux: the PC codes of keys sent as a real
// terminal sends them, the glyphs and colours read back from the pane, the notice on a small
// window (keys dropped with the bell meanwhile), the console's bell heard when written, the
// terminal given back at exit and on a signal. The tmux tests are skipped where tmux is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend/terminal_draw.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "platform/testkit.h"
#include "platform/video.h"

namespace pc::backend::term {
namespace {

// ---- the painter -------------------------------------------------------------------------

struct Screen {
    Cell cells[kScreenRows * kScreenCols];
    Frame frame(bool blink = true, bool mono = false) {
        Frame f;
        f.cells = cells;
        f.blink = blink;
        f.mono = mono;
        f.cursor_row = 3;
        f.cursor_col = 4;
        return f;
    }
};

TEST(TerminalPainter, SendsOnlyChangedCells) {
    Screen s;
    Painter p(ColourDepth::True, false);
    std::string out;
    p.paint(s.frame(), out);
    EXPECT_GT(out.size(), 2000u);  // the first frame draws every cell

    out.clear();
    p.paint(s.frame(), out);
    EXPECT_EQ(out, "");  // nothing changed, nothing sent

    s.cells[10 * 80 + 20] = Cell{0x86, 0x1E};  // Ж, yellow on blue
    out.clear();
    p.paint(s.frame(), out);
    EXPECT_NE(out.find("\x1b[11;21H"), std::string::npos) << out;
    EXPECT_NE(out.find("Ж"), std::string::npos);
    EXPECT_NE(out.find("38;2;255;255;85;48;2;0;0;170"), std::string::npos) << out;
    EXPECT_NE(out.find("\x1b[4;5H"), std::string::npos);  // the cursor goes back
    EXPECT_LT(out.size(), 100u);

    // neighbours in one style go out as one run: one move, one colour change
    s.cells[5 * 80 + 0] = Cell{'A', 0x07};
    s.cells[5 * 80 + 1] = Cell{'B', 0x07};
    out.clear();
    p.paint(s.frame(), out);
    EXPECT_NE(out.find("mAB"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[6;2H"), std::string::npos) << out;

    // the blink switch changes the meaning of every attribute: all is sent again
    out.clear();
    p.paint(s.frame(false), out);
    EXPECT_GT(out.size(), 2000u);

    p.invalidate();
    out.clear();
    p.paint(s.frame(false), out);
    EXPECT_GT(out.size(), 2000u);
}

TEST(TerminalPainter, CursorShownAndHidden) {
    Screen s;
    Painter p(ColourDepth::True, false);
    std::string out;
    p.paint(s.frame(), out);
    Frame f = s.frame();
    f.cursor_visible = false;
    out.clear();
    p.paint(f, out);
    EXPECT_EQ(out, "\x1b[?25l");
    out.clear();
    p.paint(f, out);
    EXPECT_EQ(out, "");
    f.cursor_visible = true;
    f.cursor_row = 24;
    f.cursor_col = 79;
    out.clear();
    p.paint(f, out);
    EXPECT_EQ(out, "\x1b[25;80H\x1b[?25h");

    // where the terminal takes cursor shapes: a line, a block for a tall shape, once each
    Painter shaped(ColourDepth::True, true);
    out.clear();
    shaped.paint(f, out);
    EXPECT_NE(out.find("\x1b[3 q"), std::string::npos);
    f.cursor_block = true;
    out.clear();
    shaped.paint(f, out);
    EXPECT_EQ(out, "\x1b[1 q");
    out.clear();
    shaped.paint(f, out);
    EXPECT_EQ(out, "");
}

// The SGR sequence the painter sends for one attribute.
std::string sgr_for(uint8_t attr, ColourDepth depth, bool blink, bool mono) {
    Screen s;
    for (Cell& c : s.cells) c = Cell{'x', attr};
    Painter p(depth, false);
    std::string out;
    p.paint(s.frame(blink, mono), out);
    size_t a = out.find("\x1b[0;");
    size_t b = out.find('m', a);
    return a == std::string::npos ? "" : out.substr(a + 2, b - a - 1);
}

TEST(TerminalPainter, ColoursInEachDepthAndMode) {
    struct Case {
        uint8_t attr;
        ColourDepth depth;
        bool blink, mono;
        const char* sgr;
    } cases[] = {
        {0x1E, ColourDepth::True, true, false, "0;38;2;255;255;85;48;2;0;0;170m"},
        {0x9E, ColourDepth::True, true, false, "0;5;38;2;255;255;85;48;2;0;0;170m"},  // blinks
        {0x9E, ColourDepth::True, false, false, "0;38;2;255;255;85;48;2;85;85;255m"}, // bright bg
        {0x46, ColourDepth::True, true, false, "0;38;2;170;85;0;48;2;170;0;0m"},      // brown
        {0x1E, ColourDepth::Indexed256, true, false, "0;38;5;227;48;5;19m"},
        {0x78, ColourDepth::Indexed256, true, false, "0;38;5;240;48;5;248m"},
        {0x1E, ColourDepth::Eight, true, false, "0;1;33;44m"},
        {0x43, ColourDepth::Eight, true, false, "0;36;41m"},
        {0x07, ColourDepth::True, true, true, "0;38;2;170;170;170;48;2;0;0;0m"},      // mono normal
        {0x0F, ColourDepth::True, true, true, "0;38;2;255;255;255;48;2;0;0;0m"},      // bright
        {0x70, ColourDepth::True, true, true, "0;38;2;0;0;0;48;2;170;170;170m"},      // reverse
        {0x01, ColourDepth::True, true, true, "0;4;38;2;170;170;170;48;2;0;0;0m"},    // underline
        {0x09, ColourDepth::True, true, true, "0;4;38;2;255;255;255;48;2;0;0;0m"},
        {0x87, ColourDepth::True, true, true, "0;5;38;2;170;170;170;48;2;0;0;0m"},
        {0x00, ColourDepth::True, true, true, "0;38;2;0;0;0;48;2;0;0;0m"},            // invisible
    };
    for (const Case& c : cases)
        EXPECT_EQ(sgr_for(c.attr, c.depth, c.blink, c.mono), c.sgr) << std::hex << int(c.attr);
}

TEST(TerminalPainter, Nearest256AvoidsThemedColours) {
    for (uint32_t rgb : kPalette) {
        int n = nearest_256(rgb);
        EXPECT_GE(n, 16);
        EXPECT_LE(n, 255);
    }
    EXPECT_EQ(nearest_256(0xAA0000), 124);  // (175,0,0)
    EXPECT_EQ(nearest_256(0x555555), 240);  // grey 88
    EXPECT_EQ(nearest_256(0xFFFFFF), 231);
}

// ---- pckeys inside tmux ------------------------------------------------------------------

using pc::testkit::command_output;
std::string quote(const std::string& s) { return pc::testkit::shell_quote(s); }

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }

// A tmux server of its own with one 80x25 session running `command`. Its socket lives in a
// scratch folder of its own, removed with the server, so no run leaves socket files behind. Bells in
// the session are counted.
class Tmux {
public:
    explicit Tmux(const std::string& command, int width = 80, int height = 25) {
        tmux("new-session -d -s t -x " + std::to_string(width) + " -y " + std::to_string(height) + " " +
             quote(command));
        tmux("set-option -g bell-action any");
        tmux("set-hook -g alert-bell " + quote("run-shell " + quote("echo >> " + quote(dir_.host("bells")))));
    }
    ~Tmux() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const {
        return command_output("tmux -S " + quote(dir_.host("socket")) + " -f /dev/null " + args + " 2>&1");
    }
    void send(const std::string& keys) const { tmux("send-keys -t t " + keys); }
    std::string screen(bool escapes = false) const {
        return tmux(std::string("capture-pane -p -t t") + (escapes ? " -e" : ""));
    }
    // Waits until the screen holds `text`; false after `ms`.
    bool wait_for(const std::string& text, int ms = 15000) const {
        for (int waited = 0; waited < ms; waited += 20) {
            if (screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // The bells heard in the session so far.
    int bells() const {
        std::ifstream in(dir_.host("bells"));
        int n = 0;
        for (std::string line; std::getline(in, line);) ++n;
        return n;
    }
    // Waits until at least `n` bells were heard; false after 5 s.
    bool wait_for_bells(int n) const {
        for (int waited = 0; waited < 15000; waited += 20) {
            if (bells() >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    pc::testkit::ScratchDir dir_;
};

std::string pckeys_command(const std::string& env = "COLORTERM=truecolor") {
    return "env -u PC_SCRIPT -u PC_DUMP -u PC_VIDEO TERM=xterm-256color " + env + " " + BIN_DIR "/pckeys";
}

using pc::testkit::lines_of;

// The count pckeys shows after "Keys: ", -1 when none.
int keys_shown(const std::string& screen) {
    size_t at = screen.find("Keys: ");
    return at == std::string::npos ? -1 : std::atoi(screen.c_str() + at + 6);
}

// Waits until pckeys shows `count` keys; the screen then, or "" after 15 s.
std::string wait_for_count(const Tmux& t, int count) {
    for (int waited = 0; waited < 15000; waited += 20) {
        std::string s = t.screen();
        if (keys_shown(s) == count) return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

std::string hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "%04X", v);
    return b;
}

TEST(TerminalInTmux, KeysGiveTheirPcCodes) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t(pckeys_command());
    ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();

    std::vector<std::pair<std::string, uint16_t>> keys;
    for (int n = 1; n <= 12; ++n) {
        std::string f = "F" + std::to_string(n);
        keys.push_back({f, key::F(n)});
        keys.push_back({"S-" + f, key::ShiftF(n)});
        keys.push_back({"C-" + f, key::CtrlF(n)});
        keys.push_back({"M-" + f, key::AltF(n)});
    }
    std::vector<std::pair<std::string, uint16_t>> more = {
        {"Up", key::Up},           {"Down", key::Down},         {"Left", key::Left},
        {"Right", key::Right},     {"Home", key::Home},         {"End", key::End},
        {"PPage", key::PgUp},      {"NPage", key::PgDn},        {"IC", key::Ins},
        {"DC", key::Del},          {"C-Home", key::CtrlHome},   {"C-End", key::CtrlEnd},
        {"C-Left", key::CtrlLeft}, {"C-Right", key::CtrlRight}, {"C-PPage", key::CtrlPgUp},
        {"C-NPage", key::CtrlPgDn},{"C-Up", key::CtrlUp},       {"C-Down", key::CtrlDown},
        {"M-Up", 0x9800},          {"S-Up", key::Up},           {"C-a", key::ctrl('a')},
        {"C-z", key::ctrl('z')},   {"C-c", key::ctrl('c')},     {"M-x", key::alt('x')},
        {"M-a", key::alt('a')},    {"M-1", key::alt_digit('1')},{"BTab", key::ShiftTab},
        {"Enter", key::Enter},     {"Tab", key::Tab},           {"BSpace", key::Backspace},
        {"Escape", key::Esc},      {"Space", key::Space},       {"q", key::for_char('q')},
    };
    keys.insert(keys.end(), more.begin(), more.end());
    std::string_view cyr = "Жукёй"_cp;
    for (size_t i = 0; i < cyr.size(); ++i) {
        std::string one = cp866_to_utf8(cyr.substr(i, 1));
        keys.push_back({"-l " + quote(one), key::for_char(static_cast<uint8_t>(cyr[i]))});
    }

    int count = 0;
    for (const auto& [name, code] : keys) {
        t.send(name);
        ++count;
        std::string screen = wait_for_count(t, count);
        ASSERT_NE(screen, "") << name << "\n" << t.screen();
        std::string row = lines_of(screen)[2];
        EXPECT_EQ(row.substr(14, 4), hex4(code)) << name << ": " << row;
    }
    // the shift flags show the modifiers of the last key for a moment, then clear
    t.send("C-M-F1");
    std::string screen = wait_for_count(t, count + 1);
    ASSERT_NE(screen, "");
    EXPECT_EQ(lines_of(screen)[2].substr(14, 4), hex4(key::AltF(1)));
    EXPECT_EQ(lines_of(screen)[3].substr(14, 2), "0C");
    EXPECT_TRUE(t.wait_for("Shift flags  00")) << t.screen();
}

// A line longer than the BIOS buffer sent at once (as tmux sends it) and a bracketed paste of
// thousands of characters arrive whole, in order; an escape sequence inside the paste is text
// ("[A", not Up), a line end in it is Enter.
TEST(TerminalInTmux, BurstsAndPastesArriveWhole) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t(pckeys_command());
    ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();
    const std::string burst = "ООО Проверка новичка abcdefghijklmnopqrstuvwxyz";
    t.send("-l " + quote(burst));
    int count = static_cast<int>(utf8_to_cp866(burst).size());
    std::string screen = wait_for_count(t, count);
    ASSERT_NE(screen, "") << t.screen();
    EXPECT_EQ(lines_of(screen)[2].substr(14, 4), hex4(key::for_char('z')));

    std::string paste;
    for (int i = 0; i < 3000; ++i) paste += static_cast<char>('a' + i % 26);
    paste += "\x1b[A\nend";
    t.tmux("set-buffer -- " + quote(paste));
    t.tmux("paste-buffer -p -t t");
    count += 3000 + 2 + 1 + 3;
    screen = wait_for_count(t, count);
    ASSERT_NE(screen, "") << t.screen();
    EXPECT_EQ(lines_of(screen)[2].substr(14, 4), hex4(key::for_char('d')));
    // the last keys, newest first: d n e Enter A [
    std::string recent = lines_of(screen)[4].substr(14, 29);
    EXPECT_EQ(recent, hex4(key::for_char('d')) + " " + hex4(key::for_char('n')) + " " + hex4(key::for_char('e')) + " " +
                          hex4(key::Enter) + " " + hex4(key::for_char('A')) + " " + hex4(key::for_char('[')))
        << screen;
}

// Bytes as a terminal of the kitty protocol would send them (tmux passes them on as typed).
void send_bytes(const Tmux& t, std::string_view bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char b[4];
        std::snprintf(b, sizeof b, "%02x ", c);
        hex += b;
    }
    t.send("-H " + hex);
}

TEST(TerminalInTmux, KittyModifierKeysAndMouseReports) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t(pckeys_command());
    ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();
    ASSERT_TRUE(t.wait_for("Mouse        x 0  y 0  buttons 0")) << t.screen();

    send_bytes(t, "\x1b[?1u");            // the answer to the protocol query
    send_bytes(t, "\x1b[57447;2u");       // right Shift goes down
    ASSERT_TRUE(t.wait_for("Shift flags  01")) << t.screen();
    send_bytes(t, "\x1b[57442;6u");       // and left Ctrl
    ASSERT_TRUE(t.wait_for("Shift flags  05")) << t.screen();
    send_bytes(t, "\x1b[1;6P");           // Ctrl-Shift-F1
    std::string screen = wait_for_count(t, 1);
    ASSERT_NE(screen, "");
    EXPECT_EQ(lines_of(screen)[2].substr(14, 4), hex4(key::CtrlF(1)));
    // held modifiers stay in the flags (no timeout) until released
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_NE(t.screen().find("Shift flags  05"), std::string::npos) << t.screen();
    send_bytes(t, "\x1b[57447;6:3u\x1b[57442;5:3u");
    ASSERT_TRUE(t.wait_for("Shift flags  00")) << t.screen();

    send_bytes(t, "\x1b[<0;11;4M");       // left button down at column 10, row 3
    ASSERT_TRUE(t.wait_for("Mouse        x 80  y 24  buttons 1")) << t.screen();
    send_bytes(t, "\x1b[<0;11;4m");
    ASSERT_TRUE(t.wait_for("Mouse        x 80  y 24  buttons 0")) << t.screen();
}

struct Colour {
    std::string fg = "default", bg = "default";
    bool underline = false;
};

// The cells of `capture-pane -e -p`: each row's glyphs (UTF-8) with their colours, as
// "rgb:RRGGBB" or "idx:N".
std::vector<std::vector<std::pair<std::string, Colour>>> parse_capture(const std::string& text) {
    std::vector<std::vector<std::pair<std::string, Colour>>> rows;
    Colour cur;
    for (const std::string& line : lines_of(text)) {
        rows.emplace_back();
        for (size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                size_t end = line.find('m', i);
                std::vector<int> p;
                std::stringstream ps(line.substr(i + 2, end - i - 2));
                std::string item;
                while (std::getline(ps, item, ';')) p.push_back(item.empty() ? 0 : std::stoi(item));
                if (p.empty()) p.push_back(0);
                for (size_t k = 0; k < p.size(); ++k) {
                    auto colour_at = [&](size_t& k2) -> std::string {
                        char b[16];
                        if (p[k2 + 1] == 2) {
                            std::snprintf(b, sizeof b, "rgb:%02X%02X%02X", p[k2 + 2], p[k2 + 3], p[k2 + 4]);
                            k2 += 4;
                        } else {
                            std::snprintf(b, sizeof b, "idx:%d", p[k2 + 2]);
                            k2 += 2;
                        }
                        return b;
                    };
                    if (p[k] == 0) cur = Colour{};
                    else if (p[k] == 4) cur.underline = true;
                    else if (p[k] == 24) cur.underline = false;
                    else if (p[k] == 38) cur.fg = colour_at(k);
                    else if (p[k] == 48) cur.bg = colour_at(k);
                    else if (p[k] == 39) cur.fg = "default";
                    else if (p[k] == 49) cur.bg = "default";
                }
                i = end + 1;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(line[i]);
            size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
            rows.back().push_back({line.substr(i, len), cur});
            i += len;
        }
    }
    return rows;
}

std::string expected_colour(int pc_colour, bool true_colour) {
    char b[16];
    if (true_colour) std::snprintf(b, sizeof b, "rgb:%06X", kPalette[pc_colour]);
    else std::snprintf(b, sizeof b, "idx:%d", nearest_256(kPalette[pc_colour]));
    return b;
}

std::string utf8_of(uint8_t cp866) {
    std::string s;
    append_utf8(s, kCp866ToUnicode[cp866]);
    return s;
}

// pckeys' charts: glyph x at row 8 + x/16, column 3 + 2 (x%16), in colour x%16 (colour 0 as
// black on grey); attribute b*16+f at row 8 + b, columns 43 + 2f (its digit) and 44 + 2f (a
// block), with bright backgrounds.
void check_charts(const std::string& capture, bool true_colour) {
    auto rows = parse_capture(capture);
    ASSERT_GE(rows.size(), 24u);
    int bad = 0;
    for (int x = 0; x < 256 && bad < 10; ++x) {
        const auto& row = rows[8 + x / 16];
        size_t col = 3 + 2 * (x % 16);
        ASSERT_GT(row.size(), col);
        const auto& [glyph, colour] = row[col];
        int fg = x % 16 == 0 ? 0 : x % 16, bg = x % 16 == 0 ? 7 : 0;
        if (glyph != utf8_of(static_cast<uint8_t>(x)) || colour.fg != expected_colour(fg, true_colour) ||
            colour.bg != expected_colour(bg, true_colour)) {
            ++bad;
            ADD_FAILURE() << "glyph " << x << ": '" << glyph << "' " << colour.fg << " on " << colour.bg;
        }
    }
    for (int a = 0; a < 256 && bad < 10; ++a) {
        const auto& row = rows[8 + a / 16];
        size_t col = 43 + 2 * (a % 16);
        ASSERT_GT(row.size(), col + 1);
        for (int k = 0; k < 2; ++k) {
            const auto& [glyph, colour] = row[col + k];
            std::string want = k == 0 ? std::string(1, "0123456789ABCDEF"[a % 16]) : "█";
            if (glyph != want || colour.fg != expected_colour(a % 16, true_colour) ||
                colour.bg != expected_colour(a / 16, true_colour)) {
                ++bad;
                ADD_FAILURE() << "attribute " << std::hex << a << ": '" << glyph << "' " << colour.fg << " on "
                              << colour.bg;
            }
        }
    }
}

TEST(TerminalInTmux, GlyphsAndColoursReadBack) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    for (bool true_colour : {true, false}) {
        SCOPED_TRACE(true_colour ? "24-bit colour" : "256 colours");
        Tmux t(pckeys_command(true_colour ? "COLORTERM=truecolor" : "COLORTERM="));
        ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();
        check_charts(t.screen(true), true_colour);
        // a key changes a few cells; the charts stay as they were
        t.send("F1");
        ASSERT_NE(wait_for_count(t, 1), "");
        check_charts(t.screen(true), true_colour);
    }
}

TEST(TerminalInTmux, MonochromeAttributes) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t(pckeys_command("COLORTERM=truecolor PC_VIDEO=mono"));
    ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();
    auto rows = parse_capture(t.screen(true));
    ASSERT_GE(rows.size(), 24u);
    auto cell = [&](int attr) { return rows[8 + attr / 16][43 + 2 * (attr % 16)].second; };
    EXPECT_EQ(cell(0x07).fg, "rgb:AAAAAA");
    EXPECT_EQ(cell(0x07).bg, "rgb:000000");
    EXPECT_FALSE(cell(0x07).underline);
    EXPECT_EQ(cell(0x0F).fg, "rgb:FFFFFF");
    EXPECT_EQ(cell(0x70).fg, "rgb:000000");
    EXPECT_EQ(cell(0x70).bg, "rgb:AAAAAA");
    EXPECT_TRUE(cell(0x01).underline);
    EXPECT_EQ(cell(0x01).fg, "rgb:AAAAAA");
    EXPECT_EQ(cell(0x24).fg, "rgb:AAAAAA");  // no colours in mode 7
    EXPECT_EQ(cell(0x24).bg, "rgb:000000");
}

TEST(TerminalInTmux, SmallWindowGetsANoticeUntilEnlarged) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t(pckeys_command());
    ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();
    t.tmux("resize-window -t t -x 70 -y 20");
    ASSERT_TRUE(t.wait_for("is smaller than 80x25")) << t.screen();
    EXPECT_NE(t.screen().find("Terminal 70x20"), std::string::npos) << t.screen();
    EXPECT_EQ(t.screen().find("Esc Esc"), std::string::npos);
    // keys typed at the notice never reach the program (Esc Esc would end it): each rings
    EXPECT_EQ(t.bells(), 0);
    int rung = 0;
    for (const char* key : {"F1", "Escape", "Escape"}) {
        t.send(key);
        ASSERT_TRUE(t.wait_for_bells(++rung)) << key;
    }
    t.tmux("resize-window -t t -x 80 -y 25");
    ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();
    check_charts(t.screen(true), true);
    EXPECT_EQ(keys_shown(t.screen()), -1) << t.screen();  // no key has come yet
    t.send("F1");
    EXPECT_NE(wait_for_count(t, 1), "") << t.screen();
}

TEST(TerminalInTmux, TerminalRestoredAtExitAndOnSignal) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    pc::testkit::ScratchDir scratch;
    std::string pidfile = scratch.host("pckeys.pid");
    // the modes in a fixed order, "-" before those that are off
    std::string modes = "for m in icanon isig echo; do stty -a | tr ' ;' '\\n\\n' | grep -E \"^-?$m\\$\" | tr '\\n' ' '; done";
    std::string inner = "echo $$ > " + pidfile + "; exec " + pckeys_command();
    std::string script = "sh -c " + quote(inner) + "; echo rc=$?; " + modes + "; echo done; sleep 30";
    {
        Tmux t(script);
        ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();
        t.send("Escape");
        t.send("Escape");
        ASSERT_TRUE(t.wait_for("done")) << t.screen();
        std::string s = t.screen();
        EXPECT_NE(s.find("rc=0"), std::string::npos) << s;
        EXPECT_NE(s.find("icanon isig echo"), std::string::npos) << s;
        EXPECT_EQ(s.find("Esc Esc: quit"), std::string::npos) << s;  // the alternate screen is left
    }
    {
        Tmux t(script);
        ASSERT_TRUE(t.wait_for("Esc Esc: quit")) << t.screen();
        std::ifstream in(pidfile);
        int pid = 0;
        in >> pid;
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(t.wait_for("done")) << t.screen();
        std::string s = t.screen();
        EXPECT_NE(s.find("rc=143"), std::string::npos) << s;  // ended by the signal itself
        EXPECT_NE(s.find("icanon isig echo"), std::string::npos) << s;
        EXPECT_EQ(s.find("Esc Esc: quit"), std::string::npos) << s;
    }
}

// Console output while the terminal is held: the bell rings when it is written, the text waits
// until the terminal is given back. The test program runs itself inside tmux as the probe: at
// the first key it writes "probe text" and a bell to the console; Esc ends it.
TEST(TerminalInTmux, ConsoleBellRingsAtOnceTextWaitsForTheEnd) {
    if (std::getenv("PC_TERMINAL_PROBE")) {
        pc::machine_start();
        const char* ready = "probe ready";
        for (int i = 0; ready[i]; ++i) pc::video_cell(0, i) = Cell{static_cast<uint8_t>(ready[i]), 0x07};
        for (bool written = false;;) {
            if (pc::kbd_read() == 0x011B) pc::machine_exit(0);
            if (!written) pc::console_write("probe text\a");
            written = true;
        }
    }
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    std::string probe = "env -u PC_SCRIPT -u PC_DUMP PC_TERMINAL_PROBE=1 TERM=xterm-256color " + quote(self) +
                        " --gtest_filter=TerminalInTmux.ConsoleBellRingsAtOnceTextWaitsForTheEnd";
    Tmux t("sh -c " + quote(probe) + "; echo done; sleep 30");
    ASSERT_TRUE(t.wait_for("probe ready")) << t.screen();
    EXPECT_EQ(t.bells(), 0);
    t.send("Space");
    EXPECT_TRUE(t.wait_for_bells(1)) << "the bell waited with the text";
    EXPECT_EQ(t.screen().find("probe text"), std::string::npos) << t.screen();
    t.send("Escape");
    ASSERT_TRUE(t.wait_for("done")) << t.screen();
    EXPECT_NE(t.screen().find("probe text"), std::string::npos) << t.screen();
    EXPECT_EQ(t.bells(), 1);  // and not again at the end
}

// ---- pckeys headless ---------------------------------------------------------------------

TEST(PckeysHeadless, ShowsCodesNamesAndFlags) {
    pc::testkit::ScratchDir dir;
    std::string script = "keys F1 C-F12\nexpect 2 14 8A00  C-F12\nhold Alt\nkeys A-X\nexpect 3 14 08\nrelease\n"
                         "text Ж\nexpect 2 14 2786\nkeys Esc Esc\n";
    EXPECT_EQ(pc::testkit::run_program("pckeys", dir.host(), script), 0);
    std::ifstream in(dir.host("screen.txt"));
    std::stringstream text;
    text << in.rdbuf();
    auto lines = lines_of(text.str());
    ASSERT_GE(lines.size(), 52u);
    EXPECT_NE(lines[2].find("011B  Esc"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("Keys: 6"), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find("011B 011B 2786 2D00 8A00 3B00"), std::string::npos) << lines[4];
    EXPECT_NE(lines[9].find("► ◄ ↕ ‼"), std::string::npos) << lines[9];
    // attribute line of row 8: the colour chart's first cells are 00h, then 01h ...
    EXPECT_EQ(lines[26 + 8].substr(2 * 43, 8), "00000101");
}

}  // namespace
}  // namespace pc::backend::term

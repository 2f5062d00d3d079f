// Graphics mode on the terminal front end: what the view sends in each form (only when the
// framebuffer changed; the text screen asked for whole at close), and gfxdemo inside tmux: the
// chart shown as a symbol mosaic in colour, the text screen back exactly after it, and the
// notice of a machine without graphics. The tmux tests are skipped where tmux is missing.
#include "platform/backend/terminal_graphics.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <set>
#include <thread>

#include "platform/cp866.h"
#include "platform/graphics.h"
#include "platform/machine.h"

namespace pc::backend::term {
namespace {

using Show = GraphicsView::Show;

void bar(int colour) {
    gfx_set_colour(colour);
    gfx_set_fill(gfx_fill_solid, colour);
    const GfxPoint pts[] = {{0, 0}, {319, 0}, {319, 479}, {0, 479}};
    gfx_fill_polygon(pts);
}

TEST(TerminalGraphics, SymbolsAreSentOnlyWhenTheFramebufferChanged) {
    machine_start_headless("");
    GraphicsView view(PixelMode::Symbols);
    std::string out;
    EXPECT_EQ(view.update(out, 0), Show::Text);
    EXPECT_EQ(out, "");

    ASSERT_EQ(gfx_start(), gfx_ok);
    bar(4);
    EXPECT_EQ(view.update(out, 1000), Show::Graphics);
    EXPECT_NE(out.find("\x1b[?25l"), std::string::npos);   // no cursor over the picture
    for (int row = 1; row <= 25; ++row)                       // each row placed by itself
        EXPECT_NE(out.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos) << row;
    EXPECT_EQ(out.find("\x1b[26;1H"), std::string::npos);
    EXPECT_EQ(out.find('\n'), std::string::npos);

    out.clear();
    EXPECT_EQ(view.update(out, 1100), Show::Graphics);
    EXPECT_EQ(out, "");  // unchanged: nothing sent
    gfx_set_fill(gfx_fill_solid, 14);
    gfx_set_colour(14);
    const GfxPoint spot[] = {{560, 390}, {600, 390}, {600, 400}, {560, 400}};  // within text row 21
    gfx_fill_polygon(spot);
    EXPECT_EQ(view.update(out, 1110), Show::Graphics);
    EXPECT_NE(out.find("\x1b[21;1H"), std::string::npos) << out;  // only the row that changed
    EXPECT_EQ(out.find("\x1b[20;1H"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[1;1H"), std::string::npos) << out;
    EXPECT_LT(out.size(), 800u);
    out.clear();
    const GfxPoint spot2[] = {{100, 80}, {140, 80}, {140, 90}, {100, 90}};  // text row 5
    gfx_fill_polygon(spot2);  // a change right after a picture waits its turn
    EXPECT_EQ(view.update(out, 1120), Show::Graphics);
    EXPECT_EQ(out, "");
    EXPECT_EQ(view.update(out, 1143), Show::Graphics);
    EXPECT_NE(out.find("\x1b[5;1H"), std::string::npos) << out;
    EXPECT_EQ(out.find("\x1b[21;1H"), std::string::npos) << out;
    out.clear();
    view.invalidate();  // e.g. a resize: the same picture again at once, whole
    EXPECT_EQ(view.update(out, 1144), Show::Graphics);
    for (int row = 1; row <= 25; ++row) EXPECT_NE(out.find("\x1b[" + std::to_string(row) + ";1H"), std::string::npos) << row;

    out.clear();
    gfx_close();
    EXPECT_EQ(view.update(out, 1145), Show::TextAgain);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    out.clear();
    EXPECT_EQ(view.update(out, 1146), Show::Text);
    EXPECT_EQ(out, "");
}

TEST(TerminalGraphics, TheLinuxConsoleGetsOnlyThePcBlockGlyphs) {
    machine_start_headless("");
    ASSERT_EQ(gfx_start(), gfx_ok);
    for (int i = 0; i < 40; ++i) {  // slopes and spots that quadrants and eighths would suit
        gfx_set_colour(1 + i % 15);
        gfx_line(i * 16, 0, 639 - i * 16, 479);
    }
    // what is left of a picture without the five block glyphs and ASCII
    auto others = [](bool console) {
        GraphicsView view(PixelMode::Symbols, ColourDepth::Eight, console);
        std::string out;
        view.update(out, 0);
        for (char32_t allowed : {U'▀', U'▄', U'▌', U'▐', U'█'}) {
            std::string glyph;
            append_utf8(glyph, allowed);
            for (size_t at = out.find(glyph); at != std::string::npos; at = out.find(glyph)) out.erase(at, glyph.size());
        }
        return std::count_if(out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    };
    EXPECT_EQ(others(true), 0);
    EXPECT_GT(others(false), 100);  // elsewhere the same picture takes quadrants and eighths
    gfx_close();
}

TEST(TerminalGraphics, PixelFormsSendTheirImageSequences) {
    machine_start_headless("");
    ASSERT_EQ(gfx_start(), gfx_ok);
    bar(2);
    {
        GraphicsView view(PixelMode::Sixels);
        view.set_cell_size(8, 16);
        std::string out;
        EXPECT_EQ(view.update(out, 0), Show::Graphics);
        size_t dcs = out.find("\x1bP");
        ASSERT_NE(dcs, std::string::npos);
        EXPECT_NE(out.find('q', dcs), std::string::npos);  // sixel data
        EXPECT_NE(out.find("\x1b\\", dcs), std::string::npos);
        EXPECT_EQ(view.leave(), "");
    }
    {
        GraphicsView view(PixelMode::Kitty);
        std::string out;
        EXPECT_EQ(view.update(out, 0), Show::Graphics);
        EXPECT_NE(out.find("\x1b_Ga=d,d=A\x1b\\"), std::string::npos);  // the last frame's image goes
        EXPECT_NE(out.find("\x1b_G", out.find("\x1b\\")), std::string::npos);
        EXPECT_NE(out.find("s=640,v=480"), std::string::npos);  // 1:1, the terminal scales it
        EXPECT_NE(view.leave(), "");
        // a megabyte-sized image holds the next one back for longer than the frame interval
        out.clear();
        gfx_put_pixel(1, 1, 7);
        EXPECT_EQ(view.update(out, 100), Show::Graphics);
        EXPECT_EQ(out, "");
        EXPECT_EQ(view.update(out, 250), Show::Graphics);
        EXPECT_NE(out, "");
        out.clear();
        gfx_close();
        EXPECT_EQ(view.update(out, 260), Show::TextAgain);
        EXPECT_NE(out.find("\x1b_Ga=d,d=A\x1b\\"), std::string::npos);
        EXPECT_EQ(view.leave(), "");
    }
}

TEST(TerminalGraphics, TheFormIsTheSettingsOrWhatTheTerminalIsKnownToTake) {
    EXPECT_EQ(choose_pixel_mode("kitty"), PixelMode::Kitty);
    EXPECT_EQ(choose_pixel_mode("sixels"), PixelMode::Sixels);
    EXPECT_EQ(choose_pixel_mode("symbols"), PixelMode::Symbols);
    // detection reads the environment: the terminal's name and the variables terminals set
    std::map<std::string, std::string> saved;
    for (const char* v : {"TERM", "TERM_PROGRAM", "KITTY_WINDOW_ID", "VTE_VERSION", "KONSOLE_VERSION", "TMUX",
                          "WT_SESSION", "MLTERM", "WEZTERM_EXECUTABLE", "COLORTERM"}) {
        if (const char* value = std::getenv(v)) saved[v] = value;
        ::unsetenv(v);
    }
    struct Case {
        const char* term;
        PixelMode mode;
    } cases[] = {{"xterm-kitty", PixelMode::Kitty}, {"foot", PixelMode::Sixels}, {"mlterm", PixelMode::Sixels},
                 {"xterm-256color", PixelMode::Symbols}, {"tmux-256color", PixelMode::Symbols},
                 {"linux", PixelMode::Symbols}};
    for (const Case& c : cases) {
        ::setenv("TERM", c.term, 1);
        EXPECT_EQ(choose_pixel_mode(""), c.mode) << c.term;
        EXPECT_EQ(choose_pixel_mode("nonsense"), c.mode) << c.term;
    }
    ::unsetenv("TERM");
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
}

// ---- gfxdemo in tmux ------------------------------------------------------------------

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

class Tmux {
public:
    explicit Tmux(const std::string& env) {
        static int serial = 0;
        socket_ = "pcgfx-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        tmux("new-session -d -s t -x 80 -y 25 'env -u PC_SCRIPT -u PC_DUMP -u COLORTERM PC_PIXELS=symbols TERM=xterm-256color " + env +
             " " BIN_DIR "/gfxdemo'");
    }
    ~Tmux() { tmux("kill-server"); }
    std::string tmux(const std::string& args) const { return run("tmux -L " + socket_ + " -f /dev/null " + args + " 2>&1"); }
    void send(const std::string& keys) const { tmux("send-keys -t t " + keys); }
    std::string screen(bool escapes = false) const { return tmux(std::string("capture-pane -p -t t") + (escapes ? " -e" : "")); }
    template <class Pred>
    bool wait(Pred done, int ms = 5000) const {
        for (int waited = 0; waited < ms; waited += 20) {
            if (done(screen())) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    std::string socket_;
};

bool have_tmux() { return std::system("tmux -V >/dev/null 2>&1") == 0; }
bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

TEST(TerminalGraphicsInTmux, TheChartIsAColourMosaicAndTheTextScreenComesBackExactly) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t("");
    ASSERT_TRUE(t.wait([](const std::string& s) { return has(s, "Enter - график"); })) << t.screen();
    std::string text = t.screen(), text_colours = t.screen(true);

    t.send("Enter");
    ASSERT_TRUE(t.wait([](const std::string& s) { return has(s, "▔") && !has(s, "Enter - график"); })) << t.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string chart = t.screen(true);
    // block symbols in the colours of the 256-colour palette: the blue frame, bars of others
    EXPECT_FALSE(has(t.screen(), "░")) << t.screen();
    int blocks = 0;
    for (const char* sym : {"▀", "▄", "▌", "▐", "▔", "▁", "▏", "▕", "█", "▊", "▍", "▎", "▋", "▆", "▅", "▃", "▂", "▇", "▉", "▗", "▖", "▝", "▘"})
        for (size_t at = chart.find(sym); at != std::string::npos; at = chart.find(sym, at + 1)) ++blocks;
    EXPECT_GT(blocks, 200) << chart;
    std::set<int> colours;
    for (size_t at = chart.find("8;5;"); at != std::string::npos; at = chart.find("8;5;", at + 1))
        colours.insert(std::atoi(chart.c_str() + at + 4));
    EXPECT_GE(colours.size(), 8u) << chart;
    EXPECT_EQ(colours.count(nearest_256(0x0000AA)), 1u) << chart;  // colour 1, the frame

    t.send("Right");  // a change is shown: the caption and the diamond move
    ASSERT_TRUE(t.wait([&](const std::string&) { return t.screen(true) != chart; })) << t.screen();

    t.send("Escape");
    ASSERT_TRUE(t.wait([](const std::string& s) { return has(s, "Enter - график"); })) << t.screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(t.screen(), text);
    EXPECT_EQ(t.screen(true), text_colours);
}

TEST(TerminalGraphicsInTmux, AMachineWithoutGraphicsKeepsTheTextScreen) {
    if (!have_tmux()) GTEST_SKIP() << "tmux is not installed";
    Tmux t("PC_GRAPHICS=none");
    ASSERT_TRUE(t.wait([](const std::string& s) { return has(s, "Enter - график"); })) << t.screen();
    t.send("Enter");
    ASSERT_TRUE(t.wait([](const std::string& s) { return has(s, "Графический адаптер не найден"); })) << t.screen();
    EXPECT_TRUE(has(t.screen(), "Enter - график"));  // still the text screen beneath
}

}  // namespace
}  // namespace pc::backend::term

// TIRPAL's screen and key loop: the chart with its two markers, the live mock-up of TIRO's
// screen, the area and mode menus, the schemes, and saving the colours into TIRO's file.
#include "tirpal/app.h"

#include <algorithm>
#include <array>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keys.h"
#include "tirpal/config.h"
#include "tirpal/layout.h"
#include "tirpal/textkit.h"

namespace tirpal {
namespace {

using std::string;
using std::string_view;

constexpr char kSingle = "─"_cp[0];
constexpr string_view kMenuFrame = "╔╚╗╝═║"_cp;

struct State {
    string config_name;  // as the user gave it: a DOS path (CP866)
    ConfigFile file;
    Colours colours;  // the mode and the pairs being edited
    Colours saved;    // as last read from or written to the file
    int current_area = 1;
    int current_fg = 0, current_bg = 0;
    int shown_panel = 0;
    // Slot b (1-5) holds panel b as drawn, slot b+5 the mock-up under it.
    std::array<kit::Image, 2 * kPanelCount + 1> panel_image;
};

uint8_t attr_of(int fg, int bg) { return static_cast<uint8_t>(fg + 16 * bg); }
uint8_t area_attr(const State& s, int area) { return attr_of(s.colours.fg[area - 1], s.colours.bg[area - 1]); }

void paint_runs(int area, uint8_t attr) {
    for (const Run& run : area_runs(area))
        for (int row = run.first_row; row <= run.last_row; ++row) kit::change_attribute(run.count, row, run.col, attr);
}

// Paints an area in its own colours with the areas that lie on it.
void paint_area(const State& s, int area) {
    paint_runs(area, area_attr(s, area));
    if (area == 1)
        for (int inner = 2; inner <= 8; ++inner) paint_runs(inner, area_attr(s, inner));
    if (area == 13 || area == 15) paint_runs(area + 1, area_attr(s, area + 1));
}

void fg_marker(int fg, uint8_t attr) { kit::change_attribute(3, 3, 14 + 4 * fg, attr); }
void bg_marker(int bg, uint8_t attr) { kit::change_attribute(3, 7 + bg, 3, attr); }

void markers_off(const State& s) {
    fg_marker(s.current_fg, kChartAttr);
    bg_marker(s.current_bg, kChartAttr);
}

void repaint(State& s) {
    fg_marker(s.current_fg, kMarkerAttr);
    bg_marker(s.current_bg, kMarkerAttr);
    s.colours.fg[s.current_area - 1] = static_cast<uint8_t>(s.current_fg);
    s.colours.bg[s.current_area - 1] = static_cast<uint8_t>(s.current_bg);
    paint_area(s, s.current_area);
}

void take_current_pair(State& s) {
    s.current_fg = s.colours.fg[s.current_area - 1];
    s.current_bg = s.colours.bg[s.current_area - 1];
}

void show_area_name(const State& s) {
    string label = " " + string(area_item(s.current_area)) + " ";
    kit::fast_write(kit::center(label, 50, kSingle), 2, 30, kChartAttr);
}

// Modes 0 and 1 set the adapter; any other digit is TIRO's own and leaves it alone.
void apply_mode(int mode) {
    if (mode == 0 || mode == 1) kit::set_blink(mode);
}

// Brings up the panel an area lies on, from its saved image. The two cells at the ends of the
// shadow show the mock-up, which may have changed colour since the image was taken.
void show_panel(const State& s, int number) {
    kit::restore_window(s.panel_image[number]);
    const Panel& p = panel(number);
    if (!p.shadow) return;
    kit::change_attribute(2, p.bottom + 1, p.left, area_attr(s, 1));
    kit::change_attribute(2, p.top, p.right + 1, area_attr(s, 1));
}

void prepare_panels(State& s) {
    for (int b = 1; b <= kPanelCount; ++b) {
        const Panel& p = panel(b);
        s.panel_image[b + kPanelCount] = kit::save_window(p.left, p.top, p.save_right(), p.save_bottom());
        draw_panel(b);
        s.panel_image[b] = kit::save_window(p.left, p.top, p.save_right(), p.save_bottom());
        kit::restore_window(s.panel_image[b + kPanelCount]);
    }
}

void change_panel(State& s, int wanted) {
    if (wanted == s.shown_panel) return;
    if (s.shown_panel != 0) {
        kit::restore_window(s.panel_image[s.shown_panel + kPanelCount]);
        paint_area(s, 1);
    }
    if (wanted != 0) show_panel(s, wanted);
    s.shown_panel = wanted;
}

// Both menus of the screen: double frame, grey body, the bar red.
kit::Menu framed_menu(int col, int row, string_view title, uint8_t title_attr) {
    kit::Menu menu;
    menu.col = col;
    menu.row = row;
    menu.title = string(title);
    menu.frame = string(kMenuFrame);
    menu.colours = {0x71, title_attr, 0x78, 0x4E, 0x78};
    return menu;
}

kit::Menu make_area_menu() {
    kit::Menu menu = framed_menu(20, 3, " Установка цвета области экрана "_cp, 0x7F);
    for (int area = 1; area <= kAreaCount; ++area) {
        string_view item = area_item(area);
        menu.items.push_back({string(item), item[0]});
    }
    return menu;
}

void area_menu(State& s) {
    for (int i = 1; i < s.current_area; ++i) kit::stuff_key(pc::key::Down);
    // The input line shows only while it is being set; elsewhere it lies under area 1's colour.
    if (s.current_area == 9) paint_runs(9, area_attr(s, 1));
    int chosen = kit::popup_menu(make_area_menu());
    markers_off(s);
    s.current_area = chosen;
    show_area_name(s);
    int wanted = area_panel(chosen);
    if (wanted != s.shown_panel) {
        change_panel(s, wanted);
        if (chosen == 14 || chosen == 16) paint_area(s, chosen - 1);
    }
    take_current_pair(s);
    repaint(s);
}

void colour_key(State& s, uint16_t code) {
    bool foreground = code == pc::key::Left || code == pc::key::Right;
    int step = code == pc::key::Left || code == pc::key::Up ? 15 : 1;
    if (foreground) {
        fg_marker(s.current_fg, kChartAttr);
        s.current_fg = (s.current_fg + step) % 16;
    } else {
        bg_marker(s.current_bg, kChartAttr);
        s.current_bg = (s.current_bg + step) % 16;
    }
    repaint(s);
}

// A built-in scheme, or (F3) the colours last read or written.
void set_colours(State& s, const Colours& colours) {
    s.colours = colours;
    apply_mode(s.colours.mode);
    markers_off(s);
    paint_area(s, 1);
    if (s.shown_panel != 0) show_panel(s, s.shown_panel);
    if (s.current_area == 14 || s.current_area == 16) paint_area(s, s.current_area - 1);
    take_current_pair(s);
    repaint(s);
}

void mode_menu(State& s) {
    if (s.colours.mode == 0) kit::stuff_key(pc::key::Down);
    kit::Menu menu = framed_menu(27, 10, " Режим "_cp, 0x79);
    menu.items = {{string("  8 цветов+мерцание "_cp), '8'}, {string(" 16 цветов "_cp), '1'}};
    int item = kit::popup_menu(menu);
    s.colours.mode = 2 - item;
    apply_mode(s.colours.mode);
}

// Takes one key, both halves of an extended one.
void wait_any_key() {
    if (kit::read_key() == 0) kit::read_key();
}

// A framed message in the middle of the screen until a key is pressed.
void message_box(const std::vector<string>& lines) {
    int inner = 0;
    for (const string& line : lines) inner = std::max(inner, static_cast<int>(line.size()) + 2);
    inner = std::min(inner, 76);
    int left = (80 - inner - 2) / 2 + 1, top = 10, count = static_cast<int>(lines.size());
    kit::Image under = kit::save_window(left, top, left + inner + 1, top + count + 1);
    constexpr uint8_t attr = 0x4F;
    kit::draw_frame(left, top, inner, count, kMenuFrame, attr, " Ошибка "_cp, attr);
    for (int i = 0; i < count; ++i) {
        string text = " " + lines[i];
        text.resize(inner, ' ');
        kit::fast_write(text, top + 1 + i, left + 1, attr);
    }
    wait_any_key();
    kit::restore_window(under);
}

void write_file(State& s) {
    ConfigFile updated = s.file;
    set_config_colours(updated, s.colours);
    int rc = write_config(s.config_name, updated);
    if (rc < 0) {
        message_box({string("Не удалось записать файл "_cp) + s.config_name,
                     string("Файл остался прежним (код ошибки DOS "_cp) + std::to_string(-rc) + ")",
                     string("Нажмите любую клавишу"_cp)});
        return;
    }
    s.file = std::move(updated);
    s.saved = s.colours;
}

void key_help(State& s) {
    const Panel& p = panel(kHelpPanel);
    kit::Image under = kit::save_window(p.left, p.top, p.save_right(), p.save_bottom());
    kit::restore_window(s.panel_image[kHelpPanel]);
    wait_any_key();
    kit::restore_window(under);
}

void leave() {
    kit::restore_cursor();
    kit::reset_window();
    kit::clear_screen();
    kit::set_blink(1);
}

// Returns false when the program is to end.
bool extended_key(State& s, uint16_t code) {
    if (code == pc::key::Left || code == pc::key::Right || code == pc::key::Up || code == pc::key::Down)
        colour_key(s, code);
    else if (code == pc::key::F(1))
        key_help(s);
    else if (code == pc::key::F(2))
        write_file(s);
    else if (code == pc::key::F(3))
        set_colours(s, s.saved);
    else if (code == pc::key::F(4))
        mode_menu(s);
    else if (code >= pc::key::F(5) && code <= pc::key::F(9))
        set_colours(s, scheme(5 + ((code >> 8) - (pc::key::F(5) >> 8))));
    else if (code == pc::key::F(10))
        return false;
    return true;
}

void key_loop(State& s) {
    for (;;) {
        int key = kit::read_key();
        if (key == '\r') {
            area_menu(s);
        } else if (key == 0) {
            if (!extended_key(s, pc::key::ext(static_cast<uint8_t>(kit::read_key())))) return;
        }
    }
}

}  // namespace

int run(const std::vector<string>& args, string* console) {
    State s;
    s.config_name = args.empty() || args[0].empty() ? string("TIRO.CFG") : args[0];
    if (int rc = read_config(s.config_name, &s.file); rc < 0) {
        // A file that is there but cannot be opened or read is not called missing.
        bool missing = rc == -pc::kErrFileNotFound || rc == -pc::kErrPathNotFound;
        if (console)
            *console += missing ? string("Файл "_cp) + s.config_name + string(" не найден"_cp)
                                : string("Ошибка чтения файла "_cp) + s.config_name;
        return 1;
    }
    kit::clear_screen();
    kit::hide_cursor();
    draw_main_screen(s.config_name);
    s.colours = s.saved = config_colours(s.file);
    apply_mode(s.colours.mode);
    show_area_name(s);
    take_current_pair(s);
    repaint(s);
    prepare_panels(s);
    key_loop(s);
    leave();
    return 0;
}

}  // namespace tirpal

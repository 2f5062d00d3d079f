// Start-up, main menu, tools menu and exit of TAVO.
#include "tavo/app/main_menu.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keys.h"
#include "tavo/engine/dosserv.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/filter.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/help.h"
#include "tavo/shell/shell.h"
#include "tavo/shell/shell_clock.h"

namespace {

using namespace pc::key;
// Must equal the number of entries in main_items(): draw_menu and the wrap of the selection index
// the table with it.
constexpr int kItems = 4;
constexpr int kButtonWidth = 25;  // 24 visible characters and the place of the terminator
// A button ends at column 26 with its shadow at 27. The panel fills columns 30 to 61 and its
// shadow column 62, the last inside the window.
constexpr int kPanelCol = 30;
constexpr int kPanelWidth = 32;
constexpr int kPanelRows = 9;  // the longest explanation
// The window spans rows 3 to 19 and columns 7 to 71; without the frame that leaves 15 rows and 63
// columns.
constexpr int kInnerRows = 15, kInnerCols = 63;
constexpr uint8_t kFullBlock = 0xDB;
// Index of the entry whose action is null; run_main_menu has to test for it before calling an
// action.
constexpr int kExitItem = 3;

// The screens of the running main menu (the menu library's actions take no context).
MainMenuScreens screens;
int open_browse_screen() { return screens.project ? screens.project() : 0; }
int open_import_programming() { return screens.import ? screens.import() : 0; }
// `which` counts from 1. A number out of range or a tool that is not connected does nothing, and
// the tool's own result is dropped.
int run_tool(int32_t which, int32_t) {
    if (which >= 1 && which <= 3 && screens.tools[which - 1]) screens.tools[which - 1]();
    return 0;
}
int run_tools_menu();
// Whether the print queue lets the program end (-1: it may end).
int print_queue_exit_check() { return screens.exit_check ? screens.exit_check() : -1; }

// Texts are CP866, one byte per cell. draw_panel writes kPanelWidth bytes from each explanation
// line whatever its length, so no line may be shorter than 32.
struct MainItem {
    std::string_view text;
    std::vector<std::string_view> explanation;
    int (*action)();
};

const std::vector<MainItem>& main_items() {
    static const std::vector<MainItem> items = {
        {" ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ "_cp,
         {"   Выбор из текущего каталога   "_cp, "  файла ПРОЕКТА для дальнейшей  "_cp, " работы с базой данных, редак-  "_cp,
          " тирования содержимого записей, "_cp, " поиска и сортировки информации,"_cp, "  подготовки шаблонов отчетных  "_cp,
          "    документов, формирование    "_cp, " отчетов, импорт и экспорт баз  "_cp, "            данных.             "_cp},
         open_browse_screen},
        {" ПРОГРАММИРОВАТЬ ИМПОРТ "_cp,
         {"   Выбор из текущего каталога   "_cp, " файла ПРОЕКТА базы данных для  "_cp, "    программирования отчета     "_cp,
          "   табличного вида с большим    "_cp, " обьемом выводимой информации.  "_cp},
         open_import_programming},
        {"     ИНСТРУМЕНТАРИЙ     "_cp,
         {"   Создание новых приложений.   "_cp, "   Создание новых баз данных,   "_cp, "    и файлов ПРОЕКТов к ним,    "_cp,
          " привязка словарей, индексных   "_cp, " файлов, пользовательских имен  "_cp, "  полей, задание иерархии баз   "_cp,
          "    данных через из ПРОЕКТы.    "_cp},
         run_tools_menu},
        {"    ЗАКОНЧИТЬ РАБОТУ    "_cp, {"       Завершение работы,       "_cp, "          Выход в DOS.          "_cp}, nullptr},
    };
    return items;
}

// The half blocks show the fill's colour as foreground and leave the black background visible as
// the shadow.
int shadow_attr() { return shell.colour_display ? 0x09 : 0x07; }

void paint_fill(int row, int col, int count) {
    std::string blocks(count, static_cast<char>(kFullBlock));
    win_write_attr(row, col, blocks.c_str(), count, palette(1));
}

enum class Look { Normal, Highlighted, Pressed };

// Buttons stand three rows apart: item 2 is on window row 7 with its shadow on row 8. A pressed
// button moves one column right, over the place of its side shadow.
void draw_button(int i, Look look) {
    int row = 1 + 3 * i, col = 2;
    std::string cells = std::string(main_items()[i].text) + ' ';
    cells.resize(kButtonWidth, ' ');
    int attr = palette(7);
    if (look != Look::Normal) {
        // The arrows replace the first and last cell, so an item text needs a blank at its start;
        // the last cell is the space added above.
        cells.front() = static_cast<char>("►"_cp[0]);
        cells.back() = static_cast<char>("◄"_cp[0]);
        attr = palette(0);
    }
    if (look == Look::Pressed) {
        // The shifted button no longer covers column 2, and its lower shadow must go too; both are
        // painted back to the fill.
        paint_fill(row, col, 1);
        win_write_attr(row, col + 1, cells.c_str(), kButtonWidth, attr);
        paint_fill(row + 1, col + 1, kButtonWidth);
        return;
    }
    win_write_attr(row, col, cells.c_str(), kButtonWidth, attr);
    win_write_attr(row, col + kButtonWidth, "▀"_cp.data(), 1, shadow_attr());
    std::string lower(kButtonWidth, static_cast<char>("▄"_cp[0]));
    win_write_attr(row + 1, col + 1, lower.c_str(), kButtonWidth, shadow_attr());
}

// The explanation of item i beside the buttons, with a shadow; rows of a longer explanation
// shown before are painted back to the background.
void draw_panel(int i) {
    const auto& lines = main_items()[i].explanation;
    int n = static_cast<int>(lines.size());
    // Starts on the new panel's own shadow row, because the shadow leaves that row's first column
    // free. With 2 lines, rows 3 to 10 are painted, row 10 being the shadow row of a nine-line
    // panel.
    for (int r = 1 + n; r <= kPanelRows + 1; ++r) paint_fill(r, kPanelCol, kPanelWidth + 1);
    for (int j = 0; j < n; ++j) win_write_attr(1 + j, kPanelCol, lines[j].data(), kPanelWidth, palette(0));
    win_write_attr(1, kPanelCol + kPanelWidth, "▀"_cp.data(), 1, shadow_attr());
    for (int j = 1; j < n; ++j) win_write_attr(1 + j, kPanelCol + kPanelWidth, " ", 1, shadow_attr());
    std::string lower(kPanelWidth, static_cast<char>("▄"_cp[0]));
    win_write_attr(1 + n, kPanelCol + 1, lower.c_str(), kPanelWidth, shadow_attr());
}

void draw_menu(int selected) {
    for (int r = 0; r < kInnerRows; ++r) paint_fill(r, 0, kInnerCols);
    for (int i = 0; i < kItems; ++i) draw_button(i, i == selected ? Look::Highlighted : Look::Normal);
    draw_panel(selected);
}

int define_menu_window() {
    // Eight frame characters and a terminating zero; static, so the pointer given to win_border
    // outlives this call.
    static char frame[9] = {};
    for (int i = 0; i < 8; ++i) frame[i] = static_cast<char>(kFullBlock);
    int w = win_define(3, 7, 19, 71);
    if (w < 0) return -1;
    win_border(frame, shell.colour_display ? 0x79 : 0x77);
    win_title(0, 57, "Т А В О"_cp.data(), palette(shell.colour_display ? 4 : 7));
    win_attribute(palette(1));
    win_alloc_beneath();
    win_activate(w);
    win_cursor(-1, -1);
    return w;
}

// Returns only when the exit item is chosen and the exit check answers -1; any other answer
// redraws the menu.
void run_main_menu(int w) {
    int selected = 0;
    draw_menu(selected);
    for (;;) {
        clock_display(true);  // the screens an item opens may have switched it off (the chooser does)
        shell_wait_for_key();  // the idle turns print in the background
        int k = key_read();
        if (k == Up || k == Down) {
            draw_button(selected, Look::Normal);
            // Up adds 3 rather than subtracting 1, so the remainder is never negative: from 0 it
            // gives 3 % 4 = 3.
            selected = (selected + (k == Down ? 1 : kItems - 1)) % kItems;
            draw_button(selected, Look::Highlighted);
            draw_panel(selected);
        } else if (k == F(1)) {
            show_help("project");
            show_help("project_graph");
        } else if (k == ascii::Enter) {
            // The button stays pressed while the action runs, so the tools menu opens over it;
            // draw_menu below releases it.
            draw_button(selected, Look::Pressed);
            if (selected == kExitItem) {
                if (print_queue_exit_check() == -1) return;
            } else {
                main_items()[selected].action();
            }
            // An action may leave another window current, and the drawing functions take no window
            // handle, so the menu window is selected again before it is redrawn.
            win_select(w);
            win_activate(w);
            draw_menu(selected);
        }
    }
}

int run_tools_menu() {
    static const std::string_view kTools[3] = {" РЕДАКТИРОВАТЬ ФАЙЛ ПРОЕКТА "_cp, " СОЗДАТЬ НОВЫЙ ФАЙЛ ПРОЕКТА "_cp,
                                               "  СОЗДАТЬ НОВЫЙ DBF - ФАЙЛ  "_cp};
    // Read before the popup is defined, so that this window can be selected again once the popup
    // is closed.
    int previous = win_current();
    int w = win_define(11, 38, 15, 70);
    if (w < 0) return 0;
    win_border(kFrameDouble.data(), palette(7));
    win_attribute(palette(7));
    menu_colours(palette(7), palette(0));
    for (int i = 0; i < 3; ++i) {
        menu_item(kTools[i].data());
        // Passes 1 to 3, which run_tool turns back into an index from 0.
        menu_item_action(run_tool, i + 1, 0, 0, 0);
    }
    menu_popup_at(w, 11, 38);
    menu_run(&w);
    win_close(w);
    win_select(previous);
    return 0;
}

void exit_box() {
    static const std::string_view kLines[5] = {"  T A V O "_cp, "   Версия 3.1 от 1.10.1992   "_cp, ""_cp,
                                               "TAVO для терминалов Linux"_cp, "проект TAVO, VASKORN, TIRPAL"_cp};
    // Blanks the F1 hint on the top row.
    screen_put_text(0, 7, "             ", 13, 0x70);
    box_open(8, 23, 6, 30, nullptr);
    for (int i = 0; i < 5; ++i) win_write_centred(i, kLines[i]);
    win_cursor(-1, -1);
    // Keys typed ahead are dropped first; otherwise one of them would close the box before it
    // could be read.
    shell_discard_keys();
    pc::clock_delay_ms(50);
    key_read();
    box_close();
}

void remove_window(int w) {
    win_deactivate(w);
    win_close(w);
}

// Undoes critical_install and clock_start when the start-up fails after them.
void stop_handlers() {
    clock_stop();
    critical_remove();
}

}  // namespace

// The limit itself still gets the small set: 0x3000 paragraphs of 16 bytes are 192 KiB, and only
// more than that selects the large one.
EngineCapacities engine_capacities(int free_paragraphs) {
    if (free_paragraphs > 0x3000) return {21, 25, 100, 3000};
    return {10, 18, 36, 3000};
}

int tavo_main(int /*argc*/, char** /*argv*/, const MainMenuScreens& connected) {
    // Copied to file level, where the menu actions, which receive no context, can reach it.
    screens = connected;
    // The program directory holds the help file; it is the executable's own directory.
    shell_set_program_directory(shell_program_directory_from_settings());
    critical_install();
    handles_extend();
    shell_read_display();
    clock_start();
    std::srand(pc::clock_ticks());
    menu_keys(27, 3, 1, 16);
    // The clock and the critical handler are already installed here, so each failure from this
    // point has to call stop_handlers before returning.
    if (win_init(16, 20, 50) < 0) {
        stop_handlers();
        return -1;
    }
    EngineCapacities cap = engine_capacities(dos_free_paragraphs());
    if (filter_pool_init(5) < 0 || engine_init(cap.databases, cap.indexes, cap.blocks, cap.work_bytes) < 0) {
        stop_handlers();
        return -1;
    }
    // The screen is first cleared after the window library and the engine have started, so their
    // failure leaves it as it was.
    win_clear(-1);
    if (shell_init() < 0) {
        stop_handlers();
        return -1;
    }
    win_cursor(-1, -1);

    if (screens.start) screens.start();
    int w = define_menu_window();
    // Without a menu window the program goes straight on to the closing steps and still returns 0.
    if (w >= 0) run_main_menu(w);

    // Stopped before the closing box, so the clock no longer writes to the top row.
    clock_stop();
    if (w >= 0) remove_window(w);
    paint_background();
    exit_box();
    remove_window(win_error_window());
    win_clear(-1);
    shell_restore_start_directory();
    win_clear(-1);
    // Removed last, so the handler is still in place while the start directory is restored.
    critical_remove();
    return 0;
}

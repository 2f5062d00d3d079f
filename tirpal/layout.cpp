// The fixed screen of TIRPAL: chart, mock-up of TIRO's screen, areas, panels and schemes.
#include "tirpal/layout.h"

#include <array>

#include "platform/cp866.h"
#include "tirpal/textkit.h"

namespace tirpal {
namespace {

using std::string;
using std::string_view;

// A box character is a single byte in CP866, so [0] takes the whole of it, as the one-character
// filler that kit::center expects.
constexpr char kDouble = "═"_cp[0];
constexpr char kSingle = "─"_cp[0];

// One screen row under construction: 80 blanks with pieces put at 1-based columns.
struct RowText {
    string text = string(80, ' ');
    RowText& put(int col, string_view piece) {
        // One byte is one column in CP866. A piece that would run past column 80 is cut there, so
        // the row keeps its length; blanks in a piece overwrite what was put before.
        for (std::size_t i = 0; i < piece.size() && col - 1 + i < text.size(); ++i) text[col - 1 + i] = piece[i];
        return *this;
    }
};

string repeat(string_view piece, int times) {
    string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

string padded(string_view text, std::size_t width) {
    // A longer text is cut and a shorter one filled with blanks, so the right-hand border of a
    // panel falls in the same column on each line.
    string out(text.substr(0, width));
    out.resize(width, ' ');
    return out;
}

// Where each area lies on the screen, as width, first row, last row and left column: {72, 5, 21,
// 8} is rows 5-21, columns 8-79. The numbers repeat positions set in put_mockup and the panels, so
// a piece moved there must be moved here too. Runs of different areas may overlap: area 2 lies
// inside area 1. Entry 0 stays empty so that area numbers index the table directly.
const std::array<std::vector<Run>, kAreaCount + 1>& runs_table() {
    static const std::array<std::vector<Run>, kAreaCount + 1> table = [] {
        std::array<std::vector<Run>, kAreaCount + 1> t;
        t[1] = {{72, 5, 21, 8}};
        // Row 11 is the fifth row of the file list, and columns 10-44 are the 35 characters of its
        // entry, without the borders.
        t[2] = {{35, 11, 11, 10}};
        t[3] = {{9, 5, 5, 24}};
        // One run for each column heading, leaving out the separators: the name takes columns
        // 9-21, the bar stands at 22 and the size starts at 23. The last four are the labels in
        // front of the file, topic, firm and price.
        t[4] = {{13, 6, 6, 9}, {9, 6, 6, 23}, {8, 6, 6, 33}, {3, 6, 6, 42}, {6, 6, 6, 49},
                {8, 6, 6, 56}, {5, 6, 6, 65}, {5, 6, 6, 71}, {3, 6, 6, 77},
                {6, 12, 12, 49}, {6, 15, 15, 49}, {6, 16, 16, 49}, {6, 17, 17, 49}};
        for (int i = 1; i <= 9; ++i) {
            // Key i takes eight columns from 8 * i: two for its number, six for its text. Key 9
            // therefore ends at column 79, the last one of the mock-up.
            t[5].push_back({2, 23, 23, 8 * i});
            t[6].push_back({6, 23, 23, 8 * i + 2});
        }
        // Areas 7 and 8 share row 22 in turn: label 8-14, value 15-19, label 20-27 and so on to
        // 79. Together they leave no gap, so a change of one width shifts its neighbours.
        t[7] = {{5, 22, 22, 15}, {6, 22, 22, 28}, {7, 22, 22, 44}, {7, 22, 22, 60}, {2, 22, 22, 74}};
        t[8] = {{7, 22, 22, 8}, {8, 22, 22, 20}, {10, 22, 22, 34}, {9, 22, 22, 51}, {7, 22, 22, 67}, {4, 22, 22, 76}};
        t[9] = {{24, 12, 12, 56}};
        t[10] = {{22, 11, 18, 48}};
        // Row 15 is the fifth line of panel 1, its item 4; column 51 comes after the three
        // characters of the left border.
        t[11] = {{16, 15, 15, 51}};
        t[12] = {{40, 5, 21, 8}};
        t[13] = {{47, 7, 10, 25}};
        t[14] = {{43, 8, 9, 27}};
        t[15] = {{59, 13, 18, 10}};
        t[16] = {{55, 14, 17, 12}};
        return t;
    }();
    return table;
}

// Indexed by area number. 0 means that the area is on the mock-up itself; areas 10-16 need one of
// panels 1-4 on the screen to be seen.
constexpr int kAreaPanels[kAreaCount + 1] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 3, 3, 4, 4};

const std::array<string_view, kAreaCount + 1> kAreaItems = {
    ""_cp,
    "1. Основные окна"_cp,
    "2. Текущий пункт в окне"_cp,
    "3. Заголовок активного окна"_cp,
    "4. Заголовки колонок окон"_cp,
    "5. Номера в строке функц. клавиш"_cp,
    "6. Текст в строке функц. клавиш"_cp,
    "7. Данные в информационной строке"_cp,
    "8. Текст в информационной строке"_cp,
    "9. Строка ввода данных"_cp,
    "A. Панель меню функций и дисков"_cp,
    "B. Выбранный пункт меню функций и дисков"_cp,
    "C. Меню быстрого ввода"_cp,
    "D. Панель предупреждений - рамка"_cp,
    "E. Панель предупреждений - текст"_cp,
    "F. Экран помощи - рамка"_cp,
    "G. Экран помощи - текст"_cp,
};

// Panel 1: TIRO's function/disk menu.
std::vector<string> search_menu_lines() {
    // The lines are 22 characters wide, as columns 48-69 of the panel require: the frame with a
    // blank outside it on either side. Those blanks belong to the panel and cover what lies
    // beneath.
    std::vector<string> lines{string(" ╔══ Поиск файлов ══╗ "_cp)};
    for (string_view item : {"1. По образцу"_cp, "2. Дубликатов"_cp, "3. В архивах"_cp, "4. С отметкой"_cp,
                             "5. По темам"_cp, "6. По фирмам"_cp})
        lines.push_back(string(" ║ "_cp) + padded(item, 16) + string(" ║ "_cp));
    lines.push_back(string(" ╚"_cp) + repeat("═"_cp, 18) + string("╝ "_cp));
    return lines;
}

// Panel 2: TIRO's quick-input list of topics.
std::vector<string> topics_lines() {
    // This list has no blank margin: its 40 characters put the frame itself at columns 8 and 47,
    // over the file panel's left border and just past its right one.
    std::vector<string> lines{string("╔═══════════════ ТЕМЫ ═════════════════╗"_cp)};
    for (string_view topic :
         {"СУБД типа dBASE"_cp, "Математика"_cp, "Текстовые редакторы"_cp, "Графика"_cp, "Электронные таблицы"_cp,
          "Бухгалтерия"_cp, "Архиваторы"_cp, "Антивирусные средства"_cp, "Утилиты для дисков"_cp,
          "Языки программирования"_cp, "Сети и связь"_cp, "Обучающие программы"_cp, "Игры"_cp,
          "Системы проектирования"_cp, "Издательские системы"_cp})
        lines.push_back(string("║ "_cp) + padded(topic, 36) + string(" ║"_cp));
    lines.push_back(string("╚"_cp) + repeat("═"_cp, 38) + string("╝"_cp));
    return lines;
}

// Panel 3: TIRO's warning box.
std::vector<string> warning_lines() {
    // Two characters, 43 inside and two more make 47, the width of columns 25-71. The inner 43 are
    // also the width of area 14.
    return {string(" ╔"_cp) + kit::center(" Ошибка "_cp, 43, kDouble) + string("╗ "_cp),
            string(" ║"_cp) + kit::center("Невозможно прочитать диск"_cp, 43, ' ') + string("║ "_cp),
            string(" ║"_cp) + kit::center("Нажмите ENTER для повтора, ESC для отмены"_cp, 43, ' ') + string("║ "_cp),
            string(" ╚"_cp) + repeat("═"_cp, 43) + string("╝ "_cp)};
}

// Panel 4: TIRO's help screen.
std::vector<string> tiro_help_lines() {
    std::vector<string> lines{string(" ┌"_cp) + kit::center(" TIRO - функции при работе с файлами "_cp, 55, kSingle) +
                              string("┐ "_cp)};
    for (string_view text : {"  F3  Просмотр файла          F4  Правка описания"_cp,
                             "  F5  Копирование файлов      F6  Перенос файлов"_cp,
                             "  F8  Удаление файлов         Ins Отметка файла"_cp, ""_cp})
        lines.push_back(string(" │"_cp) + padded(text, 55) + string("│ "_cp));
    lines.push_back(string(" └"_cp) + repeat("─"_cp, 55) + string("┘ "_cp));
    return lines;
}

// Shared by the line builder and draw_panel, which searches the finished line for this text to
// highlight it.
constexpr string_view kHelpTitle = " TIRPAL - справка по клавишам "_cp;

// Panel 5: TIRPAL's own key help.
std::vector<string> key_help_lines() {
    std::vector<string> lines{string(" ╔"_cp) + kit::center(kHelpTitle, 55, kDouble) + string("╗ "_cp)};
    // Three characters, 54 of text and two more give 59, the same width as the top and bottom
    // lines. A text over 54 characters would lose its end.
    auto add = [&](string_view text) { lines.push_back(string(" ║ "_cp) + padded(text, 54) + string("║ "_cp)); };
    add(""_cp);
    for (string_view text : {"F1    Вызов помощи - этой справки"_cp,
                             "F2    Запись текущих цветов в файл конфигурации"_cp,
                             "F3    Чтение цветов из файла конфигурации"_cp,
                             "F4    Вызов меню установки \"мерцание\" или \"яркий фон\""_cp,
                             "F5    Установка стандартных цветов Tirovex"_cp,
                             "F6    Установка цветов подобно Norton Commander"_cp,
                             "F7    Установка ярких цветов"_cp,
                             "F8    Установка цветов МОНО"_cp,
                             "F9    Установка ярких цветов МОНО"_cp,
                             "F10   Выход из программы TIRPAL"_cp})
        add(text);
    add(""_cp);
    add("Enter Вызов меню выбора области экрана для установки"_cp);
    add("↑↓←→  Выбор цвета фона и символов текущей области"_cp);
    add(""_cp);
    lines.push_back(string(" ╚"_cp) + repeat("═"_cp, 55) + string("╝ "_cp));
    return lines;
}

const std::array<Panel, kPanelCount + 1>& panels() {
    // Left, top, right, bottom, shadow, attribute and lines. Entry 0 is a blank so that panel
    // numbers index directly. The topic list has 17 lines although rows 4-21 make 18, so drawing
    // takes its start from first_row() and not from top.
    static const std::array<Panel, kPanelCount + 1> table = {
        Panel{0, 0, 0, 0, false, 0, {}},
        Panel{48, 11, 69, 18, true, kChartAttr, search_menu_lines()},
        Panel{8, 4, 47, 21, false, kChartAttr, topics_lines()},
        Panel{25, 7, 71, 10, true, kChartAttr, warning_lines()},
        Panel{10, 13, 68, 18, true, kChartAttr, tiro_help_lines()},
        Panel{10, 5, 68, 21, true, 0x70, key_help_lines()},
    };
    return table;
}

// The mock-up of TIRO's screen, columns 8-79 of rows 5-23: a file panel on the left, the disk,
// file and buffer panels on the right, the information line and TIRO's key line.
void put_mockup(std::array<RowText, 26>& rows) {
    // the active window's title lies at columns 24-32
    string left_top = string("╔"_cp) + repeat("═"_cp, 15) + string(" A:\\PCX\\ "_cp) + repeat("═"_cp, 12) + string("╗"_cp);
    // The disk side starts at column 48 and fills 32 characters, one border and 31 inside, up to
    // column 79; its right edge is the chart's frame at column 80.
    rows[5].put(8, left_top).put(48, string("╔"_cp) + kit::center(" Диск "_cp, 31, kDouble));
    rows[6].put(8, "║    Имя      │  Размер │  Дата  │Атр║"_cp)
        .put(48, "║ Диск │Свободно│Всего│Файлы│Тип"_cp);
    // An entry is 35 characters: name 12, size 9, date 8, attributes 3 and three separators. It
    // fills columns 10-44 and leaves column 9 blank beside the border.
    static constexpr string_view files[] = {
        "..          │<КАТАЛОГ>│14.02.94│   "_cp, "PCXVIEW .EXE│    48312│12.03.94│ A "_cp,
        "PCXVIEW .DOC│    10240│12.03.94│ A "_cp, "PCXPRINT.COM│     8912│02.11.93│ A "_cp,
        "PCXCONV .EXE│    61440│21.01.94│ A "_cp, "PCXCONV .DOC│     6144│21.01.94│ A "_cp,
        "PAINT   .ARJ│   212992│05.09.93│ A "_cp, "PICTURES.ARJ│   409600│17.12.93│ A "_cp,
        "SLIDES  .ZIP│    98304│30.04.94│ A "_cp, "SHOW    .BAT│      128│30.04.94│ A "_cp,
        "README  .TXT│     2048│14.02.94│ A "_cp, "FILES   .BBS│     1024│14.02.94│RA "_cp,
        "            │         │        │   "_cp, "            │         │        │   "_cp};
    for (int i = 0; i < 14; ++i) rows[7 + i].put(8, "║"_cp).put(10, files[i]).put(45, "║"_cp);
    rows[21].put(8, string("╚"_cp) + repeat("═"_cp, 36) + string("╝"_cp));
    static constexpr string_view disks[] = {"║  A:  │  312 K │1,2 M│   48│FD "_cp, "║  C:  │ 18,4 M │ 80 M│ 1210│HD "_cp,
                                            "║  D:  │ 42,0 M │120 M│  962│HD "_cp};
    for (int i = 0; i < 3; ++i) rows[7 + i].put(48, disks[i]);
    rows[10].put(48, string("╠"_cp) + kit::center(" Файл "_cp, 31, kDouble));
    rows[11].put(48, "║"_cp);
    rows[12].put(48, "║Файл:  PCXVIEW.EXE"_cp);
    rows[13].put(48, "║       48312 байт, 12.03.94"_cp);
    rows[14].put(48, string("╠"_cp) + kit::center(" Буфер "_cp, 31, kDouble));
    rows[15].put(48, "║Тема:  Графика"_cp);
    rows[16].put(48, "║Фирма: Пиксел-Софт"_cp);
    rows[17].put(48, "║Цена:  бесплатно"_cp);
    for (int r = 18; r <= 20; ++r) rows[r].put(48, "║"_cp);
    rows[21].put(48, string("╚"_cp) + repeat("═"_cp, 31));
    rows[22].put(8, "Файлов:"_cp).put(15, "  124").put(20, " Объем: "_cp).put(28, "1,8 Мб"_cp);
    rows[22].put(34, " Свобод.: "_cp).put(44, "12,3 Мб"_cp).put(51, " Выбрано:"_cp).put(60, "   3 ф."_cp);
    rows[22].put(67, " Отмет:"_cp).put(74, " 2").put(76, " ф. "_cp);
    static constexpr string_view keys[] = {"Помощь"_cp, "Меню"_cp,   "Просм."_cp, "Правка"_cp, "Копия"_cp,
                                           "Перен."_cp, "Каталг"_cp, "Удал."_cp,  "Выход"_cp};
    for (int i = 1; i <= 9; ++i) rows[23].put(8 * i, " " + std::to_string(i)).put(8 * i + 2, keys[i - 1]);
}

// The colour chart around the mock-up: the frame, the foreground scale on row 3 and the
// background scale in columns 2-6.
void put_chart(std::array<RowText, 26>& rows) {
    // The frame takes columns 1 and 80, which put_mockup leaves alone, so the two functions may
    // run in either order.
    rows[2].put(1, string("┌"_cp) + repeat("─"_cp, 78) + string("┐"_cp));
    for (int r = 3; r <= 23; ++r) rows[r].put(1, "│"_cp).put(80, "│"_cp);
    rows[24].put(1, string("└"_cp) + repeat("─"_cp, 78) + string("┘"_cp));
    rows[3].put(3, "Символы"_cp);
    // Colour n is centred in three columns from 14 + 4 * n: 0 at 14-16, 15 at 74-76. The
    // backgrounds run down the side the same way, colour n on row 7 + n, ending on row 22.
    for (int n = 0; n <= 15; ++n) rows[3].put(14 + 4 * n, kit::center(std::to_string(n), 3, ' '));
    rows[5].put(3, "Фон"_cp);
    for (int n = 0; n <= 15; ++n) rows[7 + n].put(3, kit::center(std::to_string(n), 3, ' '));
}

}  // namespace

// at() throws std::out_of_range for an area outside 0-16, and area_item and panel check their
// numbers likewise; area_panel answers 0 instead.
const std::vector<Run>& area_runs(int area) { return runs_table().at(area); }
int area_panel(int area) { return area >= 1 && area <= kAreaCount ? kAreaPanels[area] : 0; }
string_view area_item(int area) { return kAreaItems.at(area); }
const Panel& panel(int number) { return panels().at(number); }

void draw_panel(int number) {
    const Panel& p = panel(number);
    int row = p.first_row();
    for (const string& line : p.lines) kit::fast_write(line, row++, p.left, p.attr);
    if (number == kHelpPanel) {
        std::size_t at = p.lines.front().find(kHelpTitle);
        // Character 0 of the line lies at p.left, so the offset found is added to it. 0x7F keeps
        // the grey background of 0x70 and turns the title's text bright white.
        kit::change_attribute(static_cast<int>(kHelpTitle.size()), p.first_row(), p.left + static_cast<int>(at), 0x7F);
    }
    if (!p.shadow) return;
    // The shadow falls two columns right and one row down. For panel 1 (columns 48-69, rows 11-18)
    // it is row 19, columns 50-70, and columns 70-71 of rows 12-19. Just attributes are passed, no
    // text.
    kit::change_attribute(p.right - p.left, p.bottom + 1, p.left + 2, kShadowAttr);
    for (int r = p.top + 1; r <= p.bottom + 1; ++r) kit::change_attribute(2, r, p.right + 1, kShadowAttr);
}

void draw_main_screen(string_view config_name) {
    std::array<RowText, 26> rows;
    rows[1].put(1, "* TIRO * Установка цветов интерфейса *"_cp).put(47, "Тировекс, 1994.  Версия 2.1"_cp);
    put_chart(rows);
    put_mockup(rows);
    rows[25].put(1, " 1Помощь 2Запись 3Чтение 4Режим  5Станд  6Нортон 7Яркий  8Моно1  9Моно2 10Выход "_cp);
    kit::fast_write(rows[1].text, 1, 1, 0x71);
    // The mock-up is written in the plain chart attribute here; the areas' own colours are not
    // applied in this function.
    for (int r = 2; r <= 24; ++r) kit::fast_write(rows[r].text, r, 1, kChartAttr);
    kit::fast_write(rows[25].text, 25, 1, 0x70);
    // Ten keys of eight columns start at 1, 9, ... 73; the first two columns of each hold its
    // number. This must follow the write of row 25, which gives the whole row one attribute.
    for (int col = 1; col <= 73; col += 8) kit::change_attribute(2, 25, col, kChartAttr);
    // Written over the frame's top edge, hence after the loop that draws row 2.
    kit::fast_write(" " + string(config_name) + " ", 2, 3, 0x1F);
}

// The key must be 5-9, the number of the function key that sets the scheme; it is turned into an
// index without a check, so 8 picks tables[3].
Colours scheme(int key) {
    struct Table {
        int mode;
        uint8_t fg[kAreaCount], bg[kAreaCount];
    };
    // The colours stand in area order, foregrounds first: scheme 5 gives area 1 colour 15 on 1.
    // Schemes with mode 1 keep their backgrounds within 0-7, because with blinking on, the top
    // background bit makes the text blink instead of brightening the background; a new one should
    // do the same.
    static constexpr Table tables[5] = {
        {0, {15, 15, 15, 14, 4, 1, 14, 11, 14, 1, 14, 0, 14, 15, 15, 1}, {1, 9, 2, 1, 7, 7, 1, 1, 4, 7, 9, 7, 4, 6, 7, 7}},
        {1, {11, 0, 0, 14, 7, 0, 14, 11, 0, 0, 0, 15, 14, 15, 15, 0}, {1, 3, 3, 1, 0, 3, 1, 1, 7, 7, 3, 3, 4, 4, 7, 7}},
        {0, {1, 0, 15, 0, 12, 0, 14, 15, 0, 15, 1, 15, 8, 15, 15, 14}, {15, 10, 9, 11, 11, 11, 9, 9, 7, 7, 15, 7, 12, 12, 1, 1}},
        {1, {0, 15, 15, 15, 15, 0, 15, 0, 15, 15, 15, 15, 15, 15, 15, 15}, {7, 0, 0, 7, 0, 7, 7, 7, 0, 0, 7, 7, 0, 7, 0, 7}},
        {0, {0, 15, 0, 7, 15, 0, 15, 0, 0, 15, 0, 15, 15, 15, 15, 15}, {15, 0, 7, 15, 0, 7, 7, 7, 7, 0, 15, 7, 0, 0, 0, 0}},
    };
    const Table& t = tables[key - 5];
    Colours c;
    c.mode = t.mode;
    for (int i = 0; i < kAreaCount; ++i) {
        c.fg[i] = t.fg[i];
        c.bg[i] = t.bg[i];
    }
    return c;
}

}  // namespace tirpal

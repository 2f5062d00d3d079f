// The statistics command: the choice of the argument and the function in the box
// " СТАТИСТИКА ", the report database made and grouped, and the chart in graphics mode with
// the text screen put back afterwards.
#include "tavo/stats/graph.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "platform/graphics.h"
#include "platform/keys.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/table_view.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/dosserv.h"
#include "tavo/project/project.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell.h"
#include "tavo/shell/shell_clock.h"
#include "tavo/stats/graph_chart.h"
#include "tavo/stats/graph_report.h"

namespace {

using namespace pc::key;
constexpr int kItemBase = 1000;
constexpr int kFunctionCaption = 33;

std::string trimmed(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// The name a column goes by in the lists: its caption, else its field name.
std::vector<std::string> column_names(const Table& t, const Database& d) {
    std::vector<std::string> names;
    for (int i = 0; i < d.field_count; ++i) {
        std::string caption = i < static_cast<int>(t.columns.size()) ? trimmed(t.columns[i].caption) : "";
        names.push_back(caption.empty() ? std::string(d.fields[i].name) : caption);
    }
    return names;
}

// The columns as a pop-up menu at row 1, column 37, each item's key its first character;
// memo columns are shown but cannot be taken when `no_memo`. The column's index, or -1 (Esc).
int graph_column_menu(const std::vector<std::string>& names, const Database& d, bool no_memo) {
    int previous = win_current();
    int w = win_define(1, 37, 2, 40);
    if (w < 0) return -1;
    win_border(kFrameSingle.data(), palette(7));
    win_attribute(palette(7));
    menu_colours(palette(7), palette(3));
    for (int i = 0; i < static_cast<int>(names.size()); ++i) {
        int item = menu_item(names[i].c_str());
        menu_item_key(static_cast<unsigned char>(names[i][0]), 1, 0);
        menu_item_action(nullptr, kItemBase + i, 0, 0, 0);
        if (no_memo && d.fields[i].type == 'M') menu_item_skip(item, 1);
    }
    menu_popup_at(w, 1, 37);
    if (Window* rec = win_record(w)) {
        rec->exit_key1 = rec->exit_key2 = ascii::Esc;
        rec->return_low = rec->return_high = 0;
    }
    int r = menu_run(&w);
    win_close(w);
    win_select(previous);
    return r >= kItemBase && r < kItemBase + static_cast<int>(names.size()) ? r - kItemBase : -1;
}

void write(int row, int col, std::string_view text) { win_write_string(row, col, text); }

bool numeric(char type) { return type == 'N' || type == 'F'; }

// The function column: a numeric one, or -1 to count (Esc, or the argument chosen again).
int choose_function(const std::vector<std::string>& names, const Database& d, int argument) {
    for (;;) {
        write(3, 1, "ФУНКЦИЯ:"_cp);
        int fn = graph_column_menu(names, d, false);
        if (fn < 0 || fn == argument) return -1;
        if (numeric(d.fields[fn].type)) {
            write(3, 11, names[fn].substr(0, kFunctionCaption));
            return fn;
        }
        write(3, 8, ", при наличии аргумента должна"_cp);
        write(4, 8, "быть числового типа."_cp);
        write(5, 7, "Повторите выбор."_cp);
        key_read();
        for (int row = 3; row <= 5; ++row) win_repeat(row, 0, ' ', 41);
    }
}

void chart(GraphReport* report) {
    char screen[pc::kScreenRows * pc::kScreenCols * 2];
    screen_read(0, 0, screen, sizeof screen);
    clock_display(false);
    bool shown = pc::gfx_start() == pc::gfx_ok;
    if (shown) {
        graph_chart(report);
        pc::gfx_close();
    }
    screen_put_cells(0, 0, screen, sizeof screen);
    if (!shown) win_message(" ОШИБКА "_cp.data(), {"Графический режим недоступен:"_cp, "график не построен."_cp});
}

}  // namespace

void statistics(int slot) {
    shell_discard_keys();
    if (dos_free_paragraphs() < 1024) {
        win_message(" ОШИБКА "_cp.data(), {"Недостаточно памяти"_cp});
        return;
    }
    Table* t = project_table(slot);
    if (!t || !dbf_database(t->database)) return;
    browse_flush(slot);
    const Database& d = *dbf_database(t->database);
    std::vector<std::string> names = column_names(*t, d);
    if (names.empty() || box_open(5, 1, 9, 43, " СТАТИСТИКА "_cp.data()) != 0) return;
    write(1, 1, "АРГУМЕНТ:"_cp);
    int argument = graph_column_menu(names, d, true);
    if (argument >= 0) {
        write(1, 11, names[argument].substr(0, kFunctionCaption));
        int function = choose_function(names, d, argument);
        GraphReport report;
        win_write_centred(5, "Создаю файл отчета."_cp);
        if (graph_make_report(t->database, argument + 1, function + 1, &report) == 0) {
            if (graph_group(&report) < 0) {
                graph_discard_report(&report);
            } else {
                if (report.total > 0)
                    chart(&report);
                else
                    win_message(" СТАТИСТИКА "_cp.data(), {"Нет записей для отчета."_cp});
                graph_end_report(&report);
            }
        }
        dbf_select(t->database);
    }
    box_close();
    win_cursor(-1, -1);
}

void graph_connect() { browse_set_command(pc::key::CtrlF(5), statistics); }

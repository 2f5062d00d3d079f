// Import programming. The report project lies in table slot 0 (opened without its child
// projects), the source project of the column being programmed in slot 1. At the report level
// the user picks a cell; at the source level a numeric field of the source table and,
// optionally, a filter (the browse screen's filter builder); the cell then holds the field's
// letter ('A' + the source column) and the filter expression, padded with zero bytes to the
// end of the field. The column becomes a formula column over the source project when it was
// not one yet (its field record in the report project file is rewritten).
#include "tavo/import/import.h"

#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/commands/filter_builder.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/dosserv.h"
#include "tavo/project/dictionary.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/shell/help.h"
#include "tavo/shell/shell.h"

namespace {

using namespace pc::key;
constexpr int kReport = 0, kSource = 1;
constexpr int kFilterHintCol = 63;
constexpr int kFieldRecordBase = 3;  // field record of column c: record 3 + c of the project file
const std::string_view kHelpRow = "F1-подсказка    F4-сузить     F5-расширить     ENTER-переход     F8-фильтр"_cp;

struct Screen {
    int help = -1;
    int previous_window = -1;
    int source_column = -1;  // report column the source table was opened for
    std::string source_name;
};

void show_help_row(const Screen& s, bool with_filter) {
    int was = win_select(s.help);
    std::string text(kHelpRow);
    text.resize(80, ' ');
    if (!with_filter) std::memset(text.data() + kFilterHintCol, ' ', text.size() - kFilterHintCol);
    win_write_attr(0, 0, text.data(), static_cast<int>(text.size()), palette(3));
    win_select(was);
}

// The table's window over rows 0 to its last row, titled " ИМПОРТ ".
void define_window(Table* t) {
    t->previous_window = win_current();
    t->window = win_define(0, 0, t->cache.last_row, 79);
    win_title(0, -1, " ИМПОРТ "_cp.data(), palette(3));
    win_border(kFrameDouble.data(), palette(3));
    win_attribute(palette(4));
    win_alloc_beneath();
    win_activate(t->window);
    win_clear(0);
}

bool navigation(int slot, int key) {
    switch (key) {
        case Up:
        case Down:
        case PgUp:
        case PgDn:
        case Left:
        case Right: browse_move(slot, key); return true;
        case Home:
            browse_top(slot);
            browse_draw(slot, project_table(slot)->first_column);
            return true;
        case End: browse_bottom(slot); return true;
        case F(4): narrow_command(slot); return true;
        case F(5): widen_command(slot); return true;
        default: return false;
    }
}

int read_key() {
    shell_wait_for_key();
    return key_read();
}

// The field record of report column `column`, read from the open report project file.
ProjectField report_field(Table* report, int column) {
    int was = dbf_select(report->project);
    ProjectField f;
    if (dbf_go(kFieldRecordBase + column) == 0) f = project_parse_field(dbf_record());
    dbf_select(was);
    return f;
}

// Makes report column `column` a formula column over the source project, in the file too.
void make_formula_column(Table* report, int column, const std::string& source) {
    int was = dbf_select(report->project);
    int32_t r = kFieldRecordBase + column;
    if (dbf_go(r) == 0) {
        char* rec = dbf_record();
        std::memset(rec + kOffChildPrj, 0, kLenChildPrj);
        std::memcpy(rec + kOffChildPrj, source.data(), std::min<std::size_t>(source.size(), kLenChildPrj));
        rec[kOffFormula] = 'Y';
        dbf_write(r);
    }
    dbf_select(was);
    report->columns[column].formula = 'Y';
}

bool latin_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Opens the source project named by the column's field record, or the one the user chooses.
bool open_source(Screen& s, Table* report, int column) {
    std::string name = report_field(report, column).child_prj.substr(0, 9);
    int slot = -1;
    if (!name.empty() && latin_or_digit(name[0])) {
        bool boxed = box_open(7, 9, 10, 60, "") == 0;
        slot = open_project(shell.start_directory + "\\" + name + ".PRJ", true, false);
        if (boxed) box_close();
    }
    if (slot < 0) slot = choose_project(false);
    if (slot < 0) return false;
    if (slot != kSource) {  // the slots were not as this screen left them
        close_project(slot);
        return false;
    }
    Table* src = project_table(kSource);
    s.source_name = src->name.substr(0, src->name.rfind('.'));
    browse_top(kSource);
    define_window(src);
    win_deactivate(src->window);
    return true;
}

void close_source(Screen& s) {
    if (!project_table(kSource)) return;
    close_project(kSource);
    filter_reset();  // its conditions name the closed table's fields
    s.source_column = -1;
    dbf_select(project_table(kReport)->database);
}

// The cell program chosen at the source level, or false for Esc.
bool source_level(Screen& s, std::string* program, int report_length) {
    Table* src = project_table(kSource);
    win_activate(src->window);
    show_help_row(s, true);
    dbf_select(src->database);
    browse_draw(kSource, src->first_column);
    for (;;) {
        int key = read_key();
        if (navigation(kSource, key)) continue;
        if (key == ascii::Esc) break;
        if (key == F(1)) {
            show_help("ограничение"_cp);
        } else if (key == F(8)) {
            filter_builder(kSource);
            browse_draw(kSource, src->first_column);
        } else if (key == ascii::Enter) {
            int c = src->current_column;
            char type = dbf_database(src->database)->fields[c].type;
            const std::string* filter = filter_text();
            if (type != 'N' && type != 'F') {
                win_message(" ОШИБКА "_cp.data(), {"Операция СУММА применима"_cp, "ТОЛЬКО для числовых полей"_cp});
            } else if (filter && static_cast<int>(filter->size()) + 2 > report_length) {
                win_message(" ОШИБКА "_cp.data(), {"Выражение Вашего фильтра слишком длинное,"_cp, "упростите выражение."_cp});
            } else {
                *program = std::string(1, static_cast<char>('A' + c));
                if (filter) *program += *filter;
                break;
            }
        }
    }
    win_deactivate(src->window);
    show_help_row(s, false);
    dbf_select(project_table(kReport)->database);
    return !program->empty();
}

// The program into the report row under the cursor, zero bytes to the end of the field.
void write_program(const std::string& program) {
    Table* t = project_table(kReport);
    int e = browse_current_entry(kReport);
    if (e < 0) return;
    const FieldDesc& f = dbf_database(t->database)->fields[t->current_column];
    std::string cell = program;
    cell.resize(f.length, '\0');
    t->ring[e].image.replace(f.offset, f.length, cell);
    t->ring[e].changed = true;
}

// Enter at the report level. False when the screen must end (-1).
bool program_cell(Screen& s) {
    Table* t = project_table(kReport);
    int column = t->current_column;
    if (project_table(kSource) && s.source_column != column) close_source(s);
    s.source_column = column;
    if (!project_table(kSource) && !open_source(s, t, column)) s.source_column = -1;
    if (t->columns[column].formula != 'Y') {
        if (!project_table(kSource)) {
            win_message(" ОШИБКА "_cp.data(), {"Источник ошибки не определен"_cp, "проверьте файл ПРОЕКТ"_cp});
            return false;
        }
        make_formula_column(t, column, s.source_name);
    }
    if (!project_table(kSource)) return true;
    std::string program;
    if (source_level(s, &program, dbf_database(t->database)->fields[column].length)) write_program(program);
    browse_draw(kReport, t->first_column);
    return true;
}

void finish(Screen& s) {
    close_all_projects();
    free_dictionaries();
    filter_reset();
    if (s.help >= 0) {
        win_deactivate(s.help);
        win_close(s.help);
    }
    win_select(s.previous_window);
}

}  // namespace

int import_programming() {
    shell_discard_keys();
    project_set_cache_budget(row_cache_budget(dos_free_paragraphs(), 0x23FF));
    project_set_flush_hook([](int slot) { browse_flush(slot); });
    filter_reset();
    Screen s;
    s.previous_window = win_current();
    int slot = choose_project(false);
    if (slot != kReport) {
        if (slot >= 0) close_project(slot);
        return -1;
    }
    shell.current_table = kReport;
    s.help = win_define(24, 0, 24, 79);
    win_attribute(palette(3));
    win_alloc_beneath();
    win_activate(s.help);
    show_help_row(s, false);
    Table* t = project_table(kReport);
    browse_top(kReport);
    define_window(t);
    browse_draw(kReport, 0);
    int rc = 0;
    for (;;) {
        int key = read_key();
        if (navigation(kReport, key)) continue;
        if (key == ascii::Esc) break;
        if (key == F(1)) {
            show_help("выбор поля"_cp);
            show_help("выбор граф"_cp);
        } else if (key == ascii::Enter && !t->columns.empty() && !program_cell(s)) {
            rc = -1;
            break;
        }
    }
    finish(s);
    return rc;
}

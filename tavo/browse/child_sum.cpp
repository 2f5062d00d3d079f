// The formula cell of the table browse: a programmed cell's text (a field letter of the child
// table, then a filter expression) turned into the sum of that field over the child's records
// that pass the filter, shown in the cursor cell.
#include "tavo/browse/table_view.h"

#include <memory>
#include <string>

#include "platform/cp866.h"
#include "tavo/browse/table_view_internal.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/pool.h"
#include "tavo/project/project.h"
#include "tavo/screen/window.h"

using namespace table_view;

std::string formula_value(int slot, int column, const char* given) {
    Table* t = project_table(slot);
    if (!t || column < 0 || column >= static_cast<int>(t->columns.size())) return {};
    std::string text;
    if (given) {
        text = given;
    } else if (t->has_cache) {
        const FieldDesc& f = database(*t)->fields[column];
        text = t->ring[t->current].image.substr(f.offset, f.length);
        text = text.substr(0, text.find('\0'));  // a programmed cell is padded with zero bytes
        while (!text.empty() && text.back() == ' ') text.pop_back();
        while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    }
    Table* child = project_table(t->columns[column].child);
    if (text.empty() || static_cast<unsigned char>(text[0]) < 'A' || !child || !dbf_database(child->database)) return {};
    int field = static_cast<unsigned char>(text[0]) - 'A';
    // A letter that names no field of the child gives no sum.
    if (field >= dbf_database(child->database)->field_count) return {};
    char type = dbf_database(child->database)->fields[field].type;
    int decimals = dbf_database(child->database)->fields[field].decimals;
    if (type != 'N' && type != 'F') return {};
    int was = dbf_select(child->database);
    int32_t recno = dbf_recno();
    filter_clear();
    std::unique_ptr<char, void (*)(void*)> code(nullptr, mem_free);  // the filter's, while it sums
    bool filtered = false;
    if (text.size() > 1) {
        char* compiled = nullptr;
        int rc = expr_compile(text.substr(1), &compiled);
        code.reset(compiled);
        if (rc < 0) {
            dbf_select(was);
            return {};
        }
        const char* v = expr_eval(code.get());
        if (!v || expr_type() != 'L') {
            if (v) win_message(" Ошибка "_cp.data(), {"Это не логическое выражение"_cp});
            dbf_select(child->database);
            dbf_go(recno);
            dbf_select(was);
            return {};
        }
        filtered = filter_add(filter_expression, code.get()) == 0;
    }
    double sum = nav_sum(static_cast<int32_t>(child->database) << 16 | field);
    if (filtered) filter_remove();
    dbf_go(recno);
    dbf_select(was);
    std::string result = double_to_text(sum, 18, decimals);
    std::size_t skip = 0;
    while (skip < 15 && skip < result.size() && result[skip] == ' ') ++skip;
    result = result.substr(skip);
    cell_message.set = true;
    cell_message.text = result;
    return result;
}

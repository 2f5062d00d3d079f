// Access codes of output points: field tokens followed along the chain of child projects, the
// formula they make, and expression codes.
#include "tavo/documents/access_code.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/cp866.h"
#include "tavo/browse/table_view.h"
#include "tavo/documents/words.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/ndx.h"
#include "tavo/project/project.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

namespace {

constexpr char kQuoteStandIn = 0x01;  // a double quote inside a quoted value
constexpr std::string_view kOperators = "+-*/().@";

bool starts_token(char c) { return static_cast<unsigned char>(c) >= 'A'; }
bool in_token(char c) { return starts_token(c) || (c >= '0' && c <= '9') || c == '.'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A logical result of the expression work area as "Y" or "N".
std::string logical_text(const char* v) {
    int16_t x = 0;
    std::memcpy(&x, v, sizeof x);
    return x ? "Y" : "N";
}

std::string trim_right(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

// Where a database stood: its record and selected index, put back at the end of a scope.
class DatabaseState {
public:
    explicit DatabaseState(int db) : db_(db) {
        int was = dbf_select(db);
        recno_ = dbf_recno();
        index_ = ndx_order();
        dbf_select(was);
    }
    ~DatabaseState() {
        int was = dbf_select(db_);
        if (index_ >= 0) ndx_select(index_); else ndx_deselect();
        if (recno_ > 0 && dbf_recno() != recno_) dbf_go(recno_);
        dbf_select(was);
    }
    DatabaseState(const DatabaseState&) = delete;
    DatabaseState& operator=(const DatabaseState&) = delete;

private:
    int db_, recno_ = 0, index_ = -1;
};

// A field of the current database read from its record: its text as stored and its type; a
// computed column gives its computed value and counts as a number.
struct FieldValue {
    std::string text;
    char type = 'C';
};

bool read_field(int slot, const Table& t, int field, FieldValue& out) {
    Database* d = dbf_database(t.database);
    if (!d || field < 0 || field >= d->field_count) return false;
    int32_t ref = dbf_field(field + 1);
    if (ref < 0) return false;
    out.text.assign(field_ptr(ref), field_len(ref));
    out.type = field_type(ref);
    if (field < static_cast<int>(t.columns.size()) && t.columns[field].formula == 'Y') {
        out.text = formula_value(slot, field, trim_right(out.text).c_str());
        browse_clear_cell_message();  // computed for a document, not for the cursor cell
        out.type = 'N';
    }
    return true;
}

// The slot that holds the table, or -1.
int slot_of(const Table* t) {
    for (int s = 0; s < kTableSlots; ++s)
        if (project_table(s) == t) return s;
    return -1;
}

void show_no_index() {
    win_message(" Ошибка в Проекте "_cp.data(), {"Справочные базы должны быть проиндексированы"_cp, "по ключевому полю."_cp,
                                                 "Проверьте подключеные файлы Проектов"_cp});
}

// The index of the child used to find the record for its field `field`: that column's own
// index, else the first column's that has one; -1 when no column has an index.
int child_index(const Table& child, int field) {
    if (field < static_cast<int>(child.columns.size()) && child.columns[field].index >= 0) return child.columns[field].index;
    for (const Column& c : child.columns)
        if (c.index >= 0) return c.index;
    return -1;
}

// Seeks the value in the child's index; true when it found the value or stopped on a following
// key.
bool seek_in_child(int ndx, const FieldValue& v) {
    ndx_select(ndx);
    int rc;
    if (ndx_key_type(ndx) == 'N') {
        double x = text_to_double(v.text.c_str(), static_cast<int>(v.text.size()));
        rc = dbf_seek(&x);
    } else {
        std::string key = trim_right(v.text);
        rc = dbf_seek(key.c_str());
    }
    return rc >= 0 && rc != 3 && dbf_recno() > 0;
}

// A value at the end of a chain in the form the formula takes it.
std::string formula_form(const FieldValue& v) {
    // A date goes in as quoted text: the formula language reads no four-digit year literal.
    if (v.type == 'D') return "\"" + std::string(date_format(v.text.c_str(), "DD.MM.CCYY")) + "\"";
    if (v.type == 'L') {
        char c = v.text.empty() ? ' ' : v.text[0];
        return (c == 'T' || c == 't' || c == 'Y' || c == 'y') ? ".T." : ".F.";
    }
    if (v.type == 'N' || v.type == 'F') return v.text;
    std::string s = trim_right(v.text);
    std::replace(s.begin(), s.end(), '"', kQuoteStandIn);
    return "\"" + s + " \"";
}

}  // namespace

std::string_view access_code_text(std::string_view text) {
    std::size_t end = text.find(' ');
    return end == std::string_view::npos ? text : text.substr(0, end);
}

TokenChain access_token_value(int slot, std::string_view token, std::string& value) {
    value.clear();
    Table* t = project_table(slot);
    if (!t || token.empty() || !starts_token(token[0])) return TokenChain::failed;
    int was = dbf_current_number();
    TokenChain result = TokenChain::complete;
    FieldValue v;
    {
        DatabaseState home(t->database);
        dbf_select(t->database);
        int field = static_cast<unsigned char>(token[0]) - 'A';
        if (!read_field(slot, *t, field, v)) {
            dbf_select(was);
            return TokenChain::failed;
        }
        if ((v.type == 'N' || v.type == 'F') && token.size() > 1 && token[1] == '.') {
            std::size_t n = 2;
            while (n < token.size() && n < 9 && (is_digit(token[n]) || token[n] == '.')) ++n;
            v.text += token.substr(2, n - 2);
        }
        // Along the chain: each further letter names a field of the child of the field before.
        std::vector<std::unique_ptr<DatabaseState>> visited;
        Table* at = t;
        for (std::size_t i = 1; i < token.size() && starts_token(token[i]); ++i) {
            Table* child = field < static_cast<int>(at->columns.size()) ? project_table(at->columns[field].child) : nullptr;
            if (!child || at->columns[field].formula == 'Y' || !dbf_database(child->database)) break;
            int next = static_cast<unsigned char>(token[i]) - 'A';
            if (next >= dbf_database(child->database)->field_count) {
                result = TokenChain::failed;
                break;
            }
            visited.push_back(std::make_unique<DatabaseState>(child->database));
            dbf_select(child->database);
            int ndx = child_index(*child, next);
            if (ndx < 0) {
                show_no_index();
                result = TokenChain::stopped;
                break;
            }
            if (!seek_in_child(ndx, v)) {
                result = TokenChain::stopped;
                break;
            }
            FieldValue nv;
            read_field(slot_of(child), *child, next, nv);
            v = nv;
            at = child;
            field = next;
        }
        visited.clear();
    }
    dbf_select(was);
    if (result == TokenChain::failed) return result;
    value = formula_form(v);
    if (static_cast<int>(value.size()) > kTokenValueLimit) value.resize(kTokenValueLimit);
    return result;
}

namespace {

// "@expression@": the text of its value, or -1.
int expression_value(int slot, std::string_view code, std::string& value) {
    std::string_view body = code.substr(1);
    std::size_t end = body.find('@');
    if (end != std::string_view::npos) body = body.substr(0, end);
    if (static_cast<int>(body.size()) > kExpressionLimit) return -1;
    Table* t = project_table(slot);
    if (!t) return -1;
    int was = dbf_select(t->database);
    int32_t r = dbf_recno();
    const char* v = r > 0 && dbf_go(r) == 0 ? expr_eval_text(body) : nullptr;
    dbf_select(was);
    if (!v) return -1;
    switch (expr_type()) {
    case 'D': value = date_format(v, "DD MMMMMMMMM CCYY"); break;
    case 'L': value = logical_text(v); break;
    case 'N': {
        double x;
        std::memcpy(&x, v, sizeof x);
        std::string digits = double_to_text(x, 15, 2);
        if (digits.find('*') != std::string::npos || amount_in_words(digits, value) != 0) value = "  ";
        break;
    }
    default: value.assign(v, expr_length()); break;
    }
    if (static_cast<int>(value.size()) > kValueLimit - 2) value.resize(kValueLimit - 2);
    return 0;
}

// The number of decimals a formula asks for: the most digits after any "." (none with quotes).
int formula_decimals(const std::string& formula) {
    if (formula.find('"') != std::string::npos) return 0;
    int most = 0;
    for (std::size_t i = 0; i < formula.size(); ++i) {
        if (formula[i] != '.') continue;
        int n = 0;
        while (i + 1 + n < formula.size() && is_digit(formula[i + 1 + n])) ++n;
        most = std::max(most, n);
    }
    return most;
}

}  // namespace

int access_code_value(int slot, std::string_view code, std::string& value) {
    value.clear();
    code = access_code_text(code);
    if (!code.empty() && code[0] == '@') return expression_value(slot, code, value);
    std::string formula;
    bool copy_operators = true;
    std::size_t i = 0;
    while (i < code.size()) {
        char c = code[i];
        if (starts_token(c)) {
            std::size_t n = 1;
            while (i + n < code.size() && in_token(code[i + n])) ++n;
            std::string v;
            TokenChain chain = access_token_value(slot, code.substr(i, n), v);
            if (chain == TokenChain::failed) return -1;
            // Past a broken link the rest of the formula would work on a value that is not there.
            if (chain == TokenChain::stopped) copy_operators = false;
            formula += v;
            i += n;
        } else if (is_digit(c) || kOperators.find(c) != std::string_view::npos) {
            if (copy_operators) formula += c;
            ++i;
        } else {
            break;  // a character no code is made of ends it
        }
        if (static_cast<int>(formula.size()) >= kValueLimit) return -1;
    }
    if (formula.size() < 2) {
        value = formula;
        return 0;
    }
    int d = formula_decimals(formula);
    Table* t = project_table(slot);
    int was = t ? dbf_select(t->database) : dbf_current_number();
    const char* v = expr_eval_text(formula);
    dbf_select(was);
    if (!v) return -1;
    char type = expr_type();
    if (type == 'N') {
        double x;
        std::memcpy(&x, v, sizeof x);
        std::string text = double_to_text(x, d + 18, d);
        if (text.find('*') != std::string::npos) {
            value = text.substr(0, 12);
        } else {
            std::size_t first = text.find_first_not_of(' ');
            value = first == std::string::npos ? text : text.substr(first);
        }
    } else if (type == 'L') {
        value = logical_text(v);
    } else {
        value.assign(v, expr_length());
        if (type == 'D') value = date_format(value.c_str(), "DD.MM.CCYY");
        std::replace(value.begin(), value.end(), kQuoteStandIn, '"');
    }
    if (static_cast<int>(value.size()) >= kValueLimit) return -1;
    return 0;
}

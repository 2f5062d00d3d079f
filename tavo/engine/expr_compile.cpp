// The expression compiler: one left-to-right pass of operator-precedence parsing that emits
// the postfix items, then writes them backwards behind the compile-time database number and
// the source text (layout in expr.h).
#include <cstring>
#include <string>
#include <vector>

#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/pool.h"

namespace {

// Compiles expression text into the byte string that expr_eval runs. expr_compile cuts the text at
// its first NUL and gives it to a Compiler, where part reads operands and operators, operand reads
// one value, and parentheses and function arguments lead back into part. All of them share one
// read position, one list of finished items and one operator stack. An error at any depth is
// thrown as a CompileError and reported once, in expr_compile. Memory for the caller is allocated
// only after everything has succeeded. The limit of 254 leaves room for the NUL in the one-byte
// source length.
constexpr size_t kMaxText = 254;
constexpr size_t kMaxString = 127;
constexpr size_t kStackEntries = 256;
constexpr int kOperatorStackBytes = 256;
// Not an operator code, so it can share the stack with them and mark where a part begins.
constexpr int kMarker = -1;

struct FunctionName {
    std::string_view name;
    ExprOpcode code;
};
constexpr FunctionName kFunctions[] = {
    {"DATE", kOpDate},         {"DTOC", kOpDtoc},   {"CTOD", kOpCtod},     {"RECNO", kOpRecno},
    {"RECCOUNT", kOpReccount}, {"TIME", kOpTime},   {"STR", kOpStr},       {"VAL", kOpVal},
    {"SUBSTR", kOpSubstr},     {"IIF", kOpIif},     {"DELETED", kOpDeleted}, {"DEL", kOpDel},
    {"UPPER", kOpUpper},       {"DTOS", kOpDtos},
};

// A higher rank binds tighter. .NOT. is not ranked, because dotted_word applies it to its operand
// directly and it never reaches the stack.
int rank(int op) {
    switch (op) {
        case kOpPow: return 9;
        case kOpMul: case kOpDiv: return 8;
        case kOpAdd: case kOpSub: return 7;
        case kOpAnd: return 4;
        case kOpOr: return 3;
        default: return 6;  // comparisons
    }
}

// The point and the backslash let a database name with a path or an extension pass before ->.
// Digits count too, so operand tries a text such as 12 as a field name before reading it as a
// number.
bool is_ident(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '\\' || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string upper(std::string_view s) {
    std::string u(s);
    upper_ru(u.data(), u.size());
    return u;
}

// Thrown inside the compiler to unwind to expr_compile, which reports the code.
struct CompileError {
    int code;
};

// Serves one compilation: items_ is never cleared, and a throw leaves the stack as it was. It
// keeps only a view of the text, so the caller's string must outlive it.
class Compiler {
public:
    explicit Compiler(std::string_view text) : src_(text) {}

    std::string run() {
        if (src_.size() > kMaxText) throw CompileError{540};
        part();
        std::string code;
        // Reverses the order of the items, not the bytes inside them. A-B*2 is emitted as A, B, 2,
        // *, - and comes out as -, *, 2, B, A, so the evaluator meets each operator before its
        // operands.
        for (auto it = items_.rbegin(); it != items_.rend(); ++it) code += *it;
        return code;
    }

private:
    bool at_end() const { return pos_ >= src_.size() || src_[pos_] == '\0'; }
    // Gives NUL past the end, so callers can compare the result without checking the position.
    char peek(size_t ahead = 0) const {
        return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0';
    }
    void skip_blanks() {
        while (!at_end() && static_cast<unsigned char>(src_[pos_]) <= ' ') ++pos_;
    }
    // The word must be given in upper case, since only the source text is converted.
    bool starts_with_ci(size_t at, std::string_view word) const {
        if (at + word.size() > src_.size()) return false;
        return upper(src_.substr(at, word.size())) == word;
    }

    void emit(std::string item) { items_.push_back(std::move(item)); }
    void emit_op(int op) { emit(std::string(1, static_cast<char>(op))); }
    void emit_number(double v) {
        std::string item(1, static_cast<char>(kOpNumber));
        // The double follows its opcode directly and is therefore unaligned; the evaluator copies
        // it out with memcpy.
        item.append(reinterpret_cast<const char*>(&v), 8);
        emit(std::move(item));
    }
    void push(int op) {
        // Markers count as well, so deeply nested parentheses use up the same 256 entries as
        // pending operators.
        if (stack_.size() >= kStackEntries) throw CompileError{540};
        stack_.push_back(op);
    }

    // An expression part: up to the end of the text, `)` or `,`.
    void part() {
        // The marker keeps a nested part from emitting operators that belong to the part around
        // it.
        push(kMarker);
        for (;;) {
            skip_blanks();
            operand();
            skip_blanks();
            if (at_end() || peek() == ')' || peek() == ',') break;
            int op = binary_operator();
            // Equal ranks are emitted at once, which groups from the left: 10-3-2 is (10-3)-2, and
            // 2^3^2 is (2^3)^2. In 2+3*4 the + has rank 7 against 8 for *, so it waits until the
            // product is emitted.
            while (stack_.back() != kMarker && rank(stack_.back()) >= rank(op)) {
                emit_op(stack_.back());
                stack_.pop_back();
            }
            push(op);
        }
        while (stack_.back() != kMarker) {
            emit_op(stack_.back());
            stack_.pop_back();
        }
        stack_.pop_back();
    }

    int binary_operator() {
        // The first match wins, so ** must stand before *, and >=, <= and <> before > and <.
        static constexpr struct { std::string_view text; int op; } kOps[] = {
            {"**", kOpPow}, {"^", kOpPow},  {"*", kOpMul},  {"/", kOpDiv},  {"+", kOpAdd},
            {"-", kOpSub},  {">=", kOpGe},  {"<=", kOpLe},  {"<>", kOpNe},  {">", kOpGt},
            {"<", kOpLt},   {"=", kOpEq},   {"#", kOpNe},   {"$", kOpIn},   {".AND.", kOpAnd},
            {".OR.", kOpOr},
        };
        for (auto& o : kOps)
            if (starts_with_ci(pos_, o.text)) {
                pos_ += o.text.size();
                return o.op;
            }
        throw CompileError{575};
    }

    void operand() {
        // Parentheses emit nothing; their grouping survives only in the order of the items.
        if (peek() == '(') {
            ++pos_;
            part();
            if (peek() != ')') throw CompileError{560};
            ++pos_;
            return;
        }
        // Must come before the identifier scan, which accepts points and would take .T. as a name.
        if (peek() == '.' && dotted_word()) return;
        size_t start = pos_, end = pos_;
        while (end < src_.size() && is_ident(src_[end])) ++end;
        std::string_view ident = src_.substr(start, end - start);
        if (!ident.empty()) {
            size_t after = end;
            while (after < src_.size() && static_cast<unsigned char>(src_[after]) <= ' ' && src_[after]) ++after;
            // A following parenthesis decides first, so DATE( is the function even when a field is
            // called DATE, while DATE alone can still be the field.
            if (after < src_.size() && src_[after] == '(') {
                pos_ = after + 1;
                return function(ident);
            }
            if (src_.substr(end, 2) == "->") return database_field(ident, end + 2);
            if (ident.size() <= 10 && field(ident, dbf_current_number())) {
                pos_ = end;
                return;
            }
        }
        if (is_digit(peek()) || peek() == '-' || peek() == '+') return number();
        if (peek() == '\'' || peek() == '"') return string_constant();
        throw CompileError{580};
    }

    // .TRUE. .T. .FALSE. .F. or .NOT. with its one operand.
    bool dotted_word() {
        static constexpr struct { std::string_view text; int op; } kWords[] = {
            {".TRUE.", kOpTrue}, {".FALSE.", kOpFalse}, {".T.", kOpTrue}, {".F.", kOpFalse},
        };
        for (auto& w : kWords)
            if (starts_with_ci(pos_, w.text)) {
                pos_ += w.text.size();
                emit_op(w.op);
                return true;
            }
        if (starts_with_ci(pos_, ".NOT.")) {
            pos_ += 5;
            skip_blanks();
            // Takes a single operand, not a whole part, so .NOT. binds tighter than any binary
            // operator.
            operand();
            emit_op(kOpNot);
            return true;
        }
        return false;
    }

    bool field(std::string_view name, int db) {
        if (!dbf_database(db)) return false;
        // The lookup by name works on the selected database, so db is selected for it and the
        // previous one restored before any return.
        int previous = dbf_select(db);
        int32_t ref = dbf_field_by_name(name);
        dbf_select(previous);
        // The name found must equal the whole name asked for, in upper case. The stored name may
        // fill its 11 bytes without a NUL, hence strnlen.
        if (ref < 0 || upper(name) != std::string(field_desc(ref)->name, strnlen(field_desc(ref)->name, 11)))
            return false;
        std::string item(1, static_cast<char>(kOpField));
        // The evaluator takes the database number from the upper 16 bits and the field index from
        // the lower 16, so the code holds only while that database keeps its number.
        item.append(reinterpret_cast<const char*>(&ref), 4);
        emit(std::move(item));
        return true;
    }

    void database_field(std::string_view db_name, size_t at) {
        int db = dbf_find(file_name_ext(db_name, ".DBF"));
        if (db < 0) throw CompileError{500};
        size_t end = at;
        while (end < src_.size() && is_ident(src_[end])) ++end;
        std::string_view name = src_.substr(at, end - at);
        if (name.empty() || name.size() > 10 || !field(name, db)) throw CompileError{580};
        pos_ = end;
    }

    void function(std::string_view name) {
        std::string u = upper(name);
        int code = -1;
        for (auto& f : kFunctions)
            if (f.name == u) code = f.code;
        if (code < 0) throw CompileError{570};
        int count = 0;
        skip_blanks();
        if (peek() == ')') {
            ++pos_;
        } else {
            for (;;) {
                part();
                ++count;
                if (at_end()) throw CompileError{560};
                char c = src_[pos_++];
                if (c == ')') break;
                if (c != ',') throw CompileError{520};
            }
        }
        if (count > 255) throw CompileError{540};
        std::string item(1, static_cast<char>(code));
        item.push_back(static_cast<char>(count));
        // Emitted after the arguments, so that the reversal puts it before them. The number and
        // types of arguments are checked only during evaluation.
        emit(std::move(item));
    }

    // Sign, digits, point, digits, exponent. A sign without a number is the number 0 and
    // consumes nothing, so -A reads as 0 - A. A point that begins .AND., .OR. or .NOT. ends
    // the number.
    void number() {
        size_t p = pos_;
        if (peek() == '-' || peek() == '+') ++p;
        size_t digits_from = p;
        while (p < src_.size() && is_digit(src_[p])) ++p;
        bool operator_follows = starts_with_ci(p, ".AND.") || starts_with_ci(p, ".OR.") ||
                                starts_with_ci(p, ".NOT.");
        if (p < src_.size() && src_[p] == '.' && !operator_follows) {
            ++p;
            while (p < src_.size() && is_digit(src_[p])) ++p;
        }
        bool has_digits = false;
        for (size_t i = digits_from; i < p; ++i) has_digits |= is_digit(src_[i]);
        if (!has_digits) {
            emit_number(0);
            return;
        }
        if (p < src_.size() && (src_[p] == 'e' || src_[p] == 'E')) {
            size_t q = p + 1;
            if (q < src_.size() && (src_[q] == '+' || src_[q] == '-')) ++q;
            // The exponent is taken only with a digit in it. In 2E the number ends at 2, and the E
            // then fails as an unknown operator (575).
            if (q < src_.size() && is_digit(src_[q])) {
                while (q < src_.size() && is_digit(src_[q])) ++q;
                p = q;
            }
        }
        double v = decimal_value(src_.data() + digits_from, src_.data() + p);
        // pos_ still stands at the sign here, which digits_from left out of the conversion.
        if (src_[pos_] == '-') v = -v;
        pos_ = p;
        emit_number(v);
    }

    void string_constant() {
        char quote = src_[pos_];
        // There is no escape character; a quote of one kind can stand only inside quotes of the
        // other kind.
        size_t close = src_.find(quote, pos_ + 1);
        size_t nul = src_.find('\0', pos_ + 1);
        if (close == std::string_view::npos || (nul != std::string_view::npos && nul < close))
            throw CompileError{590};
        size_t len = close - pos_ - 1;
        if (len > kMaxString) throw CompileError{540};
        std::string item(1, static_cast<char>(kOpString));
        item.push_back(static_cast<char>(len));
        item.append(src_.substr(pos_ + 1, len));
        emit(std::move(item));
        pos_ = close + 1;
    }

    std::string_view src_;
    size_t pos_ = 0;
    std::vector<std::string> items_;
    std::vector<int> stack_;
};

}  // namespace

int expr_compile(std::string_view text, char** compiled) {
    *compiled = nullptr;
    engine_init_default();
    std::string source(text.substr(0, text.find('\0')));
    std::string code;
    try {
        code = Compiler(source).run();
    } catch (const CompileError& e) {
        engine_error(e.code, {source});
        return -1;
    }
    // expr_eval relies on these fixed places: the database number at byte 1, the source length at
    // byte 10, the source from byte 11 and the code right behind it. For 1+2 that is 9 bytes, 2
    // bytes, 4 bytes of source with its NUL and 19 bytes of code, 34 in all.
    std::string form(1, static_cast<char>(kOpNumber));
    double db = dbf_current_number();
    form.append(reinterpret_cast<const char*>(&db), 8);
    form.push_back(static_cast<char>(kOpString));
    form.push_back(static_cast<char>(source.size() + 1));
    form.append(source.c_str(), source.size() + 1);
    form += code;
    // The compiled code must fit the work area beside the operator stack.
    if (static_cast<int>(form.size()) > engine.work_size - kOperatorStackBytes) {
        engine_error(540, {source});
        return -1;
    }
    *compiled = static_cast<char*>(mem_alloc(form.size()));
    std::memcpy(*compiled, form.data(), form.size());
    return static_cast<int>(form.size());
}

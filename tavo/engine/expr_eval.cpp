// Evaluation of compiled expressions in the shared work area: the code is read from the
// front, every operator before its operands (right operand first); each value is placed at
// the current position of the work area and the result replaces its operands there. Filters
// evaluate an expression on every record, so the operands of a comparison are read where they
// lie and nothing is allocated on the way.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/expr.h"
#include "tavo/engine/pool.h"

namespace {

constexpr int kOperatorStackBytes = 256;

// Type and length of the last successful result.
char g_type = 0;
int g_length = 0;

// A numeric argument used as a width or count, truncated; values no int can hold are
// clamped (a width is cut to 128 later anyway).
int whole(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}

// A value: where its bytes lie (in the work area, or in place for a compared constant or
// field), its length and its type. A value evaluated at a position of the work area takes the
// room from there on; 16 bytes, so that it travels in registers.
struct Value {
    const char* bytes;
    int len;
    char type;
};

struct EvalError {
    int code;
    std::vector<std::string> context;
};

std::string_view type_name(char t) {
    switch (t) {
        case 'C': return "Строковый"_cp;
        case 'N': return "Числовой"_cp;
        case 'D': return "Даты"_cp;
        default: return "Логический"_cp;
    }
}

std::string_view op_name(int op) {
    static constexpr std::string_view kNames[] = {
        "", "", "", "", "+", "-", "*", "/", "**  or  ^", ".AND.", ".OR.", ".NOT.",
        ">=", "<=", ">", "<", "=", "# or <>", "$", "DATE", "DTOC", "CTOD", "RECNO", "RECCOUNT",
        "TIME", "STR", "VAL", "SUBSTR", "IIF", "DELETED", "DEL", "UPPER", "DTOS"};
    return op >= 0 && op <= kOpDtos ? kNames[op] : "";
}

class Evaluator {
public:
    Evaluator(const unsigned char* code, std::string_view source)
        : pc_(code), source_(source), work_(engine.work), size_(engine.work_size) {}

    Value run() { return value(0); }

private:
    // The failure paths are kept out of line so that the evaluation itself stays small.
    [[noreturn, gnu::cold, gnu::noinline]] void fail(int code) { throw EvalError{code, {std::string(source_)}}; }

    [[noreturn, gnu::cold, gnu::noinline]] void type_error(int op, std::initializer_list<const Value*> operands) {
        static const std::string_view kLabels[] = {"Тип первого операнда:"_cp,
                                                   "Тип второго операнда:"_cp,
                                                   "Тип третьего операнда:"_cp};
        static const std::string_view kExpression = "Выражение:"_cp, kOperator = "Оператор или функция:"_cp;
        EvalError e{550, {std::string(kExpression), std::string(source_), std::string(kOperator),
                          std::string(op_name(op))}};
        size_t i = 0;
        for (const Value* v : operands) {
            if (i == 3) break;
            e.context.emplace_back(kLabels[i++]);
            if (!v) break;  // a missing operand ends the list
            e.context.emplace_back(type_name(v->type));
        }
        throw e;
    }

    void room(int at, int n) {
        if (n < 0 || at + n > size_) fail(540);
    }
    Value put(char type, int at, const void* bytes, int n) {
        room(at, n);
        std::memmove(work_ + at, bytes, n);
        return {work_ + at, n, type};
    }
    // Numbers and logicals have a fixed size: copied without a call.
    Value put_number(int at, double v) {
        room(at, 8);
        std::memcpy(work_ + at, &v, 8);
        return {work_ + at, 8, 'N'};
    }
    Value put_logical(int at, bool v) {
        room(at, 2);
        int16_t x = v ? 1 : 0;
        std::memcpy(work_ + at, &x, 2);
        return {work_ + at, 2, 'L'};
    }
    static double number(const Value& v) {
        double d;
        std::memcpy(&d, v.bytes, 8);
        return d;
    }
    static bool logical(const Value& v) {
        int16_t x;
        std::memcpy(&x, v.bytes, 2);
        return x != 0;
    }
    static std::string_view text(const Value& v) { return {v.bytes, static_cast<size_t>(v.len)}; }

    uint8_t byte() { return *pc_++; }

    Value value(int at) {
        int op = byte();
        switch (op) {
            case kOpTrue: return put_logical(at, true);
            case kOpFalse: return put_logical(at, false);
            case kOpString: {
                int n = byte();
                Value v = put('C', at, pc_, n);
                pc_ += n;
                return v;
            }
            case kOpNumber: {
                double d;
                std::memcpy(&d, pc_, 8);
                pc_ += 8;
                return put_number(at, d);
            }
            case kOpField: return field_value(at, field_ref(), true);
            case kOpNot: {
                Value v = value(at);
                if (v.type != 'L') type_error(op, {&v});
                return put_logical(at, !logical(v));
            }
            case kOpAnd: case kOpOr: return logical_op(op, at);
            default:
                if (op >= kOpGe && op <= kOpIn) return comparison(op, at);
                if (op >= kOpAdd && op <= kOpPow) return arithmetic(op, at);
                if (op >= kOpDate && op <= kOpDtos) return function(op, at);
                fail(580);
        }
    }

    // An operand of a comparison: a constant or a C or D field is compared where it lies (in
    // the code, in the record buffer) instead of being copied; the room it would take in the
    // work area is measured all the same, so the result and the errors do not change.
    Value operand(int at) {
        if (*pc_ == kOpNumber) {
            room(at, 8);
            Value v{reinterpret_cast<const char*>(pc_ + 1), 8, 'N'};
            pc_ += 9;
            return v;
        }
        if (*pc_ == kOpString) {
            int n = pc_[1];
            room(at, n);
            Value v{reinterpret_cast<const char*>(pc_ + 2), n, 'C'};
            pc_ += 2 + n;
            return v;
        }
        if (*pc_ == kOpField) {
            ++pc_;
            return field_value(at, field_ref(), false);
        }
        return value(at);
    }

    int32_t field_ref() {
        int32_t ref;
        std::memcpy(&ref, pc_, 4);
        pc_ += 4;
        return ref;
    }

    // The field's value; C and D fields are placed in the work area only when `place`.
    Value field_value(int at, int32_t ref, bool place) {
        Database* d = ref < 0 ? nullptr : dbf_database(ref >> 16);
        int i = ref & 0xFFFF;
        if (!d || i >= d->field_count) fail(580);
        const FieldDesc& f = d->fields[i];
        const char* p = d->record + f.offset;
        switch (f.type) {
            case 'N': case 'F': return put_number(at, text_to_double(p, f.length));
            case 'L': return put_logical(at, field_true(ref) == 1);
            case 'M': fail(580);
            case 'D':
                if (f.length < 8) return short_date(at, p, f.length);
                if (!place) break;
                return put('D', at, p, 8);
            default:
                if (place) return put('C', at, p, f.length);
                break;
        }
        int n = f.type == 'D' ? 8 : f.length;
        room(at, n);
        return {p, n, f.type == 'D' ? 'D' : 'C'};
    }

    // A D field shorter than 8 characters (a damaged table) gives its text blank-padded, so
    // nothing reads past the record.
    Value short_date(int at, const char* p, int length) {
        char date[8];
        std::memset(date, ' ', 8);
        std::memcpy(date, p, length);
        return put('D', at, date, 8);
    }

    Value date_value(int at, const char* date) { return put('D', at, date, 8); }

    // The operators come in three functions, so that the comparisons and the logical
    // operators a filter is made of stay small.
    Value arithmetic(int op, int at) {
        Value r = value(at);
        Value l = value(at + r.len);
        char lt = l.type, rt = r.type;
        switch (op) {
            case kOpAdd:
                if (lt == 'N' && rt == 'N') return put_number(at, number(l) + number(r));
                if (lt == 'C' && rt == 'C') return joined(at, l, r, l.len);
                if (lt == 'D' && rt == 'N') return date_value(at, date_add(l.bytes, number(r)));
                if (lt == 'N' && rt == 'D') return date_value(at, date_add(r.bytes, number(l)));
                break;
            case kOpSub:
                if (lt == 'N' && rt == 'N') return put_number(at, number(l) - number(r));
                if (lt == 'C' && rt == 'C') {
                    size_t keep = text(l).find_last_not_of(' ') + 1;  // npos + 1 = 0: all blank
                    return joined(at, l, r, static_cast<int>(keep));
                }
                if (lt == 'D' && rt == 'N') return date_value(at, date_add(l.bytes, -number(r)));
                if (lt == 'N' && rt == 'D') return date_value(at, date_add(r.bytes, -number(l)));
                if (lt == 'D' && rt == 'D') return put_number(at, date_diff(r.bytes, l.bytes));
                break;
            default:  // * / ** ^
                if (lt == 'N' && rt == 'N') {
                    double a = number(l), b = number(r);
                    double v = op == kOpMul ? a * b : op == kOpDiv ? (b == 0 ? 0 : a / b) : std::pow(a, b);
                    return put_number(at, v);
                }
                break;
        }
        type_error(op, {&l, &r});
    }

    // .AND. and .OR.: both operands are always evaluated.
    Value logical_op(int op, int at) {
        Value r = value(at);
        Value l = value(at + r.len);
        if (l.type != 'L' || r.type != 'L') type_error(op, {&l, &r});
        return put_logical(at, op == kOpAnd ? logical(l) && logical(r) : logical(l) || logical(r));
    }

    Value comparison(int op, int at) {
        Value r = operand(at);
        Value l = operand(at + r.len);
        if (op == kOpIn) {
            if (l.type != 'C' || r.type != 'C') type_error(op, {&l, &r});
            return put_logical(at, l.len == 0 || text(r).find(text(l)) != std::string_view::npos);
        }
        if (l.type != r.type || l.type == 'L') type_error(op, {&l, &r});
        return put_logical(at, compare(op, l, r));
    }

    // C + C and C - C: the right operand lies at `at`, the left one after it; the result is the
    // first `split` characters of L, then R, then the rest of L, in the same bytes.
    Value joined(int at, const Value& l, const Value& r, int split) {
        char* p = work_ + at;
        std::rotate(p, p + r.len, p + r.len + l.len);                 // L R
        std::rotate(p + split, p + l.len, p + l.len + r.len);         // L[0, split) R L[split, ...)
        return {p, l.len + r.len, 'C'};
    }

    static bool compare(int op, const Value& l, const Value& r) {
        int c;
        if (l.type == 'N') {
            double a = number(l), b = number(r);
            c = a < b ? -1 : a > b ? 1 : 0;
        } else {
            // Most compared texts differ in their first byte: that one is compared without a call.
            int n = std::min(l.len, r.len);
            c = n > 0 ? static_cast<unsigned char>(l.bytes[0]) - static_cast<unsigned char>(r.bytes[0]) : 0;
            if (c == 0 && n > 1) c = std::memcmp(l.bytes + 1, r.bytes + 1, n - 1);
        }
        return expr_relation_holds(op, c);
    }

    // The first three arguments of a call; further ones are evaluated and take their room.
    struct Args {
        int count;
        Value v[3];
        const Value* operator()(int i) const { return i < count && i < 3 ? &v[i] : nullptr; }
    };

    Value function(int op, int at) {
        Args args{byte(), {}};
        // Arguments come last first; each is placed after the one before it.
        int next = at;
        for (int i = args.count - 1; i >= 0; --i) {
            Value v = value(next);
            next += v.len;
            if (i < 3) args.v[i] = v;
        }
        auto need = [&](std::initializer_list<char> types) {
            int i = 0;
            for (char t : types) {
                if (!args(i) || args(i)->type != t) args_type_error(op, args, static_cast<int>(types.size()));
                ++i;
            }
        };
        const Value& a = args.v[0];
        Database* d = dbf_current();
        switch (op) {
            case kOpDate: {
                char today[9];
                date_today(today);
                return date_value(at, today);
            }
            case kOpDtoc: case kOpDtos:
                need({'D'});
                return put('C', at, a.bytes, 8);
            case kOpCtod: {
                need({'C'});
                char date[8];
                std::memset(date, ' ', 8);
                std::memcpy(date, a.bytes, std::min(a.len, 8));
                return date_value(at, date);
            }
            case kOpRecno: return put_number(at, d ? d->recno : 0);
            case kOpReccount: return put_number(at, d ? dbf_reccount() : 0);
            case kOpTime: {
                pc::DosTime t = pc::clock_time();
                char s[8] = {static_cast<char>('0' + t.hour / 10), static_cast<char>('0' + t.hour % 10), ':',
                             static_cast<char>('0' + t.minute / 10), static_cast<char>('0' + t.minute % 10), ':',
                             static_cast<char>('0' + t.second / 10), static_cast<char>('0' + t.second % 10)};
                return put('C', at, s, 8);
            }
            case kOpStr: {
                need({'N'});
                if ((args(1) && args(1)->type != 'N') || (args(2) && args(2)->type != 'N'))
                    args_type_error(op, args, args.count);
                int width = args(1) ? whole(number(*args(1))) : 10;
                int dec = args(2) ? whole(number(*args(2))) : 2;
                const char* s = double_to_text(number(a), width, dec);
                return put('C', at, s, static_cast<int>(std::strlen(s)));
            }
            case kOpVal:
                need({'C'});
                return put_number(at, text_to_double(a.bytes, a.len));
            case kOpSubstr: {
                need({'C', 'N', 'N'});
                long start = whole(number(*args(1))), n = whole(number(*args(2)));
                long len = a.len;
                if (len == 0) return put('C', at, "", 0);
                long from = start < 1 ? 1 : start > len ? len : start;
                long take = n < 0 ? 0 : n > len ? len : n;
                take = std::min(take, len - from + 1);
                return put('C', at, a.bytes + from - 1, static_cast<int>(take));
            }
            case kOpIif: {
                if (!args(0) || a.type != 'L' || !args(1) || !args(2) || args(1)->type != args(2)->type)
                    args_type_error(op, args, 3);
                const Value& pick = logical(a) ? *args(1) : *args(2);
                return put(pick.type, at, pick.bytes, pick.len);
            }
            case kOpDeleted: return put_logical(at, d && d->record[0] == '*');
            case kOpDel: return put('C', at, d ? d->record : " ", 1);
            case kOpUpper:
                need({'C'});
                upper_ru(const_cast<char*>(a.bytes), static_cast<size_t>(a.len));  // in the work area
                return put('C', at, a.bytes, a.len);
        }
        fail(580);
    }

    [[noreturn, gnu::cold, gnu::noinline]] void args_type_error(int op, const Args& args, int wanted) {
        if (wanted <= 1) type_error(op, {args(0)});
        if (wanted == 2) type_error(op, {args(0), args(1)});
        type_error(op, {args(0), args(1), args(2)});
    }

    const unsigned char* pc_;
    std::string_view source_;
    char* work_;
    int size_;
};

// engine_error takes its context lines as a list of fixed length: one call per count.
void report(const EvalError& e) {
    std::vector<std::string_view> c(e.context.begin(), e.context.end());
    c.resize(10);
    switch (e.context.size()) {
        case 0: engine_error(e.code, {}); break;
        case 1: engine_error(e.code, {c[0]}); break;
        case 2: engine_error(e.code, {c[0], c[1]}); break;
        case 3: engine_error(e.code, {c[0], c[1], c[2]}); break;
        case 4: engine_error(e.code, {c[0], c[1], c[2], c[3]}); break;
        case 5: engine_error(e.code, {c[0], c[1], c[2], c[3], c[4]}); break;
        case 6: engine_error(e.code, {c[0], c[1], c[2], c[3], c[4], c[5]}); break;
        case 7: engine_error(e.code, {c[0], c[1], c[2], c[3], c[4], c[5], c[6]}); break;
        case 8: engine_error(e.code, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]}); break;
        case 9: engine_error(e.code, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]}); break;
        default: engine_error(e.code, {c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]});
    }
}

}  // namespace

int expr_init(int bytes) {
    if (bytes <= kOperatorStackBytes) return -1;
    engine.work = static_cast<char*>(mem_alloc(static_cast<size_t>(bytes)));
    engine.work_size = bytes;
    return 0;
}

const char* expr_eval(const char* compiled) {
    if (!compiled) {
        engine_error(510, {});
        return nullptr;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(compiled);
    double db;
    std::memcpy(&db, p + 1, 8);
    int source_len = p[10];
    std::string_view source(compiled + 11, source_len > 0 ? source_len - 1 : 0);
    int previous = engine.current;
    if (static_cast<int>(db) != previous) dbf_select(static_cast<int>(db));
    const char* result = nullptr;
    try {
        Value v = Evaluator(p + 11 + source_len, source).run();
        if (v.len < engine.work_size) engine.work[v.len] = '\0';
        g_type = v.type;
        g_length = v.len;
        result = engine.work;
    } catch (const EvalError& e) {
        dbf_select(previous);
        report(e);
        return nullptr;
    }
    if (engine.current != previous) dbf_select(previous);
    return result;
}

char expr_type() { return g_type; }
int expr_length() { return g_length; }

const char* expr_eval_text(std::string_view text) {
    char* compiled = nullptr;
    if (expr_compile(text, &compiled) < 0) return nullptr;
    const char* result = expr_eval(compiled);
    mem_free(compiled);
    return result;
}

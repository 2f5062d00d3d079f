// Evaluation of compiled expressions in the shared work area: the code is read from the
// front, every operator before its operands (right operand first); each value is placed at
// the current position of the work area and the result replaces its operands there.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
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

char g_type = 0;

// A numeric argument used as a width or count, truncated; values no int can hold are
// clamped (a width is cut to 128 later anyway).
int whole(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}
int g_length = 0;

// A value in the work area: its type and where its bytes lie.
struct Value {
    char type;
    int at;
    int len;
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
    [[noreturn]] void fail(int code) { throw EvalError{code, {std::string(source_)}}; }

    [[noreturn]] void type_error(int op, std::initializer_list<const Value*> operands) {
        static const std::string_view kLabels[] = {"Тип первого операнда:"_cp,
                                                   "Тип второго операнда:"_cp,
                                                   "Тип третьего операнда:"_cp};
        EvalError e{550, {std::string("Выражение:"_cp), std::string(source_),
                          std::string("Оператор или функция:"_cp), std::string(op_name(op))}};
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
        return {type, at, n};
    }
    Value put_number(int at, double v) { return put('N', at, &v, 8); }
    Value put_logical(int at, bool v) {
        int16_t x = v ? 1 : 0;
        return put('L', at, &x, 2);
    }
    double number(const Value& v) const {
        double d;
        std::memcpy(&d, work_ + v.at, 8);
        return d;
    }
    bool logical(const Value& v) const {
        int16_t x;
        std::memcpy(&x, work_ + v.at, 2);
        return x != 0;
    }
    std::string text(const Value& v) const { return std::string(work_ + v.at, v.len); }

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
            case kOpField: {
                int32_t ref;
                std::memcpy(&ref, pc_, 4);
                pc_ += 4;
                return field_value(at, ref);
            }
            case kOpNot: {
                Value v = value(at);
                if (v.type != 'L') type_error(op, {&v});
                return put_logical(at, !logical(v));
            }
            default:
                if (op >= kOpAdd && op <= kOpIn) return binary(op, at);
                if (op >= kOpDate && op <= kOpDtos) return function(op, at);
                fail(580);
        }
    }

    Value field_value(int at, int32_t ref) {
        const FieldDesc* f = field_desc(ref);
        if (!f) fail(580);
        const char* p = dbf_database(ref >> 16)->record + f->offset;
        switch (f->type) {
            case 'N': case 'F': return put_number(at, text_to_double(p, f->length));
            case 'L': return put_logical(at, field_true(ref) == 1);
            case 'D': return put('D', at, p, 8);
            case 'M': fail(580);
            default: return put('C', at, p, f->length);
        }
    }

    Value date_value(int at, const char* date) { return put('D', at, date, 8); }

    Value binary(int op, int at) {
        Value r = value(at);
        Value l = value(at + r.len);
        char lt = l.type, rt = r.type;
        switch (op) {
            case kOpAdd:
                if (lt == 'N' && rt == 'N') return put_number(at, number(l) + number(r));
                if (lt == 'C' && rt == 'C') return put('C', at, (text(l) + text(r)).data(), l.len + r.len);
                if (lt == 'D' && rt == 'N') return date_value(at, date_add(text(l).c_str(), number(r)));
                if (lt == 'N' && rt == 'D') return date_value(at, date_add(text(r).c_str(), number(l)));
                break;
            case kOpSub:
                if (lt == 'N' && rt == 'N') return put_number(at, number(l) - number(r));
                if (lt == 'C' && rt == 'C') {
                    std::string a = text(l);
                    size_t keep = a.find_last_not_of(' ') + 1;
                    std::string joined = a.substr(0, keep) + text(r) + a.substr(keep);
                    return put('C', at, joined.data(), static_cast<int>(joined.size()));
                }
                if (lt == 'D' && rt == 'N') return date_value(at, date_add(text(l).c_str(), -number(r)));
                if (lt == 'N' && rt == 'D') return date_value(at, date_add(text(r).c_str(), -number(l)));
                if (lt == 'D' && rt == 'D') return put_number(at, date_diff(text(r).c_str(), text(l).c_str()));
                break;
            case kOpMul: case kOpDiv: case kOpPow:
                if (lt == 'N' && rt == 'N') {
                    double a = number(l), b = number(r);
                    double v = op == kOpMul ? a * b : op == kOpDiv ? (b == 0 ? 0 : a / b) : std::pow(a, b);
                    return put_number(at, v);
                }
                break;
            case kOpAnd: case kOpOr:
                if (lt == 'L' && rt == 'L')
                    return put_logical(at, op == kOpAnd ? logical(l) && logical(r) : logical(l) || logical(r));
                break;
            case kOpIn:
                if (lt == 'C' && rt == 'C')
                    return put_logical(at, l.len == 0 || text(r).find(text(l)) != std::string::npos);
                break;
            default:
                if (lt == rt && lt != 'L') return put_logical(at, compare(op, l, r));
                break;
        }
        type_error(op, {&l, &r});
    }

    bool compare(int op, const Value& l, const Value& r) const {
        int c;
        if (l.type == 'N') {
            double a = number(l), b = number(r);
            c = a < b ? -1 : a > b ? 1 : 0;
        } else {
            c = std::memcmp(work_ + l.at, work_ + r.at, std::min(l.len, r.len));
        }
        switch (op) {
            case kOpGe: return c >= 0;
            case kOpLe: return c <= 0;
            case kOpGt: return c > 0;
            case kOpLt: return c < 0;
            case kOpEq: return c == 0;
            default: return c != 0;
        }
    }

    Value function(int op, int at) {
        int count = byte();
        // Arguments come last first; each is placed after the one before it.
        std::vector<Value> args(count);
        int next = at;
        for (int i = count - 1; i >= 0; --i) {
            args[i] = value(next);
            next = args[i].at + args[i].len;
        }
        auto arg = [&](int i) -> const Value* { return i < count ? &args[i] : nullptr; };
        auto need = [&](std::initializer_list<char> types) {
            int i = 0;
            for (char t : types) {
                if (!arg(i) || args[i].type != t)
                    type_error_list(op, count, args, static_cast<int>(types.size()));
                ++i;
            }
        };
        Database* d = dbf_current();
        switch (op) {
            case kOpDate: {
                char today[9];
                date_today(today);
                return date_value(at, today);
            }
            case kOpDtoc: case kOpDtos:
                need({'D'});
                return put('C', at, text(args[0]).data(), 8);
            case kOpCtod: {
                need({'C'});
                std::string t = text(args[0]);
                t.resize(8, ' ');
                return date_value(at, t.c_str());
            }
            case kOpRecno: return put_number(at, d ? d->recno : 0);
            case kOpReccount: return put_number(at, d ? dbf_reccount() : 0);
            case kOpTime: {
                pc::DosTime t = pc::clock_time();
                char s[9] = {static_cast<char>('0' + t.hour / 10), static_cast<char>('0' + t.hour % 10), ':',
                             static_cast<char>('0' + t.minute / 10), static_cast<char>('0' + t.minute % 10), ':',
                             static_cast<char>('0' + t.second / 10), static_cast<char>('0' + t.second % 10), 0};
                return put('C', at, s, 8);
            }
            case kOpStr: {
                need({'N'});
                if ((arg(1) && args[1].type != 'N') || (arg(2) && args[2].type != 'N'))
                    type_error_list(op, count, args, count);
                int width = arg(1) ? whole(number(args[1])) : 10;
                int dec = arg(2) ? whole(number(args[2])) : 2;
                std::string s = double_to_text(number(args[0]), width, dec);
                return put('C', at, s.data(), static_cast<int>(s.size()));
            }
            case kOpVal: {
                need({'C'});
                return put_number(at, text_to_double(text(args[0]).c_str(), args[0].len));
            }
            case kOpSubstr: {
                need({'C', 'N', 'N'});
                std::string s = text(args[0]);
                long start = whole(number(args[1])), n = whole(number(args[2]));
                long len = static_cast<long>(s.size());
                long from = start < 1 ? 1 : start > len ? len : start;
                long take = n < 0 ? 0 : n > len ? len : n;
                if (len == 0) return put('C', at, "", 0);
                take = std::min(take, len - from + 1);
                return put('C', at, s.data() + from - 1, static_cast<int>(take));
            }
            case kOpIif: {
                if (!arg(0) || args[0].type != 'L' || !arg(1) || !arg(2) || args[1].type != args[2].type)
                    type_error_list(op, count, args, 3);
                const Value& pick = logical(args[0]) ? args[1] : args[2];
                std::string bytes = text(pick);
                return put(pick.type, at, bytes.data(), pick.len);
            }
            case kOpDeleted: return put_logical(at, d && d->record[0] == '*');
            case kOpDel: return put('C', at, d ? d->record : " ", 1);
            case kOpUpper: {
                need({'C'});
                std::string s = text(args[0]);
                upper_ru(s.data(), s.size());
                return put('C', at, s.data(), static_cast<int>(s.size()));
            }
        }
        fail(580);
    }

    [[noreturn]] void type_error_list(int op, int count, const std::vector<Value>& args, int wanted) {
        const Value* a = count > 0 ? &args[0] : nullptr;
        const Value* b = count > 1 ? &args[1] : nullptr;
        const Value* c = count > 2 ? &args[2] : nullptr;
        if (wanted <= 1) type_error(op, {a});
        if (wanted == 2) type_error(op, {a, b});
        type_error(op, {a, b, c});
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
    int previous = dbf_select(static_cast<int>(db));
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
    dbf_select(previous);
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

// Record tests: the logical expressions the filter builder makes (a field compared with a
// constant, DTOS of a date field compared with a text, a logical field, joined by .AND., .OR.
// and .NOT.) taken out of their compiled form
// and tested on a record's stored bytes, so that a scan need not copy each record into the
// record buffer and evaluate the code. A test gives what the evaluator gives on that record:
// comparisons as it makes them (texts over the shorter length, numbers by value), and only
// forms in which the evaluator can report nothing are taken.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/expr.h"

namespace {

class Reader {
public:
    Reader(const unsigned char* code, int db, RecordTest* out) : pc_(code), db_(db), out_(out) {}

    // One node and what it covers, in the order the code gives them; false for any other form.
    bool node() {
        if (out_->nodes.size() >= kMaxNodes) return false;
        int op = *pc_++;
        std::size_t at = out_->nodes.size();
        out_->nodes.push_back(RecordTest::Node{});
        out_->nodes[at].op = static_cast<uint8_t>(op);
        switch (op) {
            case kOpTrue: case kOpFalse: room_ += 2; return true;
            case kOpField: {
                // A logical field (the builder's NAME and .NOT. NAME).
                const FieldDesc* f = field_of(pc_);
                pc_ += 4;
                if (!f || f->type != 'L') return false;
                out_->nodes[at].left = RecordTest::Operand{'L', true, f->offset, 1, f->length, nullptr, 0};
                room_ += 2;
                return true;
            }
            case kOpNot: return node() && logical(at);
            case kOpAnd: case kOpOr: return node() && node() && logical(at);
            default:
                if (op < kOpGe || op > kOpIn) return false;
                RecordTest::Node& n = out_->nodes[at];
                if (!operand(&n.right) || !operand(&n.left)) return false;
                if (n.left.type != n.right.type || n.left.type == 'L') return false;
                if (op == kOpIn && n.left.type != 'C') return false;
                room_ += 2;
                return true;
        }
    }
    // The work area the evaluator would need at most: a form that could fill it is left to it.
    bool fits() const { return room_ < engine.work_size; }

private:
    static constexpr std::size_t kMaxNodes = 64;

    // The field a reference in the code names, when it is one of the tested database's.
    const FieldDesc* field_of(const unsigned char* at) const {
        int32_t ref;
        std::memcpy(&ref, at, 4);
        return ref >> 16 == db_ ? field_desc(ref) : nullptr;
    }

    bool logical(std::size_t at) {
        out_->nodes[at].end = static_cast<uint32_t>(out_->nodes.size());
        room_ += 2;
        return true;
    }

    bool operand(RecordTest::Operand* o) {
        int op = *pc_++;
        if (op == kOpString) {
            o->type = 'C';
            o->length = *pc_;
            o->constant = reinterpret_cast<const char*>(pc_ + 1);
            pc_ += 1 + o->length;
        } else if (op == kOpNumber) {
            o->type = 'N';
            std::memcpy(&o->number, pc_, 8);
            pc_ += 8;
            o->length = 8;
        } else if (op == kOpDtos && pc_[0] == 1 && pc_[1] == kOpField) {
            // DTOS of a date field (the builder's dates): its eight stored characters as text.
            const FieldDesc* f = field_of(pc_ + 2);
            pc_ += 6;
            if (!f || f->type != 'D' || f->length < 8) return false;
            *o = RecordTest::Operand{'C', true, f->offset, 8, f->length, nullptr, 0};
            room_ += 8;
        } else if (op == kOpField) {
            const FieldDesc* f = field_of(pc_);
            pc_ += 4;
            if (!f || (f->type != 'C' && f->type != 'N' && f->type != 'F' && f->type != 'D')) return false;
            if (f->type == 'D' && f->length < 8) return false;
            o->type = f->type == 'F' ? 'N' : f->type;
            o->field = true;
            o->offset = f->offset;
            o->length = f->type == 'D' ? 8 : f->length;
            o->stored = f->length;
        } else {
            return false;
        }
        room_ += o->length;
        return true;
    }

    const unsigned char* pc_;
    int db_;
    RecordTest* out_;
    int room_ = 0;
};

struct Bytes {
    const char* p;
    int n;
};

Bytes text_of(const RecordTest::Operand& o, const char* record) {
    return {o.field ? record + o.offset : o.constant, o.length};
}

double number_of(const RecordTest::Operand& o, const char* record) {
    return o.field ? text_to_double(record + o.offset, o.stored) : o.number;
}

bool compare(const RecordTest::Node& n, const char* record) {
    int c;
    if (n.left.type == 'N') {
        double a = number_of(n.left, record), b = number_of(n.right, record);
        c = a < b ? -1 : a > b ? 1 : 0;
    } else {
        Bytes l = text_of(n.left, record), r = text_of(n.right, record);
        if (n.op == kOpIn)
            return l.n == 0 || std::string_view(r.p, r.n).find(std::string_view(l.p, l.n)) != std::string_view::npos;
        int k = std::min(l.n, r.n);
        c = k > 0 ? std::memcmp(l.p, r.p, k) : 0;
    }
    return expr_relation_holds(n.op, c);
}

// The value of node `i`; `next` is set to the node after what it covers.
bool test(const RecordTest& t, uint32_t i, const char* record, uint32_t* next) {
    const RecordTest::Node& n = t.nodes[i];
    switch (n.op) {
        case kOpTrue: *next = i + 1; return true;
        case kOpFalse: *next = i + 1; return false;
        case kOpNot: return !test(t, i + 1, record, next);
        case kOpField: {
            *next = i + 1;
            char c = record[n.left.offset];
            return c != '\0' && std::strchr("1TYty", c);
        }
        case kOpAnd: case kOpOr: {
            // The code holds the right operand first.
            uint32_t mid;
            bool right = test(t, i + 1, record, &mid);
            *next = n.end;
            if (n.op == kOpAnd ? !right : right) return right;
            return test(t, mid, record, &mid);
        }
        default: *next = i + 1; return compare(n, record);
    }
}

}  // namespace

bool expr_record_test(const char* compiled, int db, RecordTest* out) {
    out->nodes.clear();
    if (!compiled) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(compiled);
    double home;
    std::memcpy(&home, p + 1, 8);
    if (static_cast<int>(home) != db) return false;
    Reader r(p + 11 + p[10], db, out);
    return r.node() && r.fits();
}

bool record_test_passes(const RecordTest& t, const char* record) {
    uint32_t next;
    return t.nodes.empty() || test(t, 0, record, &next);
}

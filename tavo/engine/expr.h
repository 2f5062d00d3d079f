// The expression language of index keys, filters, document fields and formulas: a dBASE-style
// language over the fields of the open databases, compiled once into a byte string and
// evaluated against the current records.
//
// Compiled form (allocated with mem_alloc, owned and freed with mem_free by the caller), read
// from its first byte:
//   3, 8-byte double     the database current at compile time
//   2, length, bytes     the source text with its NUL (for error messages)
//   code                 the postfix form written backwards: every operator before its
//                        operands (right operand first), every function before its arguments
//                        (last first)
// Items of the code:
//   0 .TRUE.   1 .FALSE.   2 string: length byte, characters   3 number: 8-byte double
//   4 +  5 -  6 *  7 /  8 ** ^  9 .AND.  10 .OR.  11 .NOT. (one operand)
//   12 >=  13 <=  14 >  15 <  16 =  17 # <>  18 $
//   19..32 function: argument-count byte, then the arguments
//   81 field: 32-bit field reference
// Numbers in the code are stored little-endian as on the PC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum ExprOpcode : unsigned char {
    kOpTrue = 0, kOpFalse = 1, kOpString = 2, kOpNumber = 3,
    kOpAdd = 4, kOpSub = 5, kOpMul = 6, kOpDiv = 7, kOpPow = 8,
    kOpAnd = 9, kOpOr = 10, kOpNot = 11,
    kOpGe = 12, kOpLe = 13, kOpGt = 14, kOpLt = 15, kOpEq = 16, kOpNe = 17, kOpIn = 18,
    kOpDate = 19, kOpDtoc, kOpCtod, kOpRecno, kOpReccount, kOpTime, kOpStr, kOpVal, kOpSubstr,
    kOpIif, kOpDeleted, kOpDel, kOpUpper, kOpDtos = 32,
    kOpField = 81,
};

// Whether relation `op` (kOpGe .. kOpNe) holds for a comparison result `c` (<0, 0, >0).
constexpr bool expr_relation_holds(int op, int c) {
    switch (op) {
        case kOpGe: return c >= 0;
        case kOpLe: return c <= 0;
        case kOpGt: return c > 0;
        case kOpLt: return c < 0;
        case kOpEq: return c == 0;
        default: return c != 0;
    }
}

// Compiles `text` into *compiled. Returns the length of the compiled form, or -1 after
// reporting the error (nothing allocated).
int expr_compile(std::string_view text, char** compiled);
// Evaluates a compiled form. The result lies in the shared work area until the next
// evaluation or compilation (a C result is followed by a NUL when there is room); null after
// reporting the error.
const char* expr_eval(const char* compiled);
// Type letter (C, N, D, L) and length in bytes of the last successful result.
char expr_type();
int expr_length();
// Compiles, evaluates and frees.
const char* expr_eval_text(std::string_view text);

// A logical expression of the filter builder's forms over the fields of one database, taken
// out of its compiled form to be tested on stored records (expr_record.cpp). It points into the
// compiled code, which must outlive it.
struct RecordTest {
    struct Operand {
        char type = 0;  // C N D, or L for a logical field standing alone
        bool field = false;
        int offset = 0, length = 0, stored = 0;  // a field: where it lies in the record
        const char* constant = nullptr;          // a C constant
        double number = 0;                       // an N constant
    };
    struct Node {
        uint8_t op = 0;     // an ExprOpcode: .T. .F. .NOT. .AND. .OR., a comparison, or a field
        uint32_t end = 0;   // .AND. .OR. .NOT.: the node after the operands
        Operand left, right;
    };
    std::vector<Node> nodes;  // in the order of the code
};
// Takes the compiled expression as a record test of database `db`: true when it is made only
// of comparisons of its fields (or DTOS of a date field) with constants or with each other,
// its logical fields, .AND., .OR., .NOT. and logical constants, in the forms in which
// evaluating it can fail in no way.
bool expr_record_test(const char* compiled, int db, RecordTest* out);
// What the expression gives on `record` (the stored bytes, deletion flag first), as expr_eval
// would with the record in the record buffer.
bool record_test_passes(const RecordTest& t, const char* record);

// Upper case in code page 866 (Latin and Cyrillic letters), in place.
char* upper_ru(char* text);
void upper_ru(char* text, std::size_t n);

// The work area of `bytes` bytes (engine_init); a smaller one than the compiler's operator
// stack is not accepted. Returns 0 or -1.
int expr_init(int bytes);

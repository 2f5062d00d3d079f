// Access codes: what an output point of a document template says is to be written there, and
// its evaluation against the current record of a table slot.
//
// Two forms of code, each ended by the first blank:
//   formula code     field tokens, numbers and the operator characters + - * / ( ) . @.
//                    A field token starts with a character of code 41h ("A") or above and goes
//                    on with such characters, digits and ".". Each letter names a field by
//                    position ("A" the first); the first letter a field of the slot's table,
//                    every further letter a field of the child project of the column named
//                    before it, along the chain of child projects. Each token becomes its value
//                    as text (numbers as stored, dates "DD.MM.CCYY", characters quoted), digits
//                    and operators are copied, and the assembled formula is evaluated.
//   expression code  "@", an expression of at most 147 characters, "@": evaluated on the
//                    record; dates come out with the month's name, numbers in words, logicals
//                    as Y or N.
#pragma once

#include <string>
#include <string_view>

// The byte that marks an output point in a template ("■").
constexpr char kPointMarker = static_cast<char>(0xFE);
// An assembled formula and the value text must fit in this many characters (the last kept for
// the terminator of the stored form): a code whose formula grows beyond fails.
constexpr int kValueLimit = 150;
// The value text of one field token is at most this long.
constexpr int kTokenValueLimit = 78;
// The text of an expression code between its two "@" is at most this long.
constexpr int kExpressionLimit = 147;

// The code that starts at `text` (the character after a marker): up to the first blank or the
// end.
std::string_view access_code_text(std::string_view text);

// How far a field token's chain of links got.
enum class TokenChain {
    complete,   // every letter was followed
    stopped,    // a child record was not found or the child has no index: the value reached so
                // far stands, and the operators after the token are not copied
    failed,     // a letter names no field of its table: the code fails
};

// The value of the field token `token` (letters, digits, ".") over the current record of the
// database of the table in `slot`, in the formula's form (see above), into `value`. Child
// records are sought through their indexes; every database's current record and selected index
// are as before afterwards. A child without any index shows the project error box.
TokenChain access_token_value(int slot, std::string_view token, std::string& value);

// The value text of the code `code` (from the character after a marker; it ends at its first
// blank) over the current record of the slot's table. 0 with the text in `value`; -1 when the
// code fails: an expression or formula that cannot be evaluated, a formula that grows beyond
// kValueLimit, a letter that names no field. The current database and its selected index are
// as before afterwards.
int access_code_value(int slot, std::string_view code, std::string& value);

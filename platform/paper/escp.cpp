// The dot-matrix printer's language: the carriage, the line spacing, the pitch and the escape
// sequences of a job's bytes, placed as runs of characters on sheets.
#include "platform/paper/escp.h"

#include <algorithm>
#include <cmath>

namespace paper {
namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr double kInch = 72.0;
constexpr double kTop = kInch / 2;           // the first line's top below the sheet's edge
constexpr double kBottom = 0.3 * kInch;      // the strip at the foot no line reaches into
constexpr double kCarriage = 8 * kInch;      // the width the head travels
constexpr double kWideMargins = kInch / 2;   // a wide carriage: the sheet less these
constexpr size_t kLongestTabList = 34;       // ESC D / ESC B: up to 32 stops and the NUL

enum Attr : uint8_t { kStrike = 1, kUnderline = 2 };

int arg(std::string_view seq, size_t i) { return i < seq.size() ? static_cast<uint8_t>(seq[i]) : 0; }

// ESC "W" 1 / ESC "-" 1 and their off forms take 0, 1, "0" or "1".
bool on(int n) { return n == 1 || n == '1'; }

}  // namespace

double carriage_left(SheetSize size) {
    double carriage = size.width > size.height ? size.width - kWideMargins : kCarriage;
    return (size.width - carriage) / 2;
}

Printer::Printer(SheetSize size, Sheets& out) : size_(size), out_(out) {
    reset();
    y_ = kTop;
}

void Printer::reset() {
    left_ = carriage_left(size_);
    right_ = size_.width - left_;
    x_ = left_;
    spacing_ = kLineHeight;
    cpi_ = 10;
    condensed_ = wide_ = wide_line_ = bold_ = strike_ = underline_ = false;
    tabs_.clear();
    for (int c = 8; c < 256; c += 8) tabs_.push_back(c);
}

// The width of one character now: pica, elite or 15 per inch; condensed pica at 17.14 and
// condensed elite at 20 (15 per inch has no condensed form); double width twice that.
double Printer::pitch() const {
    double cpi = cpi_;
    if (condensed_ && cpi_ == 10) cpi = 120.0 / 7;
    if (condensed_ && cpi_ == 12) cpi = 20;
    double w = kInch / cpi;
    return wide_ || wide_line_ ? 2 * w : w;
}

double Printer::column_x(int column) const { return left_ + column * pitch(); }

void Printer::feed(std::string_view bytes) {
    for (char ch : bytes) {
        uint8_t c = static_cast<uint8_t>(ch);
        if (!esc_.empty()) {
            esc_ += ch;
            size_t need = escape_length(esc_);
            if (esc_.size() >= need) {
                std::string seq;
                seq.swap(esc_);
                escape(seq);
            }
            continue;
        }
        if (c == kEsc)
            esc_ = ch;
        else if (c < 0x20 || c == 0x7F)
            control(c);
        else
            print(c);
    }
}

// The length of the escape sequence that starts as `seq` (ESC and at least one byte), as far
// as the bytes so far tell: more than seq.size() while bytes are missing.
size_t Printer::escape_length(std::string_view seq) const {
    size_t more = seq.size() + 1;
    uint8_t cmd = static_cast<uint8_t>(seq[1]);
    switch (cmd) {
    case '0': case '1': case '2': case '4': case '5': case '6': case '7': case '8': case '9':
    case '<': case '=': case '>': case '#': case '@': case 'E': case 'F': case 'G': case 'H':
    case 'M': case 'O': case 'P': case 'T': case 'g': case 0x0E: case 0x0F:
        return 2;
    case '3': case 'A': case 'J': case 'j': case 'W': case '-': case 'x': case 'l': case 'Q':
    case 'N': case 'k': case 't': case 'R': case 'S': case 'U': case 'p': case '!': case 'w':
    case '+': case 'a': case 'q': case 'r': case 'I': case 'i': case 's': case 'm': case '/':
    case ' ': case '%': case 0x19:
        return 3;
    case '?': case 'f': case 'e': case '$': case '\\': case 'c':
        return 4;
    case ':': case 'X':
        return 5;
    case 'C':  // ESC C n lines, ESC C NUL n inches
        if (seq.size() < 3) return more;
        return seq[2] == 0 ? 4 : 3;
    case 'D': case 'B': case 'b': {  // stops ended by NUL (ESC b names its channel first)
        size_t from = cmd == 'b' ? 3 : 2;
        if (seq.size() > from && (seq.back() == 0 || seq.size() >= kLongestTabList + from)) return seq.size();
        return more;
    }
    case 'K': case 'L': case 'Y': case 'Z':  // bit image: nL nH, then n columns
        if (seq.size() < 4) return more;
        return 4 + static_cast<size_t>(arg(seq, 2) + 256 * arg(seq, 3));
    case '*': {  // bit image of mode m: 1, 3 or 6 bytes a column
        if (seq.size() < 5) return more;
        int m = arg(seq, 2);
        size_t per = m >= 64 ? 6 : m >= 32 ? 3 : 1;
        return 5 + per * static_cast<size_t>(arg(seq, 3) + 256 * arg(seq, 4));
    }
    case '^':  // nine-pin graphics: two bytes a column
        if (seq.size() < 5) return more;
        return 5 + 2 * static_cast<size_t>(arg(seq, 3) + 256 * arg(seq, 4));
    case '(':  // ESC ( c nL nH and n bytes of parameters
        if (seq.size() < 5) return more;
        return 5 + static_cast<size_t>(arg(seq, 3) + 256 * arg(seq, 4));
    default:  // unknown to these printers: the ESC and the one byte after it are skipped
        return 2;
    }
}

void Printer::escape(std::string_view seq) {
    uint8_t cmd = static_cast<uint8_t>(seq[1]);
    int n = arg(seq, 2);
    switch (cmd) {
    case '@': print_line(); reset(); break;
    case '0': spacing_ = kInch / 8; break;
    case '1': spacing_ = 7; break;
    case '2': spacing_ = kLineHeight; break;
    case '3': spacing_ = n * kInch / 216; break;
    case 'A': spacing_ = n; break;
    case '+': spacing_ = n * kInch / 360; break;
    case 'J': line_feed(n * kInch / 216); break;
    case 'P': cpi_ = 10; break;
    case 'M': cpi_ = 12; break;
    case 'g': cpi_ = 15; break;
    case 0x0F: condensed_ = true; break;
    case 0x0E: wide_line_ = true; break;
    case 'W': wide_ = on(n); break;
    case 'E': bold_ = true; break;
    case 'F': bold_ = false; break;
    case 'G': strike_ = true; break;
    case 'H': strike_ = false; break;
    case '-': underline_ = on(n); break;
    case '!':  // master select: elite, condensed, emphasised, double strike, wide, underline
        cpi_ = n & 1 ? 12 : 10;
        condensed_ = n & 4;
        bold_ = n & 8;
        strike_ = n & 16;
        wide_ = n & 32;
        underline_ = n & 128;
        break;
    case 'l': left_ = std::min(column_x(n), right_ - pitch()); break;
    case 'Q': right_ = std::clamp(column_x(n), left_ + pitch(), size_.width); break;
    case '$': x_ = std::min(left_ + (n + 256 * arg(seq, 3)) * kInch / 60, right_); break;
    case '\\': {
        int d = static_cast<int16_t>(n + 256 * arg(seq, 3));
        x_ = std::clamp(x_ + d * kInch / 120, left_, right_);
        break;
    }
    case 'D': {
        tabs_.clear();
        for (size_t i = 2; i < seq.size() && seq[i] != 0; ++i) {
            int col = arg(seq, i);
            if (tabs_.empty() || col > tabs_.back()) tabs_.push_back(col);
        }
        break;
    }
    default: break;  // taken and skipped
    }
}

void Printer::control(uint8_t c) {
    switch (c) {
    case 0x08: x_ = std::max(left_, x_ - pitch()); break;
    case 0x09: {
        double p = pitch();
        int col = static_cast<int>(std::floor((x_ - left_) / p + 1e-6));
        auto next = std::upper_bound(tabs_.begin(), tabs_.end(), col);
        if (next != tabs_.end()) x_ = std::min(left_ + *next * p, right_);
        break;
    }
    case 0x0A: case 0x0B: line_feed(spacing_); break;
    case 0x0C: form_feed(); break;
    case 0x0D: x_ = left_; break;
    case 0x0E: wide_line_ = true; break;
    case 0x0F: condensed_ = true; break;
    case 0x12: condensed_ = false; break;
    case 0x14: wide_line_ = false; break;
    case 0x18: line_.clear(); x_ = left_; break;  // CAN: the line not yet printed is dropped
    default: break;                                // BEL, NUL, DC1, DC3, DEL...: nothing
    }
}

void Printer::print(uint8_t c) {
    double p = pitch();
    if (x_ + p > right_ + 1e-6) line_feed(spacing_);  // the carriage's automatic line feed
    uint8_t attrs = (bold_ || strike_ ? kStrike : 0) | (underline_ ? kUnderline : 0);
    if (c != ' ' || attrs & kUnderline) line_.push_back({x_, p, attrs, static_cast<char>(c)});
    x_ += p;
}

// Draws the line's characters as runs: neighbours of one pitch and look, left to right.
void Printer::print_line() {
    if (line_.empty()) return;
    std::stable_sort(line_.begin(), line_.end(), [](const Cell& a, const Cell& b) { return a.x < b.x - 1e-6; });
    Run run;
    auto send = [&] {
        if (run.text.empty()) return;
        out_.draw(run);
        run.text.clear();
    };
    for (const Cell& c : line_) {
        double end = run.x + run.text.size() * run.pitch;
        bool joins = !run.text.empty() && std::fabs(c.pitch - run.pitch) < 1e-6 &&
                     c.attrs == ((run.strike_twice ? kStrike : 0) | (run.underline ? kUnderline : 0));
        if (joins && std::fabs(c.x - end) < 1e-6) {
            run.text += c.byte;
            continue;
        }
        // a gap of blanks at the same pitch stays inside the run, so the text reads as typed
        double gap = joins ? (c.x - end) / run.pitch : 0;
        if (joins && gap > 0 && gap < 200 && std::fabs(gap - std::round(gap)) < 1e-6) {
            run.text.append(static_cast<size_t>(std::lround(gap)), ' ');
            run.text += c.byte;
            continue;
        }
        send();
        run.x = c.x;
        run.y = y_;
        run.pitch = c.pitch;
        run.strike_twice = c.attrs & kStrike;
        run.underline = c.attrs & kUnderline;
        run.text = c.byte;
    }
    send();
    line_.clear();
    inked_ = true;
}

void Printer::line_feed(double distance) {
    print_line();
    x_ = left_;
    wide_line_ = false;
    y_ += distance;
    if (y_ + kLineHeight > size_.height - kBottom + 1e-6) {  // past the foot: the next sheet
        out_.eject();
        inked_ = false;
        y_ = kTop;
    }
}

void Printer::form_feed() {
    print_line();
    out_.eject();
    inked_ = false;
    x_ = left_;
    y_ = kTop;
    wide_line_ = false;
}

void Printer::finish() {
    esc_.clear();
    print_line();
    if (inked_) out_.eject();
    inked_ = false;
}

}  // namespace paper

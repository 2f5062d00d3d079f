// The dot-matrix printer's language as the printer carries it out: the byte stream of a job
// (text in CP866, CR, LF, FF, BS, HT, SO/SI/DC2/DC4 and the ESC sequences of the ESC/P family)
// turned into runs of characters placed on sheets of paper.
//
// The carriage is 8 inches wide, centred on the sheet: 80 characters at 10 per inch, 96 at 12,
// 120 at 15, 137 condensed (17.14 per inch); on a sheet turned sideways it is a wide-carriage
// printer's, the sheet's width less half an inch (191 condensed characters on A4). A character
// that would pass the right margin goes to the next line first, as the printer's automatic
// line feed does. Lines are 1/6 inch apart
// until ESC "3" n (n/216 inch), ESC "A" n (n/72), ESC "+" n (n/360), ESC "0" (1/8), ESC "1"
// (7/72) or ESC "2" (1/6) changes it; LF is a line feed with carriage return, as on these
// printers. The first line is printed half an inch below the top of the sheet; a line that
// would reach into the last 0.3 inch goes to the next sheet, as it would on continuous paper.
// FF ejects the sheet; ESC "@" prints the line so far and resets every setting. Emphasised and
// double-strike print (ESC E, ESC G) are struck twice, underlining (ESC "-" 1) draws a line;
// every other sequence, with its arguments and any bit image data, is taken and skipped, and
// no control code is ever printed as a character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace paper {

// A sheet's size in points (1/72 inch).
struct SheetSize {
    double width;
    double height;
};
constexpr SheetSize kA4 = {595.276, 841.89};
constexpr SheetSize kLetter = {612.0, 792.0};
constexpr SheetSize sideways(SheetSize s) { return {s.height, s.width}; }

// Where the carriage starts on the sheet, in points from its left edge.
double carriage_left(SheetSize size);

// The height of a printed line of characters (1/6 inch): the glyphs fill it, so frames of
// box-drawing characters join at the default line spacing.
constexpr double kLineHeight = 12.0;

// Characters side by side at one pitch, from x (the left edge of the first) on the line whose
// top is y, as CP866 bytes.
struct Run {
    double x = 0;
    double y = 0;
    double pitch = 0;
    bool strike_twice = false;
    bool underline = false;
    std::string text;
};

// Where the printer's work goes.
class Sheets {
public:
    virtual ~Sheets() = default;
    virtual void draw(const Run& run) = 0;
    // The sheet is done (inked or not): the next run is on a new one.
    virtual void eject() = 0;
};

class Printer {
public:
    Printer(SheetSize size, Sheets& out);
    void feed(std::string_view bytes);
    // The end of the job: the last sheet is ejected when anything was printed on it.
    void finish();

private:
    struct Cell {
        double x;
        double pitch;
        uint8_t attrs;
        char byte;
    };
    void reset();
    void control(uint8_t c);
    void escape(std::string_view seq);
    size_t escape_length(std::string_view seq) const;
    void print(uint8_t c);
    void print_line();
    void line_feed(double distance);
    void form_feed();
    double pitch() const;
    double column_x(int column) const;

    SheetSize size_;
    Sheets& out_;
    double x_ = 0, y_ = 0, spacing_ = kLineHeight;
    double left_ = 0, right_ = 0;
    int cpi_ = 10;
    bool condensed_ = false, wide_ = false, wide_line_ = false;
    bool bold_ = false, strike_ = false, underline_ = false;
    bool inked_ = false;  // something was printed on this sheet
    std::vector<int> tabs_;
    std::vector<Cell> line_;  // the characters of the line not yet drawn
    std::string esc_;         // an escape sequence still missing bytes
};

}  // namespace paper

// Build tool: turns the readable UTF-8 source of the help file into "MAIN.HLP" as TAVO reads
// it (CP866, lines ended by CR LF), refusing a character without a CP866 code, a text line
// wider than the help window shows (78) and a topic with more text lines than it holds (22).
//
//     tavo_help_encode SOURCE.txt MAIN.HLP
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/cp866.h"

namespace {

constexpr int kMaxLines = 22;
constexpr int kMaxWidth = 78;

int fail(const char* source, int line, const char* what) {
    std::fprintf(stderr, "%s:%d: %s\n", source, line, what);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SOURCE.txt MAIN.HLP\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) return fail(argv[1], 0, "cannot open");
    std::string out;
    int number = 0, text_lines = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string bytes = pc::utf8_to_cp866(line, '\0');
        if (bytes.find('\0') != std::string::npos) return fail(argv[1], number, "character without a CP866 code");
        bool text = !bytes.empty() && bytes[0] == ' ';
        text_lines = text ? text_lines + 1 : 0;
        if (text && static_cast<int>(bytes.size()) > kMaxWidth) return fail(argv[1], number, "line wider than 78");
        if (text_lines > kMaxLines) return fail(argv[1], number, "topic longer than 22 lines");
        out += bytes;
        out += "\r\n";
    }
    // Written whole to a temporary name, then renamed, so a failed build leaves no half file.
    std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f << out;
        if (!f.flush()) return fail(argv[2], 0, "cannot write");
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) return fail(argv[2], 0, "cannot rename");
    return 0;
}

// Reading a topic of the help file and showing it in a window sized to its text.
#include "tavo/shell/help.h"

#include <algorithm>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

namespace {

// Upper case of a CP866 byte: Latin letters and the Russian alphabet.
unsigned char fold(unsigned char c) {
    // Each range is shifted by its own distance to the capitals, because CP866 splits the small
    // Russian letters in two: 0xA0-0xAF lie 0x20 above theirs, 0xE0-0xEF lie 0x50 above (0xEE
    // becomes 0x9E), and 0xF1 pairs with 0xF0.
    if (c >= 'a' && c <= 'z') return c - 0x20;
    if (c >= 0xA0 && c <= 0xAF) return c - 0x20;
    if (c >= 0xE0 && c <= 0xEF) return c - 0x50;
    if (c == 0xF1) return 0xF0;
    return c;
}

// A prefix test, not equality: "project" also matches a line "project_graph". The lookup takes the
// first match, so a topic whose name begins another's must stand earlier in the file.
bool starts_with_folded(std::string_view line, std::string_view topic) {
    if (line.size() < topic.size()) return false;
    for (std::size_t i = 0; i < topic.size(); ++i)
        if (fold(static_cast<unsigned char>(line[i])) != fold(static_cast<unsigned char>(topic[i]))) return false;
    return true;
}

// Reads the whole file through DOS. 0, -1 cannot open, -2 read error.
int read_file(const std::string& path, std::string* out) {
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) return -1;
    char buf[4096];
    int n;
    while ((n = pc::dos_read(h, buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
    pc::dos_close(h);
    // The loop ends on 0 at the end of the file and on a negative count after an error, so the
    // last count tells them apart once the handle is closed.
    return n < 0 ? -2 : 0;
}

// The views point into `text`, whose buffer must outlive them. A final line end adds no empty line
// after it.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        // The last line has no line end; going on would remove npos + 1 = 0 characters and repeat
        // it forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::string help_path() {
    std::string dir = shell.program_directory;
    // A root directory keeps its backslash, so "C:\" must give "C:\MAIN.HLP" and not a doubled
    // separator.
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir + "\\MAIN.HLP";
}

int help_read_topic(const std::string& path, std::string_view topic, std::vector<std::string>* lines) {
    // Cleared first, so that a failed lookup leaves no lines of an earlier topic.
    lines->clear();
    std::string text;
    int r = read_file(path, &text);
    if (r < 0) return r;
    std::vector<std::string_view> all = split_lines(text);
    auto it = std::find_if(all.begin(), all.end(), [&](std::string_view l) { return starts_with_folded(l, topic); });
    if (it == all.end()) return 1;
    for (++it; it != all.end() && static_cast<int>(lines->size()) < kHelpMaxLines; ++it) {
        // The empty test must precede the look at the first character.
        if (it->empty() || (*it)[0] != ' ') break;
        // Copied into a string, since the view dies with `text` on return.
        lines->emplace_back(*it);
    }
    return 0;
}

int show_help(std::string_view topic) {
    shell_discard_keys();
    std::string path = help_path();
    std::vector<std::string> lines;
    int r = help_read_topic(path, topic, &lines);
    if (r == -1) {
        win_message(" Ошибка "_cp.data(), {"Не могу открыть файл"_cp, path});
        return -1;
    }
    if (r == -2) {
        win_message(" Ошибка "_cp.data(), {"Ошибка при чтении из файла"_cp});
        return -1;
    }
    // An unknown topic opens no window, while a known one without text lines still gets an empty
    // frame.
    if (r == 1) return 0;
    int n = static_cast<int>(lines.size());
    int w = 0;
    for (const auto& l : lines) w = std::max(w, static_cast<int>(l.size()));
    // Lines are shown up to 78 characters, so the window never reaches past the screen edge.
    w = std::min(w, kHelpMaxWidth);
    int previous = win_current();
    // The frame lies one cell outside the text. For n = 3 and w = 10 it runs from row 10, column
    // 34 to row 14, column 45, leaving 3 rows by 10 columns inside; 22 by 78 gives rows 0-23 and
    // columns 0-79.
    int win = win_define(11 - n / 2, (78 - w) / 2, n - n / 2 + 12, w + (78 - w) / 2 + 1);
    if (win < 0) return -1;
    win_border(kFrameSingle.data(), palette(2));
    win_attribute(palette(2));
    win_alloc_beneath();
    win_activate(win);
    for (int j = 0; j < n; ++j)
        win_write(j, 0, lines[j].data(), std::min(static_cast<int>(lines[j].size()), w));
    win_cursor(-1, -1);
    key_read();
    win_deactivate(win);
    win_close(win);
    win_select(previous);
    return 0;
}

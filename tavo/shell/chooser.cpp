// File chooser and drive bar.
#include "tavo/shell/chooser.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/keyboard.h"
#include "platform/keys.h"
#include "tavo/engine/dosserv.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"
#include "tavo/shell/shell_clock.h"

namespace {

// Lets the user pick a file from a framed list, moving through directories and drives. choose_file
// moves DOS to the starting place and builds a Chooser, which puts up its window when constructed
// and removes it when destroyed. Its run loop takes a key at a time: Enter opens a directory or
// returns a file, a letter leads to the drive bar, and other keys move the highlight. Browsing
// changes DOS's real current directory, so the destructor calls shell_restore_start_directory at
// the end.
constexpr int kWidth = 33;
// The title, heading and bottom frame take three rows, so a height of 4 still leaves one row for
// the list.
constexpr int kMinHeight = 4;
constexpr int kNameWidth = 12;

using namespace pc::key;

struct Entry {
    uint8_t attr = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    std::string name;  // as DOS lists it; Enter always uses this whole name
    bool is_dir() const { return attr & pc::kAttrDirectory; }
    bool is_label() const { return attr & pc::kAttrVolume; }
    bool is_parent() const { return name == ".."; }
};

bool is_letter(int k) { return (k >= 'A' && k <= 'Z') || (k >= 'a' && k <= 'z'); }

// A root already ends in a backslash: "C:\" gives "C:\A.TXT", while "C:\DOS" gives "C:\DOS\A.TXT".
std::string join(const std::string& dir, std::string_view name) {
    std::string out = dir;
    if (out.empty() || out.back() != '\\') out += '\\';
    out += name;
    return out;
}

// A last backslash at index 2 or less belongs to the root and is kept: "C:\DOS" gives "C:\",
// "C:\DOS\BIN" gives "C:\DOS". A bare "C:" would mean the drive's current directory instead.
std::string parent_of(const std::string& dir) {
    std::size_t cut = dir.rfind('\\');
    if (cut == std::string::npos) return dir;
    return cut <= 2 ? dir.substr(0, 3) : dir.substr(0, cut);
}

// Drives count from 0 for A here, but dos_get_cwd counts from 1, hence the +1. The result is empty
// when DOS cannot give the directory.
std::string drive_directory(int drive) {
    std::string cwd;
    if (pc::dos_get_cwd(drive + 1, &cwd) < 0) return {};
    return std::string(1, static_cast<char>('A' + drive)) + ":\\" + cwd;
}

std::string current_directory() { return drive_directory(pc::dos_get_drive()); }

// The path of a listed entry as the caller keeps it: a host name too long for 8.3 is listed by
// its alias, which depends on the directory's other names, so the kept path spells the name out
// whole (the alias is kept only where no other spelling exists).
std::string kept_path(const std::string& dir, std::string_view name) {
    std::string listed = join(dir, name);
    std::string whole = pc::dos_from_host(pc::dos_to_host(listed));
    return whole.empty() ? listed : whole;
}

// The title: path and mask after a blank; too wide, its start becomes "..." and leading
// directories are dropped until it fits.
std::string title_text(const std::string& dir, std::string_view mask, int room) {
    std::string full = join(dir, mask);
    if (static_cast<int>(full.size()) + 1 <= room) return " " + full;
    std::string rest = full;
    for (;;) {
        // The search starts at 1 to step past the backslash that rest begins with after the first
        // cut. With room 18, "C:\DATA\REPORTS\*.DBF" loses "C:" and then "\DATA", giving "
        // ...\REPORTS\*.DBF", exactly 18 characters.
        std::size_t next = rest.find('\\', 1);
        if (next == std::string::npos) break;
        rest = rest.substr(next);
        if (static_cast<int>(rest.size()) + 4 <= room) return " ..." + rest;
    }
    // Reached when even the last component is too wide; its tail is kept, since the 4 is for the
    // blank and the dots.
    int keep = std::max(0, room - 4);
    return " ..." + rest.substr(rest.size() - std::min<std::size_t>(rest.size(), keep));
}

// Bytes outside A to Z pass unchanged, so Cyrillic letters keep their case.
std::string lower_latin(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string upper_latin(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// The 31 characters between the side frames of an entry's row.
std::string entry_row(const Entry& e) {
    // Each form must come to 12 + 1 + 9 + 1 + 8 = 31 characters, because draw_list writes that
    // many from the text whatever its length.
    std::string row;
    if (e.is_parent()) {
        row = std::string("..") + std::string(10, ' ');
        row += "│"_cp;
        row += "\x10UP──DIR\x11"_cp;
        row += "│"_cp;
        row += std::string(8, ' ');
        return row;
    }
    std::string name = e.is_dir() || e.is_label() ? e.name : lower_latin(e.name);
    name.resize(kNameWidth, ' ');  // a longer name is shown cut; Enter still uses e.name
    row = name + std::string("│"_cp);
    // Nine digits fill the column; a larger size is shown in K, so 4294967295 becomes " 4194303K",
    // also nine characters.
    char size[16];
    if (e.is_label())
        row += "\x10 LABEL \x11"_cp;
    else if (e.is_dir())
        row += "\x10SUB-DIR\x11"_cp;
    else if (e.size <= 999999999u)
        std::snprintf(size, sizeof size, "%9u", e.size), row += size;
    else
        std::snprintf(size, sizeof size, "%8uK", e.size / 1024), row += size;
    row += "│"_cp;
    if (e.is_label()) {
        row += std::string(8, ' ');
    } else {
        int y, m, d;
        pc::dos_unpack_date(e.date, &y, &m, &d);
        // The top seven bits of a DOS date count years from 1980: 1999 is 19 and gives 99, 2024 is
        // 44 and gives 24. The later % 100 keeps 2100 and after at two digits.
        int dos_year = (e.date >> 9) & 0x7F;
        int yy = y < 2000 ? dos_year + 80 : dos_year - 20;
        char date[16];
        std::snprintf(date, sizeof date, "%2d-%02d-%02d", d, m, yy % 100);
        row += date;
    }
    return row;
}

class Chooser {
public:
    Chooser(std::string mask, std::string dir, int row, int col, int height, ChooserStart start)
        : mask_(std::move(mask)), dir_(std::move(dir)), height_(height), start_(start) {
        // Read before win_define, so that the destructor can go back to the caller's window.
        previous_ = win_current();
        win_ = win_define(row, col, row + height - 1, col + kWidth - 1);
        if (win_ < 0) return;
        win_attribute(palette(14));
        win_alloc_beneath();
        win_activate(win_);
        win_cursor(-1, -1);
        // A negative count is taken as no drives. Unit 0 asks for diskettes and 80h for hard
        // disks.
        floppies_ = std::max(0, bios_drive_count(0));
        hard_disks_ = std::max(0, bios_drive_count(0x80));
    }
    // Runs on each way out of choose_file once the chooser exists, so the start directory is
    // restored even if no window could be made.
    ~Chooser() {
        if (win_ >= 0) {
            win_deactivate(win_);
            win_close(win_);
        }
        win_select(previous_);
        shell_restore_start_directory();
    }

    // Returns 0 with path set, -1 on Esc or when there is no window, and 1 when the first listing
    // is empty. Except on 0, path is left alone.
    int run(std::string& path) {
        if (win_ < 0) return -1;
        draw_frame();
        read_entries();
        if (entries_.empty()) return 1;
        draw_list();
        for (;;) {
            int k = next_key();
            if (k == ascii::Esc) return -1;
            if (k == ascii::Enter) {
                // A directory or drive entered later may list nothing; the chooser then stays open
                // so the user can go elsewhere.
                if (entries_.empty()) continue;
                const Entry& e = entries_[current_];
                // A volume label is listed for information and has nothing to open.
                if (e.is_label()) continue;
                if (e.is_parent()) {
                    go_to(parent_of(dir_));
                } else if (e.is_dir()) {
                    go_to(join(dir_, e.name));
                } else {
                    path = kept_path(dir_, e.name);
                    return 0;
                }
                continue;
            }
            if (is_letter(k)) {
                change_drive(std::toupper(k) - 'A');
                continue;
            }
            move(k);
        }
    }

private:
    int list_rows() const { return height_ - 3; }

    // Waiting keys are drained; the last one counts.
    int next_key() {
        shell_wait_for_key();
        // Three Down keys queued during a redraw therefore move the highlight one row, so the list
        // does not run on after a held key is released.
        int k = 0;
        uint16_t code;
        while (pc::kbd_peek(&code)) k = key_read();
        return k;
    }

    void draw_frame() {
        win_select(win_);
        std::string side_row = std::string("║"_cp) + blank_row() + std::string("║"_cp);
        for (int r = 1; r <= height_ - 2; ++r) win_write_string(r, 0, side_row);
        win_write_string(height_ - 1, 0, "╚════════════╧═════════╧════════╝"_cp);
        win_write_attr(1, 3, "NAME", 4, palette(0));
        win_write_attr(1, 16, "SIZE", 4, palette(0));
        win_write_attr(1, 25, "DATE", 4, palette(0));
        draw_title();
    }

    void draw_title() {
        // The whole frame row is rewritten first, or a shorter title would leave the ends of the
        // old one beside it.
        win_write_string(0, 0, "╔════════════╤═════════╤════════╗"_cp);
        std::string t = title_text(dir_, mask_, kWidth - 1);
        win_write_attr(0, (kWidth - static_cast<int>(t.size())) / 2, t.c_str(), static_cast<int>(t.size()), palette(7));
    }

    // The entries in the order a user looks for them: "..", the volume label, the directories,
    // the files, each group by name (the host lists a directory in no useful order).
    void read_entries() {
        entries_.clear();
        current_ = top_ = 0;
        pc::DosFind f;
        // A negative result ends the loop, so a failed search and a finished one look alike: the
        // list holds what was found so far, perhaps nothing.
        for (int r = pc::dos_find_first(join(dir_, mask_), pc::kAttrAllFiles, &f); r >= 0; r = pc::dos_find_next(&f)) {
            // "." would lead back to the same directory; ".." is kept as the way up.
            if (std::string_view(f.name) == ".") continue;
            entries_.push_back({f.attr, f.date, f.size, f.name});
        }
        auto group = [](const Entry& e) { return e.is_parent() ? 0 : e.is_label() ? 1 : e.is_dir() ? 2 : 3; };
        std::sort(entries_.begin(), entries_.end(), [&](const Entry& a, const Entry& b) {
            if (group(a) != group(b)) return group(a) < group(b);
            // Compared in upper case so that "abc" and "ABD" sort together, not by letter case.
            return upper_latin(a.name) < upper_latin(b.name);
        });
        // This applies to each directory read, not just the first. A list holding ".." alone keeps
        // the highlight there.
        if (start_ == ChooserStart::PastParent && entries_.size() > 1 && entries_[0].is_parent()) current_ = 1;
    }

    static std::string blank_row() {
        return std::string(kNameWidth, ' ') + std::string("│"_cp) + std::string(9, ' ') + std::string("│"_cp) +
               std::string(8, ' ');
    }

    // Rows past the last entry are written blank to erase what a longer list left there. An empty
    // list still shows its first row highlighted, as current_ is 0.
    void draw_list() {
        for (int i = 0; i < list_rows(); ++i) {
            int n = top_ + i;
            bool entry = n < static_cast<int>(entries_.size());
            std::string text = entry ? entry_row(entries_[n]) : blank_row();
            win_write_attr(2 + i, 1, text.c_str(), kWidth - 2, palette(n == current_ ? 7 : 14));
        }
    }

    void move(int k) {
        int n = static_cast<int>(entries_.size());
        if (n == 0) return;
        int rows = list_rows();
        int was_current = current_, was_top = top_;
        // Paging moves the highlight and the top together. With 25 entries and 10 rows, PgDn from
        // current 3, top 0 goes to 13 and 10; from 20 and 15 it stops at 24 and 15. The inner max
        // keeps top_ at 0 when the list is shorter than the window.
        if (k == Up) current_ = std::max(0, current_ - 1);
        else if (k == Down) current_ = std::min(n - 1, current_ + 1);
        else if (k == PgUp) current_ = std::max(0, current_ - rows), top_ = std::max(0, top_ - rows);
        else if (k == PgDn) current_ = std::min(n - 1, current_ + rows), top_ = std::min(std::max(0, n - rows), top_ + rows);
        else if (k == Home) current_ = top_ = 0;
        else if (k == End) current_ = n - 1, top_ = std::max(0, n - rows);
        else return;
        // Keeps top_ <= current_ < top_ + rows by scrolling no further than needed: with 10 rows
        // and top 0, Down to entry 10 makes the top 1.
        if (current_ < top_) top_ = current_;
        if (current_ >= top_ + rows) top_ = current_ - rows + 1;
        if (current_ != was_current || top_ != was_top) draw_list();
    }

    // A directory that cannot be entered leaves the view as it was.
    void go_to(const std::string& dir) {
        if (pc::dos_chdir(dir) < 0) return;
        // Read back from DOS, so dir_ holds the directory as DOS reports it and not the path that
        // was asked for.
        dir_ = current_directory();
        show_directory();
    }

    // dir_ and mask_ must be set before this call, because both the title and the search are built
    // from them.
    void show_directory() {
        draw_title();
        read_entries();
        draw_list();
    }

    // Hard disks start at 2, the letter C, even with one diskette drive: one of each gives A and
    // C, and B is left out. DOS must also accept the drive.
    bool drive_in_bar(int d) const {
        bool present = (d >= 0 && d < floppies_) || (d >= 2 && d < 2 + hard_disks_);
        return present && pc::dos_drive_valid(d);
    }

    std::vector<int> bar_drives() const {
        std::vector<int> out;
        for (int d = 0; d < 26; ++d)
            if (drive_in_bar(d)) out.push_back(d);
        return out;
    }

    void change_drive(int d) {
        if (!drive_in_bar(d)) return;
        int chosen = drive_bar(d);
        if (chosen < 0) return;
        pc::dos_set_drive(chosen);
        std::string dir = drive_directory(chosen);
        if (dir.empty() || pc::dos_chdir(dir) < 0) return;
        dir_ = dir;
        // The caller's mask is dropped here, so directories opened after a change of drive also
        // list all files.
        mask_ = "*.*";
        show_directory();
    }

    // The bar of drive names at row 1 near column 60 with the typed drive highlighted; Enter
    // takes that drive, Esc cancels (-1), other keys are ignored.
    int drive_bar(int typed) {
        std::vector<int> drives = bar_drives();
        int width = static_cast<int>(drives.size()) * 4;
        // Each drive takes four columns and the frame two. Three drives give width 12 and columns
        // 53 to 66; for ten drives the clamp moves the left edge from 39 to 38 to stay within 80
        // columns.
        int left = std::clamp(60 - (width + 2) / 2, 0, 80 - width - 2);
        int w = win_define(1, left, 3, left + width + 1);
        if (w < 0) return -1;
        win_border(kFrameSingle.data(), palette(7));
        win_attribute(palette(7));
        win_alloc_beneath();
        win_activate(w);
        for (std::size_t i = 0; i < drives.size(); ++i) {
            char name[5] = {' ', static_cast<char>('A' + drives[i]), ':', ' ', 0};
            win_write_attr(0, static_cast<int>(i) * 4, name, 4, palette(drives[i] == typed ? 0 : 7));
        }
        int k;
        // Another letter does not move the highlight; the user must press Esc and type the new
        // letter in the list.
        do k = next_key();
        while (k != ascii::Enter && k != ascii::Esc);
        win_deactivate(w);
        win_close(w);
        // The list window is made current again because the redraw that may follow writes to the
        // current window.
        win_select(win_);
        return k == ascii::Enter ? typed : -1;
    }

    std::string mask_;
    std::string dir_;
    int height_;
    ChooserStart start_;
    int previous_ = -1;
    int win_ = -1;
    int floppies_ = 0, hard_disks_ = 0;
    std::vector<Entry> entries_;
    // Indexes into entries_: the highlighted entry and the one on the first list row. Both return
    // to 0 when a directory is read, before the start choice is applied.
    int current_ = 0, top_ = 0;
};

}  // namespace

// path is both input and result: on entry it names the directory to start in, on success it
// receives the chosen file.
int choose_file(std::string_view mask, std::string& path, int row, int col, int height, ChooserStart start) {
    clock_display(false);
    // DOS keeps a current directory for each drive, and changing it does not switch drives.
    // Without this step current_directory would report the old drive.
    if (path.size() >= 2 && path[1] == ':' && is_letter(path[0])) pc::dos_set_drive(std::toupper(path[0]) - 'A');
    // The result is not checked: if path cannot be entered, the chooser starts in the drive's
    // current directory.
    if (!path.empty()) pc::dos_chdir(path);
    std::string dir = current_directory();
    // Cut to fit the 25-row screen: row 15 with height 20 gives 10, rows 15 to 24.
    height = std::max(kMinHeight, std::min(height, 25 - row));
    Chooser chooser{std::string(mask), dir, row, col, height, start};
    return chooser.run(path);
}

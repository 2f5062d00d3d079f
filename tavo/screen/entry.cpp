// Entry fields: adding them to a window and their settings, preparing, formatting, showing and
// storing a field by its type, the help line and the bell.
#include "tavo/screen/entry.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"
#include "tavo/engine/date.h"
#include "tavo/engine/dbf.h"
#include "tavo/screen/entry_internal.h"
#include "tavo/screen/window.h"

namespace entry_detail {

// Keeps entry fields as records in a pool, chained per window, each pointing at the caller's
// variable. The entry_ functions add a field to the current window's chain, and the setters after
// them change the field added last. prepare then settles lengths and decimals, which format, show
// and store rely on: format turns the variable into text, show draws it, and store converts edited
// text back. This accessor holds the state shared by all windows: the bell switch, the help line's
// place and the cells kept beneath it.
Settings& settings() {
    static Settings s;
    return s;
}

// A picture character that stands for itself, such as '-' or '/'. The lower bound also keeps out
// the zero byte, which strchr would find as the terminator of its list. Codes above 0x7F, Cyrillic
// included, do not count as literal.
bool is_literal(char c) {
    auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u <= 0x7F && !std::strchr("!9#ALNYXCMD", c);
}

// Negative numbers mark the end or absence of a chain, so they give null instead of reaching the
// pool.
EntryField* field_at(int f) { return f < 0 ? nullptr : pool_get<EntryField>(win_entry_pool(), f); }

// Never reads past limit, so buffers without a terminator are allowed; those count as limit
// characters long.
int text_length(const char* s, int limit) {
    if (!s) return 0;
    const void* end = std::memchr(s, '\0', static_cast<std::size_t>(limit));
    return end ? static_cast<int>(static_cast<const char*>(end) - s) : limit;
}

namespace {

// Characters after the first "." within the first n characters of s; 0 without one.
int decimals_in(const char* s, int n) {
    // For "999.99" and n = 6 the point is at 3, which gives 6 - 3 - 1 = 2.
    if (!s || n <= 0) return 0;
    const void* dot = std::memchr(s, '.', static_cast<std::size_t>(n));
    if (!dot) return 0;
    return std::max(0, n - static_cast<int>(static_cast<const char*>(dot) - s) - 1);
}

// The length comes from the first source that has one: entry_width, the picture, then the
// variable's text or 9 for a date. The final clamp gives even an empty buffer one character.
void prepare_text(EntryField& f, int plen) {
    if (f.length <= 0) f.length = static_cast<int16_t>(plen);
    if (f.length <= 0)
        f.length = static_cast<int16_t>(f.type == 'D' ? 9 : text_length(static_cast<char*>(f.variable), kEditMax));
    f.length = static_cast<int16_t>(std::clamp<int>(f.length, 1, kEditMax));
    if (f.shown_width <= 0 || f.shown_width > f.length) f.shown_width = f.length;
    // Negative means not set, as add_field leaves it; zero is a real setting and is kept. The
    // place of the point in the picture, or else in the variable's text, decides: length 6 with
    // "999.99" gives 2.
    if (f.type == 'N' && f.decimals < 0) {
        const char* src = f.picture ? f.picture : static_cast<char*>(f.variable);
        int n = std::min<int>(f.length, text_length(src, f.length));
        const void* dot = std::memchr(src, '.', static_cast<std::size_t>(n));
        int d = dot ? f.length - static_cast<int>(static_cast<const char*>(dot) - src) - 1 : 0;
        f.decimals = static_cast<int16_t>(std::max(d, 0));
    }
}

// A picture overrides both width and decimals set earlier. Without one the defaults are 8 and 2.
void prepare_double(EntryField& f, int plen) {
    if (f.picture) {
        f.shown_width = static_cast<int16_t>(plen);
        f.decimals = static_cast<int16_t>(decimals_in(f.picture, plen));
    } else {
        if (f.shown_width <= 0) f.shown_width = 8;
        if (f.decimals < 0) f.decimals = 2;
    }
    f.shown_width = static_cast<int16_t>(std::clamp<int>(f.shown_width, 1, kEditMax));
    // Leaves no field without room for its point: a width of 2 with the default 2 decimals becomes
    // a field without decimals.
    if (f.decimals >= f.shown_width) f.decimals = 0;
    // Edit text and shown text are equally long for this type, so a length from entry_width has no
    // effect.
    f.length = f.shown_width;
}

// CP866 letter case: Latin, а-п / А-П, р-я / Р-Я, ё / Ё.
char upper_866(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') return static_cast<char>(u - 0x20);
    if (u >= 0xA0 && u <= 0xAF) return static_cast<char>(u - 0x20);
    // The small letters р-я sit 0x50 above their capitals, not 0x20, because the box-drawing
    // characters lie between: 0xE1 becomes 0x91.
    if (u >= 0xE0 && u <= 0xEF) return static_cast<char>(u - 0x50);
    if (u == 0xF1) return static_cast<char>(0xF0);
    return c;
}

char lower_866(char c) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 0x20);
    if (u >= 0x80 && u <= 0x8F) return static_cast<char>(u + 0x20);
    if (u >= 0x90 && u <= 0x9F) return static_cast<char>(u + 0x50);
    if (u == 0xF0) return static_cast<char>(0xF1);
    return c;
}

// The D field's edit text as the date reader takes it: a month name typed in either case
// (Cyrillic too) gets the spelling of the month names, a capital and small letters.
std::string month_name_spelling(std::string text, std::string_view tpl) {
    // One or two M's mean a month number and leave the text alone; with "MMM", "мАЙ" becomes
    // "Май".
    if (std::count(tpl.begin(), tpl.end(), 'M') <= 2) return text;
    std::size_t first = tpl.find('M');
    for (std::size_t i = first, k = 0; i < tpl.size() && i < text.size() && tpl[i] == 'M'; ++i, ++k)
        text[i] = k == 0 ? upper_866(text[i]) : lower_866(text[i]);
    return text;
}

// started is the date the field held when editing began, or null. Eight characters are written to
// the variable, with no terminator.
void store_date(EntryField& f, const char* edit, std::string_view tpl, const char* started) {
    std::string text = month_name_spelling(std::string(edit, static_cast<std::size_t>(f.length)), tpl);
    char date[9];
    std::memcpy(date, date_parse(text, tpl), 9);
    // Two year digits say nothing of the century: while they are the ones the field started
    // with, the stored date keeps its century (editing the day of 19350101 keeps 1935).
    bool two_digit_year = tpl.find('C') == std::string_view::npos && tpl.find('Y') != std::string_view::npos;
    bool had_date = started && std::memcmp(started, kBlankDate, 8) != 0;
    // If 19350101 was edited to the 15th and the reader gave 20350115, the year digits "35" match
    // and "19" is put back: 19350115. With other year digits the reader's century stands.
    if (two_digit_year && had_date && std::memcmp(date, kBlankDate, 8) != 0 &&
        std::memcmp(date + 2, started + 2, 2) == 0)
        std::memcpy(date, started, 2);
    std::memcpy(f.variable, date, 8);
}

}  // namespace

// Must run before format, show or store, which use length as the number of bytes to read or write.
// Types not listed are left as they are.
void prepare(EntryField& f) {
    int plen = f.picture ? static_cast<int>(std::strlen(f.picture)) : 0;
    switch (f.type) {
        case 'C':
        case 'D':
        case 'N':
            prepare_text(f, plen);
            break;
        case 'L':
            f.length = f.shown_width = 1;
            break;
        case 'i':
            // Here a width already set wins over the picture, the reverse of the 'd' type; with
            // neither, it is 4.
            if (f.shown_width <= 0) f.shown_width = static_cast<int16_t>(plen > 0 ? plen : 4);
            f.shown_width = static_cast<int16_t>(std::min<int>(f.shown_width, kEditMax));
            f.length = f.shown_width;
            break;
        case 'd':
            prepare_double(f, plen);
            break;
    }
}

// Text types are read straight from the variable for length bytes, so the buffer must be that
// large but needs no terminator.
std::string format(EntryField& f) {
    switch (f.type) {
        case 'd':
            return double_to_text(*static_cast<double*>(f.variable), f.length, f.decimals);
        case 'i': {
            std::string text(static_cast<std::size_t>(f.length), ' ');
            long_to_text(*static_cast<int16_t*>(f.variable), text.data(), f.length);
            return text;
        }
        case 'D':
            return date_format(static_cast<char*>(f.variable), f.picture ? f.picture : kDefaultDatePicture);
        case 'L': {
            bool yes = *static_cast<int16_t*>(f.variable) != 0;
            // The picture picks the letters: none or one starting with 'L' gives T and F, another
            // gives Y and N.
            if (!f.picture || f.picture[0] == 'L') return yes ? "T" : "F";
            return yes ? "Y" : "N";
        }
        default:
            break;
    }
    char* var = static_cast<char*>(f.variable);
    // This writes into the caller's variable, not just the returned text: length 8 with 2 decimals
    // puts the point at index 5.
    if (f.type == 'N' && f.decimals > 0 && f.length - f.decimals - 1 >= 0) var[f.length - f.decimals - 1] = '.';
    std::string text(var, static_cast<std::size_t>(f.length));
    // Literals go only into the text: picture "99-99" over "12 34" shows "12-34" and the variable
    // keeps its blank.
    if (f.picture)
        for (int i = 0; i < f.length && f.picture[i]; ++i)
            if (is_literal(f.picture[i])) text[i] = f.picture[i];
    return text;
}

// Zero bytes are drawn as blanks, so a buffer that has not been filled in yet looks empty.
void put_text(const EntryField& f, const char* text, int count) {
    std::string shown(text, static_cast<std::size_t>(std::max(count, 0)));
    std::replace(shown.begin(), shown.end(), '\0', ' ');
    win_write_attr(f.row, f.col, shown.data(), count, f.attr);
}

// Text longer than shown_width shows its beginning only. Delimiters take the cells just outside
// the field, so the caller has to leave room there; a zero delimiter draws nothing.
void show(EntryField& f) {
    std::string text = format(f);
    text.resize(static_cast<std::size_t>(f.shown_width), ' ');
    if (f.delimiters[0]) win_write(f.row, f.col - 1, &f.delimiters[0], 1);
    put_text(f, text.data(), f.shown_width);
    if (f.delimiters[1]) win_write(f.row, f.col + f.shown_width, &f.delimiters[1], 1);
}

// The reverse of format. edit must hold at least length characters; tpl and started matter to
// dates alone.
void store(EntryField& f, const char* edit, std::string_view tpl, const char* started) {
    switch (f.type) {
        case 'C':
            std::memcpy(f.variable, edit, static_cast<std::size_t>(f.length));
            break;
        case 'N': {
            // Going through a double rewrites the typed text in the field's own layout, with its
            // set number of decimals.
            double v = text_to_double(edit, f.length);
            std::memcpy(f.variable, double_to_text(v, f.length, f.decimals), static_cast<std::size_t>(f.length));
            break;
        }
        case 'd':
            *static_cast<double*>(f.variable) = text_to_double(edit, f.length);
            break;
        case 'i':
            *static_cast<int16_t*>(f.variable) = static_cast<int16_t>(text_to_long(edit, f.length));
            break;
        case 'D':
            store_date(f, edit, tpl, started);
            break;
        // Accepts Y or T in either case as true. The second test is needed because strchr also
        // finds a zero byte, at the end of its list.
        case 'L':
            *static_cast<int16_t*>(f.variable) = std::strchr("YTty", edit[0]) && edit[0] ? 1 : 0;
            break;
    }
}

// The help line lies over cells of other windows (a key bar, a frame): the cells it covers are
// kept when it starts showing and given back where a shorter text or none leaves them, so they
// come back with their own characters and colours rather than as blanks.
void help_show(const char* text) {
    Settings& s = settings();
    int room = std::max(0, pc::kScreenCols - s.help_col);
    // Cut to the text, 80 characters and the rest of the row, whichever is least. An empty text
    // counts as none and takes the line away.
    int n = text ? std::min<int>({static_cast<int>(std::strlen(text)), 80, room}) : 0;
    if (n == 0 && s.help_len == 0) return;
    // help_len of 0 means no help is showing. Only then are the cells read, up to the row's end,
    // since a later read would pick up the help text itself.
    if (s.help_len == 0) {
        s.beneath.resize(static_cast<std::size_t>(room));
        screen_read(s.help_row, s.help_col, s.beneath.data(), room * static_cast<int>(sizeof(pc::Cell)));
    }
    const Window* w = win_record(win_current());
    if (n > 0) screen_put_text(s.help_row, s.help_col, text, n, w ? w->item_attr : 7);
    // Going from 30 characters to 12 gives back cells 12 to 29.
    if (s.help_len > n)
        screen_put_cells(s.help_row, s.help_col + n, s.beneath.data() + n,
                         (s.help_len - n) * static_cast<int>(sizeof(pc::Cell)));
    s.help_len = n;
}

}  // namespace entry_detail

using namespace entry_detail;

namespace {

// Gives null without a current window or when the pool has no room. Colour and delimiters are
// copied from the window now, so changing them later affects only fields added afterwards.
EntryField* add_field(int row, int col, char type, void* variable) {
    int w = win_current();
    Window* rec = win_record(w);
    if (!rec) return nullptr;
    int f = pool_alloc(win_entry_pool(), rec->last_field);
    if (f < 0) return nullptr;
    // Looked up again so that nothing below depends on the record having stayed in place during
    // the allocation.
    rec = win_record(w);
    EntryField& fd = *field_at(f);
    fd.row = static_cast<int16_t>(row);
    fd.col = static_cast<int16_t>(col);
    fd.window = static_cast<int16_t>(w);
    fd.decimals = -1;
    fd.type = type;
    fd.variable = variable;
    fd.attr = rec->entry_attr;
    fd.delimiters[0] = rec->delimiters[0];
    fd.delimiters[1] = rec->delimiters[1];
    // The first field is set once and starts the chain; last_field moves on and is where the next
    // field is linked.
    if (rec->first_field < 0) rec->first_field = static_cast<int16_t>(f);
    rec->last_field = static_cast<int16_t>(f);
    return &fd;
}

// The setters below work through this, so they must follow the field they describe, with the same
// window current. Without a field they do nothing.
EntryField* last_field() {
    const Window* rec = win_record(win_current());
    return rec ? field_at(rec->last_field) : nullptr;
}

}  // namespace

// These keep the pointer, not a copy, so the variable must outlive the field.
EntryField* entry_char(int row, int col, char* buffer) { return add_field(row, col, 'C', buffer); }
EntryField* entry_numeric(int row, int col, char* buffer) { return add_field(row, col, 'N', buffer); }
EntryField* entry_date(int row, int col, char* date) { return add_field(row, col, 'D', date); }
EntryField* entry_logical(int row, int col, int16_t* value) { return add_field(row, col, 'L', value); }
EntryField* entry_double(int row, int col, double* value) { return add_field(row, col, 'd', value); }
EntryField* entry_int(int row, int col, int16_t* value) { return add_field(row, col, 'i', value); }

// The field edits the record's bytes in place, through the pointer from field_ptr.
EntryField* entry_db_field(int row, int col, int32_t ref) {
    char type = field_type(ref);
    char* bytes = field_ptr(ref);
    // Memo fields, like types the entry cannot edit, get no field.
    if (!bytes || std::string_view("CNFDL").find(type) == std::string_view::npos) return nullptr;
    // A logical database field is one character, while the 'L' entry type reads and writes an
    // int16_t, so it is edited as text of length 1.
    if (type == 'L') {
        EntryField* f = add_field(row, col, 'C', bytes);
        if (f) {
            f->picture = "L";
            f->length = f->shown_width = 1;
        }
        return f;
    }
    // 'F' holds a number as text just as 'N' does and shares its handling. Dates skip the settings
    // below and get their length in prepare.
    EntryField* f = add_field(row, col, type == 'F' ? 'N' : type, bytes);
    if (f && type != 'D') {
        f->length = f->shown_width = static_cast<int16_t>(std::min(field_len(ref), 256));
        f->decimals = static_cast<int16_t>(field_dec(ref));
    }
    return f;
}

// Only the pointer is kept, so the picture must stay in memory as long as the field.
void entry_picture(const char* picture) {
    if (EntryField* f = last_field()) f->picture = picture;
}

// Zero or less leaves a setting alone. A length of 20 with a width of 10 edits 20 characters
// through 10 cells; prepare cuts a text field's width that exceeds its length.
void entry_width(int length, int width) {
    EntryField* f = last_field();
    if (!f) return;
    if (length > 0) f->length = static_cast<int16_t>(std::min(length, kEditMax));
    if (width > 0) f->shown_width = static_cast<int16_t>(std::min(width, kEditMax));
}

void entry_help(const char* text) {
    if (EntryField* f = last_field()) f->help = text;
}

void entry_valid(EntryValidate fn) {
    if (EntryField* f = last_field()) f->validate = fn;
}

void entry_key_hook(EntryKeyHook fn, int arg) {
    if (EntryField* f = last_field()) {
        f->hook = fn;
        f->hook_arg = static_cast<int16_t>(arg);
    }
}

// A negative attr only asks for the present one. Without a window attr itself comes back.
int entry_attribute(int attr) {
    Window* rec = win_record(win_current());
    if (!rec) return attr;
    if (attr >= 0) rec->entry_attr = attr;
    return rec->entry_attr;
}

void entry_delimiters(char left, char right) {
    if (Window* rec = win_record(win_current())) {
        rec->delimiters[0] = left;
        rec->delimiters[1] = right;
    }
}

void entry_help_at(int row, int col) {
    help_show(nullptr);  // a help line still shown gives its cells back before it moves
    settings().help_row = row;
    settings().help_col = col;
}

EntryHelpPlace entry_help_place() { return {settings().help_row, settings().help_col}; }

// A non-zero flag frees the window's fields at once as well as being recorded, so pointers from
// the entry_ functions are invalid afterwards. Both ends go back to -1 so that the next field
// starts a new chain.
void entry_release(int flag) {
    Window* rec = win_record(win_current());
    if (!rec) return;
    rec->release_after_read = static_cast<int16_t>(flag);
    if (flag && rec->first_field >= 0) {
        pool_free_chain(win_entry_pool(), rec->first_field);
        rec->first_field = rec->last_field = -1;
    }
}

void beep() {
    if (settings().bell) pc::console_write("\a");
}

// A negative flag only asks for the state; 0 silences beep.
int beep_enable(int flag) {
    if (flag >= 0) settings().bell = flag;
    return settings().bell;
}

// Also forgets the cells kept under a help line without drawing them back.
void entry_reset_settings() { settings() = Settings{}; }

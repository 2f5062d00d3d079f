// The Setup screen of the browse screen: the seven project options switched in a menu, the
// classifier field and the substitution codes of the columns chosen as access codes. The
// options take effect in the table at once and are saved with the project when it is closed.
#include <cstring>
#include <string>

#include "platform/cp866.h"
#include "tavo/browse/table_view.h"
#include "tavo/project/project.h"
#include "tavo/projedit/projedit.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

namespace {

// Runs a modal loop over one table slot: project_setup opens a frame, and run_menu builds a fresh
// menu from the table's flags on each pass and returns the chosen value. An option value flips one
// flag bit; the other two values prompt for a field through the installed chooser and hand its
// code to the setup_apply functions. Those check the code and write it to the project data,
// marking the table's settings as changed. Sound, palette and the table's redraw follow once the
// loop ends.
constexpr int kOptions = 7;
constexpr int kItemChars = 24;
constexpr int kFirstValue = 101;  // return values of the items (above every key code it may meet)
// Offsets 8 and 9 match the places in items[], where 7 is the rule line, so a result minus
// kFirstValue indexes items[] directly.
constexpr int kClassifierItem = kFirstValue + 8, kSubstitutionItem = kFirstValue + 9;

const std::string_view kLabels[kOptions] = {"таблица"_cp, "сумма"_cp, "прогон листа"_cp, "звук"_cp,
                                            "цвет"_cp, "отдельный ежедн."_cp, "классификатор"_cp};

FieldPathChooser path_chooser = nullptr;
// Index into items[], kept between calls so the rebuilt menu opens on the item used last.
int last_item_chosen = 0;

// Bit n of flags belongs to label n. The label is padded to 20 columns so that the answers line up
// above the mark in the rule line.
std::string option_line(int n, int flags) {
    std::string line(kLabels[n]);
    line.resize(20, ' ');
    line += (flags & (1 << n)) ? "Да "_cp : "Нет"_cp;
    line.resize(kItemChars, ' ');
    return line;
}

void show_lines(std::initializer_list<std::string_view> lines, int row, bool centred) {
    for (std::string_view line : lines) {
        if (centred)
            win_write_centred(row, line);
        else
            win_write(row, 1, line.data(), static_cast<int>(line.size()));
        ++row;
    }
}

// The menu of the options with the flags of now; returns the chosen item's value or a key.
int run_menu(const Table& t, int frame) {
    // Static because menu_item gets bare pointers into these strings; they stay valid until the
    // next call rebuilds the lines.
    static std::string lines[kOptions];
    static const std::string_view kRule = " ─────────────────┴──── "_cp;
    static const std::string_view kClassifier = "определить классификатор"_cp;
    static const std::string_view kSubstitution = "определить подстановку  "_cp;
    int m = win_define(2, 3, 11, 28);
    // Answers as Esc would, so the loop in project_setup ends instead of retrying without a menu.
    if (m < 0) return 27;
    win_attribute(palette(3));
    menu_colours(palette(3), palette(7));
    int items[10];
    for (int n = 0; n < kOptions; ++n) {
        lines[n] = option_line(n, t.flags);
        items[n] = menu_item(lines[n].c_str());
        menu_item_action(nullptr, kFirstValue + n, 0, 0, 0);
    }
    items[7] = menu_item(kRule.data());
    menu_item_skip(items[7], 1);
    items[8] = menu_item(kClassifier.data());
    menu_item_action(nullptr, kClassifierItem, 0, 0, 0);
    items[9] = menu_item(kSubstitution.data());
    menu_item_action(nullptr, kSubstitutionItem, 0, 0, 0);
    menu_start_item(items[last_item_chosen]);
    int result = menu_run(&m);
    if (result >= kFirstValue && result <= kSubstitutionItem) last_item_chosen = result - kFirstValue;
    win_close(m);
    // Makes the frame current again, since the prompts that may follow clear and write the current
    // window.
    win_select(frame);
    return result;
}

void define_classifier(int slot) {
    win_clear(0);
    show_lines({"Укажите поле"_cp, "классификатора"_cp}, 3, true);
    if (path_chooser) setup_apply_classifier(slot, path_chooser(slot));
}

void define_substitution(int slot) {
    win_clear(0);
    show_lines({"Укажите поле подстановки"_cp, "и далее весь код доступа."_cp, "Если ограничить код одним"_cp,
                "первым символом, то по"_cp, "соответствующему полю"_cp, "подстановка будет отменена."_cp},
               2, false);
    if (!path_chooser) return;
    // Only -1 brings the message; 1, for an empty code or no table, passes silently.
    if (setup_apply_substitution(slot, path_chooser(slot)) < 0)
        win_message("ОШИБКА"_cp.data(), {"По этому полю в файле проекта"_cp, "не предусмотрено никакой подчиненной"_cp,
                                        "базы данных из которой было бы возможным"_cp,
                                        "брать данные для подстановки в таблицу."_cp});
}

}  // namespace

void project_setup_set_path_chooser(FieldPathChooser chooser) { path_chooser = chooser; }

bool setup_apply_classifier(int slot, const std::string& code) {
    Table* t = project_table(slot);
    if (!t || code.empty()) return false;
    // Blanks fill what the code lacks, so the one-letter code "A" is stored as "A ". Only the
    // first two characters reach project_classifier.
    char head[4] = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < 4 && i < code.size(); ++i) head[i] = code[i] == 0 ? ' ' : code[i];
    project_classifier[0] = head[0];
    project_classifier[1] = head[1];
    t->settings_changed = true;
    return true;
}

// Returns 0 when stored or cancelled, 1 when there is nothing to apply and -1 when the column has
// no usable child table.
int setup_apply_substitution(int slot, const std::string& code) {
    Table* t = project_table(slot);
    if (!t || code.empty()) return 1;
    // The first character names the column: 'A' is 0, 'C' is 2. Going through unsigned char keeps
    // CP866 letters positive, so they fail the upper bound.
    int column = static_cast<unsigned char>(code[0]) - 'A';
    bool named = column >= 0 && column < static_cast<int>(t->columns.size());
    int child = named ? t->columns[column].child : -1;
    // Checked before the cancelling case too, so a column without a child table gives -1 even for
    // a one-character code.
    if (child < 1 || child >= kTableSlots || !project_table(child)) return -1;
    char replace[kReplaceBytes];
    std::memset(replace, ' ', kReplaceBytes);
    std::memcpy(replace, code.data(), std::min<std::size_t>(code.size(), kReplaceBytes));
    replace[kReplaceBytes - 1] = ' ';
    for (char& c : replace)
        if (c == 0) c = ' ';
    // A code of one character cancels: "C" leaves a blank in second place and the whole entry is
    // zeroed, while "CA" is kept, padded with blanks.
    if (replace[1] == ' ') std::memset(replace, 0, kReplaceBytes);
    std::memcpy(t->columns[column].replace, replace, kReplaceBytes);
    t->settings_changed = true;
    return 0;
}

void project_setup(int slot) {
    Table* t = project_table(slot);
    if (!t) return;
    int previous = win_current();
    int w = win_define(1, 1, 14, 30);
    if (w < 0) return;
    win_border(kFrameSingle.data(), palette(0));
    win_attribute(palette(0));
    win_alloc_beneath();
    win_activate(w);
    for (;;) {
        win_clear(0);
        win_write_centred(10, "ESC - выход"_cp);
        int chosen = run_menu(*t, w);
        if (chosen >= kFirstValue && chosen < kFirstValue + kOptions) {
            // The item's offset is its bit: the fourth option returns 104 and flips 1 << 3,
            // turning 0x1D into 0x15.
            t->flags ^= 1 << (chosen - kFirstValue);
            t->settings_changed = true;
        } else if (chosen == kClassifierItem) {
            define_classifier(slot);
        } else if (chosen == kSubstitutionItem) {
            define_substitution(slot);
        } else if (chosen == 27) {
            break;
        }
    }
    win_deactivate(w);
    win_close(w);
    win_select(previous);
    // Sound and palette are set from the final flags here, after the loop, so switching an option
    // back and forth has no effect on them.
    beep_enable((t->flags & kFlagBell) ? 1 : 0);
    shell.palette_selector = (t->flags & kFlagColour) ? 0 : 1;
    if (t->has_cache && t->window >= 0) browse_draw(slot, t->first_column);
}

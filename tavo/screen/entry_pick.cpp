// Pick lists: menus that drop down under an entry field, open on the item the field already
// holds, and copy the chosen item into the field; and their preparation on a form's window.
#include <algorithm>
#include <cstring>

#include "platform/cp866.h"
#include "platform/keys.h"
#include "tavo/engine/error.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/entry_internal.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"

using namespace entry_detail;

namespace {

using namespace pc::key;
// The value that stands for item number 0, whose own negative would be no choice.
constexpr int kItemZero = 0x7FFF;

MenuItem* item(int i) { return i < 0 ? nullptr : pool_get<MenuItem>(win_item_pool(), i); }

// The item whose text is the edit buffer's text, trailing blanks ignored, followed only by
// blanks up to its end or the end of the buffer's text.
int matching_item(const Window& m, const char* buffer) {
    int length = text_length(buffer, kEditMax);
    int n = length;
    while (n > 0 && buffer[n - 1] == ' ') --n;
    for (int i = m.first_item; i >= 0; i = item(i)->next) {
        const MenuItem& it = *item(i);
        if (it.skip || !it.text) continue;
        int len = static_cast<int>(std::strlen(it.text));
        if (len < n || std::memcmp(it.text, buffer, static_cast<std::size_t>(n)) != 0) continue;
        const char* rest_end = it.text + std::max(std::min(len, length), n);
        if (std::all_of(it.text + n, rest_end, [](char c) { return c == ' '; })) return i;
    }
    return -1;
}

// A key that ended the list, as the form takes it. The list is an ordinary menu, so PgUp, PgDn,
// Ctrl-N and Ctrl-R turn its pages, Up and Ctrl-E move in it, and Ctrl-Home and Ctrl-End lie
// outside its return range: it never ends with those, and the table gives them only the meaning
// the form has for them.
int list_key(int k) {
    switch (k) {
        case 2: case 3: case 0x0E: case 0x11: case 0x12: case ascii::Esc:
        case PgUp: case PgDn: case CtrlEnd: case CtrlHome:
            return k;
        case 5: case 0x13: case 0x1A: case ShiftTab: case Up: case Left:
            return ShiftTab;
        default:
            return ascii::Enter;
    }
}

}  // namespace

void entry_pick_lists(int w) {
    if (!win_record(w)) return;
    for (int f = win_record(w)->first_field; f >= 0; f = field_at(f)->links.next) {
        const EntryField& fd = *field_at(f);
        if (fd.hook != pick_hook && fd.hook != menu_on_f1) continue;
        int m = fd.hook_arg;
        const Window& form = *win_record(w);
        menu_popup_at(m, form.top + fd.row + 1, form.left + fd.col);
        Window* list = win_record(m);
        if (!list) continue;
        list->exit_key1 = ascii::Esc;
        list->exit_key2 = ShiftTab;
        list->return_low = 0;
        list->return_high = 0xEF;
        for (int i = list->first_item; i >= 0; i = item(i)->next) {
            MenuItem& it = *item(i);
            auto value = static_cast<uint16_t>(i == 0 ? kItemZero : -i);
            it.arg1 = static_cast<int32_t>((static_cast<uint32_t>(it.arg1) & 0xFFFF0000u) | value);
        }
    }
}

int pick_hook(EntryField* field, char* buffer, int m) {
    help_show(nullptr);
    int previous = win_select(m);
    if (field->length < 0 || field->length >= kEditMax) engine_error(kErrMemoryDamaged, {"pick_hook"});
    if (const Window* list = win_record(m))
        if (int start = matching_item(*list, buffer); start >= 0) menu_start_item(start);
    int r = menu_run(&m);
    win_select(previous);
    if (r == kItemZero) r = 0;
    if (r > 0) return list_key(r);
    const MenuItem* chosen = item(-r);
    if (chosen && chosen->window == m && chosen->text) {
        std::memset(buffer, ' ', kEditMax);
        std::memcpy(buffer, chosen->text, std::min<std::size_t>(std::strlen(chosen->text), kEditMax));
    }
    help_show(field->help);
    return ascii::Enter;
}

int menu_on_f1(EntryField* field, char* buffer, int m) {
    int k = key_read();
    if (k != F(1) && k != ascii::ctrl('L')) return k;
    int r = pick_hook(field, buffer, m);
    return r == ascii::Esc || r == ascii::ctrl('Q') ? -1 : r;
}

// The card of the linked record (F2): the child record whose key is the cell under the cursor
// (or, for a column without a child, the table's own record) shown as a card at the bottom of
// the screen, one field per row, edited in place; PgDn and PgUp page through the fields and
// then write the record and move to the next or previous one.
#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/cp866.h"
#include "platform/keyboard.h"
#include "platform/speaker.h"
#include "tavo/browse/table_view.h"
#include "tavo/commands/commands.h"
#include "tavo/commands/commands_internal.h"
#include "tavo/engine/date.h"
#include "tavo/engine/nav.h"
#include "tavo/engine/ndx.h"
#include "tavo/screen/entry.h"
#include "tavo/screen/window.h"
#include "tavo/shell/shell.h"

using namespace commands;

namespace {

constexpr int kFrameAttr = 0x7F, kTextAttr = 0x78, kPageAttr = 0x76, kKeysAttr = 0x1F;
constexpr int kCaptionCol = 1, kEntryCol = 22, kShownChars = 50;

enum class Edge { none, first, last };

struct Card {
    Table* t = nullptr;
    int w = -1;
    int rows = 0;  // field rows of a page
    std::vector<int> columns;  // the columns shown, in order
    std::string title;
    Edge edge = Edge::none;
};

std::string database_file_name(const Table& t) {
    std::string name = table_database(t)->name;
    std::size_t cut = name.find_last_of("\\:/");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

void set_title(Card& card) {
    std::string_view marker = card.edge == Edge::first  ? " Верхняя запись "_cp
                              : card.edge == Edge::last ? " Нижняя запись  "_cp
                                                        : std::string_view();
    std::string m = marker.empty() ? std::string(16, "═"_cp[0]) : std::string(marker);
    card.title = m + "  " + std::string("База Данных:  "_cp) + database_file_name(*card.t);
    int was = win_select(card.w);
    win_title(0, -1, card.title.c_str(), kFrameAttr);
    win_border(kFrameDouble.data(), kFrameAttr);
    // A shown card gets its new title on the screen at once.
    const Window* rec = win_record(card.w);
    if (rec && rec->shown) {
        win_deactivate(card.w);
        win_activate(card.w);
    }
    win_select(was);
}

// Where the database stands: on its first or last record in the current order.
Edge edge_of_record() {
    int32_t r = dbf_recno();
    Edge e = Edge::none;
    if (nav_skip(-1) != 0 || dbf_recno() == r) e = Edge::first;
    nav_go(r);
    if (e == Edge::none) {
        if (nav_skip(1) != 0) e = Edge::last;
        nav_go(r);
    }
    return e;
}

// Random tones up to 5000 Hz, 100 ms each, until a key is pressed; the key only stops them.
void play_until_key() {
    uint16_t code = 0;
    while (!pc::kbd_peek(&code)) {
        int hz;
        do hz = std::rand() % 32768;  // drawn again at once: the tone sounding is not held longer
        while (hz > 5000);
        pc::speaker_tone(hz);
        pc::clock_delay_ms(100);
    }
    pc::kbd_read();
    pc::speaker_off();
}

// Shows the page of columns from position `first` of the list and edits it; the key that ended.
// After a move that reached the first or last record the tones play over the page shown.
int edit_page(Card& card, int first, bool tones) {
    int was = win_select(card.w);
    win_attribute(kPageAttr);
    win_clear(0);
    entry_release(1);
    entry_delimiters(' ', ' ');
    entry_attribute(kPageAttr);
    for (int row = 0; row < card.rows && first + row < static_cast<int>(card.columns.size()); ++row) {
        int c = card.columns[first + row];
        std::string caption = trimmed(card.t->columns[c].caption);
        if (caption.empty()) caption = field_name(*card.t, c);
        caption = caption.substr(0, 20);
        win_write_attr(row, kCaptionCol, caption.c_str(), static_cast<int>(caption.size()), kPageAttr);
        const FieldDesc& f = column_field(*card.t, c);
        if (!entry_db_field(row, kEntryCol, dbf_field(c + 1))) continue;
        if (f.type == 'D') entry_picture("DD.MM.YY");
        if (f.type == 'L') entry_picture("Y");
        if (f.type == 'C') entry_width(0, std::min<int>(f.length, kShownChars));
    }
    std::string_view keys = "  Up      Down      PgUp      PgDn      Home      End     Редактирование"_cp;
    win_write_attr(card.rows, 0, keys.data(), static_cast<int>(keys.size()), kKeysAttr);
    if (tones) {
        entry_show(card.w);
        play_until_key();
    }
    int key = entry_read();
    win_select(was);
    return key;
}

// Writes the record and moves over one record; at either end the record reached stays. True
// when that is the first or last record.
bool write_and_move(Card& card, int direction) {
    int32_t r = dbf_recno();
    dbf_write(r);
    int rc = nav_skip(direction);
    if (rc != 0 || dbf_recno() <= 0) nav_go(r);
    card.edge = edge_of_record();
    set_title(card);
    return card.edge != Edge::none;
}

void run_card(Card& card) {
    int first = 0;
    bool tones = false;
    for (;;) {
        int key = edit_page(card, first, tones);
        tones = false;
        int count = static_cast<int>(card.columns.size());
        if (key == ascii::Esc || key == 0) return;
        if (key == PgDn) {
            if (first + card.rows < count) {
                first += card.rows;
            } else {
                tones = write_and_move(card, 1);
                first = 0;
            }
        } else if (key == PgUp) {
            if (first > 0) {
                first = std::max(first - card.rows, 0);
            } else {
                tones = write_and_move(card, -1);
                first = 0;
            }
        } else {
            // Any other key that left the fields: the same page again, over the record as it
            // was read (an Esc would not keep what was typed either).
        }
    }
}

// The child record whose key is `key`, in the child's current index; the first record when
// the seek finds nothing.
void seek_child(const std::string& key) {
    nav_top();
    int ndx = ndx_selected();
    if (ndx < 0 || key.empty()) return;
    int rc;
    if (ndx_key_type(ndx) == 'N') {
        double v = text_to_double(key.c_str(), static_cast<int>(key.size()));
        rc = nav_seek(&v);
    } else {
        rc = nav_seek(key.c_str());
    }
    if (rc < 0 || rc == 3 || dbf_recno() <= 0) nav_top();
}

}  // namespace

void card_command(int slot) {
    Table* own = project_table(slot);
    if (!own || !own->has_cache || own->columns.empty() || !dbf_database(own->database)) return;
    shell_discard_keys();
    int c = own->current_column;
    int child_slot = own->columns[c].child;
    Table* child = project_table(child_slot);
    bool linked = child && dbf_database(child->database);
    browse_flush(slot);
    int32_t under = browse_current_record(slot);
    if (!linked && under <= 0) return;
    std::string key;
    if (linked) {
        int e = browse_current_entry(slot);
        const FieldDesc& f = column_field(*own, c);
        key = trimmed(std::string_view(own->ring[e].image).substr(f.offset, f.length), true);
    }
    Card card;
    card.t = linked ? child : own;
    int previous_table = shell.current_table;
    shell.current_table = linked ? child_slot : slot;
    {
        DatabaseScope scope(card.t->database);
        if (linked)
            seek_child(key);
        else
            nav_go(under);
        for (int i = 0; i < static_cast<int>(card.t->columns.size()); ++i)
            if (card.t->columns[i].width > 0 && column_field(*card.t, i).type != 'M') card.columns.push_back(i);
        int shown = 0;
        for (const Column& col : card.t->columns) shown += col.width > 0;
        int height = std::min(shown + 2, 22);
        card.rows = std::max(height - 2, 1);
        int previous = win_current();
        card.w = win_define(24 - height, 2, 24, 77);
        if (card.w >= 0) {
            win_attribute(kTextAttr);
            win_alloc_beneath();
            card.edge = edge_of_record();
            set_title(card);
            win_activate(card.w);
            run_card(card);
            win_deactivate(card.w);  // the cells beneath, the key bar among them, come back
            win_close(card.w);
        }
        win_select(previous);
    }
    shell.current_table = previous_table;
    if (!linked) browse_goto(slot, under);
    redraw(slot);
}

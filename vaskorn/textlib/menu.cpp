// Pick and pull-down menus.
#include "vaskorn/textlib/menu.h"

#include "vaskorn/textlib/textwindow.h"

namespace vaskorn {

// Runs numbered items in a text window that exists only between Open and CloseWindow. Both Run
// loops redraw the items, take a key and update current_, which counts from 1, so item n is
// items_[n - 1]. Frame, shadow and items go into the window's cells and reach the screen with the
// Show in DrawItems. The key that ends a submenu travels back through Activate into the parent's
// loop.
void MenuBase::Open() {
    window_ = std::make_unique<TextWindow>(look_.x1, look_.y1, look_.x2, look_.y2, look_.background, look_.text);
    TextWindow& w = *window_;
    if (look_.frameAndShadow) {
        // The shadow takes the last column and row, so the frame stops one short of both; at full
        // size it would cover the shadow.
        w.Shadow(look_.shadowBackground, look_.shadowText);
        w.Frame(1, 1, w.width - 1, w.height - 1, 1, look_.frameStyle);
    } else {
        w.Frame(1, 1, w.width, w.height, 1, look_.frameStyle);
    }
    DrawItems();
}

void MenuBase::DrawItems() {
    TextWindow& w = *window_;
    for (int i = 0; i < ItemCount(); ++i) {
        const Item& it = items_[i];
        bool cur = i + 1 == current_;
        w.SetBackground(cur ? look_.currentBackground : look_.background);
        w.SetTextColour(cur ? look_.currentText : look_.text);
        w.WriteText(it.column, it.row, it.text);
    }
    w.SetBackground(look_.background);
    w.SetTextColour(look_.text);
    w.Show();
}

void MenuBase::CloseWindow() {
    if (window_) window_->Close();
    window_.reset();
}

void PickMenu::AddItem(int column, int row, std::string text) {
    if (text.size() > 79) text.resize(79);
    items_.push_back({column, row, std::move(text)});
}

int PickMenu::Run() {
    Open();
    int result = 0;
    for (;;) {
        DrawItems();
        int key = ReadKeyCode();
        if (key == pc::key::F(1)) {
            if (help_) help_();
        } else if (key == PrevKey()) {
            if (current_ > 1) --current_;
        } else if (key == NextKey()) {
            if (current_ < ItemCount()) ++current_;
        } else if (key == pc::key::ascii::Enter) {
            result = current_;
            break;
        } else if (key == pc::key::ascii::Esc) {
            break;
        }
    }
    CloseWindow();
    return result;
}

PullDownMenu::~PullDownMenu() = default;

void PullDownMenu::AddCommand(int column, int row, std::string text, KeyProc proc) {
    if (text.size() > 79) text.resize(79);
    items_.push_back({column, row, std::move(text)});
    // Each entry must sit at the same index as its item, because Activate finds it by current_
    // alone.
    entries_.push_back({0, std::move(proc), nullptr});
}

PullDownMenu& PullDownMenu::AddSubmenu(int column, int row, std::string text, const MenuLook& look) {
    if (text.size() > 79) text.resize(79);
    items_.push_back({column, row, std::move(text)});
    entries_.push_back({1, nullptr, std::make_unique<PullDownMenu>(look)});
    // The submenu is a heap object, so this reference stays valid when later additions make
    // entries_ grow.
    return *entries_.back().submenu;
}

int PullDownMenu::Activate() {
    Entry& e = entries_[current_ - 1];
    if (e.kind == 0) {
        if (e.proc) e.proc();
        return 0;
    }
    int key = e.submenu->Run();
    // ESC closes just the submenu. An arrow goes on to the parent, which moves along, or closes as
    // well when both menus have the same orientation.
    return key == pc::key::ascii::Esc ? 0 : key;
}

int PullDownMenu::Run() {
    Open();
    int endA = look_.orientation == 0 ? pc::key::Up : pc::key::Left;
    int endB = look_.orientation == 0 ? pc::key::Down : pc::key::Right;
    int pending = 0;  // the arrow key a submenu ended with: the parent follows it
    int result = pc::key::ascii::Esc;
    for (;;) {
        DrawItems();
        bool following = pending != 0;
        int key = following ? pending : ReadKeyCode();
        // Cleared so that a submenu's key is followed once; Activate may set a new one.
        pending = 0;
        if (key == pc::key::F(1)) {
            if (help_) help_();
        } else if (key == PrevKey() || key == NextKey()) {
            // In a horizontal menu of 3 items with current_ 3, Right gives 4, so current_ stays 3.
            int to = current_ + (key == PrevKey() ? -1 : 1);
            bool moved = to >= 1 && to <= ItemCount();
            if (moved) current_ = to;
            // Following a submenu: the neighbour opens at once when it is a submenu; a move
            // beyond the ends opens the same item again.
            if (following && (!moved || entries_[current_ - 1].kind == 1)) {
                DrawItems();
                pending = Activate();
            }
        } else if (key == pc::key::ascii::Enter) {
            pending = Activate();
        } else if (key == pc::key::ascii::Esc || key == endA || key == endB) {
            result = key;
            break;
        }
    }
    CloseWindow();
    return result;
}

}  // namespace vaskorn

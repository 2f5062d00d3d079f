// PickMenu and PullDownMenu: items in a window opened only while the menu runs, chosen with the
// arrow keys (no wrapping), Enter and ESC; F1 calls the menu's help procedure.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vaskorn/textlib/keytable.h"

namespace vaskorn {

class TextWindow;

struct MenuLook {
    int x1 = 1, y1 = 1, x2 = 1, y2 = 1;
    int orientation = 1;  // 0 horizontal, 1 vertical
    uint8_t background = 0, text = 7;
    uint8_t currentBackground = 7, currentText = 0;
    uint8_t shadowBackground = 0, shadowText = 0;
    uint8_t frameStyle = 0xC4;
    bool frameAndShadow = false;  // shadow, and the frame one column and one row smaller
};

class MenuBase {
public:
    explicit MenuBase(const MenuLook& look) : look_(look) {}
    virtual ~MenuBase() = default;
    void SetHelp(KeyProc help) { help_ = std::move(help); }
    int Current() const { return current_; }
    void SetCurrent(int n) { current_ = n; }

protected:
    struct Item {
        int column, row;
        std::string text;
    };
    void Open();
    void DrawItems();
    void CloseWindow();
    int PrevKey() const { return look_.orientation == 0 ? pc::key::Left : pc::key::Up; }
    int NextKey() const { return look_.orientation == 0 ? pc::key::Right : pc::key::Down; }
    int ItemCount() const { return static_cast<int>(items_.size()); }

    MenuLook look_;
    KeyProc help_;
    std::vector<Item> items_;
    int current_ = 1;
    std::unique_ptr<TextWindow> window_;
};

class PickMenu : public MenuBase {
public:
    using MenuBase::MenuBase;
    void AddItem(int column, int row, std::string text);
    // The chosen item's number after Enter, 0 after ESC.
    int Run();
};

class PullDownMenu : public MenuBase {
public:
    using MenuBase::MenuBase;
    ~PullDownMenu() override;
    void AddCommand(int column, int row, std::string text, KeyProc proc);
    // The submenu is owned by this menu.
    PullDownMenu& AddSubmenu(int column, int row, std::string text, const MenuLook& look);
    // The key that ended the menu: ESC, or the arrow keys that leave it (up/down for a
    // horizontal menu, left/right for a vertical one).
    int Run();

private:
    struct Entry {
        int kind;  // 0 command, 1 submenu
        KeyProc proc;
        std::unique_ptr<PullDownMenu> submenu;
    };
    // Enter on the current item; returns the key a submenu ended with, or 0.
    int Activate();
    std::vector<Entry> entries_;
};

}  // namespace vaskorn

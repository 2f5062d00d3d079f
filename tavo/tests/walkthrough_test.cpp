// A short session as a key script with the screen checks in it: a framed window whose menu is
// run by hot key, a pick list run by incremental search, and an engine error in the error
// window. The script's `expect` lines run whenever the program waits for the next key.
#include <gtest/gtest.h>

#include "platform/cp866.h"
#include "platform/machine.h"
#include "tavo/engine/error.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"

namespace {

constexpr const char* kScript = R"(# main menu: a double frame at rows 5-9, columns 30-49, title on the top line
expect 5 30 ╔═══ Работа ═══════╗
expect 6 30 ║ Печать           ║
expect 7 30 ║ Просмотр         ║
expect 8 30 ║ Выход            ║
expect 9 30 ╚══════════════════╝
text в
# the pick list under it, by search: "пр" finds Прохоров
expect 11 40 ┌──────────┐
expect 12 40 │ Петров   │
text пр
expect 13 42 Прохоров
keys Enter
# the error window over everything
expect 3 7 ┌─────
expect 5 10 Номер Ошибки:    120
expect 7 10 Откытие Файла
expect 8 10 CLIENTS.DBF
expect 10 10 Нажмите клавишу ...
keys Esc
)";

TEST(Walkthrough, MenuByHotKeyListBySearchAndAnEngineError) {
    win_shutdown();
    pc::machine_start_headless(kScript);
    menu_keys(27, 3, 1, 16);
    ASSERT_EQ(win_init(16, 20, 50), 0);
    try {
        int main = win_define(5, 30, 9, 49);
        win_border(kFrameDouble.data(), 0x1F);
        win_title(0, 4, " Работа "_cp.data(), 0x1E);
        win_alloc_beneath();
        menu_colours(0x17, 0x70);
        menu_item("Печать"_cp.data());
        menu_item_action(nullptr, 1, 0, 0, 0);
        menu_item("Просмотр"_cp.data());
        menu_item_action(nullptr, 2, 0, 0, 0);
        menu_item("Выход"_cp.data());
        menu_item_action(nullptr, 3, 0, 0, 0);
        EXPECT_EQ(menu_run(&main), 3);

        int list = win_define(0, 0, 0, 0);
        menu_item("Петров"_cp.data());
        menu_item_action(nullptr, 1, 0, 0, 0);
        menu_item("Прохоров"_cp.data());
        menu_item_action(nullptr, 2, 0, 0, 0);
        menu_mode(2, 1);
        menu_popup_at(list, 11, 40);
        EXPECT_EQ(menu_run(&list), 2);

        EXPECT_EQ(engine_error(120, {"CLIENTS.DBF"}), 27);
        EXPECT_EQ(pc::screen_row_text(5).substr(0, 10), "          ");  // all hidden again
    } catch (const pc::ExpectFailed& e) {
        FAIL() << e.message;
    } catch (const pc::ScriptExhausted&) {
        FAIL() << "the script ran out of keys";
    }
    win_shutdown();
}

}  // namespace

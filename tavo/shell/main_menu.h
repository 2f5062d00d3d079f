// The program entry of TAVO: the start-up in its fixed order, the four-item main menu with its
// explanation panels, the tools menu, and the orderly exit with the closing box.
#pragma once

// Start-up, main menu, exit. Returns 0, or -1 when the window library or the data engine
// cannot be initialised (nothing is drawn then).
int tavo_main(int argc, char** argv);

// The screen of item " ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ ". The browse screen lives above the shell, so
// the program connects it before tavo_main; without it the item returns to the menu.
void main_menu_set_project_screen(int (*screen)());
// The screen of item " ПРОГРАММИРОВАТЬ ИМПОРТ ", connected the same way.
void main_menu_set_import_screen(int (*screen)());
// The three tools of "     ИНСТРУМЕНТАРИЙ     " (1 edit a project, 2 new project, 3 new
// database) live above the shell too; without them the tools menu only shows its items.
void main_menu_set_tools(int (*tools)(int which));

// The exit check of item " ЗАКОНЧИТЬ РАБОТУ ": -1 lets the program end, 0 keeps the menu
// (documents still printing). The print queue lives above the shell and connects it; without
// one the program may always end.
void main_menu_set_exit_check(int (*check)());

// The engine capacities the start-up chooses from the free DOS memory (in paragraphs).
struct EngineCapacities {
    int databases, indexes, blocks, work_bytes;
};
EngineCapacities engine_capacities(int free_paragraphs);

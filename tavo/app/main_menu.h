// The program entry of TAVO: the start-up in its fixed order, the four-item main menu with its
// explanation panels, the tools menu, and the orderly exit with the closing box.
#pragma once

// The screens the main menu opens; the program hands over the real ones (main.cpp), a test its
// own. An item whose screen is missing returns to the menu at once.
struct MainMenuScreens {
    int (*project)() = nullptr;  // item " ВЫБРАТЬ РАБОЧИЙ ПРОЕКТ "
    int (*import)() = nullptr;   // item " ПРОГРАММИРОВАТЬ ИМПОРТ "
    // The three tools of "     ИНСТРУМЕНТАРИЙ ": edit a project, new project, new database.
    int (*tools[3])() = {};
    // The exit check of item " ЗАКОНЧИТЬ РАБОТУ ": -1 lets the program end, 0 keeps the menu
    // (documents still printing); without one the program may always end.
    int (*exit_check)() = nullptr;
    // Run once after the start-up, before the main menu shows (the table named on the command
    // line); null for none.
    int (*start)() = nullptr;
};

// Start-up, main menu, exit. Returns 0, or -1 when the window library or the data engine
// cannot be initialised (nothing is drawn then).
int tavo_main(int argc, char** argv, const MainMenuScreens& screens);

// The engine capacities the start-up chooses from the free DOS memory (in paragraphs).
struct EngineCapacities {
    int databases, indexes, blocks, work_bytes;
};
EngineCapacities engine_capacities(int free_paragraphs);

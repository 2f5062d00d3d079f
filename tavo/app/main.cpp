// The TAVO executable: starts the virtual PC, connects every screen to its key and its menu
// item, and runs the program.
#include "platform/machine.h"
#include "platform/paper/paper.h"
#include "tavo/app/main_menu.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/calendar/calendar.h"
#include "tavo/commands/commands.h"
#include "tavo/documents/print_table.h"
#include "tavo/documents/queue.h"
#include "tavo/documents/template.h"
#include "tavo/documents/transfer.h"
#include "tavo/engine/lock.h"
#include "tavo/import/import.h"
#include "tavo/projedit/projedit.h"
#include "tavo/shell/box.h"
#include "tavo/stats/graph.h"

int main(int argc, char** argv) {
    pc::machine_start();
    paper::paper_connect();
    commands_connect();
    queue_connect();
    graph_connect();
    transfer_connect();
    templates_connect();
    calendar_connect();
    projedit_connect();
    project_setup_set_path_chooser(template_build_code);  // Setup names its fields as templates do
    tableprint_connect();
    // A lock another user holds is waited for in a box that Esc closes.
    engine_set_lock_waiter(wait_for_lock);
    MainMenuScreens screens;
    screens.project = browse_screen;
    screens.import = import_programming;
    screens.tools[0] = edit_project;
    screens.tools[1] = new_project;
    screens.tools[2] = new_database;
    screens.exit_check = print_exit_check;
    int status = tavo_main(argc, argv, screens);
    pc::machine_exit(status == 0 ? 0 : 1);
}

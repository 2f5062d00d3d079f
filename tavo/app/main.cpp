// The TAVO executable: starts the virtual PC, connects every screen to its key and its menu
// item, and runs the program. `tavo PATH/TABLE.DBF` first opens the browse screen on the table
// through its default project, kept in TAVO's data folder for the user ($XDG_DATA_HOME/tavo,
// else ~/.local/share/tavo), then shows the main menu.
#include <string>

#include "platform/cp866.h"
#include "platform/dos.h"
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
#include "tavo/project/project_default.h"
#include "tavo/projedit/projedit.h"
#include "tavo/screen/window.h"
#include "tavo/shell/box.h"
#include "tavo/stats/graph.h"

namespace {

std::string g_table;  // the host path given on the command line

int open_named_table() {
    std::string table = pc::dos_from_host(g_table), folder = pc::dos_user_data_folder("tavo"), project, fault;
    if (table.empty()) fault = std::string("Таблица вне дисков: "_cp) + pc::utf8_to_cp866(g_table);
    else if (folder.empty()) fault = std::string("Нет каталога данных TAVO"_cp);
    else if (project_default(table, folder, &project, &fault) == 0) {
        browse_set_start_project(project);
        return browse_screen();
    }
    win_message(" ОШИБКА "_cp.data(), {fault});
    return -1;
}

}  // namespace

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
    if (argc > 1) {
        g_table = argv[1];
        screens.start = open_named_table;
    }
    int status = tavo_main(argc, argv, screens);
    pc::machine_exit(status == 0 ? 0 : 1);
}

// The TAVO executable: starts the virtual PC, connects the screens that live above the shell
// and runs the program.
#include "platform/machine.h"
#include "platform/paper/paper.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/commands/commands.h"
#include "tavo/documents/print_table.h"
#include "tavo/documents/queue.h"
#include "tavo/documents/template.h"
#include "tavo/documents/transfer.h"
#include "tavo/import/import.h"
#include "tavo/projedit/projedit.h"
#include "tavo/shell/main_menu.h"
#include "tavo/stats/calendar.h"
#include "tavo/stats/graph.h"

int main(int argc, char** argv) {
    pc::machine_start();
    paper::paper_connect();
    main_menu_set_project_screen(browse_screen);
    main_menu_set_import_screen(import_programming);
    commands_connect();
    queue_connect();
    graph_connect();
    transfer_connect();
    templates_connect();
    calendar_connect();
    projedit_connect();
    project_setup_set_path_chooser(template_build_code);  // Setup names its fields as templates do
    tableprint_connect();
    int status = tavo_main(argc, argv);
    pc::machine_exit(status == 0 ? 0 : 1);
}

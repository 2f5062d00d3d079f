// The TAVO executable: starts the virtual PC and runs the program.
#include "platform/machine.h"
#include "tavo/shell/main_menu.h"

int main(int argc, char** argv) {
    pc::machine_start();
    int status = tavo_main(argc, argv);
    pc::machine_exit(status == 0 ? 0 : 1);
}

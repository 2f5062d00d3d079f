// The tirpal program: starts the virtual PC and runs the colour setup. The host's command line
// (UTF-8) becomes the CP866 one the program was always given. A message meant for standard
// output is printed once the terminal is given back, so it stays visible after the program has
// ended.
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tirpal/app.h"

int main(int argc, char** argv) {
    pc::machine_start();
    std::vector<std::string> args = pc::machine_arguments(argc, argv);
    std::string console;
    int status = tirpal::run(args, &console);
    if (!console.empty()) pc::console_write(console + "\r\n");
    pc::machine_exit(status);
}

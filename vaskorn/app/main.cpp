// The VASKORN program: the card file of enterprises and organisations.
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/machine.h"
#include "vaskorn/app/startup.h"

int main(int argc, char** argv) {
    pc::machine_start();
    // The command line comes in the host's UTF-8; the program's words and file names are CP866.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(pc::utf8_to_cp866(argv[i]));
    vaskorn::RunVaskorn(args);
}

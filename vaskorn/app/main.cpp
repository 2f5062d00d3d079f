// The VASKORN program: the card file of enterprises and organisations.
#include <string>
#include <vector>

#include "platform/machine.h"
#include "platform/paper/paper.h"
#include "vaskorn/app/startup.h"

int main(int argc, char** argv) {
    pc::machine_start();
    paper::paper_connect();
    std::vector<std::string> args = pc::machine_arguments(argc, argv);
    vaskorn::RunVaskorn(args);
}

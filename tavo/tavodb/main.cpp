// tavodb's program entry: the command line goes to the tool's dispatcher.
#include <cstdio>
#include <string>
#include <vector>

#include "tavo/tavodb/tavodb.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavodb_run(args, stdout, stderr);
}

// tavodb: scripts' and users' way to the data engine without the screens. One call runs one
// command line (without the program name) and returns the exit status: 0 done, 1 `check`
// found a fault, 2 bad usage or input. An engine error ends the process itself with status 2
// after writing the numbered message to `err`.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// `in` gives the keys of `seek --keys -`.
int tavodb_run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err, std::FILE* in = stdin);

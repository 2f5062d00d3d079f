// Progress of long engine work (index builds, packing): a program that wants to show it installs
// a reporter; the engine calls it now and then with what it does, how far it is and how far it
// goes. The screens of TAVO install none; the command-line tool shows it on a terminal.
#pragma once

#include <cstdint>
#include <string_view>

using EngineProgress = void (*)(std::string_view what, int64_t done, int64_t total);

// Installs the reporter (nullptr removes it); returns the previous one.
EngineProgress engine_set_progress(EngineProgress reporter);

// Reports step `done` (counted from 1) of `total`: the first, the last and every `kProgressStep`
// between are passed on, so the cost in a loop over records stays a comparison.
constexpr int64_t kProgressStep = 16384;
void engine_progress(std::string_view what, int64_t done, int64_t total);

// The engine's progress reporter (see progress.h).
#include "tavo/engine/progress.h"

namespace {
EngineProgress g_progress = nullptr;
}  // namespace

EngineProgress engine_set_progress(EngineProgress reporter) {
    EngineProgress old = g_progress;
    g_progress = reporter;
    return old;
}

void engine_progress(std::string_view what, int64_t done, int64_t total) {
    if (!g_progress) return;
    // For a total of 40,000 the steps reported are 1, 16,384, 32,768 and 40,000. A total of 1 is
    // reported once, not twice.
    if (done <= 1 || done == total || done % kProgressStep == 0) g_progress(what, done, total);
}

// The program entry of TAVO: the start-up in its fixed order, the four-item main menu with its
// explanation panels, the tools menu, and the orderly exit with the closing box.
#pragma once

// Start-up, main menu, exit. Returns 0, or -1 when the window library or the data engine
// cannot be initialised (nothing is drawn then).
int tavo_main(int argc, char** argv);

// The engine capacities the start-up chooses from the free DOS memory (in paragraphs).
struct EngineCapacities {
    int databases, indexes, blocks, work_bytes;
};
EngineCapacities engine_capacities(int free_paragraphs);

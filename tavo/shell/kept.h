// What screens keep between their runs in one run of the program (the last destination and
// page length of table printing, the iteration count of formula calculation, ...). Each module
// registers how its kept values go back to their start-up state, so a fresh session (each test)
// puts them all back at one point, whichever rooms are linked.
#pragma once

// Registers `reset`; meant for a namespace-scope initialiser of the module that keeps the
// values. Returns true.
bool kept_register(void (*reset)());
// Puts every registered value back to its start-up state.
void kept_reset_all();

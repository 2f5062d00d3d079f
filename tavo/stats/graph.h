// The statistics command of the browse screen (Ctrl-F5 "Графика"): a column of the current
// table (the argument) is chosen, and a numeric column summed per argument value (the
// function) or the records counted; the result becomes the report database "GRAPHICS" beside
// the table and is shown as a bar chart in graphics mode.
#pragma once

// The whole command for the table in `slot`.
void statistics(int slot);
// Connects the command to Ctrl-F5 of the browse screen.
void graph_connect();

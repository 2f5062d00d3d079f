// The file chooser: a framed list of the entries of a directory that match a mask (name, size
// or kind, date), moved through with the cursor keys; Enter on a directory goes into it, on ".."
// up to the parent, a drive letter opens the drive bar and changes drive.
#pragma once

#include <string>
#include <string_view>

// Opens the chooser on the directory `path` (empty: the current one) with `mask`, its window
// `height` rows (at most what fits below `row`) by 33 columns with the top left corner at (row,
// col). Returns 0 with the chosen file's full DOS path in `path`, 1 when the directory holds no
// entry at all, -1 on Esc. The start directory and its drive are current again afterwards.
int choose_file(std::string_view mask, std::string& path, int row, int col, int height = 24);

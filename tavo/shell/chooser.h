// The file chooser: a framed list of the entries of a directory that match a mask (name, size
// or kind, date), ".." first, then the directories, then the files, each by name; moved through
// with the cursor keys; Enter on a directory goes into it, on ".." up to the parent, a drive
// letter opens the drive bar and changes drive.
#pragma once

#include <string>
#include <string_view>

// Opens the chooser on the directory `path` (empty: the current one) with `mask`, its window
// `height` rows (at most what fits below `row`) by 33 columns with the top left corner at (row,
// col). Returns 0 with the chosen file's full DOS path in `path`, 1 when the directory holds no
// entry at all, -1 on Esc. The start directory and its drive are current again afterwards.
// The highlight starts on the first entry, or (PastParent: a file of this folder is asked for)
// on the first one after "..", so that Enter does not leave the folder.
enum class ChooserStart { First, PastParent };
int choose_file(std::string_view mask, std::string& path, int row, int col, int height = 24,
                ChooserStart start = ChooserStart::First);

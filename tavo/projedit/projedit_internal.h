// What the tools share inside their room.
#pragma once

#include <string>

// Edits the field records (from record 3 on) of the project file that is the current
// database; `name` is the project file's name shown on the screen. The current window is the
// tool's box. Returns 0, or -1 when a record could not be read or written.
int edit_project_records(const std::string& name);

// The upper-case form of a DOS name (Latin letters only; CP866 letters stay as they are).
std::string upper_name(std::string text);
// The file-name part of a DOS path.
std::string file_part(const std::string& path);

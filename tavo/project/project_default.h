// The default project of a table the user names on the command line (`tavo PATH/TABLE.DBF`):
// every field a column, its width from the field, the field's name as its caption, no index.
// It lives in a folder of TAVO's own for that user, so the table's folder gains no file.
#pragma once

#include <string>
#include <string_view>

// Makes (or finds, when an earlier run made it for the same table) the default project of the
// table `table` (a DOS path) in the folder `folder` (a DOS path, created when missing) and puts
// its path into `project`. 0, or -1 with the reason (CP866) in `fault`.
int project_default(std::string_view table, std::string_view folder, std::string* project, std::string* fault);

// Import programming: the two-level screen of main-menu item " ПРОГРАММИРОВАТЬ ИМПОРТ ". A
// report project's formula cell gets a short program - the letter of a numeric field of the
// column's source project, then the filter expression its records must pass - which the
// table browse and table printing turn into the sum of that field.
#pragma once

// The whole screen. 0, or -1 when no project was chosen or the report project is not set up
// for a column.
int import_programming();

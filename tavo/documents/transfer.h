// Moving records between database files: the selection export (a new ".DBF" of the current
// database's structure holding the records the filters accept, in the current order) and the
// record import (records of another table appended to the current one, fields matched by name
// and type). Memo texts travel with their records.
#pragma once

// Asks for a file name and exports the current selection of the current database into it. 0.
int selection_export();
// Lets the user choose a ".DBF" in the current database's directory and appends its records to
// the current database. The number of records appended; -1 when no file was chosen, it is
// already open (the current database itself, for one), it did not open or it is empty.
int records_import();
// Appends the records of database `source` to database `target`, each field of the target
// taking the first field of the source with its name and type. The number appended (0 when no
// field has a partner), -1 when the source has no first record or its memo file, needed for a
// memo field, cannot be opened (nothing is appended then). The current database is `target`
// afterwards.
int records_copy(int source, int target);

// The export on the browse screen's Alt-F6 and the import on Alt-F7.
void transfer_connect();

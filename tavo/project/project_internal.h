// What the opening and the closing of projects share: the rule that decides whether an index
// file may be used as it is, by the DOS stamps of the files.
#pragma once

#include <string>

#include "tavo/project/project.h"

// Usable: the index has its database's date and time and more than 10 bytes. Foreign: the
// same date and a later time (another database wrote it). Stale: anything else.
enum class IndexState { Usable, Stale, Foreign };
IndexState index_state(const FileStamp& db, const FileStamp& ndx);

// Gives the index file the date and time of its database: the mark that the index was kept
// with every write of the database. False when either file cannot be reached.
bool stamp_index_like(const std::string& index_path, const std::string& database_path);

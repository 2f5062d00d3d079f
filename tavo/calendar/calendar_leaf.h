// The layout of a desk calendar leaf, on the engine alone: the calendar itself, tavodb and the
// sample set's generator read and write "KALENDAR.DBF" through this one definition.
//
// "KALENDAR.DBF" has 27 fields: for entry k (0..12) a time field of 5 characters ("HH:MM") and
// a note field of 35, named NAA, NAB, ... NAY, NBA in turn, then DAT (D 8), the leaf's date.
// A new leaf has "00:00" in every time; a leaf marked deleted is marked for tearing off.
#pragma once

#include <vector>

#include "tavo/engine/dbf.h"

constexpr int kLeafEntries = 13;
constexpr int kLeafTimeWidth = 5, kLeafNoteWidth = 35;
constexpr int kLeafFields = 2 * kLeafEntries + 1;
// Field numbers (from 1) of entry k's time and note, and of the leaf's date.
constexpr int leaf_time_field(int k) { return 2 * k + 1; }
constexpr int leaf_note_field(int k) { return 2 * k + 2; }
constexpr int kLeafDateField = kLeafFields;

// The fields of a new calendar table.
std::vector<FieldDesc> calendar_leaf_fields();
// Whether the current table is laid out as a calendar: 13 pairs of a time (C 5) and a note
// (C), then a date.
bool calendar_leaf_layout();

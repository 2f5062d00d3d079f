// The demo installation of VASKORN, made from the tables of demo_data.cpp: the code dictionaries
// (master list, section dictionaries, cities) and a card file of a few hundred enterprises,
// always the same for the same count.
#pragma once

#include <string>
#include <vector>

#include "vaskorn/app/cardbase.h"

namespace vaskorn::demo {

struct DictionaryFile {
    std::string name;   // DOS name below the installation, e.g. "DAT\Voc01.DOC"
    std::string bytes;  // CP866 lines, each ended by CR LF
};

// Every dictionary of the demo installation.
std::vector<DictionaryFile> Dictionaries();

// `count` enterprise cards numbered from 1, with codes found in the demo dictionaries.
std::vector<CardRecord> Cards(int count);

// Writes the cards through the program's card writer into "BASE" of the current directory and
// counts each off the card counter, as entering them would. False when the current directory
// already has a card file (it is left alone) or a write failed.
bool WriteCards(int count);

}  // namespace vaskorn::demo

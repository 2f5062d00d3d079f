// The code dictionaries: plain CP866 text files of entries " CCC : text" under a header. The
// master list "Dat\All.doc" names the business-code sections (" NN : title", any line whose
// second character is a digit); each section NN has its dictionary "Dat\VocNN.DOC".
#pragma once

namespace vaskorn {

// Creates the dictionary of every section of the master list that has none yet: an empty
// line, the section's title, the master list's table header, the entry line " 001 : " and an
// empty line. Existing dictionaries are left as they are. The master list is read through the
// input unit, so a demonstration replays the same pass.
void CreateSectionDictionaries();

// The stream-error procedure of the dictionaries' text streams: the failure in the message box.
void DictionaryStreamError(int code);

}  // namespace vaskorn

// The code dictionaries: plain text files (CP866, CR LF) that the users keep themselves and that
// give the numeric codes of a card their meaning.
//
//   "Dat\All.doc"      the master list of business-code sections
//   "Dat\VocNN.DOC"    the dictionary of section NN (01-99); its entries are the codes CCC
//   "DAT\City.DOC"     the city dictionary
// A business code NNCCC is section NN * 1000 + entry CCC.
//
// Format of a dictionary:
//   header       the lines before the first entry. For printing, the first non-empty line of
//                the first five is the title, unless it begins with a separator character
//                ("-", "_", "─", "═"): then the title is "  Справочник " and that line is the
//                first table-header line. Otherwise the first line after the title (within the
//                first ten) that begins with a separator is the first table-header line; the
//                two lines after it are the second and third.
//   entry line   a blank, the code (digits, perhaps with a point), blanks, ":" and the text,
//                e.g. " 001 : Мука"; more than five characters to start a block in the picker.
//   continuation lines that begin with a blank whose second character is not a digit. An entry
//                ends at an empty line, the next entry line, or a line not beginning with a blank.
// Codes compare as numbers (1, 01 and 001 are one code; 1.5 is neither 1 nor 15). Section
// dictionaries write their codes with three digits, since the picker joins the chosen section
// and entry as text.
// Master list: the lines before the first section line are its header; a section line is any
// line whose second character is a digit: a blank, the section number NN (1-99), ":" and the
// section's title.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "vaskorn/textlib/linelist.h"

namespace vaskorn {

// True when `code` is an entry of the dictionary `file` (an empty file name counts as found; a
// missing file has no entries). The file is read through the input unit.
bool CodeInDictionary(std::string_view code, std::string_view file);

// What a code means: "  " + the entry's text and its continuation lines; nullptr (after a
// message, except for a code that is not a number) when there is none.
LinePtr EntryLines(std::string_view code, std::string_view file);

// F1 on a filled code field: the meaning of `code` in the help viewer.
void ShowCodeMeaning(std::string_view code, std::string_view file);

// F1 on an empty code field: the dictionary in a picker window at (x, y) in the given colours.
// Returns the code of the chosen entry, "" after ESC, " " when the dictionary cannot be shown.
// F4 in the picker edits the dictionary, F7 prints it.
std::string PickCode(std::string_view file, int x, int y, uint8_t background, uint8_t text);

// True when a dictionary was edited in a picker since the flag was last cleared.
bool DictionaryEdited();
void ClearDictionaryEdited();

// The F1 procedures of the business-code and city-code fields (the field's text in and out).
void BusinessCodeHelp(std::string& field);
void CityCodeHelp(std::string& field);

// The dictionary of section NN: "Dat\VocNN.DOC" with two digits.
std::string SectionDictionary(int section);

// Creates the dictionary of every section of the master list that has none yet: an empty
// line, the section's title, the master list's table header, the entry line " 001 : " and an
// empty line. Existing dictionaries are left as they are. The master list is read through the
// input unit, so a demonstration replays the same pass.
void CreateSectionDictionaries();

// The stream-error procedure of the dictionaries' text streams: the failure in the message box.
void DictionaryStreamError(int code);

}  // namespace vaskorn

// The cache of dictionary files: 20 slots (shell state) that name a file and hold its lines
// once loaded. A dictionary file is a text file of lines, each a value that can be picked into
// a field; at most 16384 bytes and 401 lines of it are loaded, each line at most 76 characters.
#pragma once

#include <string_view>

constexpr int kDictionaryMaxBytes = 16384;
constexpr int kDictionaryMaxLines = 401;
constexpr int kDictionaryLineChars = 76;
constexpr unsigned kNeverUsed = 0xFFFFFFFFu;

// The slot that names `path` (full, upper case), or the first free slot, which then gets it.
// -1 when all 20 name other files.
int dictionary_slot(std::string_view path);
// Loads the slot's file unless loaded; its last use becomes now. 0, or -1 (no such slot, the
// file cannot be read, or no memory even after evicting).
int load_dictionary(int slot);
// Frees the text of `slot`, or with -1 of the least recently used slot (lowest number on
// ties). 0; -1 when the chosen slot holds no text; a number of 20 or more does nothing (0).
// The slot keeps its file, so the columns that use it load it again when they need it.
int evict_dictionary(int slot);
// End of the browse screen: every text freed and every slot free again.
void free_dictionaries();

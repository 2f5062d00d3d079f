// The dictionary cache: slot assignment, loading within the size limits, least-recently-used
// eviction and freeing.
#include "tavo/project/dictionary.h"

#include <algorithm>
#include <string>

#include "platform/clock.h"
#include "platform/dos.h"
#include "tavo/engine/pool.h"
#include "tavo/shell/shell.h"

namespace {

bool slot_free(const DictionarySlot& d) { return d.path.empty() || d.path[0] == ' '; }

uint32_t now_seconds() { return static_cast<uint32_t>(pc::clock_ms() / 1000); }

// Reads the file's first bytes: as much as the budget of its length (at most 16384) can use.
bool read_start(const std::string& path, std::string* bytes) {
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) return false;
    int64_t size = pc::dos_file_size(h);
    bool ok = size >= 0;
    if (ok) {
        bytes->resize(static_cast<std::size_t>(std::min<int64_t>(size, kDictionaryMaxBytes)));
        int got = bytes->empty() ? 0 : pc::dos_read(h, bytes->data(), static_cast<int>(bytes->size()));
        ok = got >= 0;
        if (ok) bytes->resize(got);
    }
    pc::dos_close(h);
    return ok;
}

// Splits the bytes into lines as they fit a text block of length + 7 bytes, each line stored
// with its NUL: a line is at most 76 characters, fewer when less of the block remains; what
// a longer line has beyond that is not a value of its own and is skipped.
std::vector<std::string> split_lines(const std::string& bytes) {
    std::vector<std::string> lines;
    long room = static_cast<long>(bytes.size()) + 7;
    std::size_t pos = 0;
    while (pos < bytes.size() && static_cast<int>(lines.size()) < kDictionaryMaxLines) {
        long most = std::min<long>(kDictionaryLineChars, room - 1);
        if (most <= 0) break;
        std::size_t end = bytes.find('\n', pos);
        std::size_t stop = end == std::string::npos ? bytes.size() : end;
        std::string line = bytes.substr(pos, stop - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (static_cast<long>(line.size()) > most) line.resize(most);
        room -= static_cast<long>(line.size()) + 1;
        lines.push_back(std::move(line));
        pos = end == std::string::npos ? bytes.size() : end + 1;
    }
    return lines;
}

}  // namespace

int dictionary_slot(std::string_view path) {
    for (int i = 0; i < kDictionarySlots; ++i)
        if (!slot_free(shell.dictionaries[i]) && shell.dictionaries[i].path == path) return i;
    for (int i = 0; i < kDictionarySlots; ++i) {
        DictionarySlot& d = shell.dictionaries[i];
        if (!slot_free(d)) continue;
        d = DictionarySlot{};
        d.path = std::string(path);
        return i;
    }
    return -1;
}

int load_dictionary(int slot) {
    if (slot < 0 || slot >= kDictionarySlots || slot_free(shell.dictionaries[slot])) return -1;
    DictionarySlot& d = shell.dictionaries[slot];
    d.last_use = now_seconds();
    if (d.loaded) return 0;
    std::string bytes;
    if (!read_start(d.path, &bytes)) return -1;
    // The text block must be had; while memory is short the least recently used text goes.
    void* block = mem_try_alloc(bytes.size() + 7);
    while (!block) {
        if (evict_dictionary(-1) < 0) return -1;
        block = mem_try_alloc(bytes.size() + 7);
    }
    mem_free(block);
    d.lines = split_lines(bytes);
    d.loaded = true;
    return 0;
}

int evict_dictionary(int slot) {
    if (slot >= kDictionarySlots) return 0;
    if (slot < 0) {
        slot = 0;
        for (int i = 1; i < kDictionarySlots; ++i)
            if (shell.dictionaries[i].last_use < shell.dictionaries[slot].last_use) slot = i;
    }
    DictionarySlot& d = shell.dictionaries[slot];
    if (!d.loaded) return -1;
    d.lines.clear();
    d.lines.shrink_to_fit();
    d.loaded = false;
    d.last_use = kNeverUsed;
    return 0;
}

void free_dictionaries() {
    for (auto& d : shell.dictionaries) d = DictionarySlot{};
}

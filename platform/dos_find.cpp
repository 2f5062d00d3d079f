// DOS directory search (4Eh/4Fh): a mask and an attribute set over one host directory.
//
// find_first lists the directory once and keeps the matching entries; DosFind::state names
// that search for find_next. A program may leave a search unfinished, so only the most recent
// searches are kept; an older state answers "no more files".
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/dos.h"
#include "platform/dos_internal.h"

namespace pc {
using namespace dos_detail;

namespace {

constexpr size_t kKeptSearches = 64;

struct Search {
    std::vector<DosFind> found;
    size_t next = 0;
};

struct Searches {
    std::map<int, Search> live;
    int next_id = 1;
};

Searches& searches() {
    static Searches s;
    return s;
}

DosFind entry_of(const std::string& name, uint8_t attr, uint64_t size, time_t mtime) {
    DosFind f;
    f.attr = attr;
    f.size = size > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    pack_mtime(mtime, &f.date, &f.time);
    std::strncpy(f.name, name.c_str(), sizeof f.name - 1);
    return f;
}

// DOS shows an entry only when each of its hidden, system and directory bits was asked for.
bool attr_allowed(uint8_t entry, uint8_t asked) {
    const uint8_t special = kAttrHidden | kAttrSystem | kAttrDirectory;
    return (entry & special & ~asked) == 0;
}

int deliver(Search& s, int id, DosFind* out) {
    if (s.next >= s.found.size()) {
        searches().live.erase(id);
        out->state = -1;
        return fail(kErrNoMoreFiles);
    }
    *out = s.found[s.next++];
    out->state = id;
    return 0;
}

}  // namespace

namespace dos_detail {
void reset_search_state() { searches().live.clear(); }
}  // namespace dos_detail

int dos_find_first(std::string_view mask, uint8_t attr, DosFind* found) {
    found->state = -1;
    size_t cut = mask.find_last_of("\\/");
    if (cut == std::string_view::npos && mask.size() >= 2 && mask[1] == ':') cut = 1;
    std::string_view dir = cut == std::string_view::npos ? std::string_view{} : mask.substr(0, cut + 1);
    std::string_view pattern = cut == std::string_view::npos ? mask : mask.substr(cut + 1);
    // "C:\" or "DIR\" name the directory itself: resolve it through a "." component.
    Resolved r = resolve(std::string(dir) + ".");
    if (r.error || !r.exists || !r.is_dir) return fail(kErrPathNotFound);
    if (pattern.empty() || attr == kAttrVolume) return fail(kErrNoMoreFiles);

    Search s;
    bool literal = !has_wildcards(pattern);
    if (!r.comps.empty() && (attr & kAttrDirectory)) {
        for (const char* dots : {".", ".."}) {
            if (!dos_mask_match(pattern, dots)) continue;
            std::string host = std::string(dots) == "." ? r.host : r.parent;
            struct stat st;
            time_t t = stat(host.c_str(), &st) == 0 ? st.st_mtime : 0;
            s.found.push_back(entry_of(dots, kAttrDirectory, 0, t));
        }
    }
    for (const DirEntry& e : list_dir(r.host)) {
        if (!attr_allowed(e.attr, attr)) continue;
        bool match = dos_mask_match(pattern, e.short_name) ||
                     (literal && !e.dos_long.empty() && same_name(e.dos_long, pattern));
        if (match) s.found.push_back(entry_of(e.short_name, e.attr, e.size, e.mtime));
    }
    if (s.found.empty()) return fail(kErrNoMoreFiles);
    Searches& all = searches();
    while (all.live.size() >= kKeptSearches) all.live.erase(all.live.begin());
    int id = all.next_id++;
    if (all.next_id <= 0) all.next_id = 1;
    return deliver(all.live[id] = std::move(s), id, found);
}

int dos_find_next(DosFind* found) {
    auto it = searches().live.find(found->state);
    if (found->state <= 0 || it == searches().live.end()) return fail(kErrNoMoreFiles);
    return deliver(it->second, found->state, found);
}

}  // namespace pc

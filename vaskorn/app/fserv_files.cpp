// The file service's work on files: the directory list with whole names behind every line,
// streams through the access code, byte-for-byte encoding and copying, and writes that put a
// file in place only when it is whole.
#include <cstdio>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "vaskorn/app/fserv.h"
#include "vaskorn/app/fserv_internal.h"

namespace vaskorn::fserv {
namespace {

// Lists directories, opens files as streams, and encodes, copies or writes them whole. Each writer
// fills a temporary file in the target's own directory, closes it, and only then lets PutInPlace
// swap it in by renaming; a failure before the swap deletes the temporary file and leaves the
// target as it was. That order must hold, since the swap is the only step that touches the target.
// Nothing is remembered between calls.
constexpr int kBlock = 16384;

// A name in `dir` that nothing bears now: "Lprint.Tmp", then "Lprt0001.Tmp" and on.
std::string CandidateName(const std::string& dir, int n, std::string_view ext) {
    if (n == 0) return dir + "Lprint" + std::string(ext);
    char name[16];
    // Both callers keep n below 10000, so the stem has eight characters and fits an 8.3 name: 7
    // gives "Lprt0007".
    std::snprintf(name, sizeof name, "Lprt%04d", n);
    return dir + name + std::string(ext);
}

bool WriteAll(int h, const char* data, int n) { return pc::dos_write(h, data, n) == n; }

}  // namespace

bool Exists(const std::string& path) { return pc::dos_get_attributes(path) >= 0; }

// The separator stays on the result, so a name can be appended directly: "C:\DOC\A.TXT" gives
// "C:\DOC\", "C:A.TXT" gives "C:", and a bare name gives an empty string.
std::string DirectoryOf(const std::string& path) {
    std::size_t at = path.find_last_of("\\/:");
    return at == std::string::npos ? std::string() : path.substr(0, at + 1);
}

std::string NameOf(const std::string& path) {
    std::size_t at = path.find_last_of("\\/:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

bool ReadWhole(const std::string& path, std::string& bytes, int limit) {
    bytes.clear();
    int h = pc::dos_open(path, pc::kDosRead);
    if (h < 0) return false;
    char buf[4096];
    // Starts at 0 so that a limit of 0 counts as success with no bytes. Each read is capped by
    // what remains: a limit of 5000 takes 4096, then at most 904. A longer file is cut there and
    // still gives true.
    int n = 0;
    while (static_cast<int>(bytes.size()) < limit &&
           (n = pc::dos_read(h, buf, std::min<int>(sizeof buf, limit - static_cast<int>(bytes.size())))) > 0)
        bytes.append(buf, n);
    pc::dos_close(h);
    return n >= 0;
}

int CreateTemporary(const std::string& dir, std::string& path) {
    for (int n = 0; n < 10000; ++n) {
        std::string candidate = CandidateName(dir, n, ".Tmp");
        int h = pc::dos_create_new(candidate);
        if (h >= 0) {
            path = candidate;
            return h;
        }
        // Only a name that is taken or refused leads on to the next number; any other error ends
        // the search at once.
        if (h != -pc::kErrFileExists && h != -pc::kErrAccessDenied) return -1;
    }
    return -1;
}

bool PutInPlace(const std::string& temporary, const std::string& path) {
    if (!Exists(path)) {
        if (pc::dos_rename(temporary, path) == 0) return true;
        pc::dos_delete(temporary);
        return false;
    }
    std::string dir = DirectoryOf(path), aside;
    // The search only tests names; the rename below claims the one found. If all 9999 are taken,
    // aside stays empty and the old file is not touched.
    for (int n = 1; n < 10000 && aside.empty(); ++n)
        if (std::string c = CandidateName(dir, n, ".Old"); !Exists(c)) aside = c;
    if (aside.empty() || pc::dos_rename(path, aside) < 0) {
        pc::dos_delete(temporary);
        return false;
    }
    if (pc::dos_rename(temporary, path) < 0) {
        pc::dos_rename(aside, path);
        pc::dos_delete(temporary);
        return false;
    }
    // The result is not looked at: the new file already bears its name, so a leftover ".Old" does
    // not turn success into failure.
    pc::dos_delete(aside);
    return true;
}

bool WriteWhole(const std::string& path, std::string_view bytes) {
    std::string temporary;
    int h = CreateTemporary(DirectoryOf(path), temporary);
    if (h < 0) return false;
    bool ok = WriteAll(h, bytes.data(), static_cast<int>(bytes.size()));
    // The close stands first so that it runs even after a failed write; with ok in front, && would
    // skip it and the handle would still be open when the file is deleted.
    ok = pc::dos_close(h) == 0 && ok;
    if (!ok) {
        pc::dos_delete(temporary);
        return false;
    }
    return PutInPlace(temporary, path);
}

// ---- the list -------------------------------------------------------------------------------

std::vector<Entry> ListDirectory(const std::string& dir) {
    std::vector<Entry> out;
    pc::DosFind f;
    // A DOS search returns entries with these attributes only when asked for them; without the
    // directory bit the list would hold no subdirectories.
    uint8_t attr = pc::kAttrHidden | pc::kAttrSystem | pc::kAttrDirectory | pc::kAttrArchive | pc::kAttrReadOnly;
    for (int rc = pc::dos_find_first(dir + "*.*", attr, &f); rc >= 0 && out.size() < kMaxEntries;
         rc = pc::dos_find_next(&f)) {
        std::string listed = f.name;
        if (listed == "..") continue;  // "." stands for it
        Entry e;
        e.directory = (f.attr & pc::kAttrDirectory) != 0;
        e.size = f.size;
        if (listed == ".") {
            e.parent = true;
            e.name = "..";
            out.push_back(e);
            continue;
        }
        // A long host name is listed by an alias that changes with the directory's other names:
        // the entry keeps the name spelled out whole.
        std::string whole = NameOf(pc::dos_from_host(pc::dos_to_host(dir + listed)));
        e.name = whole.empty() ? listed : whole;  // a drive's root has no name of its own
        e.path = dir + e.name;
        out.push_back(e);
    }
    return out;
}

// Twelve characters are eight, a dot and three. "LONGNAME1.TXT" has thirteen and is shown as
// "LONGNAME1.T~"; the padding then lines up the sizes.
std::string ListLineText(const Entry& e) {
    // A name longer than 8.3 is shown cut, the cut marked; the entry keeps it whole.
    std::string name = e.name.size() > 12 ? e.name.substr(0, 11) + "~" : e.name;
    name.resize(kNameWidth, ' ');
    return name + (e.directory ? std::string("< SUB-DIR >") : std::to_string(e.size));
}

// ---- streams and byte copies ----------------------------------------------------------------

std::unique_ptr<LocationText> OpenStream(int bufferSize, const std::string& path, uint8_t code) {
    int attr = pc::dos_get_attributes(path);
    if (attr < 0 || (attr & pc::kAttrDirectory)) return nullptr;
    // Code 0 means no shift, so the plain stream serves.
    if (code == 0) return LocationText::Init(bufferSize, path);
    return CodedText::Init(bufferSize, path, code);
}

Outcome ShiftFile(const std::string& path, uint8_t shift, const std::function<bool()>& stop) {
    int attr = pc::dos_get_attributes(path);
    // The original is opened only for reading and later replaced by renaming, so its read-only
    // mark has to be tested here.
    if (attr < 0 || (attr & (pc::kAttrReadOnly | pc::kAttrDirectory))) return Outcome::ReadFailed;
    int in = pc::dos_open(path, pc::kDosRead);
    if (in < 0) return Outcome::ReadFailed;
    std::string temporary;
    int out = CreateTemporary(DirectoryOf(path), temporary);
    if (out < 0) {
        pc::dos_close(in);
        return Outcome::TempFailed;
    }
    Outcome result = Outcome::Done;
    char buf[kBlock];
    for (;;) {
        int n = pc::dos_read(in, buf, sizeof buf);
        if (n < 0) result = Outcome::ReadFailed;
        if (n <= 0) break;
        // The sum wraps at 256, which makes decoding the same loop with the complement: with code
        // 200 a byte 100 becomes 300 - 256 = 44, and shift 56 brings 44 back to 100.
        for (int i = 0; i < n; ++i) buf[i] = static_cast<char>(static_cast<uint8_t>(buf[i]) + shift);
        if (!WriteAll(out, buf, n)) {
            result = Outcome::WriteFailed;
            break;
        }
        // Asked after each block written, the last one included; a stop drops the temporary file,
        // so the original is never left half encoded.
        if (stop && stop()) {
            result = Outcome::Stopped;
            break;
        }
    }
    // Both handles are closed before PutInPlace renames the files behind them.
    pc::dos_close(in);
    if (pc::dos_close(out) < 0 && result == Outcome::Done) result = Outcome::TempFailed;
    if (result != Outcome::Done) {
        pc::dos_delete(temporary);
        return result;
    }
    return PutInPlace(temporary, path) ? Outcome::Done : Outcome::TempFailed;
}

Outcome CopyFile(const std::string& from, const std::string& to) {
    std::string hostFrom = pc::dos_to_host(from), hostTo = pc::dos_to_host(to);
    // The host paths are compared because two different DOS spellings can mean one file.
    if (hostFrom.empty() || hostFrom == hostTo) return Outcome::Refused;
    int attr = pc::dos_get_attributes(to);
    if (attr >= 0 && (attr & (pc::kAttrReadOnly | pc::kAttrDirectory))) return Outcome::WriteFailed;
    int in = pc::dos_open(from, pc::kDosRead);
    if (in < 0) return Outcome::ReadFailed;
    std::string temporary;
    int out = CreateTemporary(DirectoryOf(to), temporary);
    if (out < 0) {
        pc::dos_close(in);
        return Outcome::TempFailed;
    }
    Outcome result = Outcome::Done;
    char buf[kBlock];
    for (int n; (n = pc::dos_read(in, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            result = Outcome::ReadFailed;
            break;
        }
        if (!WriteAll(out, buf, n)) {
            result = Outcome::WriteFailed;
            break;
        }
    }
    // The copy keeps the date of its source, as a DOS copy does.
    uint16_t date = 0, time = 0;
    // Done after the last write, which would otherwise change the time again, and before the
    // closes, as both calls need open handles.
    if (pc::dos_get_file_time(in, &date, &time) == 0) pc::dos_set_file_time(out, date, time);
    pc::dos_close(in);
    if (pc::dos_close(out) < 0 && result == Outcome::Done) result = Outcome::WriteFailed;
    if (result != Outcome::Done) {
        pc::dos_delete(temporary);
        return result;
    }
    return PutInPlace(temporary, to) ? Outcome::Done : Outcome::WriteFailed;
}

}  // namespace vaskorn::fserv

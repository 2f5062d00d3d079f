// What the commands of tavodb share: the parsed command line, output and input in CP866 or
// UTF-8, host paths turned into DOS paths, the tool's own errors, and files to remove when a
// command fails half-way.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tavo/engine/dbf.h"

namespace tavodb {

// A fault in what the user gave (usage, a value that does not fit): exit status 2, nothing
// written for the command that met it.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The command line after the command name: positional words, and options with their values
// (an option named in `multi` takes every following word that is not an option).
struct Args {
    std::vector<std::string> pos;
    std::map<std::string, std::vector<std::string>> opts;
    bool has(const std::string& name) const { return opts.count(name) > 0; }
    const std::string* value(const std::string& name) const;
};

struct Io {
    std::FILE* in = stdin;  // keys of `seek --keys -`
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    bool utf8 = false;  // text in and out as UTF-8, else as CP866 bytes
    // `check` counts engine reports as faults and goes on instead of ending the run.
    bool collect_errors = false;
    int reported = 0;
    std::string pending;  // standard output, written in large pieces
    // The host paths of this run's command line by the DOS path each became (dos_path).
    std::vector<std::pair<std::string, std::string>> given_paths;
};
Io& io();

// Text to standard output: CP866 bytes as they are (--cp866), or UTF-8 (--utf8, or a UTF-8
// locale).
void emit(std::string_view cp866);
void emit_line(std::string_view cp866);
void flush_output();
// A host path or other host text, written as it is in either mode, and a line end.
void emit_host_line(std::string_view host);
// Text from the command line or an input file: CP866 bytes as they are, or from UTF-8
// in UTF-8 mode (a character without a CP866 code is a usage error naming `what`).
std::string input_text(std::string_view text, std::string_view what);
// The same from UTF-8 whatever the mode (a file that says it is UTF-8).
std::string input_text_utf8(std::string_view text, std::string_view what);
// CP866 to UTF-8 with every control byte kept as itself.
std::string to_utf8(std::string_view cp866);

// The DOS path of a host path given on the command line. The pair is kept, so that messages
// name the file as it was given (host_form).
std::string dos_path(const std::string& host);
// A DOS path as the user knows it: the host path given for it, or for a file beside one given
// (a memo file, an index whose extension was added) that directory as given and the host's
// name of the file; the host path the DOS view maps it to otherwise.
std::string host_form(std::string_view dos);

// A whole file given on the command line, through the virtual PC's DOS (input CSV, memo text).
// Usage error, naming the host path, when unreadable.
std::string read_whole_file(const std::string& host);

// Files a command creates under temporary names: removed when the run ends in an error.
void cleanup_add(const std::string& dos_name);
void cleanup_forget(const std::string& dos_name);
void cleanup_run();
// What takes a half-done command back when it fails (a usage error or an engine error that
// ends the run): run once, before the tables are closed. nullptr when the command is done.
void set_undo(std::function<void()> undo);
void undo_run();

// Opens the table (engine errors end the run) and makes it current. Returns its number.
// Commands that only read open it for reading only: they write nothing, take a lock other
// readers share, and work on a read-only file.
int open_table(const std::string& host_path, DbfAccess access = kDbfReadWrite);
// Opens an index of the current table. Returns its number.
int open_index(const std::string& host_path);
// A field of the current table by its name as given (CP866 bytes, or UTF-8 in UTF-8 mode), or a usage
// error.
int32_t field_named(std::string_view name);
// The same for a name already in CP866; `given` is the name as the user wrote it.
int32_t field_named_cp866(const std::string& name, std::string_view given);
// A record number argument within 1..count, or a usage error.
int32_t record_number(const std::string& text);

// Commands: each returns the exit status.
int cmd_info(const Args&);
int cmd_dump(const Args&);
int cmd_create(const Args&);
int cmd_import_csv(const Args&);
int cmd_eval(const Args&);
int cmd_sum(const Args&);
int cmd_memo(const Args&);
int cmd_pack(const Args&);
int cmd_insert(const Args&);
int cmd_append(const Args&);
int cmd_set(const Args&);
int cmd_delete(const Args&);
int cmd_index(const Args&);
int cmd_keys(const Args&);
int cmd_check(const Args&);
int cmd_seek(const Args&);
int cmd_project(const Args&);
int cmd_calendar(const Args&);

}  // namespace tavodb

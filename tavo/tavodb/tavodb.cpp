// tavodb's dispatcher and the services its commands share: the command line, the virtual PC
// started without a screen, the engine's error reports as text on standard error, output in
// CP866 or UTF-8, host paths as DOS paths, and the removal of half-made files after a failure.
#include "tavo/tavodb/tavodb.h"

#include <charconv>
#include <functional>
#include <cctype>
#include <set>
#include <vector>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/engine/error.h"
#include "tavo/engine/filter.h"
#include "tavo/engine/lock.h"
#include "tavo/engine/ndx.h"
#include "tavo/engine/progress.h"
#include "tavo/tavodb/tool.h"

namespace tavodb {

Io& io() {
    static Io s;
    return s;
}

const std::string* Args::value(const std::string& name) const {
    auto it = opts.find(name);
    return it == opts.end() || it->second.empty() ? nullptr : &it->second.front();
}

std::string to_utf8(std::string_view cp866) {
    std::string out;
    out.reserve(cp866.size() * 2);
    for (char c : cp866) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x80) out += c;
        else pc::append_utf8(out, pc::kCp866ToUnicode[b]);
    }
    return out;
}

void emit(std::string_view cp866) {
    Io& s = io();
    if (s.utf8) s.pending += to_utf8(cp866);
    else s.pending.append(cp866);
    if (s.pending.size() >= 1 << 16) flush_output();
}

void emit_line(std::string_view cp866) {
    emit(cp866);
    emit("\n");
}

void emit_host_line(std::string_view host) {
    Io& s = io();
    s.pending.append(host);
    s.pending += '\n';
}

void flush_output() {
    Io& s = io();
    if (!s.pending.empty()) std::fwrite(s.pending.data(), 1, s.pending.size(), s.out);
    s.pending.clear();
    std::fflush(s.out);
}

std::string input_text(std::string_view text, std::string_view what) {
    return io().utf8 ? input_text_utf8(text, what) : std::string(text);
}

std::string input_text_utf8(std::string_view text, std::string_view what) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = pc::detail::utf8_next(text.data(), text.size(), i);
        int b = cp == 0xFFFFFFFF ? -1 : pc::cp866_from_unicode(cp);
        if (b < 0) throw UsageError(std::string(what) + ": a character that code page 866 does not have");
        out += static_cast<char>(b);
    }
    return out;
}

namespace {

bool same_dos_path(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The directory part of a path with its separator ("" for a bare name).
std::string_view directory_of(std::string_view path, std::string_view separators) {
    std::size_t cut = path.find_last_of(separators);
    return cut == std::string_view::npos ? std::string_view() : path.substr(0, cut + 1);
}

}  // namespace

std::string dos_path(const std::string& host) {
    std::string dos = pc::dos_from_host(host);
    if (dos.empty()) throw UsageError("no DOS drive holds " + host);
    io().given_paths.emplace_back(dos, host);
    return dos;
}

std::string host_form(std::string_view dos) {
    for (const auto& [given_dos, given_host] : io().given_paths)
        if (same_dos_path(dos, given_dos)) return given_host;
    std::string host = pc::dos_to_host(dos);
    if (host.empty()) return std::string(dos);
    std::string_view dir = directory_of(dos, "\\");
    for (const auto& [given_dos, given_host] : io().given_paths)
        if (!dir.empty() && same_dos_path(dir, directory_of(given_dos, "\\")))
            return std::string(directory_of(given_host, "/")) + host.substr(host.find_last_of('/') + 1);
    return host;
}

std::string read_whole_file(const std::string& host) {
    int h = pc::dos_open(dos_path(host), pc::kDosRead);
    if (h < 0) throw UsageError("cannot open " + host + " (DOS error " + std::to_string(-h) + ")");
    std::string bytes;
    char buf[1 << 16];
    int n;
    while ((n = pc::dos_read(h, buf, sizeof buf)) > 0) bytes.append(buf, n);
    pc::dos_close(h);
    if (n < 0) throw UsageError("cannot read " + host + " (DOS error " + std::to_string(-n) + ")");
    return bytes;
}

namespace {
std::set<std::string>& cleanup_set() {
    static std::set<std::string> s;
    return s;
}
}  // namespace

void cleanup_add(const std::string& dos_name) { cleanup_set().insert(dos_name); }
void cleanup_forget(const std::string& dos_name) { cleanup_set().erase(dos_name); }
void cleanup_run() {
    for (const std::string& name : cleanup_set()) pc::dos_delete(name);
    cleanup_set().clear();
}

namespace {
std::function<void()>& undo_action() {
    static std::function<void()> f;
    return f;
}
}  // namespace

void set_undo(std::function<void()> undo) { undo_action() = std::move(undo); }

void undo_run() {
    // Taken out first: a failure reported while undoing ends the run without undoing again.
    std::function<void()> f = std::move(undo_action());
    undo_action() = nullptr;
    if (f) f();
}

int open_table(const std::string& host_path, DbfAccess access) {
    int db = dbf_open(dos_path(host_path), access);
    if (db < 0) throw UsageError("cannot open " + host_path);  // reported when collecting
    dbf_select(db);
    // A reading command sees the table as of one moment: nobody changes it until it ends.
    if (access == kDbfReadOnly && dbf_lock(-1, true) < 0) throw UsageError("cannot lock " + host_path);
    return db;
}

int open_index(const std::string& host_path) {
    int ndx = ndx_open(dos_path(host_path));
    if (ndx < 0) throw UsageError("cannot open " + host_path);
    return ndx;
}

int32_t field_named(std::string_view given) { return field_named_cp866(input_text(given, "field name"), given); }

int32_t field_named_cp866(const std::string& name, std::string_view given) {
    // The engine's lookup stops at a blank and at 10 characters: only a whole name is asked.
    bool plain = !name.empty() && name.size() <= 10 && name.find(' ') == std::string::npos;
    int32_t ref = plain ? dbf_field_by_name(name) : -1;
    if (ref < 0) throw UsageError("no field named " + std::string(given));
    return ref;
}

int32_t record_number(const std::string& text) {
    int32_t r = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), r);
    if (ec != std::errc() || end != text.data() + text.size())
        throw UsageError("not a record number: " + text);
    int32_t count = dbf_reccount();
    if (r < 1 || r > count)
        throw UsageError("record " + text + " is not in the table (1.." + std::to_string(count) + ")");
    return r;
}

namespace {

// The engine's numbered message as the error window shows it, one line each: the code, the
// message, the context lines.
int report_error(int code, std::string_view message, std::initializer_list<std::string_view> context) {
    Io& s = io();
    std::string text(std::string_view("Номер Ошибки: "_cp));
    text += std::to_string(code) + "\n";
    if (!message.empty()) text.append(message) += '\n';
    if (s.utf8) text = to_utf8(text);
    // A context line that is a path names the file as the user gave it (a host path, in the
    // bytes it was typed in); the others are the engine's CP866 text.
    for (std::string_view line : context) {
        if (line.empty()) continue;
        bool path = line.size() > 2 && line[1] == ':' && line[2] == '\\';
        text += path ? host_form(line) : s.utf8 ? to_utf8(line) : std::string(line);
        text += '\n';
    }
    flush_output();
    std::fwrite(text.data(), 1, text.size(), s.err);
    std::fflush(s.err);
    // Exhausted or damaged memory ends the run even in a check: nothing after it can be trusted.
    bool fatal = code == kErrMemoryExhausted || code == kErrAllocation || code == kErrMemoryDamaged;
    if (s.collect_errors && !fatal) {
        ++s.reported;
        return 0;
    }
    undo_run();
    cleanup_run();
    pc::machine_exit(2);
}

// Long work shows how far it is on standard error, when that is a terminal: one line rewritten
// in place, ended when the work is done.
void show_progress(std::string_view what, int64_t done, int64_t total) {
    std::FILE* err = io().err;
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    std::string name = io().utf8 ? to_utf8(what) : std::string(what);
    std::fprintf(err, "\r%s: %lld of %lld (%d%%)", name.c_str(), static_cast<long long>(done),
                 static_cast<long long>(total), percent);
    if (done >= total) std::fputc('\n', err);
    std::fflush(err);
}

// A lock another program holds (TAVO editing a record, a pack) is waited for up to 30 seconds,
// said once on standard error; Ctrl-C stops the wait as it stops any command.
bool wait_for_lock(std::string_view file, int waited_ms) {
    if (waited_ms == 100) {
        std::string name = io().utf8 ? to_utf8(file) : std::string(file);
        std::fprintf(io().err, "waiting for %s: another program holds it\n", name.c_str());
        std::fflush(io().err);
    }
    return waited_ms < 30000;
}

// No screen and no keyboard, on the host's clock, so tables get today's date.
void start_machine() {
    static bool started = false;
    if (started) return;
    started = true;
    pc::machine_start_without_screen();
    if (pc::host_stderr_is_terminal() && io().err == stderr) engine_set_progress(show_progress);
    engine_set_error_reporter(report_error);
    engine_set_lock_waiter(wait_for_lock);
    if (!engine.initialised) engine_init(16, 32, 96, 8192);
}

// Options that take a value; --index takes every following word that is not an option.
const std::set<std::string> kValueOptions = {"--filter", "--dbf", "--set", "--keys", "--ics"};
const std::set<std::string> kMultiOptions = {"--index"};
const std::set<std::string> kFlags = {"--csv", "--utf8", "--cp866", "--deleted", "--unique", "--recall"};

Args parse(const std::vector<std::string>& words) {
    Args a;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.rfind("--", 0) != 0 || w == "--") {
            a.pos.push_back(w);
        } else if (kFlags.count(w)) {
            a.opts[w];
        } else if (kValueOptions.count(w)) {
            if (i + 1 >= words.size()) throw UsageError(w + " needs a value");
            a.opts[w].push_back(words[++i]);
        } else if (kMultiOptions.count(w)) {
            auto& list = a.opts[w];
            while (i + 1 < words.size() && words[i + 1].rfind("--", 0) != 0) list.push_back(words[++i]);
            if (list.empty()) throw UsageError(w + " needs a file");
        } else {
            throw UsageError("unknown option " + w);
        }
    }
    return a;
}

struct Command {
    const char* name;
    int (*run)(const Args&);
    std::size_t min_pos, max_pos;
    const char* usage;
};

// Commands marked [T] take text in or give it out (values, names, keys, expressions): in
// UTF-8 or as CP866 bytes, as --utf8 / --cp866 or the locale say.
const Command kCommands[] = {
    {"info", cmd_info, 1, 1, "info FILE.DBF [T]"},
    {"dump", cmd_dump, 1, 1, "dump FILE.DBF [--csv] [--deleted] [T]"},
    {"create", cmd_create, 2, SIZE_MAX, "create FILE.DBF NAME:C:20 AMOUNT:N:12:2 DAY:D OK:L TEXT:M ..."},
    {"import-csv", cmd_import_csv, 2, 2, "import-csv FILE.DBF CSVFILE [--index FILE.NDX ...] [T]"},
    {"index", cmd_index, 3, 3, "index FILE.DBF KEYEXPR OUT.NDX [--unique] [T]"},
    {"keys", cmd_keys, 1, 1, "keys FILE.NDX --dbf FILE.DBF [T]"},
    {"check", cmd_check, 1, SIZE_MAX, "check FILE.DBF [FILE.NDX ...] [T]"},
    {"eval", cmd_eval, 2, 2, "eval FILE.DBF EXPR [--filter EXPR] [T]"},
    {"sum", cmd_sum, 2, 2, "sum FILE.DBF FIELD [--filter EXPR] [--index FILE.NDX] [T]"},
    {"seek", cmd_seek, 2, 3, "seek FILE.DBF FILE.NDX KEY | --keys FILE (- for standard input) [T]"},
    {"memo", cmd_memo, 3, 3, "memo FILE.DBF FIELD RECNO [--set TEXTFILE] [T]"},
    {"pack", cmd_pack, 1, SIZE_MAX, "pack FILE.DBF [FILE.NDX ...]"},
    {"insert", cmd_insert, 2, SIZE_MAX, "insert FILE.DBF RECNO [FILE.NDX ...]"},
    {"append", cmd_append, 1, SIZE_MAX, "append FILE.DBF FIELD=VALUE ... [--index FILE.NDX ...] [T]"},
    {"set", cmd_set, 3, SIZE_MAX, "set FILE.DBF RECNO FIELD=VALUE ... [--index FILE.NDX ...] [T]"},
    {"delete", cmd_delete, 2, 2, "delete FILE.DBF RECNO [--recall]"},
    {"project", cmd_project, 1, 1, "project FILE.PRJ [--utf8]"},
    {"calendar", cmd_calendar, 1, 1, "calendar KALENDAR.DBF --ics OUT.ics"},
};

std::string usage_text() {
    std::string text = "usage: tavodb COMMAND ...\n";
    for (const Command& c : kCommands) text += std::string("  tavodb ") + c.usage + "\n";
    text += "[T]: takes --utf8 (text in and out as UTF-8) or --cp866 (as CP866 bytes); the default is\n"
            "UTF-8 when the locale's codeset is UTF-8, else CP866. Messages follow it in every command.\n";
    return text;
}

void close_everything() {
    while (engine.newest >= 0) {
        dbf_select(engine.newest);
        filter_clear();
        if (dbf_close() < 0) break;
    }
}

}  // namespace
}  // namespace tavodb

int tavodb_run(const std::vector<std::string>& words, std::FILE* out, std::FILE* err, std::FILE* in) {
    using namespace tavodb;
    Io& s = io();
    s = Io{};
    s.in = in;
    s.out = out;
    s.err = err;
    if (words.empty() || words[0] == "--help" || words[0] == "help") {
        std::fputs(usage_text().c_str(), words.empty() ? err : out);
        return words.empty() ? 2 : 0;
    }
    const Command* cmd = nullptr;
    for (const Command& c : kCommands)
        if (words[0] == c.name) cmd = &c;
    int status = 2;
    try {
        if (!cmd) throw UsageError("unknown command " + words[0]);
        Args args = parse(words);
        if (args.has("--utf8") && args.has("--cp866")) throw UsageError("--utf8 and --cp866 exclude each other");
        s.utf8 = args.has("--utf8") || (!args.has("--cp866") && pc::host_text_is_utf8());
        if (args.pos.size() < cmd->min_pos || args.pos.size() > cmd->max_pos)
            throw UsageError(std::string("usage: tavodb ") + cmd->usage);
        start_machine();
        status = cmd->run(args);
        s.collect_errors = false;
        close_everything();
        flush_output();
    } catch (const UsageError& e) {
        flush_output();
        s.collect_errors = false;
        undo_run();
        close_everything();
        cleanup_run();
        std::fprintf(err, "tavodb: %s\n", e.what());
        status = 2;
    }
    std::fflush(err);
    return status;
}

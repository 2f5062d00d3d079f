// The project command: a ".PRJ" file as the user reads it from the shell (database path,
// dictionary directory, flags, classifier and every field record), read through the project
// file module without opening the database it names.
#include <cstdio>
#include <string>

#include "tavo/engine/dbf.h"
#include "tavo/project/project_file.h"
#include "tavo/tavodb/tool.h"

namespace tavodb {
namespace {

std::string flag_names(int flags) {
    static const char* const kNames[8] = {"table", "sum", "form-feed", "bell", "colour", "separate-diary",
                                          "classifier", "open"};
    std::string out;
    for (int bit = 0; bit < 8; ++bit)
        if (flags & (1 << bit)) out += std::string(out.empty() ? "" : " ") + kNames[bit];
    return out;
}

// Stored bytes shown as text: a NUL as a blank, the rest as they are.
std::string bytes_text(const char* p, int n) {
    std::string out(p, n);
    for (char& c : out)
        if (c == 0) c = ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void line(const std::string& key, const std::string& value) { emit_line("  " + key + ": " + value); }

}  // namespace

int cmd_project(const Args& a) {
    int db = open_table(a.pos[0]);
    std::string fault = project_layout_fault(db);
    if (!fault.empty()) throw UsageError(to_utf8(fault));
    ProjectHeader h;
    if (project_read_header(&h) != 0) return 2;
    char flags[8];
    std::snprintf(flags, sizeof flags, "0x%02X", h.flags);
    emit_line("database: " + h.database);
    emit_line("dictionaries: " + h.dictionaries);
    emit_line(std::string("flags: ") + flags + " " + flag_names(h.flags));
    emit_line("classifier: " + bytes_text(h.classifier, 2));
    int32_t records = dbf_reccount();
    emit_line("fields: " + std::to_string(h.count - 2) + " (field records in the file: " +
              std::to_string(records > 2 ? records - 2 : 0) + ")");
    int32_t last = std::min<int32_t>(h.count, records);
    for (int32_t r = 3; r <= last; ++r) {
        if (dbf_go(r) != 0) return 2;
        ProjectField f = project_parse_field(dbf_record());
        emit_line("field " + std::to_string(r - 2) + ": " + f.original);
        line("caption", f.user_name);
        line("width", std::to_string(f.width));
        line("dictionary", f.help_file);
        line("index", f.index_file + (f.index_file.empty() ? "" : " (" + (f.index_lval.empty() ? f.original : f.index_lval) + ")"));
        line("child", f.child_prj);
        line("substitution", bytes_text(f.replace, kReplaceBytes));
        line("menu/formula/issum", bytes_text(&f.menu, 1) + "/" + bytes_text(&f.formula, 1) + "/" + bytes_text(&f.issum, 1));
    }
    return 0;
}

}  // namespace tavodb

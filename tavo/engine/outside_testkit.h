// Outside checks of tables: the independent readers (outside/readers.py) and the makers of
// tables (outside/makers.py) run as host commands, and the engine's own reading of a table in
// the same one-line-per-record form, so that the two can be compared whole.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp866.h"
#include "platform/testkit.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/memo.h"

namespace outside {

// Debian's Python modules are found by the system's interpreter.
inline std::string python() { return "/usr/bin/python3 "; }
inline std::string script(const char* name) { return std::string(SOURCE_DIR) + "/tavo/engine/outside/" + name; }

struct Run {
    int status = -1;  // 0 done, 3 the tool is not installed, else it failed
    std::string out;
};

inline Run run(const std::string& command) {
    Run r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    int status = ::pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The live records of the table as `reader` reads them (readers.py).
inline Run read(const std::string& reader, const std::string& table, const std::string& encoding = "cp866") {
    return run(python() + pc::testkit::shell_quote(script("readers.py")) + " " + reader + " " +
               pc::testkit::shell_quote(table) + " " + encoding);
}

// A table made by another tool (makers.py KIND ARGS... PATH).
inline Run make(const std::string& args) {
    return run(python() + pc::testkit::shell_quote(script("makers.py")) + " " + args);
}

// Makes the table at `path` with the maker's `args`; false, with a notice, when the maker's tool
// is not installed (a failing maker fails the test).
inline bool make_table(const std::string& args, const std::string& path) {
    Run made = make(args + " " + pc::testkit::shell_quote(path));
    if (made.status == 3) {
        std::printf("[ NOTICE ] the maker of \"%s\" is not installed: not checked\n", args.c_str());
        return false;
    }
    EXPECT_EQ(made.status, 0) << made.out;
    return made.status == 0;
}

inline std::string escaped(std::string_view cp866) {
    std::string t(cp866);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    std::string out;
    for (char c : t) {
        if (c == '\\' || c == '|') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += pc::cp866_to_utf8(std::string_view(&c, 1));
    }
    return out;
}

inline std::string number(std::string_view field) {
    std::string t(field);
    t.erase(0, t.find_first_not_of(' '));
    t.erase(t.find_last_not_of(' ') + 1);
    if (t.empty()) return t;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", std::stod(t));
    std::string s = buf;
    s.erase(s.find_last_not_of('0') + 1);
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;
}

// The live records of the open database `db` as the engine reads them, in the readers' form.
inline std::string ours(int db) {
    int previous = dbf_select(db);
    std::string out;
    std::string memo(kMemoMaxText + 1, '\0');
    for (int32_t r = 1; r <= dbf_reccount(); ++r) {
        EXPECT_EQ(dbf_go(r), 0);
        if (dbf_deleted()) continue;
        for (int i = 1; i <= dbf_field_count(); ++i) {
            int32_t ref = dbf_field(i);
            std::string_view v(field_ptr(ref), field_len(ref));
            if (i > 1) out += '|';
            switch (field_type(ref)) {
                case 'N': case 'F': out += number(v); break;
                case 'L': out += v[0] == ' ' || v[0] == '?' ? "" : field_true(ref) ? "T" : "F"; break;
                case 'M': {
                    int n = memo_read(i - 1, db, r, memo.data(), static_cast<int>(memo.size()));
                    EXPECT_GE(n, 0) << "record " << r;
                    out += escaped(std::string_view(memo.data(), n < 0 ? 0 : n));
                    break;
                }
                default: out += v.find_first_not_of(' ') == std::string_view::npos ? "" : escaped(v);
            }
        }
        out += '\n';
    }
    dbf_select(previous);
    return out;
}

}  // namespace outside

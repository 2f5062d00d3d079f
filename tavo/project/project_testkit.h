// Test support for projects: a scratch directory that becomes the start directory, tables and
// project files made through the engine, whole files as bytes, and the headless machine with
// the window library and the shell brought up as the start-up does.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/testkit.h"
#include "tavo/engine/dbf.h"
#include "tavo/engine/engine.h"
#include "tavo/project/dictionary.h"
#include "tavo/project/project.h"
#include "tavo/project/project_file.h"
#include "tavo/shell/box.h"
#include "tavo/shell/shell_testkit.h"

namespace projecttest {

namespace fs = std::filesystem;

inline std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// Copies a directory tree with the modification times of its files.
// Every copied file gets one and the same time, as the generator leaves the sample set: a
// checkout keeps no file times, so the sources' own times say nothing of which file is newer.
inline void copy_tree(const fs::path& from, const fs::path& to) {
    fs::create_directories(to);
    const fs::file_time_type stamp = fs::file_time_type::clock::now();
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        fs::path target = to / fs::relative(e.path(), from);
        if (e.is_directory()) {
            fs::create_directories(target);
        } else {
            fs::copy_file(e.path(), target, fs::copy_options::overwrite_existing);
            fs::last_write_time(target, stamp);
        }
    }
}

#if defined(SOURCE_DIR) && defined(BIN_DIR)
// A copy of the sample set in a scratch folder of its own, for runs of the built program on it.
class DemoCopy {
public:
    DemoCopy() { copy_tree(fs::path(SOURCE_DIR) / "demo" / "tavo", dir_.host()); }
    // A host path in the copy.
    fs::path host(const fs::path& name) const { return fs::path(dir_.host()) / name; }
    // Runs the built TAVO in the copy with the key script and the settings `env` (words for
    // env(1)); the exit status (-1: it did not end by itself).
    int run(std::string_view script, const std::string& env = "") const {
        return pc::testkit::run_program("tavo", dir_.host(), script, "", env);
    }
    // The last screen and the program's output, for failure messages.
    std::string report() const {
        return bytes_of(host("screen.txt")) + bytes_of(host("out.txt")) + bytes_of(host("err.txt"));
    }

private:
    pc::testkit::ScratchDir dir_;
};
#endif

class Fixture : public shelltest::Fixture {
protected:
    void SetUp() override {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("tavo-project-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(root_);
        home_ = pc::dos_full_path(".");
        dos_root_ = pc::dos_from_host(root_.string());
        pc::dos_chdir(dos_root_);
        start("");
    }
    void TearDown() override {
        close_all_projects();
        free_dictionaries();
        shelltest::Fixture::TearDown();
        pc::dos_chdir(home_);
        fs::remove_all(root_);
    }
    // A fresh headless machine with the script, the window library and the shell; the scratch
    // directory is the start directory.
    void start(const std::string& script) {
        close_all_projects();
        shelltest::start(script);
        pc::dos_chdir(dos_root_);
        shell_init();
    }
    // A table of `fields` with `rows` records whose character fields hold "<field><row>".
    void table(const std::string& name, const std::vector<FieldDesc>& fields, int rows) {
        ASSERT_GE(dbf_create(name, static_cast<int>(fields.size()), fields.data(), false), 0);
        for (int r = 1; r <= rows; ++r) {
            std::memset(dbf_record(), ' ', dbf_reclen());
            for (int i = 0; i < static_cast<int>(fields.size()); ++i) {
                int32_t ref = dbf_field(i + 1);
                if (fields[i].type == 'C') {
                    std::string v = std::string(fields[i].name) + std::to_string(r);
                    field_assign(ref, v.c_str());
                } else if (fields[i].type == 'N') {
                    double v = r * 10;
                    field_assign(ref, &v);
                }
            }
            ASSERT_EQ(dbf_write(-1), 0);
        }
        ASSERT_EQ(dbf_close(), 0);
    }
    void project(const std::string& name, const NewProject& setup) {
        ASSERT_EQ(project_new_fault(setup), "");
        ASSERT_EQ(project_create(name, setup, false), 0);
    }
    // The child project TOWN.PRJ over TOWN.DBF: three records, CODE C(3) "CODE<r>" and
    // POP N(6) r * 10.
    void town_project() {
        table("TOWN.DBF", {field_desc("CODE", 'C', 3), field_desc("POP", 'N', 6)}, 3);
        NewProject town;
        town.database = "TOWN.DBF";
        town.fields = {field("CODE", 3), field("POP", 6)};
        project("TOWN.PRJ", town);
    }
    static ProjectField field(const std::string& name, int width) {
        ProjectField f;
        f.original = name;
        f.width = width;
        return f;
    }
    fs::path host(const std::string& name) const { return root_ / name; }
    // Record r (from 1) of a table file as stored.
    std::string record(const std::string& name, int r, int header, int reclen) const {
        return bytes_of(host(name)).substr(header + static_cast<std::size_t>(r - 1) * reclen, reclen);
    }
    // Opens the project inside a box, as the project choice does; the box stays open.
    int open_boxed(const std::string& path, bool cache = true, bool children = true) {
        box_open(7, 9, 10, 60, "TEST");
        return open_project(path, cache, children);
    }
    // The screen text of the current window's inside, row by row.
    static std::string window_text() {
        const Window* w = win_record(win_current());
        std::string out;
        shelltest::Screen s = shelltest::now();
        for (int r = 0; r < w->height; ++r) out += shelltest::chars(s, w->top + r, w->left, w->width) + "\n";
        return out;
    }
    fs::path root_;
    std::string home_, dos_root_;
};

}  // namespace projecttest

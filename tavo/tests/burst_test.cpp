// A burst of typing longer than the field it is meant for (a paste, a terminal sending a line
// at once), run through the built program on a copy of the sample set: the dialogs over the
// browse screen that end when their field fills up drop the rest of the burst, so no key of it
// reaches the table beneath as a cell edit. The table's bytes are compared with the sample's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testkit.h"

namespace {

namespace fs = std::filesystem;

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

uint32_t le(const std::string& b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

const std::string kOpenClients = "wait 300\nkeys Enter\nwait 300\nkeys Down Enter\nwait 1500\n";
// Down (which would end a cell edit the rest of a burst started, and so write it), out of
// whatever the burst left open, out of the browse screen, and the program ends
const std::string kLeave = "wait 500\nkeys Down\nwait 300\nkeys Esc\nwait 300\nkeys Esc\nwait 300\nkeys Esc\nwait 500\n"
                           "keys Up Enter\nwait 300\nkeys Enter\n";
const std::string kSixty = "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij";

struct Case {
    const char* dialog;
    std::string opening;  // the keys that open it
    std::string burst;    // longer than its field
    std::string first_name;  // record 1's NAME after the run: empty when it stays as it was
};

TEST(BurstProgram, AFilledFieldDropsTheRestOfTheBurst) {
    const Case cases[] = {
        // the export's name field takes 8 letters ("_" is refused): SELECTIO.DBF is made
        {"Alt-F6 export name", "keys A-F6\nwait 300\n", "SELECTION_OF_CLIENTS", ""},
        // the search field fills, the choice of search waits for its own key
        {"F7 search text", "keys F7\nwait 300\n", kSixty, ""},
        // a cell edit itself: the cell takes its 34 characters, the next cells nothing
        {"cell edit", "", kSixty, kSixty.substr(0, 34)},
    };
    const fs::path sample = fs::path(SOURCE_DIR) / "demo" / "tavo";
    const std::string before = bytes_of(sample / "BASE" / "CLIENTS.DBF");
    ASSERT_GT(before.size(), 32u);
    const size_t header = le(before, 8, 2), record = le(before, 10, 2);
    // NAME's place in a record: after the deletion flag and the fields before it
    size_t name_at = 1;
    for (size_t d = 32; d + 32 <= header && before.compare(d, 5, std::string("NAME\0", 5)) != 0; d += 32)
        name_at += static_cast<unsigned char>(before[d + 16]);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dialog);
        pc::testkit::ScratchDir dir;
        fs::copy(sample, dir.host(), fs::copy_options::recursive);
        int status = pc::testkit::run_program("tavo", dir.host(), kOpenClients + c.opening + "text " + c.burst + "\n" + kLeave);
        EXPECT_EQ(status, 0) << bytes_of(fs::path(dir.host()) / "screen.txt") << bytes_of(fs::path(dir.host()) / "err.txt");
        std::string after = bytes_of(fs::path(dir.host()) / "BASE" / "CLIENTS.DBF");
        ASSERT_EQ(after.size(), before.size());
        std::string want = before;
        if (!c.first_name.empty()) {
            want.replace(header + name_at, c.first_name.size(), c.first_name);
            want.replace(1, 3, after.substr(1, 3));  // the date of the last change
        }
        for (size_t r = 0; r * record + header < after.size(); ++r) {
            size_t at = header + r * record;
            if (at + record > after.size()) break;
            EXPECT_EQ(after.substr(at, record), want.substr(at, record)) << "record " << r + 1;
        }
        EXPECT_EQ(after.substr(0, header), want.substr(0, header));
        if (std::string(c.dialog).rfind("Alt-F6", 0) == 0) {
            std::string made = bytes_of(fs::path(dir.host()) / "SELECTIO.DBF");
            ASSERT_GT(made.size(), 8u) << "the export was not made";
            EXPECT_EQ(le(made, 4, 4), 320u);
        }
    }
}

}  // namespace

// Outside checks with Perl's XBase module (Debian libdbd-xbase-perl): it walks the NDX files
// the engine writes (keys and record numbers in order must be ours, equal keys by record
// number). Skipped when the module is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tavo/engine/dbf.h"
#include "tavo/engine/ndx.h"
#include "tavo/engine/ndx_testkit.h"

namespace {

// Compares two walks of the same index file as text, one printed by a Perl script and one made
// through the engine's own navigation. The script is written into the fixture's directory and run
// on three indexes, first after they are built over 3000 random records and again after 3000 more
// inserts and changes. The script reads the file on disk, so the changes must be unlocked before
// the second comparison.
bool have_xbase() { return std::system("perl -MXBase::Index -e1 >/dev/null 2>&1") == 0; }

using pc::testkit::command_output;

// One line per key: the key (numbers with 17 significant digits), a tab, the record number.
std::string xbase_walk(const std::string& script, const std::string& file) {
    return command_output("perl " + script + " " + file);
}

// The output is compared byte for byte with our_walk, so a change of format must be made in both.
// Seventeen significant digits tell any two different finite doubles apart.
constexpr const char* kWalker = R"(use strict; use XBase::Index;
my $i = XBase::Index->new($ARGV[0], type => 'ndx') or die XBase::Index->errstr;
my $num = $i->{'key_type'};
$i->prepare_select;
while (my ($k, $v) = $i->fetch) {
    printf("%s\t%d\n", $num ? sprintf('%.17g', $k) : $k, $v);
}
)";

std::string our_walk(int i) {
    std::string out;
    // An empty index and a failed positioning both give an empty walk, so callers must check the
    // size as well.
    if (ndx_top(i) != 0) return out;
    // Date keys are day numbers stored as doubles, so they print like numbers.
    bool numeric = ndx_key_type(i) != 'C';
    do {
        char key[kNdxMaxKey];
        int len = ndx_current_key(i, key);
        char line[160];
        if (numeric) {
            double v;
            std::memcpy(&v, key, 8);
            std::snprintf(line, sizeof line, "%.17g\t%d\n", v, ndx_key_record(i));
        } else {
            // The key has no NUL at its end; the length bounds what is printed.
            std::snprintf(line, sizeof line, "%.*s\t%d\n", len, key, ndx_key_record(i));
        }
        out += line;
    } while (ndx_skip(i, 1) == 1);
    return out;
}

// True when the equal keys of a walk (lines "key<TAB>record") come in ascending record order.
bool equal_keys_by_record(const std::string& walk) {
    std::string previous_key;
    long previous_record = 0;
    for (std::size_t at = 0, end; (end = walk.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = walk.substr(at, end - at);
        // The last tab is the separator, so a tab inside a key does no harm.
        std::size_t tab = line.rfind('\t');
        std::string key = line.substr(0, tab);
        long record = std::strtol(line.c_str() + tab + 1, nullptr, 10);
        // B with record 4 followed by B with record 2 fails, as does a repeated record; C with
        // record 2 after B with record 4 passes.
        if (key == previous_key && record <= previous_record) return false;
        previous_key = key;
        previous_record = record;
    }
    return true;
}

struct OutsideTest : testkit::EngineFixture {};

TEST_F(OutsideTest, XBaseReadsOurIndexesAfterBuildsAndChanges) {
    if (!have_xbase()) GTEST_SKIP() << "Perl's XBase module is not installed";
    std::string script = dir.file("walk.pl");
    testkit::write_file(script, std::vector<uint8_t>(kWalker, kWalker + std::strlen(kWalker)));
    FieldDesc f[3] = {field_desc("NAME", 'C', 20), field_desc("AMOUNT", 'N', 12, 2), field_desc("DAY", 'D', 8)};
    ASSERT_GE(dbf_create(dir.file("T.DBF"), 3, f, true), 0);
    // The fixed seed makes a failing run repeatable.
    std::mt19937 rng(11);
    auto fill = [&] {
        char name[21];
        // Only 3000 different names for at least as many records, so runs of equal keys are
        // certain to be tested.
        std::snprintf(name, sizeof name, "name%05u", static_cast<unsigned>(rng() % 3000));
        field_assign(dbf_field(1), name);
        // Gives -10000.00 to 9999.99; the cast to int comes before the subtraction so that
        // negative amounts can arise.
        double v = static_cast<double>(static_cast<int>(rng() % 2000000) - 1000000) / 100;
        field_assign(dbf_field(2), &v);
        char day[9];
        // Days stop at 28, which exists in every month.
        std::snprintf(day, sizeof day, "%04u%02u%02u", 1990 + static_cast<unsigned>(rng() % 40),
                      1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
        // About one record in ten gets a blank date.
        field_assign(dbf_field(3), rng() % 10 ? day : "        ");
    };
    for (int k = 0; k < 3000; ++k) {
        fill();
        ASSERT_EQ(dbf_write(0), 0);
    }
    int idx[3] = {ndx_create(dir.file("NAME.NDX"), "NAME", false, true),
                  ndx_create(dir.file("AMOUNT.NDX"), "AMOUNT", false, true),
                  ndx_create(dir.file("DAY.NDX"), "DAY", false, true)};
    const char* files[3] = {"NAME.NDX", "AMOUNT.NDX", "DAY.NDX"};
    for (int k = 0; k < 3; ++k) {
        ASSERT_GE(idx[k], 0);
        std::string theirs = xbase_walk(script, dir.file(files[k]));
        EXPECT_EQ(std::count(theirs.begin(), theirs.end(), '\n'), 3000) << files[k];
        EXPECT_EQ(theirs, our_walk(idx[k])) << files[k] << " after the build";
        EXPECT_TRUE(equal_keys_by_record(theirs)) << files[k] << " after the build";
    }
    // Many inserts and changes (splits, removals, emptied leaves).
    for (int k = 0; k < 3000; ++k) {
        int32_t count = dbf_reccount();
        // About two rounds in three append (r is 0); the others change a random existing record.
        int32_t r = rng() % 3 ? 0 : 1 + static_cast<int32_t>(rng() % count);
        if (r) {
            ASSERT_EQ(dbf_go(r), 0);
        }
        fill();
        ASSERT_EQ(dbf_write(r), 0);
    }
    ASSERT_EQ(dbf_unlock(-1), 0);
    for (int k = 0; k < 3; ++k) {
        std::string theirs = xbase_walk(script, dir.file(files[k]));
        EXPECT_EQ(theirs, our_walk(idx[k])) << files[k] << " after the changes";
        EXPECT_TRUE(equal_keys_by_record(theirs)) << files[k] << " after the changes";
        // Two empty walks would compare equal, so the size shows that there were keys to compare.
        EXPECT_GT(theirs.size(), 4000u);
    }
}

}  // namespace

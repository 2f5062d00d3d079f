// Replays the fuzz corpus of the index and memo readers (tavo/engine/fuzz/corpus: seeds and
// every input that once failed) through the same drivers as the fuzz targets, under the
// sanitizers of the test build; each input must leave no index or block buffer behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tavo/engine/fuzz/fuzz_drivers.h"
#include "tavo/engine/ndx_testkit.h"

namespace {

std::vector<std::string> corpus(const std::string& kind) {
    std::string dir = std::string(SOURCE_DIR) + "/tavo/engine/fuzz/corpus/" + kind;
    std::vector<std::string> files;
    pc::DosFind f;
    for (int rc = pc::dos_find_first(dir + "/*.*", pc::kAttrAllFiles, &f); rc == 0; rc = pc::dos_find_next(&f))
        if (!(f.attr & pc::kAttrDirectory)) files.push_back(dir + "/" + f.name);
    return files;
}

void replay(const std::string& kind, void (*one)(const uint8_t*, std::size_t)) {
    testkit::quiet_machine();
    std::vector<std::string> files = corpus(kind);
    ASSERT_FALSE(files.empty()) << kind;
    for (const std::string& file : files) {
        std::vector<uint8_t> bytes = testkit::read_file(file);
        SCOPED_TRACE(file);
        try {
            one(bytes.data(), bytes.size());
        } catch (const pc::ScriptExhausted&) {
            ADD_FAILURE() << "more errors than the driver answers";
        }
        EXPECT_EQ(pool_used(ndx_pool()), 0);
        EXPECT_EQ(pool_used(ndx_block_pool()), 0);
    }
    testkit::quiet_machine();
    engine_shutdown();
    fuzzing::cleanup();
}

TEST(FuzzCases, IndexFiles) { replay("ndx", fuzzing::ndx_one); }
TEST(FuzzCases, MemoFiles) { replay("memo", fuzzing::memo_one); }

}  // namespace

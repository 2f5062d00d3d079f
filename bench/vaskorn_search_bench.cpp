// Benchmark of VASKORN's card search: 100,000 cards (64 MB) scanned against a set of criteria
// into the selection file, beside a plain read of the same file in the same blocks (the floor
// of any scan). Each part runs seven times, each beside its floor, and the best time counts.
// Prints seconds and ratios; asserts nothing.
//
//   vaskorn_search_bench [cards] [host directory]   (the directory defaults to $TMPDIR or .)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_kit.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "vaskorn/app/cardbase.h"
#include "vaskorn/app/search.h"
#include "vaskorn/demo/demo_data.h"

namespace {

constexpr int kRuns = 7;

using bench::now;

using bench::Timing;

// The demo generator's cards repeated to `count`, numbered through.
void WriteCardFile(int count) {
    std::vector<vaskorn::CardRecord> sample = vaskorn::demo::Cards(1000);
    int h = pc::dos_create(vaskorn::kCardFile);
    if (h < 0) std::exit(1);
    std::string block;
    for (int i = 0; i < count; ++i) {
        vaskorn::CardRecord c = sample[i % sample.size()];
        c.number = i + 1;
        block += vaskorn::PackCard(c);
        if (block.size() >= 1 << 20 || i + 1 == count) {
            if (pc::dos_write(h, block.data(), static_cast<int>(block.size())) != static_cast<int>(block.size()))
                std::exit(1);
            block.clear();
        }
    }
    pc::dos_close(h);
}

// The floor: the file read in the scan's blocks of 100 cards, every byte touched.
long PlainRead() {
    int h = pc::dos_open(vaskorn::kCardFile, pc::kDosRead);
    std::vector<char> buf(vaskorn::kCardSize * vaskorn::kScanBlock);
    long sum = 0;
    for (int n; (n = pc::dos_read(h, buf.data(), static_cast<int>(buf.size()))) > 0;)
        for (int i = 0; i < n; i += vaskorn::kCardSize) sum += buf[i];
    pc::dos_close(h);
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    int cards = argc > 1 ? std::atoi(argv[1]) : 100000;
    std::string dir = argc > 2 ? argv[2] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : ".");
    pc::machine_start_without_screen();
    std::string work = pc::dos_from_host(dir) + "\\VSKBENCH";
    pc::dos_mkdir(work);
    if (pc::dos_chdir(work) < 0) return 1;
    pc::dos_mkdir("BASE");
    WriteCardFile(cards);
    std::printf("%d cards, %.1f MB\n", cards, cards * double(vaskorn::kCardSize) / 1e6);

    struct Query {
        const char* name;
        vaskorn::SearchCriteria criteria;
    };
    std::vector<Query> queries(4);
    queries[0].name = "no criteria (every card selected)";
    queries[1].name = "business code";
    queries[1].criteria.code = 1001;
    queries[2].name = "city and entered from 01.01.2000";
    queries[2].criteria.city = 1;
    queries[2].criteria.enteredFrom = 1012000;
    queries[3].name = "text in the free lines";
    queries[3].criteria.text = pc::utf8_to_cp866("Экспорт");
    for (const Query& q : queries) {
        Timing floor, scan;
        int32_t selected = 0;
        for (int r = 0; r < kRuns; ++r) {
            floor.add([] { PlainRead(); });
            vaskorn::Criteria = q.criteria;
            scan.add([&] { selected = vaskorn::SelectCards(); });
        }
        std::printf("%-36s %8d selected  search %.3f s  plain read %.3f s  (%.2fx)\n", q.name, selected, scan.best,
                    floor.best, scan.best / floor.best);
    }
    pc::dos_delete(vaskorn::kCardFile);
    pc::dos_delete(vaskorn::kSelectionFile);
    pc::dos_rmdir("BASE");
    pc::dos_chdir(dir.empty() ? "." : pc::dos_from_host(dir));
    pc::dos_rmdir(work);
    pc::machine_exit(0);
}

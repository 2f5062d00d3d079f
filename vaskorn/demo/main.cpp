// vaskorn_demo: makes the demo installation of VASKORN in the current directory.
//   vaskorn_demo dictionaries   writes the code dictionaries into DAT (as demo/vaskorn holds them)
//   vaskorn_demo cards [N]      writes N enterprise cards (300 by default) into a new BASE card file
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"
#include "vaskorn/demo/demo_data.h"

namespace {

int WriteDictionaries() {
    pc::dos_mkdir("DAT");
    for (const vaskorn::demo::DictionaryFile& f : vaskorn::demo::Dictionaries()) {
        int h = pc::dos_create(f.name);
        bool ok = h >= 0 && pc::dos_write(h, f.bytes.data(), static_cast<int>(f.bytes.size())) ==
                                static_cast<int>(f.bytes.size());
        if (h >= 0 && pc::dos_close(h) < 0) ok = false;
        if (!ok) {
            std::fprintf(stderr, "vaskorn_demo: cannot write %s\n", f.name.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    pc::machine_start_without_screen();
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = 2;
    if (args.size() == 1 && args[0] == "dictionaries") {
        status = WriteDictionaries();
    } else if (!args.empty() && args[0] == "cards" && args.size() <= 2) {
        int count = args.size() == 2 ? std::atoi(args[1].c_str()) : 300;
        if (count < 1) {
            std::fprintf(stderr, "vaskorn_demo: the number of cards must be 1 or more\n");
            pc::machine_exit(2);
        }
        status = vaskorn::demo::WriteCards(count) ? 0 : 1;
        if (status) std::fprintf(stderr, "vaskorn_demo: BASE\\VBASE.DTB exists already or could not be written\n");
    } else {
        std::fprintf(stderr, "usage: vaskorn_demo dictionaries | cards [N]\n");
    }
    pc::machine_exit(status);
}

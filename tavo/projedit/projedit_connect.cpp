// How the Setup screen joins the browse screen (Shift-F6), and the path helpers of the tools.
#include "platform/keys.h"
#include "tavo/browse/browse_screen.h"
#include "tavo/projedit/projedit.h"

namespace {

using namespace pc::key;

}  // namespace

void projedit_connect() { browse_set_command(ShiftF(6), project_setup); }

std::string join_path(std::string_view directory, std::string_view name) {
    std::string path(directory);
    while (!name.empty() && (name.front() == '\\' || name.front() == '/')) name.remove_prefix(1);
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':') path += '\\';
    return path + std::string(name);
}

std::string directory_of_path(std::string_view path) {
    std::size_t cut = path.find_last_of('\\');
    if (cut == std::string_view::npos) {
        std::size_t colon = path.find(':');
        return colon == std::string_view::npos ? std::string() : std::string(path.substr(0, colon + 1));
    }
    // "C:\NAME": the root keeps its separator.
    if (cut == 2 && path[1] == ':') return std::string(path.substr(0, 3));
    if (cut == 0) return "\\";
    return std::string(path.substr(0, cut));
}

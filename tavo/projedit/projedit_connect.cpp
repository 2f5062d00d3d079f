// How the tools join the program: the main menu's tools menu and Shift-F6 of the browse screen.
#include "tavo/browse/browse_screen.h"
#include "tavo/projedit/projedit.h"
#include "tavo/shell/main_menu.h"

namespace {

constexpr int kShiftF6 = (0x53 + 6) << 8;

int run_tool(int which) {
    switch (which) {
        case 1: return edit_project();
        case 2: return new_project();
        case 3: return new_database();
        default: return 0;
    }
}

}  // namespace

void projedit_connect() {
    main_menu_set_tools(run_tool);
    browse_set_command(kShiftF6, project_setup);
}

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

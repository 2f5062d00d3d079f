// The front ends' library joins the machine: the terminal, the window and the PNG output of
// the graphics screen become what machine_start and the dumps use. Linked whole into every
// program with a screen (see platform/CMakeLists.txt), so this runs at start-up.
#include "platform/frontend.h"
#include "platform/graphics.h"

namespace pc::backend {
namespace {

const bool joined = [] {
    front_ends.terminal = make_terminal;
    front_ends.window = make_window;
    front_ends.write_png = gfx_write_png;
    return true;
}();

}  // namespace
}  // namespace pc::backend

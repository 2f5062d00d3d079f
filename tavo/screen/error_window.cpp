// The report of an engine error in the error window (outer rows 3-21, columns 7-73): the
// number line on row 1, the message and the context lines from row 3, the prompt after an
// empty row, the cursor just after it while the key is awaited.
#include "tavo/screen/error_window.h"

#include <string>

#include "platform/cp866.h"
#include "tavo/engine/error.h"
#include "tavo/screen/menu.h"
#include "tavo/screen/window.h"

int win_error_report(int code, std::string_view message, std::initializer_list<std::string_view> context) {
    int window = win_error_window();
    if (!win_record(window)) engine_report_nowhere();

    int previous = win_select(window);
    win_activate(window);
    win_clear(0);
    win_write_string(1, 2, engine_error_heading(code));

    int row = 3;
    if (!message.empty()) win_write_string(row++, 2, message);
    for (std::string_view text : context) win_write_string(row++, 2, text);

    constexpr std::string_view prompt = "Нажмите клавишу ..."_cp;
    ++row;
    win_write_string(row, 2, prompt);
    win_cursor(win_row(), win_col());
    int key = key_read();
    win_cursor(-1, -1);

    if (code == kErrMemoryExhausted || code == kErrAllocation || code == kErrMemoryDamaged) win_exit(1);
    win_deactivate(window);
    win_select(previous);
    return key;
}

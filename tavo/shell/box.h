// Pop-up boxes on a stack of ten, the two-button yes/no question, and the box that shows DOS's
// extended error information.
#pragma once

#include <string_view>

#include "tavo/shell/shell.h"  // the box stack (kBoxStack entries) is part of the shell's state

// Frees every entry of the box stack (start-up; windows are not touched).
void box_reset();
// Opens a pop-up box: the outer rectangle (row+i, col+i)-(row+i+height, col+i+width) for the
// i-th free stack entry, double frame and text in palette entry 2, the title (null: none) centred
// on the top frame in palette entry 3. The title is referenced: it must outlive the box. The box
// becomes the current window. Returns 0, or -1 (nothing done) when ten boxes are open.
int box_open(int row, int col, int height, int width, const char* title);
// Closes the most recently opened box after a pause of 300 ms and makes the window that was
// current before it current again. Returns 0, or -1 when no box is open.
int box_close();
// Number of open boxes.
int box_count();
// The window of the i-th open box (0 = the first opened), or -1.
int box_window(int i);

// Two buttons " Да  " at (row, col) and " Нет " at (row, col + gap) of the current window.
// Left selects yes, Right no; Enter answers: 0 yes, 1 no; Esc gives -1.
int ask_yes_no(int row, int col, int gap);

// The extended error of the last failing DOS call (code, class, suggested action, locus) in a
// box; a key closes it.
void show_extended_error();

// The engine's waiter for a lock another program holds (the program installs it): a box says
// what is busy while the wait goes on; Esc stops the wait (the engine then reports 400).
bool wait_for_lock(std::string_view file, int waited_ms);

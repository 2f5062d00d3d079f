// DEF: the single door through which VASKORN reads the keyboard, the mouse and the lines of the
// text files that steer a run (dictionaries read by checks and at start-up). Because every such
// input passes here, a run can be recorded into a demonstration file and replayed.
//
// Demonstration file: a plain sequence of bytes, no header, one record per input event in the
// order the program asked for them:
//   ReadKey       1 byte, the character returned (an extended key is two reads: 0, then scan)
//   KeyPressed    1 byte, 1 when a key was waiting, else 0
//   TextReadLine  the characters of the line, then one byte 0
//   TextEof       1 byte, 255 at the end of the text, else 0
// WaitKey is not recorded; in playback it is a pause of 5 x 350 ms. Played-back keys come at a
// pace of 350 ms each; the only key a user can press during playback is Ctrl-C (exit code 255).
//
// Mouse (Normal and Record, when present): a button release generates Enter (left) or Ins
// (right); a pointer movement generates an arrow key. The PC driver put the pointer back at the
// screen centre after each movement key and compared the position with fixed thresholds around
// it (x < 300, x > 340, y < 90, y > 110 for a centre of 319, 99). A terminal cannot move the
// pointer, so here the centre is the position where the last movement key was generated (at
// start, where the pointer is): a movement key comes when the pointer has moved more than
// 19 driver units left (3 cells), 21 right (3 cells), 9 up (2 rows) or 11 down (2 rows) from
// it, a vertical move winning over a horizontal one, and the centre then moves to the pointer.
// The pointer is placed at (319, 99) only at start: placing it after a movement key would make
// the next poll read the placed position as a move back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vaskorn::def {

enum class DemoMode : int { Normal = 0, Record = 1, Playback = 2 };

// Mode Normal; looks for the mouse (hidden, placed at the centre).
void InitDef();
DemoMode Mode();
// Creates `path` and records from now on. Returns 0 or minus the DOS error.
int StartRecord(std::string_view path);
// Opens `path` and replays it from now on. Returns 0 or minus the DOS error.
int StartPlayback(std::string_view path);
// Writes what is still buffered of a recording and closes the demonstration file (mode Normal).
void CloseDemo();

char ReadKey();
bool KeyPressed();
void WaitKey();
void FlushKeys();

void TextOpen(std::string_view name);
void TextReadLine(std::string& line);
bool TextEof();
void TextClose();
int TextError();

// The replay pace in milliseconds.
constexpr int kPaceMs = 350;

// Turns polled mouse states into keys (see the top of this file). A generated key is a first
// byte and an optional second one (0 then the scan code for an extended key).
class MouseKeys {
public:
    struct Key {
        bool any = false;
        uint8_t first = 0;
        bool hasSecond = false;
        uint8_t second = 0;
    };
    void Centre(int x, int y) { cx_ = x; cy_ = y; }
    // `leftReleased`/`rightReleased`: the driver counted a release since the last poll.
    Key Poll(int x, int y, uint8_t buttons, bool leftReleased, bool rightReleased);

private:
    int cx_ = 319, cy_ = 99;
    uint8_t lastButtons_ = 0;
};

}  // namespace vaskorn::def

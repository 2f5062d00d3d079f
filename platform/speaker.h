// Speaker: the PC loudspeaker of the virtual PC (port 61h and PIT channel 2).
//
// In the terminal PC_SPEAKER=bel sends the terminal bell when a tone starts; otherwise tones
// are silent. The window front end plays them as a square wave (silent with PC_SPEAKER=off). The
// headless front end writes every tone to the file PC_TONES when set, one line per change:
// "<virtual ms> <Hz>" or "<virtual ms> off". No console ioctl is ever used.
#pragma once

namespace pc {

void speaker_tone(int hz);
void speaker_off();

}  // namespace pc

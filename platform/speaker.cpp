// The PC loudspeaker: tones go to the front end, which decides what a tone becomes (the
// terminal's bell with PC_SPEAKER=bel, a line in PC_TONES under the headless front end,
// silence otherwise).
#include "platform/speaker.h"

#include "platform/frontend.h"

namespace pc {

namespace {
int g_tone = 0;  // the frequency sounding now, 0 for silence
}

void speaker_tone(int hz) {
    if (hz <= 0) {
        speaker_off();
        return;
    }
    if (hz == g_tone) return;  // the speaker is already at this pitch: no new tone starts
    g_tone = hz;
    backend::machine_front_end().tone(hz);
}

void speaker_off() {
    if (g_tone == 0) return;
    g_tone = 0;
    backend::machine_front_end().tone(0);
}

}  // namespace pc

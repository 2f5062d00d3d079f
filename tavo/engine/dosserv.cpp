// DOS and BIOS services of the engine, over the virtual PC.
#include "tavo/engine/dosserv.h"

#include <cstdint>

#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/speaker.h"

int dos_free_paragraphs() { return pc::dos_free_paragraphs(); }

int key_pressed() {
    uint16_t code = 0;
    return pc::kbd_peek(&code) ? code : 0;
}

int bios_drive_count(int drive) { return pc::bios_drive_count(drive); }

int handles_extend() { return 20; }

namespace {
// The tune's first tone changes from pass to pass over the whole run.
constexpr int kFirstTones[] = {284, 319, 379};
constexpr int kTune[] = {568, 426, 379, 758, 426, 716, 426};
constexpr int kToneMs = 200;
int first_tone_pass = 0;

// One tone, then a look at the keyboard: true when a key is waiting.
bool tone_until_key(int hz) {
    pc::speaker_tone(hz);
    pc::clock_delay_ms(kToneMs);
    return key_pressed() != 0;
}
}  // namespace

void alarm_melody() {
    for (;;) {
        int first = kFirstTones[first_tone_pass];
        first_tone_pass = (first_tone_pass + 1) % 3;
        bool key = tone_until_key(first);
        for (int k = 0; !key && k < 7; ++k) key = tone_until_key(kTune[k]);
        if (key) {
            pc::speaker_off();
            return;
        }
    }
}

// The speaker of the window front end: tones as a square wave on the desktop's audio device
// (SDL audio), as the PC's loudspeaker sounded them. Without an audio device the speaker is
// silent and nothing else changes (PC_SPEAKER=on says so in one line).
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>

namespace pc::backend::window {

// The square wave: fills `count` samples at `rate` per second for `hz` (0 = silence),
// carrying the phase from one buffer to the next so the wave has no seams.
struct SquareWave {
    int hz = 0;
    uint64_t phase = 0;  // in samples x hz, modulo rate
    void fill(int16_t* out, int count, int rate);
};

class Speaker {
public:
    // Opens the default audio device; false (and silence) when there is none, said in one line
    // on standard error when `say_why`. What the host's sound library reports while it looks
    // for a device never reaches the terminal.
    bool open(bool say_why);
    void close();
    void tone(int hz) { hz_.store(hz > 0 ? hz : 0); }
    bool opened() const { return device_ != 0; }

private:
    bool open_device();
    static void callback(void* self, Uint8* stream, int len);
    SDL_AudioDeviceID device_ = 0;
    int rate_ = 0;
    std::atomic<int> hz_{0};
    SquareWave wave_;  // used by the audio thread only
};

}  // namespace pc::backend::window

// The window front end's speaker: a square wave through SDL audio (see window_sound.h).
#include "platform/backend/window_sound.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace pc::backend::window {
namespace {
constexpr int16_t kLevel = 6000;  // a quarter of full scale: loud enough, never harsh
constexpr int kRate = 44100;

// Standard error goes to /dev/null for the life of the object: the sound library of the host
// writes its findings there while it looks for a device (a dozen lines when there is none),
// over the terminal the program was started from.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, 2);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ < 0) return;
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};
}  // namespace

void SquareWave::fill(int16_t* out, int count, int rate) {
    if (hz <= 0 || hz * 2 > rate) {  // silence, or above what the rate can carry
        for (int i = 0; i < count; ++i) out[i] = 0;
        phase = 0;
        return;
    }
    // phase counts hz per sample; the first half of each period of `rate` is high
    const uint64_t period = static_cast<uint64_t>(rate);
    for (int i = 0; i < count; ++i) {
        out[i] = phase * 2 < period ? kLevel : static_cast<int16_t>(-kLevel);
        phase = (phase + static_cast<uint64_t>(hz)) % period;
    }
}

bool Speaker::open(bool say_why) {
    bool opened = open_device();
    if (!opened && say_why) std::fprintf(stderr, "PC_SPEAKER: no audio device, the speaker is silent (%s)\n", SDL_GetError());
    return opened;
}

bool Speaker::open_device() {
    QuietStderr quiet;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;  // about 12 ms: a tone starts and stops without a lag one can hear
    want.callback = &Speaker::callback;
    want.userdata = this;
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    rate_ = have.freq;
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void Speaker::close() {
    if (device_ == 0) return;
    QuietStderr quiet;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Speaker::callback(void* self, Uint8* stream, int len) {
    auto* s = static_cast<Speaker*>(self);
    s->wave_.hz = s->hz_.load();
    s->wave_.fill(reinterpret_cast<int16_t*>(stream), len / 2, s->rate_);
}

}  // namespace pc::backend::window

// The window front end's speaker: a square wave through SDL audio (see window_sound.h).
#include "platform/backend/window_sound.h"

namespace pc::backend::window {
namespace {
constexpr int16_t kLevel = 6000;  // a quarter of full scale: loud enough, never harsh
constexpr int kRate = 44100;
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

bool Speaker::open() {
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

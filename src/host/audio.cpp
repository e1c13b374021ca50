#include "host/audio.h"

#include "pc/machine.h"

namespace korvai::host {

namespace {

constexpr int kRateHz = 48000;
constexpr Uint16 kBufferFrames = 1024;  // about 21 ms: the machine runs in steps this long

}  // namespace

AudioOutput::~AudioOutput() { Stop(); }

std::string AudioOutput::Start(pc::Machine& machine) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return SDL_GetError();
  machine_ = &machine;
  SDL_AudioSpec want{};
  want.freq = kRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kBufferFrames;
  want.callback = &AudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    std::string error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return error.empty() ? "no audio device" : error;
  }
  rate_hz_ = have.freq;
  SDL_PauseAudioDevice(device_, 0);
  return {};
}

void AudioOutput::Stop() {
  if (device_ == 0) return;
  SDL_CloseAudioDevice(device_);  // waits for a running callback to return
  device_ = 0;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Callback(void* self, Uint8* stream, int bytes) {
  auto* out = static_cast<AudioOutput*>(self);
  const std::size_t frames = static_cast<std::size_t>(bytes) / 4;
  // Whole master-clock ticks per callback, the remainder carried, so the machine keeps
  // exactly in step with the sound card over any length of run.
  const std::int64_t numerator =
      static_cast<std::int64_t>(frames) * pc::kMasterClockHz + out->remainder_;
  out->remainder_ = numerator % out->rate_hz_;
  out->machine_->Advance(numerator / out->rate_hz_);
  out->machine_->audio.Pull(reinterpret_cast<std::int16_t*>(stream), frames, out->rate_hz_);
}

}  // namespace korvai::host

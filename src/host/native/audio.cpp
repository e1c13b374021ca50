#include "host/native/audio.h"

#include <algorithm>

#include <dlfcn.h>

#include "host/common/machine_clock.h"
#include "pc/machine.h"

namespace korvai::host {

namespace {

constexpr int kRateHz = 48000;
constexpr Uint16 kBufferFrames = 1024;  // about 21 ms: the machine runs in steps this long

// ALSA's library prints its own lines on standard error when it finds no sound card, before
// SDL reports the failure that we print in one line. Its messages go nowhere instead; the
// library is the one SDL loads, if it is there at all.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
  using ErrorHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(ErrorHandler);
  static const bool done = [] {
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    if (alsa == nullptr) return true;
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
      set(&IgnoreAlsaError);
    }
    return true;  // the library stays loaded, as SDL would keep it
  }();
  (void)done;
}

}  // namespace

AudioOutput::~AudioOutput() {
  Stop();
}

std::string AudioOutput::Start(pc::Machine& machine) {
  if (std::string error = LoadSdl(); !error.empty()) return error;
  const SdlLibrary& sdl = Sdl();
  QuietAlsa();
  if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0) return sdl.GetError();
  machine_ = &machine;
  SDL_AudioSpec want{};
  want.freq = kRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kBufferFrames;
  want.callback = &AudioOutput::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  device_ = sdl.OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device_ == 0) {
    std::string error = sdl.GetError();
    sdl.QuitSubSystem(SDL_INIT_AUDIO);
    return error.empty() ? "no audio device" : error;
  }
  rate_hz_ = have.freq;
  sdl.PauseAudioDevice(device_, 0);
  return {};
}

void AudioOutput::Stop() {
  if (device_ == 0) return;
  Sdl().CloseAudioDevice(device_);  // waits for a running callback to return
  device_ = 0;
  Sdl().QuitSubSystem(SDL_INIT_AUDIO);
}

void AudioOutput::Callback(void* self, Uint8* stream, int bytes) {
  auto* out = static_cast<AudioOutput*>(self);
  const std::size_t frames = static_cast<std::size_t>(bytes) / 4;
  AdvanceByOutputFrames(*out->machine_, static_cast<std::int64_t>(frames), out->rate_hz_,
                        out->remainder_);
  auto* samples = reinterpret_cast<std::int16_t*>(stream);
  out->machine_->audio.Pull(samples, frames, out->rate_hz_);
  const int percent = out->volume_percent_.load(std::memory_order_relaxed);
  if (percent == 100) return;
  for (std::size_t i = 0; i < 2 * frames; ++i) {
    samples[i] = static_cast<std::int16_t>(std::clamp(samples[i] * percent / 100, -32768, 32767));
  }
}

void AudioOutput::SetPaused(bool paused) {
  if (device_ != 0) Sdl().PauseAudioDevice(device_, paused ? 1 : 0);
}

}  // namespace korvai::host

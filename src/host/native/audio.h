// The host's sound: an SDL audio device whose callback is the machine's heartbeat. Asked for
// N frames, it runs the machine for N / rate seconds and hands back what the devices played,
// resampled to the device's rate.
#pragma once

#include "host/native/sdl_library.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace korvai::pc {
class Machine;
}

namespace korvai::host {

class AudioOutput {
 public:
  AudioOutput() = default;
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;
  ~AudioOutput();

  // Opens the default device and starts clocking the machine from it. Returns an error
  // message, empty on success; then the machine must be clocked some other way.
  std::string Start(pc::Machine& machine);
  // Stops the callback; the machine is no longer advanced from it.
  void Stop();
  bool Running() const { return device_ != 0; }
  // Paused, the callback stops asking, so the machine stops advancing too.
  void SetPaused(bool paused);
  // The output's volume in percent of the card's own level; above 100 clips.
  void SetVolumePercent(int percent) { volume_percent_ = percent; }
  int VolumePercent() const { return volume_percent_; }

 private:
  static void Callback(void* self, Uint8* stream, int bytes);

  SDL_AudioDeviceID device_ = 0;
  pc::Machine* machine_ = nullptr;
  int rate_hz_ = 0;
  std::int64_t remainder_ = 0;
  std::atomic<int> volume_percent_{
      100};  // master-clock ticks owed to the next callback, times the rate
};

}  // namespace korvai::host

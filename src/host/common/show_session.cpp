/*
 * Boots the emulated PC for a show and keeps a song moving when the player found no card. Boot
 * builds the config, fits the cards and resets the player. AfterFrame, called after each presented
 * frame, then drives the ideal clock from machine time.
 */
#include "host/common/show_session.h"

#include <utility>

#include "host/common/sound_cards.h"
#include "player/output/control.h"

namespace korvai::host {

const pc::MachineTime ShowSession::kFramePeriod = pc::SecondsToTime(1.0 / pc::Vga::kRefreshHz);

pc::Machine& ShowSession::Boot(const std::filesystem::path& data_dir,
                               const std::optional<std::string>& sound,
                               std::function<void(std::string_view utf8)> console, bool listened) {
  pc::MachineConfig config;
  config.current_directory = data_dir;
  config.environment = SoundEnvironment(sound);
  // FitSoundCards reads config.environment, so it has to follow the line that fills it.
  FitSoundCards(config);
  config.console_output = std::move(console);
  machine_ = &pc::Boot(std::move(config));
  if (!listened) machine_->audio.SetQueueing(false);
  player::ResetPlayerState();  // a fresh program on a fresh machine
  ideal_ = IdealClock();
  song_started_at_.reset();
  return *machine_;
}

void ShowSession::AfterFrame() {
  // -1 is the player's no-device value: with a card the ideal clock is left alone.
  if (player::SoundDevice != -1) return;
  if (player::MusicPlaying == 0) {
    song_started_at_.reset();
    return;
  }
  const double now = pc::TimeToSeconds(machine_->Now());
  if (!song_started_at_) song_started_at_ = now;
  // The clock runs on seconds since the song began: started at 12.0 s and now 13.5 s gives
  // RunTo(1.5).
  ideal_.RunTo(now - *song_started_at_);
}

}  // namespace korvai::host

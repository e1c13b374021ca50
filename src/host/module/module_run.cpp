#include "host/module/module_run.h"

#include <cmath>
#include <cstdio>

#include "host/common/sound_cards.h"
#include "host/module/module_info.h"
#include "pc/dos.h"
#include "player/output/control.h"
#include "player/output/mixer.h"
#include "player/song/module.h"
#include "player/storage/xms_store.h"

namespace korvai::host {

namespace {

// The machine runs in steps this long while rendering or tracing.
const pc::MachineTime kRenderStep = pc::SecondsToTime(0.02);
// A card that never plays a row must not keep a render going for ever: past the cut-off,
// this much more machine time ends the run.
constexpr double kGraceSeconds = 5.0;

}  // namespace

bool ModuleRun::Start(RowSink on_row, pc::AudioSink::Tap tap) {
  on_row_ = std::move(on_row);
  tap_ = std::move(tap);
  const ModuleFile& module = *request_.module;
  if (!module.refusal.empty()) {
    if (!request_.silent)
      std::fprintf(stderr, "%s: cannot load %s (%s)\n", request_.program.c_str(),
                   module.Name().c_str(), module.refusal.c_str());
    return false;
  }
  pc::MachineConfig config;
  config.memory_files = {{kModuleDosName, module.bytes}};
  config.environment = SoundEnvironment(request_.sound);
  FitSoundCards(config);
  machine_ = &pc::Boot(std::move(config));
  machine_->audio.SetTap([this](const std::int16_t* frames, std::size_t count, double rate) {
    OnSound(frames, count, rate);
  });
  player::ResetPlayerState();  // also runs InitPlayerUnit, as the program's start does
  try {
    player::InitSoundDevice(player::DetectSoundDevice(0));
    if (request_.stereo) ChooseStereo();
    player::InstallPlayer();
    player::XmsStoreInit();
    player::LoadModule(kModuleDosName);
  } catch (const pc::ProgramEnd& end) {
    if (!request_.silent)
      std::fprintf(stderr, "%s: cannot load %s (run-time error %d: %s)\n", request_.program.c_str(),
                   module.Name().c_str(), end.exit_code,
                   RuntimeErrorMeaning(end.exit_code).c_str());
    return false;
  }
  if (player::PlayerError != 0 || player::ModuleLoaded != 1) {
    if (!request_.silent)
      std::fprintf(stderr, "%s: cannot load %s (%s)\n", request_.program.c_str(),
                   module.Name().c_str(), LoadErrorReason(module, player::PlayerError).c_str());
    Shutdown();
    return false;
  }
  current_ = this;
  player::OnRowRead = &ModuleRun::RowRead;
  start_time_ = machine_->Now();
  player::StartMusic();
  // Mutes last until StartMusic. Before the first tick a seek is where the song begins.
  for (int c = 0; c < 32; ++c) {
    if ((request_.muted >> c & 1) != 0) player::SetChannelMuted(c, true);
  }
  if (request_.start_order > 0) {
    player::SeekOrder(static_cast<std::uint8_t>(request_.start_order));
  }
  return true;
}

void ModuleRun::ChooseStereo() const {
  const std::int16_t device = player::SoundDevice;
  if (device == player::kDeviceSbHighSpeed || device == player::kDeviceSb16) {
    player::Mixer.Stereo = true;
    return;
  }
  // Said once for the whole list of files.
  static std::atomic<bool> said{false};
  if (request_.silent || device == player::kDeviceNone || said.exchange(true)) return;
  std::fprintf(stderr,
               device == player::kDeviceGus
                   ? "%s: the UltraSound plays in stereo anyway: --stereo changes nothing\n"
                   : "%s: the Sound Blaster has no stereo: --stereo plays it in mono\n",
               request_.program.c_str());
}

ModuleRun::~ModuleRun() {
  Shutdown();
  player::OnRowRead = nullptr;
  if (current_ == this) current_ = nullptr;
}

void ModuleRun::Shutdown() {
  if (machine_ == nullptr) return;
  player::OnRowRead = nullptr;
  try {
    player::StopMusic();
    player::FreeModule();
    player::XmsStoreDone();
    player::ShutdownPlayer();
  } catch (const pc::ProgramEnd&) {
    // Shutting down never ends the program; nothing is left to undo if it does.
  }
  machine_->audio.SetTap(nullptr);
  machine_ = nullptr;
}

double ModuleRun::SongClock() const {
  if (!HasCard()) return ideal_.Seconds();
  double seconds = 0.0;
  if (!player::Mixer.TableBlock.IsNull() && player::MixRate > 0) {
    seconds = output_seconds_ +
              static_cast<double>(player::Mixer.MixBlockLength + player::Mixer.SpanStart) /
                  player::MixRate;
  } else {
    seconds = pc::TimeToSeconds(machine_->Now()) - first_sound_at_.value_or(0.0);
  }
  return std::round(seconds * 1e9) / 1e9;
}

void ModuleRun::OnRow(std::uint8_t order, std::uint8_t row) {
  if (Finished()) return;
  if (seek_reset_.exchange(false)) {
    *visited_ = {};
    last_order_ = -1;
  }
  const double now = SongClock();
  if (!first_row_seconds_) first_row_seconds_ = now;
  const bool in_loop = player::Playback.LoopActive != 0;
  const bool row_again = row < player::kRowsPerPattern && visited_->row[order][row] && !in_loop;
  const bool order_again = order != last_order_ && visited_->order[order];
  if (now - *first_row_seconds_ >= request_.max_seconds) {
    Finish(now);
    return;
  }
  if (row_again || order_again) {
    if (!first_pass_seconds_) first_pass_seconds_ = now - *first_row_seconds_;
    if (++passes_ == request_.loops) {
      Finish(now);
      return;
    }
    *visited_ = {};
  }
  visited_->order[order] = true;
  if (row < player::kRowsPerPattern) visited_->row[order][row] = true;
  last_order_ = order;
  if (on_row_) on_row_(now - *first_row_seconds_, order, row);
}

void ModuleRun::Finish(double seconds) {
  if (Finished()) return;
  end_seconds_ = seconds;
  finished_.store(true, std::memory_order_release);
}

void ModuleRun::OnSound(const std::int16_t* frames, std::size_t count, double rate) {
  const double seconds = static_cast<double>(count) / rate;
  if (!first_sound_at_) first_sound_at_ = pc::TimeToSeconds(machine_->Now()) - seconds;
  output_seconds_ += seconds;
  if (tap_) tap_(frames, count, rate);
}

// Runs the machine (or, without a card, the ticks) until the first pass is over and the
// card has played up to its end. `progress` is called between steps.
void RunToEnd(ModuleRun& run, const PlayRequest& request, bool play_out,
              const std::function<void()>& progress) {
  const double limit = request.max_seconds + kGraceSeconds;
  while (true) {
    if (run.Finished() && (!play_out || run.OutputSeconds() >= run.EndSeconds())) return;
    if (run.Halted()) {
      run.FinishNow();
      if (!play_out) return;
    }
    if (run.HasCard()) {
      if (run.MachineSecondsPlayed() > limit + (run.Finished() ? run.EndSeconds() : 0.0)) return;
      run.machine().Advance(kRenderStep);
    } else {
      run.IdealTick();
      if (run.Finished()) return;  // nothing is played without a card
    }
    if (progress) progress();
  }
}

}  // namespace korvai::host

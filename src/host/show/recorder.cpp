#include "host/show/recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/common/outputs.h"
#include "host/show/png.h"
#include "host/show/wide_clones.h"

extern char** environ;

namespace korvai::host {

namespace {

// ffmpeg reads a name with a colon as a protocol ("pipe:", "http:") and one starting with a
// dash as an option; "file:" and an absolute path make it the plain file it is.
std::string FfmpegFile(const std::filesystem::path& path) {
  return "file:" + path.string();
}

// What SIGTERM or SIGHUP must undo while a recording runs when the signal ends the program:
// the encoders stopped and the private folder emptied and removed.
// Plain data, so that the handler can read it.
struct Cleanup {
  std::atomic<pid_t> encoders[3] = {0, 0, 0};  // picture, sound, join
  char files[2][PATH_MAX] = {};
  char folder[PATH_MAX] = {};
  struct sigaction previous[2] = {};
  bool installed = false;
};
Cleanup g_cleanup;
constexpr int kCleanupSignals[2] = {SIGTERM, SIGHUP};

void CleanUpAndEnd(int signal_number, siginfo_t* info, void* context) {
  const struct sigaction& previous =
      g_cleanup.previous[signal_number == kCleanupSignals[0] ? 0 : 1];
  // A handler of the program's own decides what the signal does (finishing, say, which
  // removes everything anyway); an ignored signal does nothing.
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    previous.sa_sigaction(signal_number, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler != SIG_DFL) {
    previous.sa_handler(signal_number);
    return;
  }
  for (std::atomic<pid_t>& encoder : g_cleanup.encoders) {
    const pid_t pid = encoder.exchange(0);
    if (pid <= 0) continue;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  for (const char* file : g_cleanup.files) {
    if (file[0] != 0) unlink(file);
  }
  if (g_cleanup.folder[0] != 0) rmdir(g_cleanup.folder);
  // The signal again, as it was before: it ends the program once this handler returns.
  sigaction(signal_number, &previous, nullptr);
  raise(signal_number);
}

void CopyPath(char (&to)[PATH_MAX], const std::filesystem::path& from) {
  std::snprintf(to, sizeof to, "%s", from.c_str());
}

void InstallCleanup(const std::filesystem::path& folder, const std::filesystem::path& video,
                    const std::filesystem::path& sound) {
  CopyPath(g_cleanup.folder, folder);
  CopyPath(g_cleanup.files[0], video);
  CopyPath(g_cleanup.files[1], sound);
  if (g_cleanup.installed) return;
  struct sigaction action {};
  action.sa_sigaction = CleanUpAndEnd;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (const int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
  for (int i = 0; i < 2; ++i) sigaction(kCleanupSignals[i], &action, &g_cleanup.previous[i]);
  g_cleanup.installed = true;
}

void RemoveCleanup() {
  if (!g_cleanup.installed) return;
  for (int i = 0; i < 2; ++i) sigaction(kCleanupSignals[i], &g_cleanup.previous[i], nullptr);
  g_cleanup.installed = false;
  for (std::atomic<pid_t>& encoder : g_cleanup.encoders) encoder = 0;
  g_cleanup.folder[0] = g_cleanup.files[0][0] = g_cleanup.files[1][0] = 0;
}

// A private folder for the encoders' files, under TMPDIR or /tmp.
std::string MakePrivateFolder(std::filesystem::path& folder) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name =
      std::string(tmp != nullptr && tmp[0] != 0 ? tmp : "/tmp") + "/korvai-record-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    return "cannot make a temporary folder in " +
           std::filesystem::path(name).parent_path().string() + ": " + std::strerror(errno);
  }
  folder = name;
  return {};
}

// Starts ffmpeg with these arguments, its standard input from `stdin_fd` when not -1.
// Returns the process, or -1 with `error` set.
pid_t SpawnFfmpeg(const std::vector<std::string>& args, int stdin_fd, std::string& error) {
  std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_fd != -1) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  // A process group of its own: Ctrl-C in the terminal reaches the whole foreground group,
  // and the encoder must live on so that korvai can finish the file.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = rc == ENOENT ? "the ffmpeg program is not installed (apt-get install ffmpeg)"
                         : std::string("cannot start ffmpeg: ") + std::strerror(rc);
    return -1;
  }
  return pid;
}

// Waits for ffmpeg; returns an error message, empty when it succeeded.
std::string WaitFfmpeg(pid_t pid, const char* what) {
  int status = 0;
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return std::string("lost ffmpeg: ") + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::string("ffmpeg failed while ") + what;
}

std::string LowerExtension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// The output's container, said outright: ffmpeg writes the new file by a name without the
// output's extension.
const char* ContainerFormat(const std::filesystem::path& path) {
  const std::string ext = LowerExtension(path);
  return ext == ".mkv" ? "matroska" : ext == ".mov" ? "mov" : "mp4";
}

// Two pictures mixed, `share` 256ths of the second: bytes of luma and chroma (or of RGB) alike.
KORVAI_WIDE_CLONES void Mix(const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                            std::uint32_t share, std::size_t bytes, std::uint8_t* __restrict out) {
  for (std::size_t i = 0; i < bytes; ++i) {
    out[i] = static_cast<std::uint8_t>((a[i] * (256 - share) + b[i] * share + 128) >> 8);
  }
}

}  // namespace

bool IsMatroskaName(const std::filesystem::path& path) {
  return LowerExtension(path) == ".mkv";
}

VideoRecorder::~VideoRecorder() {
  Abandon();
}

bool VideoRecorder::SupportedOutput(const std::filesystem::path& path) {
  return IsVideoName(path);
}

std::vector<std::string> PictureEncoderSettings(const VideoSettings& settings) {
  if (settings.lossless) {
    // FFV1 keeps the RGB exactly; its slices let the encoder use every core.
    return {"-c:v", "ffv1", "-level", "3", "-slices", "4", "-aspect", "4:3"};
  }
  // The frames come ready for the encoder, so ffmpeg neither scales nor converts them. The
  // fastest preset with the animation tune keeps the show's hard edges and flat areas sharp
  // (more so than a slower preset at the same quality factor, at a larger file) for a third of
  // the encoder's time; the colours are marked as what FrameToYuv420 made.
  std::vector<std::string> args = {"-c:v",  "libx264",   "-preset", "ultrafast",
                                   "-tune", "animation", "-crf",    "18"};
  // Above the default size the tune's two B-frames and second reference cost a fifth of the
  // encoder's time and save half a percent of the file; at 1600x1200 and 60 frames a second
  // the encoder is what decides whether the show renders faster than it plays.
  if (settings.width * settings.height > VideoRecorder::kWidth * VideoRecorder::kHeight) {
    args.insert(args.end(), {"-x264-params", "bframes=0:ref=1"});
  }
  args.insert(args.end(), {"-color_range", "tv", "-colorspace", "bt470bg", "-aspect", "4:3"});
  return args;
}

std::string VideoRecorder::Open(const std::filesystem::path& output,
                                const VideoSettings& settings) {
  if (!SupportedOutput(output)) return output.string() + ": record to a .mp4, .mkv or .mov file";
  if (settings.lossless && !IsMatroskaName(output)) {
    return output.string() + ": a lossless recording goes to a .mkv file";
  }
  settings_ = settings;
  output_ = output;
  if (std::string error = output_file_.Open(output); !error.empty()) return error;
  if (std::string error = MakePrivateFolder(temp_dir_); !error.empty()) {
    output_file_.Abandon();
    return error;
  }
  video_temp_ = temp_dir_ / "picture.mkv";
  // The encoded sound waits in an MP4 container, which tells the join how many samples the
  // encoder put before the start (a Matroska one would not, and they would be heard); FLAC
  // puts none.
  sound_temp_ = temp_dir_ / (settings_.lossless ? "sound.flac" : "sound.m4a");
  InstallCleanup(temp_dir_, video_temp_, sound_temp_);

  // A reader that has gone shows as a failed write where the show blocks SIGPIPE for its run
  // (PipeSignalBlock in RunShow), rather than ending the program.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    Abandon();
    return std::string("cannot make a pipe: ") + std::strerror(errno);
  }
  // Room for two whole pictures where the system allows it, and at least a megabyte: the
  // encoder reads one while the next is made, rather than each side waiting for the other
  // through the picture's every part (the default is 64 KiB; a system that allows less keeps
  // its own size).
  const std::size_t picture_bytes = settings_.lossless
                                        ? std::size_t(settings_.width) * settings_.height * 4
                                        : Yuv420Converter::Size(settings_.width, settings_.height);
  for (std::size_t room =
           std::bit_ceil(std::clamp<std::size_t>(2 * picture_bytes, 1 << 20, 1 << 26));
       room >= (1 << 20); room /= 2) {
    if (fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(room)) != -1) break;
  }
  std::string error;
  const std::string size = std::to_string(settings_.width) + "x" + std::to_string(settings_.height);
  std::vector<std::string> args = {
      "-f",          "rawvideo", "-pixel_format", settings_.lossless ? "bgr0" : "yuv420p",
      "-video_size", size,       "-framerate",    std::to_string(settings_.frames_per_second),
      "-i",          "pipe:0"};
  const std::vector<std::string> encoder = PictureEncoderSettings(settings_);
  args.insert(args.end(), encoder.begin(), encoder.end());
  // For tools/capture-speed.sh, which times ffmpeg alone on the very pictures a recording
  // sends: they go to this file as well, and the encoder's input and settings beside it.
  if (const char* copy = std::getenv("KORVAI_RECORD_PICTURE_COPY"); copy != nullptr && *copy) {
    copy_ = open(copy, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (std::FILE* list = std::fopen((std::string(copy) + ".args").c_str(), "w")) {
      for (const std::string& arg : args) std::fprintf(list, "%s\n", arg.c_str());
      std::fclose(list);
    }
  }
  args.push_back(FfmpegFile(video_temp_));
  encoder_ = SpawnFfmpeg(args, fds[0], error);
  close(fds[0]);
  if (encoder_ == -1) {
    close(fds[1]);
    Abandon();
    return error;
  }
  g_cleanup.encoders[0] = encoder_;
  pipe_.Open(fds[1], picture_bytes);
  // Black until the first frame.
  picture_ = pipe_.Acquire();
  if (picture_ == -1) {
    Abandon();
    return "out of memory for the pictures";
  }
  ToPicture(pc::Frame{settings_.width, settings_.height,
                      std::vector<std::uint32_t>(std::size_t(settings_.width) * settings_.height)},
            pipe_.Data(picture_));
  picture_seconds_ = -1.0;
  holding_ = false;
  slots_written_ = 0;
  error_.clear();
  return {};
}

void VideoRecorder::ToPicture(const pc::Frame& frame, std::uint8_t* out) {
  const int width = settings_.width, height = settings_.height;
  const pc::Frame* source = &frame;
  // The source row each row of the picture shows: the nearest, or the CRT look's own.
  std::vector<int>& rows = picture_rows_;
  if (settings_.crt) {
    // Each of the look's different rows at the frame's own width, scaled across below.
    CrtLitRows(frame, height, shaped_, rows);
    source = &shaped_;
  } else {
    rows.resize(static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) rows[y] = y * frame.height / height;
  }
  if (!settings_.lossless) {
    yuv_.Convert(*source, rows, width, out);
    return;
  }
  static_assert(std::endian::native == std::endian::little, "bgr0 is 0x00RRGGBB little-endian");
  // Each pixel's 0x00RRGGBB, little-endian: the bytes B, G, R, 0 that bgr0 names. Scaled
  // across by nearest pixel as ScaleNearest scales, each row made once and copied where repeated.
  std::vector<std::uint32_t>& row = scaled_row_;
  row.resize(static_cast<std::size_t>(width));
  int made = -1;
  for (int y = 0; y < height; ++y) {
    if (const int from = rows[y]; from != made) {
      const std::uint32_t* src =
          source->pixels.data() + static_cast<std::size_t>(from) * source->width;
      for (int x = 0; x < width; ++x) row[x] = src[x * source->width / width] & 0xFFFFFF;
      made = from;
    }
    std::memcpy(out + static_cast<std::size_t>(y) * width * 4, row.data(),
                static_cast<std::size_t>(width) * 4);
  }
}

std::int64_t VideoRecorder::SlotAt(double seconds) const {
  const double slot = seconds * settings_.frames_per_second;
  // Mixing, a slot belongs to the frames around its own time: the first slot at or after it.
  // A frame presented within a nanosecond of a slot's time is at it.
  if (settings_.blend) return static_cast<std::int64_t>(std::ceil(slot - 1e-6));
  return std::llround(slot);
}

bool VideoRecorder::Send(int buffer) {
  if (const int error = pipe_.Send(buffer); error != 0) {
    error_ = "ffmpeg stopped taking frames";
    return false;
  }
  if (copy_ != -1) WriteAll(copy_, pipe_.Data(buffer), pipe_.Bytes());
  return true;
}

void VideoRecorder::WriteSlots(std::int64_t until_slot, int next, double next_seconds) {
  const bool mix = next != -1 && picture_seconds_ >= 0.0 && next_seconds > picture_seconds_;
  while (error_.empty() && slots_written_ < until_slot) {
    std::uint32_t share = 0;
    if (mix) {
      // The weight of the next frame, in 256ths, by where the slot's time falls between the
      // two frames' times.
      const double at = static_cast<double>(slots_written_) / settings_.frames_per_second;
      const double part = (at - picture_seconds_) / (next_seconds - picture_seconds_);
      share = static_cast<std::uint32_t>(std::clamp(std::lround(part * 256.0), 0L, 256L));
    }
    if (share == 0) {
      if (!Send(picture_)) return;
    } else {
      const int mixed = pipe_.Acquire();
      if (mixed == -1) {
        error_ = "out of memory for the pictures";
        return;
      }
      Mix(pipe_.Data(picture_), pipe_.Data(next), share, pipe_.Bytes(), pipe_.Data(mixed));
      const bool sent = Send(mixed);
      pipe_.Release(mixed);
      if (!sent) return;
    }
    ++slots_written_;
  }
}

void VideoRecorder::MakeHeldPicture() {
  if (!holding_) return;
  holding_ = false;
  const int next = pipe_.Acquire();
  if (next == -1) {
    error_ = "out of memory for the pictures";
    return;
  }
  ToPicture(held_, pipe_.Data(next));
  pipe_.Release(picture_);
  picture_ = next;
}

void VideoRecorder::AddFrame(const pc::Frame& frame, double seconds) {
  if (!IsOpen() || frame.width <= 0 || frame.height <= 0 || !error_.empty()) return;
  if (!settings_.blend) {
    // The frame held so far fills the slots up to this one's, if any.
    if (const std::int64_t slot = SlotAt(seconds); slot > slots_written_) {
      MakeHeldPicture();
      WriteSlots(slot);
    }
    held_.width = frame.width;
    held_.height = frame.height;
    held_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    holding_ = true;
    picture_seconds_ = seconds;
    return;
  }
  const int next = pipe_.Acquire();
  if (next == -1) {
    error_ = "out of memory for the pictures";
    return;
  }
  ToPicture(frame, pipe_.Data(next));
  WriteSlots(SlotAt(seconds), next, seconds);
  pipe_.Release(picture_);
  picture_ = next;
  picture_seconds_ = seconds;
}

std::string VideoRecorder::StartSoundEncoder(std::uint32_t rate_hz) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  // The sound is encoded as it comes, beside the picture, so that the end only joins the two.
  std::string error;
  // Lossless, FLAC at the card's own rate.
  std::vector<std::string> args = {"-f", "wav", "-i", "pipe:0"};
  if (settings_.lossless) {
    args.insert(args.end(), {"-c:a", "flac"});
  } else {
    // The AAC encoder's fast search: half the time of its default. A card playing at 24 kHz
    // or less (the Sound Blasters' 22 kHz) has nothing above 12 kHz for a higher rate to
    // keep: it is encoded at 24 kHz, 64 kbit/s a channel, half the encoder's time at 48 kHz.
    const bool low = rate_hz <= 24000;
    args.insert(args.end(), {"-c:a", "aac", "-aac_coder", "fast", "-b:a", low ? "128k" : "192k",
                             "-ar", low ? "24000" : "48000"});
  }
  args.push_back(FfmpegFile(sound_temp_));
  sound_encoder_ = SpawnFfmpeg(args, fds[0], error);
  close(fds[0]);
  if (sound_encoder_ != -1) {
    g_cleanup.encoders[1] = sound_encoder_;
    // The WAV writer opens the pipe as any file. It cannot go back to fill in the header's
    // sizes, which stay 0: ffmpeg reads that as "until the end".
    error = sound_.Open("/dev/fd/" + std::to_string(fds[1]), rate_hz);
  }
  close(fds[1]);
  return error;
}

void VideoRecorder::AddSound(const std::int16_t* frames, std::size_t count, double rate_hz,
                             double seconds) {
  if (!IsOpen() || !error_.empty()) return;
  if (!sound_.IsOpen()) {
    if (std::string error = StartSoundEncoder(static_cast<std::uint32_t>(std::lround(rate_hz)));
        !error.empty()) {
      error_ = error;
      return;
    }
    // The card started some time into the run: silence until then keeps the sound in step.
    const double start = seconds - static_cast<double>(count) / rate_hz;
    const std::vector<std::int16_t> silence(2 * 1024, 0);
    auto lead = static_cast<std::size_t>(std::max(0.0, start) * rate_hz);
    while (lead > 0) {
      const std::size_t n = std::min<std::size_t>(lead, 1024);
      sound_.Write(silence.data(), n);
      lead -= n;
    }
  }
  sound_.Write(frames, count, rate_hz);
  if (sound_.Failed()) error_ = "ffmpeg stopped taking the sound";
}

void VideoRecorder::EndSound(double seconds) {
  if (!IsOpen() || !error_.empty() || !sound_.IsOpen()) return;
  const auto until = static_cast<std::uint64_t>(std::max(0.0, seconds) * sound_.RateHz());
  const std::vector<std::int16_t> silence(2 * 1024, 0);
  while (sound_.Frames() < until && !sound_.Failed()) {
    sound_.Write(silence.data(),
                 static_cast<std::size_t>(std::min<std::uint64_t>(1024, until - sound_.Frames())));
  }
  if (sound_.Failed()) error_ = "ffmpeg stopped taking the sound";
}

std::string VideoRecorder::Finish(double seconds) {
  if (!IsOpen()) return "no recording was started";
  MakeHeldPicture();
  WriteSlots(std::max<std::int64_t>(std::llround(seconds * settings_.frames_per_second),
                                    slots_written_ + 1));
  pipe_.Close();
  picture_ = -1;
  std::string error = WaitFfmpeg(encoder_, "encoding the picture");
  encoder_ = -1;
  g_cleanup.encoders[0] = 0;
  if (error.empty() && !error_.empty()) error = error_;
  const bool sound = sound_.IsOpen() && sound_.Frames() > 0;
  const std::string sound_closed = sound_.Close();
  if (sound_encoder_ != -1) {
    const std::string sound_error = WaitFfmpeg(sound_encoder_, "encoding the sound");
    sound_encoder_ = -1;
    g_cleanup.encoders[1] = 0;
    if (error.empty() && sound) error = sound_error;
  }
  if (error.empty()) error = sound_closed;

  if (error.empty()) {
    std::vector<std::string> args = {"-nostdin", "-i", FfmpegFile(video_temp_)};
    if (sound) {
      args.insert(args.end(), {"-i", FfmpegFile(sound_temp_), "-map", "0:v", "-map", "1:a"});
    }
    args.insert(args.end(), {"-c", "copy", "-f", ContainerFormat(output_)});
    if (!IsMatroskaName(output_)) args.insert(args.end(), {"-movflags", "+faststart"});
    // ffmpeg writes the new file that this process holds open, not the output's name.
    args.push_back(FfmpegFile(output_file_.ReopenName()));
    const pid_t muxer = SpawnFfmpeg(args, -1, error);
    if (muxer != -1) {
      g_cleanup.encoders[2] = muxer;
      error = WaitFfmpeg(muxer, "joining picture and sound");
      g_cleanup.encoders[2] = 0;
    }
  }
  if (error.empty()) {
    error = output_file_.Commit();
  } else {
    output_file_.Abandon();
  }
  RemoveTemporaries();
  return error;
}

void VideoRecorder::Abandon() {
  // Stopped before they see the end of their input, which they would report as a fault.
  for (pid_t* encoder : {&encoder_, &sound_encoder_}) {
    if (*encoder != -1) kill(*encoder, SIGKILL);
  }
  pipe_.Close();
  picture_ = -1;
  sound_.Abandon();
  for (pid_t* encoder : {&encoder_, &sound_encoder_}) {
    if (*encoder == -1) continue;
    int status = 0;
    waitpid(*encoder, &status, 0);
    *encoder = -1;
  }
  output_file_.Abandon();
  RemoveTemporaries();
}

void VideoRecorder::RemoveTemporaries() {
  if (copy_ != -1) {
    close(copy_);
    copy_ = -1;
  }
  if (!temp_dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(temp_dir_, ec);
    temp_dir_.clear();
  }
  RemoveCleanup();
}

}  // namespace korvai::host

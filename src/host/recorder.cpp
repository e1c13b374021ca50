/*
 * Records the machine's picture and sound into an .mp4, .mkv or .mov file through two ffmpeg runs.
 * Open starts an encoder that reads raw RGB24 pictures from a pipe into a temporary .picture.mkv.
 * AddFrame sends the held picture for each video slot up to the new frame's time and then replaces
 * it, so each frame fills the slots until the next one. AddSound appends to a temporary WAV.
 * Finish flushes the last picture, waits for the encoder and joins picture and sound into the
 * output with a second ffmpeg; Abandon, which the destructor runs, kills the encoder instead.
 */
#include "host/recorder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>

extern char** environ;

namespace korvai::host {

namespace {

// ffmpeg reads a name with a colon as a protocol ("pipe:", "http:") and one starting with a
// dash as an option; "file:" and an absolute path make it the plain file it is.
std::string FfmpegFile(const std::filesystem::path& path) {
  return "file:" + path.string();
}

// Starts ffmpeg with these arguments, its standard input from `stdin_fd` when not -1.
// Returns the process, or -1 with `error` set.
pid_t SpawnFfmpeg(const std::vector<std::string>& args, int stdin_fd, std::string& error) {
  // These options overwrite an existing output and keep only error messages, without the progress
  // line.
  std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostats", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on descriptor 0 does not carry close-on-exec, so it reaches ffmpeg while the pipe's
  // own ends do not.
  if (stdin_fd != -1) posix_spawn_file_actions_adddup2(&actions, stdin_fd, STDIN_FILENO);
  // A process group of its own: Ctrl-C in the terminal reaches the whole foreground group,
  // and the encoder must live on so that korvai can finish the file.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 puts the child in a new group whose id is its own pid.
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
  // Retried when a signal interrupts the wait, so Ctrl-C does not lose the child.
  while (waitpid(pid, &status, 0) == -1) {
    if (errno != EINTR) return std::string("lost ffmpeg: ") + std::strerror(errno);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  return std::string("ffmpeg failed while ") + what;
}

}  // namespace

VideoRecorder::~VideoRecorder() {
  Abandon();
}

bool VideoRecorder::SupportedOutput(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".mp4" || ext == ".mkv" || ext == ".mov";
}

std::string VideoRecorder::Open(const std::filesystem::path& output) {
  if (!SupportedOutput(output)) return output.string() + ": record to a .mp4, .mkv or .mov file";
  std::error_code ec;
  output_ = std::filesystem::absolute(output, ec);
  if (ec) return output.string() + ": " + ec.message();
  if (!std::filesystem::is_directory(output_.parent_path(), ec)) {
    return output.string() + ": no such folder";
  }
  // For "demo.mp4" the temporaries are "demo.mp4.picture.mkv" and "demo.mp4.sound.wav".
  video_temp_ = output_.string() + ".picture.mkv";
  sound_temp_ = output_.string() + ".sound.wav";

  // A reader that has gone must show as a failed write, not end this program.
  std::signal(SIGPIPE, SIG_IGN);
  int fds[2];
  // Close-on-exec keeps the write end out of ffmpeg; inherited, it would stop ffmpeg from ever
  // seeing end of input.
  if (pipe2(fds, O_CLOEXEC) != 0) return std::string("cannot make a pipe: ") + std::strerror(errno);
  std::string error;
  encoder_ = SpawnFfmpeg({"-f",
                          "rawvideo",
                          "-pixel_format",
                          "rgb24",
                          "-video_size",
                          std::to_string(kWidth) + "x" + std::to_string(kHeight),
                          "-framerate",
                          std::to_string(kFramesPerSecond),
                          "-i",
                          "pipe:0",
                          "-c:v",
                          "libx264",
                          "-preset",
                          "veryfast",
                          "-crf",
                          "18",
                          "-pix_fmt",
                          "yuv420p",
                          "-aspect",
                          "4:3",
                          FfmpegFile(video_temp_)},
                         fds[0], error);
  // Only ffmpeg holds the read end now, so once it exits, writes fail instead of blocking.
  close(fds[0]);
  if (encoder_ == -1) {
    close(fds[1]);
    return error;
  }
  pipe_ = fds[1];
  // Black: the picture sent for any slot before the first frame.
  picture_.assign(std::size_t{kWidth} * kHeight * 3, 0);
  slots_written_ = 0;
  error_.clear();
  return {};
}

void VideoRecorder::WriteSlots(std::int64_t until_slot) {
  // Sends the held picture once per missing slot: with 3 written and until_slot 5, it goes out
  // twice more.
  while (error_.empty() && slots_written_ < until_slot) {
    std::size_t done = 0;
    while (done < picture_.size()) {
      // A pipe may take only part of a picture, so the rest is sent on the next pass.
      const ssize_t n = write(pipe_, picture_.data() + done, picture_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error_ = "ffmpeg stopped taking frames";
        return;
      }
      done += static_cast<std::size_t>(n);
    }
    ++slots_written_;
  }
}

void VideoRecorder::AddFrame(const pc::Frame& frame, double seconds) {
  if (!IsOpen() || frame.width <= 0 || frame.height <= 0) return;
  // The previous picture fills the slots up to this frame's time, rounded to the nearest slot,
  // before it is replaced.
  WriteSlots(std::llround(seconds * kFramesPerSecond));
  // Nearest pixel: every mode's width and height divide the video's.
  for (int y = 0; y < kHeight; ++y) {
    const std::uint32_t* src =
        frame.pixels.data() + static_cast<std::size_t>(y * frame.height / kHeight) * frame.width;
    std::uint8_t* out = picture_.data() + static_cast<std::size_t>(y) * kWidth * 3;
    for (int x = 0; x < kWidth; ++x) {
      // Red from bits 16 to 23, green from 8 to 15, blue from 0 to 7; the top byte is dropped.
      const std::uint32_t p = src[x * frame.width / kWidth];
      out[3 * x] = static_cast<std::uint8_t>(p >> 16);
      out[3 * x + 1] = static_cast<std::uint8_t>(p >> 8);
      out[3 * x + 2] = static_cast<std::uint8_t>(p);
    }
  }
}

void VideoRecorder::AddSound(const std::int16_t* frames, std::size_t count, double rate_hz,
                             double seconds) {
  if (!IsOpen() || !error_.empty()) return;
  if (!sound_.IsOpen()) {
    if (std::string error =
            sound_.Open(sound_temp_, static_cast<std::uint32_t>(std::lround(rate_hz)));
        !error.empty()) {
      error_ = error;
      return;
    }
    // The card started some time into the run: silence until then keeps the sound in step.
    const double start = seconds - static_cast<double>(count) / rate_hz;
    // Two samples per frame, stereo, written 1024 frames at a time.
    const std::vector<std::int16_t> silence(2 * 1024, 0);
    auto lead = static_cast<std::size_t>(std::max(0.0, start) * rate_hz);
    while (lead > 0) {
      const std::size_t n = std::min<std::size_t>(lead, 1024);
      sound_.Write(silence.data(), n);
      lead -= n;
    }
  }
  sound_.Write(frames, count, rate_hz);
}

std::string VideoRecorder::Finish(double seconds) {
  if (!IsOpen()) return "no recording was started";
  // At least one slot past those written, so the last frame is shown even when `seconds` rounds to
  // a slot already sent.
  WriteSlots(std::max<std::int64_t>(std::llround(seconds * kFramesPerSecond), slots_written_ + 1));
  // Closing the write end gives the encoder end of input, which it needs before it can finish and
  // exit.
  close(pipe_);
  pipe_ = -1;
  std::string error = WaitFfmpeg(encoder_, "encoding the picture");
  encoder_ = -1;
  // The encoder's own failure is reported first, then a failed write, then a failed close of the
  // WAV.
  if (error.empty() && !error_.empty()) error = error_;
  if (error.empty() && sound_.IsOpen()) error = sound_.Close();

  if (error.empty()) {
    std::vector<std::string> args = {"-nostdin", "-i", FfmpegFile(video_temp_)};
    if (sound_.Frames() > 0) {
      args.insert(args.end(), {"-i", FfmpegFile(sound_temp_), "-map", "0:v", "-map", "1:a", "-c:a",
                               "aac", "-b:a", "192k", "-ar", "48000"});
    }
    args.insert(args.end(), {"-c:v", "copy"});
    std::string ext = output_.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Moves the index to the front of .mp4 and .mov files; .mkv does not take this flag.
    if (ext != ".mkv") args.insert(args.end(), {"-movflags", "+faststart"});
    args.push_back(FfmpegFile(output_));
    const pid_t muxer = SpawnFfmpeg(args, -1, error);
    if (muxer != -1) error = WaitFfmpeg(muxer, "joining picture and sound");
  }
  std::error_code ec;
  std::filesystem::remove(video_temp_, ec);
  std::filesystem::remove(sound_temp_, ec);
  if (!error.empty()) std::filesystem::remove(output_, ec);
  return error;
}

void VideoRecorder::Abandon() {
  if (pipe_ != -1) {
    close(pipe_);
    pipe_ = -1;
  }
  if (encoder_ != -1) {
    // The encoder is stopped and reaped, and the temporaries go with it.
    kill(encoder_, SIGTERM);
    int status = 0;
    waitpid(encoder_, &status, 0);
    encoder_ = -1;
    std::error_code ec;
    std::filesystem::remove(video_temp_, ec);
    std::filesystem::remove(sound_temp_, ec);
  }
}

}  // namespace korvai::host

/*
 * Writes 16-bit stereo PCM into a WAV file through an OutputFile and a BlockWriter. Open writes a
 * provisional header, and Write appends frames; the rate-taking overload first resamples them
 * linearly to the file's rate. Close rewrites the header with the real sizes and commits the file,
 * while Abandon, also run by the destructor, drops an unfinished one. The frame count stops at
 * what a 32-bit RIFF size can state.
 */
#include "host/common/wav.h"

#include "host/common/outputs.h"

#include <array>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace korvai::host {

namespace {

constexpr std::uint32_t kHeaderBytes = 44;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBytesPerFrame = kChannels * 2;
// The RIFF sizes are 32-bit: past this many frames the file would not say its own length.
constexpr std::uint64_t kMaxFrames = (0xFFFFFFFFull - kHeaderBytes) / kBytesPerFrame;

// Bytes are stored low first, whatever the host's byte order.
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  Put16(p, static_cast<std::uint16_t>(v));
  Put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::array<std::uint8_t, kHeaderBytes> Header(std::uint32_t rate_hz, std::uint64_t frames) {
  // This fits in 32 bits because frames never exceeds kMaxFrames.
  const std::uint32_t data_bytes = static_cast<std::uint32_t>(frames * kBytesPerFrame);
  std::array<std::uint8_t, kHeaderBytes> h{};
  std::memcpy(h.data(), "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: the 36 remaining header bytes plus the
  // data.
  Put32(h.data() + 4, 36 + data_bytes);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  Put32(h.data() + 16, 16);
  Put16(h.data() + 20, 1);  // PCM
  Put16(h.data() + 22, kChannels);
  Put32(h.data() + 24, rate_hz);
  // The byte rate is rate times 4: 44100 Hz gives 176400.
  Put32(h.data() + 28, rate_hz * kBytesPerFrame);
  Put16(h.data() + 32, kBytesPerFrame);
  Put16(h.data() + 34, 16);
  std::memcpy(h.data() + 36, "data", 4);
  Put32(h.data() + 40, data_bytes);
  return h;
}

}  // namespace

WavWriter::~WavWriter() {
  Abandon();
}

std::string WavWriter::Open(const std::filesystem::path& path, std::uint32_t rate_hz) {
  // Opening again drops any file still open, unfinished.
  Abandon();
  // "-" is standard output, whose sizes are never filled in: they say "as long as it goes".
  const bool stream = path == "-";
  // Anything buffered in stdout goes out before the header bytes do.
  if (stream) std::fflush(stdout);
  if (std::string error = file_.Open(path); !error.empty()) return error;
  blocks_ = std::make_unique<BlockWriter>(file_.Descriptor());
  path_ = path;
  rate_hz_ = rate_hz;
  frames_ = 0;
  convert_at_ = 0.0;
  convert_rate_ = 0.0;
  last_gap_ = 1.0;
  // A stream gets the largest sizes up front because they are never rewritten. A file says 0
  // frames until Close.
  const auto header = Header(rate_hz, stream ? kMaxFrames : 0);
  blocks_->Append(header.data(), header.size());
  return {};
}

bool WavWriter::Full() const {
  return frames_ >= kMaxFrames;
}

bool WavWriter::Failed() const {
  return blocks_ != nullptr && blocks_->Failed();
}

void WavWriter::Write(const std::int16_t* frames, std::size_t count) {
  if (!IsOpen() || Failed()) return;
  // Frames past the limit are dropped: with 10 frames of room left, a call with 100 writes 10.
  if (frames_ + count > kMaxFrames) count = static_cast<std::size_t>(kMaxFrames - frames_);
  frames_ += count;
  // On a little-endian host the int16 samples already have the file's byte order and are appended
  // as they are.
  if constexpr (std::endian::native == std::endian::little) {
    blocks_->Append(frames, count * kBytesPerFrame);
    return;
  }
  // Little-endian samples, whatever the host's byte order.
  std::array<std::uint8_t, 4096> bytes{};
  std::size_t done = 0;
  while (done < count) {
    // The 4096-byte buffer takes 1024 frames per pass.
    const std::size_t n = std::min<std::size_t>(count - done, bytes.size() / kBytesPerFrame);
    for (std::size_t i = 0; i < n * kChannels; ++i) {
      Put16(bytes.data() + 2 * i, static_cast<std::uint16_t>(frames[done * kChannels + i]));
    }
    blocks_->Append(bytes.data(), n * kBytesPerFrame);
    done += n;
  }
}

void WavWriter::Write(const std::int16_t* frames, std::size_t count, double rate_hz) {
  // An empty call or a rate of zero or less changes no conversion state.
  if (count == 0 || rate_hz <= 0.0) return;
  if (convert_rate_ != 0.0 && convert_rate_ != rate_hz) {
    // The same instants in the new rate's frames: the first new frame follows the last old
    // one by an old frame's time.
    convert_at_ *= rate_hz / convert_rate_;
    last_gap_ = rate_hz / convert_rate_;
  }
  convert_rate_ = rate_hz;
  // Frames are copied directly only at the file's rate with no fractional position pending.
  // Otherwise they are interpolated, and the position carries across calls.
  if (std::lround(rate_hz) == static_cast<long>(rate_hz_) && convert_at_ == 0.0) {
    Write(frames, count);
  } else {
    // step is the number of input frames per output frame: 22050 Hz input into a 44100 Hz file
    // gives 0.5, two output frames per input frame.
    const double step = rate_hz / rate_hz_;
    const double last = static_cast<double>(count - 1);
    converted_.clear();
    // Stops at the last input frame, because interpolating past it needs the next call's first
    // frame.
    for (; convert_at_ <= last; convert_at_ += step) {
      for (int c = 0; c < 2; ++c) {
        double a = 0.0;
        double b = 0.0;
        double frac = 0.0;
        if (convert_at_ < 0.0) {  // between the last frame kept and this call's first
          a = last_frame_[c];
          b = frames[c];
          // frac runs from 0 at the kept frame (convert_at_ = -last_gap_) up to 1 at this call's
          // first frame.
          frac = (convert_at_ + last_gap_) / last_gap_;
        } else {
          const auto i = static_cast<std::size_t>(convert_at_);
          frac = convert_at_ - static_cast<double>(i);
          a = frames[2 * i + c];
          // frac 0 avoids reading frame i+1, which would lie past the input when i is the last
          // frame.
          b = frac == 0.0 ? a : frames[2 * (i + 1) + c];
        }
        converted_.push_back(static_cast<std::int16_t>(std::lround(a + (b - a) * frac)));
      }
    }
    // Moves the position onto the next call's frames: with count 4 and step 0.5 the loop stops at
    // 3.5, which becomes -0.5, halfway between this call's last frame and the next call's first.
    convert_at_ -= static_cast<double>(count);
    Write(converted_.data(), converted_.size() / 2);
  }
  // Kept for interpolating across the start of the next call.
  last_frame_[0] = frames[2 * (count - 1)];
  last_frame_[1] = frames[2 * (count - 1) + 1];
  last_gap_ = 1.0;
}

std::string WavWriter::Close() {
  if (!IsOpen()) return {};
  int error = blocks_->Finish();
  blocks_.reset();
  const auto header = Header(rate_hz_, frames_);
  // A pipe cannot go back to the header; it keeps the one that says "as long as it goes".
  if (error == 0 && ::pwrite(file_.Descriptor(), header.data(), header.size(), 0) < 0 &&
      errno != ESPIPE) {
    error = errno;
  }
  // On any error the file is abandoned rather than committed.
  if (error != 0) {
    file_.Abandon();
    return path_.string() + ": " + WriteCause(error);
  }
  return file_.Commit();
}

void WavWriter::Abandon() {
  if (!IsOpen()) return;
  blocks_.reset();
  file_.Abandon();
}

}  // namespace korvai::host

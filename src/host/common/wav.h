// A WAV file of 16-bit stereo PCM, written as the samples come; the header's sizes are
// filled in when the file is closed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/common/block_writer.h"

namespace korvai::host {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Returns an error message, empty on success.
  std::string Open(const std::filesystem::path& path, std::uint32_t rate_hz);
  void Write(const std::int16_t* frames, std::size_t count);
  // Frames produced at rate_hz: at another rate than the file's they are converted to it by
  // linear interpolation, the place between frames carried from call to call, so a device
  // that changes its rate mid-run still fills the file at the right pitch and length.
  void Write(const std::int16_t* frames, std::size_t count, double rate_hz);
  // Completes the header; returns an error message, empty on success.
  std::string Close();

  bool IsOpen() const { return fd_ >= 0; }
  // A write has failed; Close says why.
  bool Failed() const;
  std::uint32_t RateHz() const { return rate_hz_; }
  std::uint64_t Frames() const { return frames_; }

 private:
  int fd_ = -1;
  std::unique_ptr<BlockWriter> blocks_;  // the samples go to the file in blocks
  std::filesystem::path path_;
  std::uint32_t rate_hz_ = 0;
  std::uint64_t frames_ = 0;
  bool in_place_ = false;  // an existing file written over, cut to length at the close
  // Conversion state: where the next file frame falls, in input frames from the first of the
  // next call; the last input frame, and how many input frames before that first it lies.
  double convert_at_ = 0.0;
  double convert_rate_ = 0.0;
  std::int16_t last_frame_[2] = {0, 0};
  double last_gap_ = 1.0;
  std::vector<std::int16_t> converted_;
};

}  // namespace korvai::host

// A WAV file of 16-bit stereo PCM, written as the samples come; the header's sizes are
// filled in when the file is closed, and only then does the file take its name (see
// OutputFile): a run cut short leaves the file that was there before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/common/block_writer.h"
#include "host/common/output_file.h"

namespace korvai::host {

class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();  // abandons a file not closed

  // Returns an error message, empty on success.
  std::string Open(const std::filesystem::path& path, std::uint32_t rate_hz);
  void Write(const std::int16_t* frames, std::size_t count);
  // Frames produced at rate_hz: at another rate than the file's they are converted to it by
  // linear interpolation, the place between frames carried from call to call, so a device
  // that changes its rate mid-run still fills the file at the right pitch and length.
  void Write(const std::int16_t* frames, std::size_t count, double rate_hz);
  // Completes the header and puts the file in place; returns an error message, empty on
  // success. After a failure the old file, if any, is still there.
  std::string Close();
  // Drops the file unfinished: the old file, if any, stays.
  void Abandon();

  bool IsOpen() const { return file_.IsOpen(); }
  // A write has failed; Close says why.
  bool Failed() const;
  std::uint32_t RateHz() const { return rate_hz_; }
  std::uint64_t Frames() const { return frames_; }
  // The file holds as many frames as a WAV file can say it holds (4 GiB); more are dropped.
  bool Full() const;

 private:
  OutputFile file_;
  std::unique_ptr<BlockWriter> blocks_;  // the samples go to the file in blocks
  std::filesystem::path path_;
  std::uint32_t rate_hz_ = 0;
  std::uint64_t frames_ = 0;
  // Conversion state: where the next file frame falls, in input frames from the first of the
  // next call; the last input frame, and how many input frames before that first it lies.
  double convert_at_ = 0.0;
  double convert_rate_ = 0.0;
  std::int16_t last_frame_[2] = {0, 0};
  double last_gap_ = 1.0;
  std::vector<std::int16_t> converted_;
};

}  // namespace korvai::host

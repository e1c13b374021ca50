// A WAV file of 16-bit stereo PCM, written as the samples come; the header's sizes are
// filled in when the file is closed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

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
  // Completes the header; returns an error message, empty on success.
  std::string Close();

  bool IsOpen() const { return file_ != nullptr; }
  std::uint32_t RateHz() const { return rate_hz_; }
  std::uint64_t Frames() const { return frames_; }

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path path_;
  std::uint32_t rate_hz_ = 0;
  std::uint64_t frames_ = 0;
  bool failed_ = false;
};

}  // namespace korvai::host

// Records a run to a video file with its sound, through the ffmpeg program. The frames go
// down a pipe, already scaled and in the encoder's own YUV 4:2:0, to one ffmpeg that encodes
// the picture into a temporary file; the sound goes as WAV down another pipe to a second one
// that encodes it beside the picture; at the end a third ffmpeg joins both into the output.
// The temporary files live in a private folder of their own under the temporary directory,
// removed at the end (and on SIGTERM or SIGHUP); the output takes its name only when the
// join has succeeded (see OutputFile).
// Frames are placed by the machine time they were presented at, so picture and sound stay
// together however irregularly the show presents.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/output_file.h"
#include "host/common/wav.h"
#include "pc/vga.h"

namespace korvai::host {

// The frame scaled to the video's size by nearest pixel and turned into YUV 4:2:0 (BT.601,
// limited range): a full-size luma plane, then the two chroma planes at half size, each chroma
// sample the mean of the 2x2 pixels it covers. `out` is resized to fit.
void FrameToYuv420(const pc::Frame& frame, int width, int height, std::vector<std::uint8_t>& out);

class VideoRecorder {
 public:
  // Every frame is scaled to this, whatever the display mode; shown at 4:3.
  static constexpr int kWidth = 640;
  static constexpr int kHeight = 400;
  static constexpr int kFramesPerSecond = 70;  // the VGA's refresh

  VideoRecorder() = default;
  VideoRecorder(const VideoRecorder&) = delete;
  VideoRecorder& operator=(const VideoRecorder&) = delete;
  ~VideoRecorder();  // abandons an unfinished recording

  // Whether the output's kind is one the recorder writes (.mp4, .mkv, .mov).
  static bool SupportedOutput(const std::filesystem::path& path);

  // Starts the picture encoder. Returns an error message, empty on success.
  std::string Open(const std::filesystem::path& output);
  // The frame presented at `seconds` of machine time: it fills the video from its slot until
  // the next frame's.
  void AddFrame(const pc::Frame& frame, double seconds);
  // Sound pushed by the card, ending at `seconds` of machine time.
  void AddSound(const std::int16_t* frames, std::size_t count, double rate_hz, double seconds);
  // Ends the picture at `seconds`, then joins picture and sound into the output and removes
  // the temporary files. Returns an error message, empty on success.
  std::string Finish(double seconds);
  // Stops the encoders and removes everything the recording made; an existing output stays
  // as it was.
  void Abandon();

  bool IsOpen() const { return encoder_ != -1; }
  // A frame could not be handed on; Error says why.
  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  const std::filesystem::path& Output() const { return output_; }

 private:
  void WriteSlots(std::int64_t until_slot);
  void RemoveTemporaries();
  // Starts the sound's encoder and opens the WAV writer on its pipe; returns an error message.
  std::string StartSoundEncoder(std::uint32_t rate_hz);

  std::filesystem::path output_;
  OutputFile output_file_;          // the output, put in place when the join has succeeded
  std::filesystem::path temp_dir_;  // private: the encoders' files
  std::filesystem::path video_temp_;
  std::filesystem::path sound_temp_;
  pid_t encoder_ = -1;
  pid_t sound_encoder_ = -1;  // from the first sound on
  int pipe_ = -1;
  std::string error_;                  // the first failure; later calls do nothing
  std::vector<std::uint8_t> picture_;  // the current frame, kWidth x kHeight YUV 4:2:0
  std::int64_t slots_written_ = 0;
  WavWriter sound_;
};

}  // namespace korvai::host

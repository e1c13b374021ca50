// Records a run to a video file with its sound, through the ffmpeg program. The frames go
// down a pipe, already scaled and in the encoder's own YUV 4:2:0, to one ffmpeg that encodes
// the picture into a temporary file; the sound goes as WAV down another pipe to a second one
// that encodes it beside the picture; at the end a third ffmpeg joins both into the output.
// The temporary files live in a private folder of their own under the temporary directory,
// removed at the end (and on SIGTERM or SIGHUP); the output takes its name only when the
// join has succeeded (see OutputFile).
// Frames are placed by the machine time they were presented at, so picture and sound stay
// together however irregularly the show presents: each slot of the video shows the frame
// presented last by its time (at 70 frames a second, every frame of a headless run; at fewer,
// whole frames chosen evenly), or with blending the two frames around it mixed by how near
// each is. A lossless recording sends the pictures in RGB to FFV1, with the sound in FLAC.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/output_file.h"
#include "host/common/wav.h"
#include "host/show/picture.h"
#include "host/show/picture_pipe.h"
#include "host/show/yuv_picture.h"
#include "pc/vga.h"

namespace korvai::host {

// What a recording is made of. Every frame is scaled to the size, whatever the display mode,
// and shown at 4:3 (at a 4:3 size, in square pixels).
struct VideoSettings {
  int width = 640;
  int height = 400;
  int frames_per_second = 70;  // the VGA's refresh; fewer take whole frames evenly
  bool blend = false;          // below 70: each frame mixed from the two around its time
  bool lossless = false;       // FFV1 and FLAC in Matroska
  bool crt = false;            // the CRT look (CrtPicture)
};

// The encoder's settings for the picture (ffmpeg's arguments after its input), by size and
// kind: what a recording uses, and what tools/capture-speed.sh times ffmpeg alone with.
std::vector<std::string> PictureEncoderSettings(const VideoSettings& settings);

// Whether the name is a Matroska file's (.mkv), which a lossless recording needs.
bool IsMatroskaName(const std::filesystem::path& path);

class VideoRecorder {
 public:
  // The default recording's size and rate.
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
  std::string Open(const std::filesystem::path& output, const VideoSettings& settings = {});
  // The frame presented at `seconds` of machine time: it fills the video from its slot until
  // the next frame's.
  void AddFrame(const pc::Frame& frame, double seconds);
  // Sound pushed by the card, ending at `seconds` of machine time.
  void AddSound(const std::int16_t* frames, std::size_t count, double rate_hz, double seconds);
  // The sound goes on in silence to `seconds` of machine time, where the card stopped
  // playing before (a Sound Blaster's last block ends a little before the show does).
  void EndSound(double seconds);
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
  // The slot a frame presented at `seconds` starts at.
  std::int64_t SlotAt(double seconds) const;
  // Fills the slots up to `until_slot` with the current picture, or with it mixed with the
  // next one (the buffer `next`, -1: none), presented at `next_seconds`.
  void WriteSlots(std::int64_t until_slot, int next = -1, double next_seconds = 0.0);
  // The frame as the encoder takes it: YUV 4:2:0, or RGB for a lossless recording.
  void ToPicture(const pc::Frame& frame, std::uint8_t* out);
  // The held frame made the current picture, when one is held.
  void MakeHeldPicture();
  // Hands a picture to the encoder (and to the copy); false when it could not.
  bool Send(int buffer);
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
  PicturePipe pipe_;
  std::string error_;  // the first failure; later calls do nothing
  VideoSettings settings_;
  int picture_ = -1;  // the buffer of the current frame, as the encoder takes it
  Yuv420Converter yuv_;
  pc::Frame shaped_;               // the CRT look's rows
  std::vector<int> picture_rows_;  // the source row of each of the picture's rows
  std::vector<std::uint32_t> scaled_row_;
  double picture_seconds_ = -1.0;  // when the current frame was presented; -1: none yet
  // Without blending, the frame presented last, held until a slot shows it: below 70 frames a
  // second some frame is over before its slot comes, and is never made a picture at all.
  pc::Frame held_;
  bool holding_ = false;
  std::int64_t slots_written_ = 0;
  int copy_ = -1;  // KORVAI_RECORD_PICTURE_COPY: every picture sent, also written there
  WavWriter sound_;
};

}  // namespace korvai::host

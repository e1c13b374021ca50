// Sample data from the open module file into the sound output's sample memory: the
// UltraSound's DRAM (hardware voices) or EMS pages (software mixing). Both convert the bytes
// to signed 8-bit on the way and write a tail after each sample that continues its loop or is
// silent, so the voices can read a little past the end.
#pragma once

#include <cstdint>
#include <span>

#include "pc/dos.h"
#include "pc/far_ptr.h"
#include "player/song/song.h"
#include "player/storage/ems.h"

namespace korvai::player {

// Subtracted from every sample byte: S3M data is unsigned, MOD data signed already.
inline constexpr std::uint8_t kS3mSignFlip = 128;
inline constexpr std::uint8_t kModSignFlip = 0;

// The UltraSound path reads the file in chunks of this size.
inline constexpr std::uint32_t kUploadChunkBytes = 4096;

// The EMS path: each sample starts a logical page and takes whole pages (SampleEmsPages),
// room for its 128-byte tail and a reserve, but no more than the page frame shows at once.
inline constexpr std::uint32_t kEmsTailBytes = 128;
inline constexpr std::uint32_t kEmsMaxSampleBytes = kEmsFramePages * kEmsPageBytes - 256;  // 65280

struct SampleTransferState {
  // The running loader's ReadBuffer, lent for the chunks of the UltraSound path. Without one
  // UploadSample takes a chunk buffer of its own for the time of the call.
  pc::FarPtr ReadBuffer{};
};
extern SampleTransferState SampleTransfer;

// Keeps the loop inside the sample, so that neither path nor the voices read or write past
// it: a loop end beyond the length ends at the length, and a loop with nothing left to
// repeat is no loop.
void KeepLoopInSample(Instrument& instrument);

// The file is positioned at the sample data of the instrument; sample_mem_top is
// SampleMemTop, which both advance past what they store.
void UploadSample(pc::FileHandle file, std::uint32_t& sample_mem_top, std::uint8_t instrument,
                  std::uint8_t sign_flip);
void StoreSampleEms(pc::FileHandle file, std::uint32_t& sample_mem_top, std::uint8_t instrument,
                    std::uint8_t sign_flip);

// Writes the bytes, each less sign_flip, to consecutive DRAM addresses from address on.
void UploadBlock(std::span<const std::uint8_t> source, std::uint32_t address,
                 std::uint8_t sign_flip);

}  // namespace korvai::player

#include "player/song/sample_transfer.h"

#include <algorithm>

#include "pc/machine.h"
#include "player/output/control.h"
#include "player/output/gus.h"
#include "player/storage/ems.h"

namespace korvai::player {

SampleTransferState SampleTransfer;

namespace {

namespace dos = pc::dos;

// Bytes after an UltraSound sample: two are reserved for the loop's repetition or silence;
// a third zero is written as well and becomes the next sample's first byte.
constexpr std::uint32_t kGusReservedBytes = 2;

void PokeSilence(std::uint32_t address) {
  for (std::uint32_t k = 0; k <= kGusReservedBytes; ++k) GusPoke(address + k, 0);
}

}  // namespace

// The record is packed: its fields are copied, never bound to references (std::min).
void KeepLoopInSample(Instrument& instrument) {
  if (instrument.LoopEnd > instrument.Length) instrument.LoopEnd = instrument.Length;
  if (instrument.LoopStart >= instrument.LoopEnd) instrument.Looped = 0;
}

void UploadBlock(std::span<const std::uint8_t> source, std::uint32_t address,
                 std::uint8_t sign_flip) {
  // The timer interrupt's handler selects GF1 registers too.
  const bool timer_stopped = SoundIrq != 0;
  if (timer_stopped) GusStopTimer();
  {
    pc::InterruptsOff cli;
    pc::Out8(GusPorts.GusRegisterPort, kGusDramAddressHigh);
    pc::Out8(GusPorts.GusDataHighPort, static_cast<std::uint8_t>(address >> 16));
  }
  for (const std::uint8_t byte : source) {
    pc::InterruptsOff cli;
    const auto low = static_cast<std::uint16_t>(address & 0xFFFF);
    pc::Out8(GusPorts.GusRegisterPort, kGusDramAddressLow);
    pc::Out16(GusPorts.GusDataLowPort, low);
    if (low == 0) {  // just crossed a 64 KiB boundary
      pc::Out8(GusPorts.GusRegisterPort, kGusDramAddressHigh);
      pc::Out8(GusPorts.GusDataHighPort, static_cast<std::uint8_t>(address >> 16));
    }
    pc::Out8(GusPorts.GusDramPort, static_cast<std::uint8_t>(byte - sign_flip));
    ++address;
  }
  if (timer_stopped) GusStartTimer(kGusTimerCount);
}

void UploadSample(pc::FileHandle file, std::uint32_t& sample_mem_top, std::uint8_t instrument,
                  std::uint8_t sign_flip) {
  if (instrument >= kInstrumentRecords) return;
  Instrument& ins = Song.Instruments[instrument];
  KeepLoopInSample(ins);
  ins.DataPos = 0;
  const std::uint32_t start = sample_mem_top;
  Song.SampleAddress[instrument] = start;
  if (ins.Length == 0) {
    PokeSilence(sample_mem_top);
    sample_mem_top += kGusReservedBytes;
    return;
  }

  const bool own_buffer = SampleTransfer.ReadBuffer.IsNull();
  const pc::FarPtr buffer = own_buffer ? dos::GetMem(kUploadChunkBytes) : SampleTransfer.ReadBuffer;
  for (std::uint32_t left = ins.Length; left > 0;) {
    const std::uint32_t chunk = std::min(left, kUploadChunkBytes);
    const std::span<std::uint8_t> bytes = pc::Mem().Span(buffer, chunk);
    dos::IoCheck(dos::BlockRead(file, bytes));
    UploadBlock(bytes, sample_mem_top, sign_flip);
    sample_mem_top += chunk;
    left -= chunk;
  }
  if (own_buffer) dos::FreeMem(buffer, kUploadChunkBytes);

  if (ins.Looped != 0) {
    // A loop that ends before the sample does overwrites the two bytes after its end.
    const std::uint8_t first = GusPeek(start + ins.LoopStart);
    GusPoke(start + ins.LoopEnd + 1, first);
    GusPoke(start + ins.LoopEnd, first);
  } else {
    PokeSilence(sample_mem_top);
  }
  sample_mem_top += kGusReservedBytes;
}

void StoreSampleEms(pc::FileHandle file, std::uint32_t& sample_mem_top, std::uint8_t instrument,
                    std::uint8_t sign_flip) {
  if (instrument >= kInstrumentRecords) return;
  Instrument& ins = Song.Instruments[instrument];
  ins.DataPos = 0;
  ins.EmsPages = 0;
  Song.SampleAddress[instrument] = 0;
  if (ins.Length == 0) {
    ins.Kind = 0;  // nothing to play
    return;
  }
  // What the page frame cannot show is cut off: the sample keeps its first 65280 bytes.
  if (ins.Length > kEmsMaxSampleBytes) ins.Length = kEmsMaxSampleBytes;
  KeepLoopInSample(ins);

  const std::uint32_t pages = SampleEmsPages(ins.Length);
  ins.EmsPages = pages;
  ins.DataPos = sample_mem_top / kEmsPageBytes;
  sample_mem_top += pages * kEmsPageBytes;
  // On a PC the mixing interrupt only pauses this code and puts the mapping back; here it
  // runs on another thread, so it must wait until the frame is filled.
  const pc::InterruptsOff interrupts_off;
  EmsReallocate(SampleEmsHandle, static_cast<std::uint16_t>(sample_mem_top / kEmsPageBytes + 1));
  for (std::uint32_t k = 0; k < pages; ++k) {
    EmsMap(SampleEmsHandle, static_cast<std::uint16_t>(ins.DataPos + k),
           static_cast<std::uint8_t>(k));
  }

  const std::span<std::uint8_t> frame =
      pc::Mem().Span(pc::MakeFarPtr(EmsFrameSegment, 0), ins.Length + kEmsTailBytes);
  dos::IoCheck(dos::BlockRead(file, frame.first(ins.Length)));
  if (ins.Looped != 0) {
    // Forward, byte by byte: a loop shorter than the tail repeats within it.
    for (std::uint32_t k = 0; k < kEmsTailBytes; ++k) {
      frame[ins.LoopEnd + k] = frame[ins.LoopStart + k];
    }
  }
  for (std::uint8_t& b : frame) b = static_cast<std::uint8_t>(b - sign_flip);
  if (ins.Looped == 0) std::fill(frame.begin() + ins.Length, frame.end(), std::uint8_t{0});
}

}  // namespace korvai::player

// What the scenes share: the step byte, the phase loop tied to the music, the Escape test,
// the random source, and byte access to buffers and the screen at 16-bit offsets.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/far_ptr.h"
#include "shell/screen.h"

namespace korvai::scenes {

// Most frames set it from the row; it carries over from one scene to the next.
extern std::uint8_t SceneStep;

// The random source: never reseeded, so every run draws the same sequence.
extern std::uint32_t RandomSeed;
// One draw; an integer 0 .. n - 1.
std::uint16_t RandomBelow(std::uint16_t n);
// One draw; a real in [0, 1).
double RandomFraction();

// True while Escape is held and no other key event came since it was pressed.
bool EscapeDown();

// The song position, as the player last wrote it.
std::uint8_t Order();
std::uint8_t Row();

// Called when a phase starts, for tracing: scene 1..7, phase 1..n.
using PhaseHook = std::function<void(int scene, int phase)>;
void SetPhaseHook(PhaseHook hook);

// Runs one phase: draw a frame, show it (the host's frame hook), and stop when Escape is
// down or the music is at exactly the end order; so every phase draws at least one frame.
void RunPhase(int scene, int phase, std::uint8_t end_order, const std::function<void()>& frame);
// A phase that draws nothing: the screen stays as it is until the end test holds.
void WaitPhase(int scene, int phase, std::uint8_t end_order);

// 16-bit offset arithmetic: sums wrap modulo 65536.
constexpr std::uint16_t Offset(int sum) {
  return static_cast<std::uint16_t>(sum);
}

// A 64000-byte off-screen buffer at 16-bit offsets: reads past its end give 0 and writes
// there are dropped, so no other memory is ever touched.
class Buffer {
 public:
  explicit Buffer(pc::FarPtr region) : bytes_(shell::RegionBytes(region)) {}
  std::uint8_t Get(std::uint16_t offset) const {
    return offset < shell::kBufferBytes ? bytes_[offset] : 0;
  }
  void Set(std::uint16_t offset, int value) {
    if (offset < shell::kBufferBytes) bytes_[offset] = static_cast<std::uint8_t>(value);
  }
  std::uint8_t* Bytes() { return bytes_; }

 private:
  std::uint8_t* bytes_;
};

// The 64 KiB display memory: every offset exists.
class Screen {
 public:
  Screen() : bytes_(shell::RegionBytes(shell::VideoMemory)) {}
  std::uint8_t Get(std::uint16_t offset) const { return bytes_[offset]; }
  void Set(std::uint16_t offset, int value) { bytes_[offset] = static_cast<std::uint8_t>(value); }
  std::uint8_t* Bytes() { return bytes_; }

 private:
  std::uint8_t* bytes_;
};

// A palette entry from components computed over the integers (right shifts as floor
// division): the DAC keeps each component modulo 64, the index is taken modulo 256.
inline void SetPalette(int index, int red, int green, int blue) {
  shell::SetPaletteEntry(
      static_cast<std::uint16_t>(index & 0xFF), static_cast<std::uint16_t>(red & 0x3F),
      static_cast<std::uint16_t>(green & 0x3F), static_cast<std::uint16_t>(blue & 0x3F));
}

}  // namespace korvai::scenes

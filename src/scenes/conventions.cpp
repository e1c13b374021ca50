/*
 * Implements the shared scene helpers: a 32-bit linear congruential random source, the Escape test
 * read straight from the keyboard data port, relaxed reads of the player's song position, and the
 * phase loops, which call the tracing hook once and then present frames until Escape or the end
 * order.
 */
#include "scenes/conventions.h"

#include "pc/keyboard.h"
#include "pc/machine.h"
#include "player/output/control.h"

namespace korvai::scenes {

std::uint8_t SceneStep = 0;
std::uint32_t RandomSeed = 0;

namespace {

PhaseHook g_phase_hook;

void Draw() {
  // Unsigned arithmetic wraps modulo 2^32.
  RandomSeed = RandomSeed * 134775813u + 1u;
}

bool PhaseOver(std::uint8_t end_order) {
  return EscapeDown() || Order() == end_order;
}

}  // namespace

std::uint16_t RandomBelow(std::uint16_t n) {
  Draw();
  // Takes the top 32 bits of seed times n; for example, seed 0x80000000 with n 3 gives 1, and n 0
  // gives 0.
  return static_cast<std::uint16_t>((std::uint64_t{RandomSeed} * n) >> 32);
}

double RandomFraction() {
  Draw();
  return static_cast<double>(RandomSeed) / 4294967296.0;
}

bool EscapeDown() {
  return pc::In8(pc::Keyboard::kDataPort) == pc::kScanEscape;
}

std::uint8_t Order() {
  return player::CurrentOrder.load(std::memory_order_relaxed);
}
std::uint8_t Row() {
  return player::CurrentRow.load(std::memory_order_relaxed);
}

void SetPhaseHook(PhaseHook hook) {
  g_phase_hook = std::move(hook);
}

void RunPhase(int scene, int phase, std::uint8_t end_order, const std::function<void()>& frame) {
  if (g_phase_hook) g_phase_hook(scene, phase);
  do {
    frame();
    pc::TheMachine().PresentFrame();
  } while (!PhaseOver(end_order));
}

void WaitPhase(int scene, int phase, std::uint8_t end_order) {
  if (g_phase_hook) g_phase_hook(scene, phase);
  while (!PhaseOver(end_order)) pc::TheMachine().PresentFrame();
}

}  // namespace korvai::scenes

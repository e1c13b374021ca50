// How far the words the scenes draw stand from the picture under them, for a data directory's
// pictures (korvai.000 and korvai.001), measured on the scenes' own frames:
//   scene 2 phase P: words D, 60+ S%, wrapped W%     (the warp's motto words, orders 4..6)
//     "WORD": D, 60+ S%, wrapped W%                   (the lines' four words, one a quarter)
//   scene 4 order O: greetings D, 60+ S%               (the landscape's greetings, orders 11..13)
// D is the mean luminance distance of the words' pixels from the same pixels drawn without the
// words, S the share of the words' pixels 60 or more from them, W the share of the motto words'
// pixels that their +50 wrapped below the warp's colours (bytes under 15). Each scene runs
// through every row of its orders, eight frames a row (about the show's pace), on its real
// frame procedures; a frame without the words is drawn from a copy of the state before it.
// Luminance and pixels as frame-figures counts them: 0.299 R + 0.587 G + 0.114 B of the
// colours shown, whole levels, over the picture's rows only (the words never leave them).
//   word-figures DATA_DIR
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "scene_machine.h"
#include "scenes/conventions.h"
#include "scenes/greetings.h"
#include "scenes/motto_warp.h"
#include "shell/lettering.h"
#include "shell/picture.h"
#include "shell/screen.h"
#include "shell/tables.h"

namespace {

using namespace korvai;
using figures::kPlanarBytes;
using figures::Luminance;
using figures::Video;

constexpr int kFramesPerRow = 8;

struct Tally {
  double distance = 0.0;
  long pixels = 0, far = 0, wrapped = 0;
  void Add(int d, bool wrap) {
    distance += d;
    ++pixels;
    far += d >= 60;
    wrapped += wrap;
  }
  double Mean() const { return pixels ? distance / static_cast<double>(pixels) : 0.0; }
  double Share(long n) const {
    return pixels ? 100.0 * static_cast<double>(n) / static_cast<double>(pixels) : 0.0;
  }
};

// The planar bytes a text drawing touches: it is drawn once more on a cleared target.
template <typename Draw>
std::vector<int> TouchedBytes(std::uint8_t* target, Draw draw) {
  std::vector<std::uint8_t> saved(target, target + kPlanarBytes);
  std::fill(target, target + kPlanarBytes, std::uint8_t{0});
  draw();
  std::vector<int> out;
  for (int o = 0; o < kPlanarBytes; ++o) {
    if (target[o] != 0) out.push_back(o);
  }
  std::copy(saved.begin(), saved.end(), target);
  return out;
}

void MottoWords() {
  scenes::MottoWarpEntry();
  for (int phase = 1; phase <= 3; ++phase) {
    Tally tally;
    std::array<Tally, 4> words;  // by quarter of the pattern: the lines' four words
    for (int row = 0; row < 64; ++row) {
      player::CurrentOrder = static_cast<std::uint8_t>(3 + phase);
      player::CurrentRow = static_cast<std::uint8_t>(row);
      for (int k = 0; k < kFramesPerRow; ++k) {
        const std::uint32_t seed = scenes::RandomSeed;
        const int shiver = scenes::RandomBelow(3);
        scenes::RandomSeed = seed;
        scenes::MottoFrame(phase);
        const scenes::MottoWord w = scenes::MottoWordAt(phase, (4 * row) & 0xFF);
        const std::vector<int> bytes = TouchedBytes(Video(), [&] {
          shell::AddTextToScreen(static_cast<std::int16_t>(w.column + shiver),
                                 static_cast<std::int16_t>(w.row), w.text);
        });
        const std::array<int, 256> lum = Luminance();
        for (int o : bytes) {
          const std::uint8_t after = Video()[o];
          const auto under = static_cast<std::uint8_t>(after - 50);
          tally.Add(std::abs(lum[after] - lum[under]), after < 15);
          words[static_cast<std::size_t>(row / 16)].Add(std::abs(lum[after] - lum[under]),
                                                        after < 15);
        }
      }
    }
    std::printf("scene 2 phase %d: words %.1f, 60+ %.0f%%, wrapped %.0f%%\n", phase, tally.Mean(),
                tally.Share(tally.far), tally.Share(tally.wrapped));
    for (std::size_t q = 0; phase > 1 && q < words.size(); ++q) {
      std::printf("  \"%s\": %.1f, 60+ %.0f%%, wrapped %.0f%%\n",
                  std::string(scenes::MottoWordAt(phase, static_cast<int>(64 * q)).text).c_str(),
                  words[q].Mean(), words[q].Share(words[q].far), words[q].Share(words[q].wrapped));
    }
  }
}

void Greetings() {
  scenes::GreetingsEntry();
  scenes::SceneStep = 252;  // what the twist leaves at its last row
  std::uint8_t* image = shell::RegionBytes(shell::Shell.ScreenBuffer2);
  for (int order = 11; order <= 13; ++order) {
    Tally tally;
    for (int row = 0; row < 64; ++row) {
      player::CurrentOrder = static_cast<std::uint8_t>(order);
      player::CurrentRow = static_cast<std::uint8_t>(row);
      for (int k = 0; k < kFramesPerRow; ++k) {
        scenes::ChooseGreetingLines();
        // The frame without its lines, from a copy of everything the frame touches.
        const std::uint32_t seed = scenes::RandomSeed;
        const int shift_one = scenes::RandomBelow(3), shift_two = scenes::RandomBelow(3);
        const std::vector<std::uint8_t> screen(Video(), Video() + kPlanarBytes);
        const std::vector<std::uint8_t> buffer(image, image + shell::kBufferBytes);
        const scenes::GreetingsState lines = scenes::Greetings;
        scenes::Greetings = {};
        scenes::RandomSeed = seed;
        scenes::LandscapeFrame();
        const std::vector<std::uint8_t> under(Video(), Video() + kPlanarBytes);
        std::copy(screen.begin(), screen.end(), Video());
        std::copy(buffer.begin(), buffer.end(), image);
        scenes::Greetings = lines;
        scenes::RandomSeed = seed;

        const int lift = shell::SinTableB(scenes::SceneStep);
        scenes::LandscapeFrame();
        scenes::SetGreetingsStep();
        scenes::GreetingsPalette();
        const std::vector<int> bytes = TouchedBytes(image, [&] {
          std::vector<std::uint8_t> shown(Video(), Video() + kPlanarBytes);
          std::fill(Video(), Video() + kPlanarBytes, std::uint8_t{0});
          shell::BlendTextIntoBuffer(static_cast<std::int16_t>(shift_one),
                                     static_cast<std::int16_t>(lift + 90), lines.LineOne);
          shell::BlendTextIntoBuffer(static_cast<std::int16_t>(shift_two),
                                     static_cast<std::int16_t>(lift + 104), lines.LineTwo);
          std::copy(shown.begin(), shown.end(), Video());
        });
        const std::array<int, 256> lum = Luminance();
        for (int o : bytes) tally.Add(std::abs(lum[Video()[o]] - lum[under[o]]), false);
      }
    }
    std::printf("scene 4 order %d: greetings %.1f, 60+ %.0f%%\n", order, tally.Mean(),
                tally.Share(tally.far));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: word-figures DATA_DIR\n");
    return 2;
  }
  figures::BootSceneMachine(argv[1]);
  shell::LoadPicture("korvai.000", shell::Shell.ScreenBuffer3);
  shell::SetPlanarMode();
  MottoWords();
  Greetings();
  return 0;
}

// MOD files built in code: title, instrument headers, order list, tag, patterns and sample
// data, laid out as the 31-instrument format or the old 15-instrument one.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvai::testing {

struct ModSample {
  std::string name;
  std::uint16_t length_words = 0;
  std::uint8_t finetune = 0;
  std::uint8_t volume = 64;
  std::uint16_t loop_start_words = 0;
  std::uint16_t loop_length_words = 1;  // what trackers write for "no loop"
  // The data as it goes in the file; empty means length_words x 2 bytes of a ramp.
  std::vector<std::uint8_t> data;
};

struct ModBuilder {
  std::string title = "korvai test";
  std::string tag = "M.K.";  // ignored by the old format, which has none
  int channels = 4;          // columns written per pattern row
  bool old_format = false;   // 15 instruments, order list at 472, patterns at 600
  std::array<ModSample, 31> samples{};
  std::uint8_t song_length = 1;
  std::uint8_t restart = 127;
  std::array<std::uint8_t, 128> orders{};
  // Pattern data, channels x 256 bytes each; grown by Cell as needed.
  std::vector<std::vector<std::uint8_t>> patterns;
  // Patterns written to the file; -1: 1 + the highest order entry.
  int pattern_count = -1;

  ModBuilder() = default;
  ModBuilder(std::string format_tag, int channel_count)
      : tag(std::move(format_tag)), channels(channel_count) {}

  static ModBuilder OldFormat() {
    ModBuilder mod;
    mod.old_format = true;
    mod.tag.clear();
    return mod;
  }

  // Sets one cell from its parts: a 12-bit period, an instrument number 0..255, effect, param.
  ModBuilder& Cell(int pattern, int row, int channel, std::uint16_t period, std::uint8_t instrument,
                   std::uint8_t effect = 0, std::uint8_t param = 0) {
    return RawCell(pattern, row, channel,
                   {static_cast<std::uint8_t>((instrument & 0xF0) | (period >> 8 & 15)),
                    static_cast<std::uint8_t>(period),
                    static_cast<std::uint8_t>((instrument & 15) << 4 | (effect & 15)), param});
  }
  ModBuilder& RawCell(int pattern, int row, int channel, std::array<std::uint8_t, 4> bytes) {
    while (static_cast<int>(patterns.size()) <= pattern) {
      patterns.emplace_back(static_cast<std::size_t>(channels) * 256, 0);
    }
    std::copy(bytes.begin(), bytes.end(),
              patterns[pattern].begin() + (row * channels + channel) * 4);
    return *this;
  }

  int PatternsInFile() const {
    if (pattern_count >= 0) return pattern_count;
    return 1 + *std::max_element(orders.begin(), orders.end());
  }

  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> file;
    auto put_text = [&](const std::string& text, std::size_t width) {
      for (std::size_t i = 0; i < width; ++i) {
        file.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
      }
    };
    auto put16 = [&](std::uint16_t v) {
      file.push_back(static_cast<std::uint8_t>(v >> 8));
      file.push_back(static_cast<std::uint8_t>(v));
    };
    put_text(title, 20);
    const int instruments = old_format ? 15 : 31;
    for (int i = 0; i < instruments; ++i) {
      const ModSample& s = samples[i];
      put_text(s.name, 22);
      put16(s.length_words);
      file.push_back(s.finetune);
      file.push_back(s.volume);
      put16(s.loop_start_words);
      put16(s.loop_length_words);
    }
    file.push_back(song_length);
    file.push_back(restart);
    file.insert(file.end(), orders.begin(), orders.end());
    if (!old_format) put_text(tag, 4);
    const std::size_t pattern_bytes = static_cast<std::size_t>(channels) * 256;
    for (int p = 0; p < PatternsInFile(); ++p) {
      if (p < static_cast<int>(patterns.size())) {
        file.insert(file.end(), patterns[p].begin(), patterns[p].end());
      } else {
        file.resize(file.size() + pattern_bytes, 0);
      }
    }
    for (int i = 0; i < instruments; ++i) PutSampleData(file, samples[i]);
    return file;
  }

 private:
  static void PutSampleData(std::vector<std::uint8_t>& file, const ModSample& s) {
    if (!s.data.empty()) {
      file.insert(file.end(), s.data.begin(), s.data.end());
      return;
    }
    for (int k = 0; k < s.length_words * 2; ++k) file.push_back(static_cast<std::uint8_t>(k * 3));
  }
};

}  // namespace korvai::testing

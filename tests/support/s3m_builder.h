// S3M files built in code: header, order list, parapointers, an optional panning table,
// instrument headers, packed patterns and sample data, each at a paragraph boundary. The
// result tells where everything went, so a test can spoil one field of a good file.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvai::testing {

// One packed event. A field below 0 is left out of the event.
struct S3mEvent {
  int row = 0;
  int channel = 0;
  int note = -1;  // with it the instrument byte is written too
  int instrument = 0;
  int volume = -1;
  int command = -1;  // 1 = A .. 26 = Z
  int param = 0;
};

struct S3mPattern {
  std::vector<std::uint8_t> packed;  // the packed rows, without the length word
  int stated_length = -1;            // the length word; below 0: packed.size()

  // Rows 0..rows-1, each its events in the order given, then the row's end byte.
  static S3mPattern FromEvents(const std::vector<S3mEvent>& events, int rows = 64) {
    S3mPattern p;
    for (int row = 0; row < rows; ++row) {
      for (const S3mEvent& e : events) {
        if (e.row != row) continue;
        std::uint8_t b = static_cast<std::uint8_t>(e.channel & 31);
        if (e.note >= 0) b |= 32;
        if (e.volume >= 0) b |= 64;
        if (e.command >= 0) b |= 128;
        p.packed.push_back(b);
        if (e.note >= 0) {
          p.packed.push_back(static_cast<std::uint8_t>(e.note));
          p.packed.push_back(static_cast<std::uint8_t>(e.instrument));
        }
        if (e.volume >= 0) p.packed.push_back(static_cast<std::uint8_t>(e.volume));
        if (e.command >= 0) {
          p.packed.push_back(static_cast<std::uint8_t>(e.command));
          p.packed.push_back(static_cast<std::uint8_t>(e.param));
        }
      }
      p.packed.push_back(0);
    }
    return p;
  }
};

struct S3mSample {
  std::uint8_t type = 1;  // 1 = sample
  std::vector<std::uint8_t> data;
  std::optional<std::uint32_t> length;  // stated length; data.size() when not given
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  std::uint8_t flags = 0;  // bit 0 loop
  std::uint8_t volume = 64;
  std::uint32_t c2spd = 8363;
  std::uint8_t reserved36 = 0;  // the header byte that becomes Instrument.Looped
  std::string name = "sample";

  // A looped square wave of 256 unsigned bytes, 16 at `high` then 16 at `low`.
  static S3mSample LoopedSquare(std::uint8_t high, std::uint8_t low) {
    S3mSample square;
    for (int i = 0; i < 256; ++i) square.data.push_back(i % 32 < 16 ? high : low);
    square.loop_end = 256;
    square.flags = 1;
    return square;
  }
};

// Where Bytes put things, as file offsets.
struct S3mFile {
  std::vector<std::uint8_t> bytes;
  std::size_t instrument_para_at = 0;
  std::size_t pattern_para_at = 0;
  std::size_t pan_table_at = 0;
  std::vector<std::size_t> instrument_at;
  std::vector<std::size_t> pattern_at;  // 0 for a pattern without data
  std::vector<std::size_t> sample_at;

  void Put8(std::size_t at, std::uint8_t v) { bytes.at(at) = v; }
  void Put16(std::size_t at, std::uint16_t v) {
    Put8(at, static_cast<std::uint8_t>(v));
    Put8(at + 1, static_cast<std::uint8_t>(v >> 8));
  }
  void Put32(std::size_t at, std::uint32_t v) {
    Put16(at, static_cast<std::uint16_t>(v));
    Put16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }
};

struct S3mBuilder {
  std::vector<std::uint8_t> orders = {0, 255};
  std::optional<std::uint16_t> pat_num;  // patterns.size() when not given
  std::vector<S3mSample> instruments;
  std::vector<std::optional<S3mPattern>> patterns = {S3mPattern::FromEvents({})};
  // Four channels in use, left, right, right, left; the rest are no channels.
  std::array<std::uint8_t, 32> channel_settings = [] {
    std::array<std::uint8_t, 32> s{};
    s.fill(255);
    s[0] = 0;
    s[1] = 8;
    s[2] = 9;
    s[3] = 1;
    return s;
  }();
  std::uint8_t speed = 6;
  std::uint8_t tempo = 125;
  bool pan_table = false;
  std::array<std::uint8_t, 32> pan{};
  std::size_t min_size = 512;  // the loader reads the first 500 bytes whole

  S3mFile Build() const {
    S3mFile f;
    std::vector<std::uint8_t>& out = f.bytes;
    out.assign(96, 0);
    const std::string title = "built in a test";
    std::copy(title.begin(), title.end(), out.begin());
    out[28] = 0x1A;
    out[29] = 16;
    Put16(out, 32, static_cast<std::uint16_t>(orders.size()));
    Put16(out, 34, static_cast<std::uint16_t>(instruments.size()));
    const auto patnum = pat_num.value_or(static_cast<std::uint16_t>(patterns.size()));
    Put16(out, 36, patnum);
    Put16(out, 40, 0x1320);
    Put16(out, 42, 2);  // unsigned samples
    out[44] = 'S';
    out[45] = 'C';
    out[46] = 'R';
    out[47] = 'M';
    out[48] = 64;
    out[49] = speed;
    out[50] = tempo;
    out[51] = 0xB0;
    out[53] = pan_table ? 252 : 0;
    std::copy(channel_settings.begin(), channel_settings.end(), out.begin() + 64);
    out.insert(out.end(), orders.begin(), orders.end());
    f.instrument_para_at = out.size();
    out.resize(out.size() + 2 * instruments.size(), 0);
    f.pattern_para_at = out.size();
    out.resize(out.size() + 2 * std::size_t{patnum}, 0);
    f.pan_table_at = out.size();
    if (pan_table) out.insert(out.end(), pan.begin(), pan.end());

    for (std::size_t i = 0; i < instruments.size(); ++i) {
      Align(out);
      f.instrument_at.push_back(out.size());
      Put16(out, f.instrument_para_at + 2 * i, static_cast<std::uint16_t>(out.size() / 16));
      out.resize(out.size() + 80, 0);
    }
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      if (!patterns[p]) {
        f.pattern_at.push_back(0);
        continue;
      }
      Align(out);
      f.pattern_at.push_back(out.size());
      if (p < patnum)
        Put16(out, f.pattern_para_at + 2 * p, static_cast<std::uint16_t>(out.size() / 16));
      const S3mPattern& pattern = *patterns[p];
      const int stated = pattern.stated_length >= 0 ? pattern.stated_length
                                                    : static_cast<int>(pattern.packed.size());
      const std::size_t at = out.size();
      out.resize(at + 2);
      Put16(out, at, static_cast<std::uint16_t>(stated));
      out.insert(out.end(), pattern.packed.begin(), pattern.packed.end());
    }
    for (std::size_t i = 0; i < instruments.size(); ++i) {
      const S3mSample& s = instruments[i];
      Align(out);
      f.sample_at.push_back(out.size());
      const std::size_t h = f.instrument_at[i];
      const std::uint32_t para = static_cast<std::uint32_t>(out.size() / 16);
      out[h] = s.type;
      out[h + 13] = static_cast<std::uint8_t>(para >> 16);
      Put16(out, h + 14, static_cast<std::uint16_t>(para));
      Put32(out, h + 16, s.length.value_or(static_cast<std::uint32_t>(s.data.size())));
      Put32(out, h + 20, s.loop_start);
      Put32(out, h + 24, s.loop_end);
      out[h + 28] = s.volume;
      out[h + 31] = s.flags;
      Put32(out, h + 32, s.c2spd);
      out[h + 36] = s.reserved36;
      std::copy_n(s.name.begin(), std::min<std::size_t>(s.name.size(), 28), out.begin() + h + 48);
      const std::string sig = "SCRS";
      std::copy(sig.begin(), sig.end(), out.begin() + h + 76);
      out.insert(out.end(), s.data.begin(), s.data.end());
    }
    if (out.size() < min_size) out.resize(min_size, 0);
    return f;
  }

  std::vector<std::uint8_t> Bytes() const { return Build().bytes; }

 private:
  static void Align(std::vector<std::uint8_t>& out) { out.resize((out.size() + 15) / 16 * 16, 0); }
  static void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
    out.at(at) = static_cast<std::uint8_t>(v);
    out.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
  }
  static void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    Put16(out, at, static_cast<std::uint16_t>(v));
    Put16(out, at + 2, static_cast<std::uint16_t>(v >> 16));
  }
};

}  // namespace korvai::testing

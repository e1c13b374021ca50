// korvai.s3m as it sounds through both cards: the Sound Blaster 16 with the software mixer
// (mono, 22222 Hz) and the UltraSound (stereo, 44100 Hz). Levels, loudness by section, the low
// end, the stereo width, and notes that start or stop on a step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "instruments.h"
#include "korvai_song.h"
#include "pc/machine.h"
#include "player/output/control.h"
#include "player/song/module.h"
#include "player/song/song.h"
#include "s3m_writer.h"
#include "support/machine_fixture.h"

namespace korvai::assets::music {
namespace {

struct Card {
  const char* name;
  const char* variable;
  const char* value;
  std::int16_t device;
};
const Card kSb16 = {"Sound Blaster 16", "BLASTER", "A220 I7 D1 H5 T6", player::kDeviceSb16};
const Card kGus = {"UltraSound", "ULTRASND", "240,3,3,5,5", player::kDeviceGus};

struct Rendered {
  std::vector<std::int16_t> frames;   // left, right, left, right, ...
  std::vector<std::int8_t> order_of;  // the order playing as each frame was made
  double rate = 0.0;
  std::size_t Size() const { return order_of.size(); }
  double Left(std::size_t i) const { return frames[2 * i] / 32768.0; }
  double Right(std::size_t i) const { return frames[2 * i + 1] / 32768.0; }
};

class KorvaiSound : public testing::MachineTest {
 protected:
  // The song's first pass to the end of its closing chord on a card, every channel heard or
  // only `solo`.
  Rendered Render(const Card& card, const std::vector<std::uint8_t>& module, int solo = -1) {
    pc::MachineConfig config;
    config.current_directory = dir_;
    config.environment = {{card.variable, card.value}};
    machine_ = &pc::Boot(std::move(config));
    Rendered out;
    machine().audio.SetQueueing(false);
    machine().audio.SetTap([&](const std::int16_t* frames, std::size_t count, double rate) {
      out.frames.insert(out.frames.end(), frames, frames + 2 * count);
      out.order_of.insert(out.order_of.end(), count,
                          static_cast<std::int8_t>(player::CurrentOrder.load()));
      out.rate = rate;
    });
    player::ResetPlayerState();
    player::InitSoundDevice(player::DetectSoundDevice(0));
    EXPECT_EQ(player::SoundDevice, card.device) << card.name;
    player::InstallPlayer();
    WriteFile("korvai.s3m", module);
    player::LoadModule("korvai.s3m");
    EXPECT_EQ(player::PlayerError, 0);
    player::StartMusic();
    for (int c = 0; solo >= 0 && c < static_cast<int>(KorvaiScore().channels.size()); ++c) {
      if (c != solo) player::SetChannelMuted(c, true);
    }
    bool at_end = false;
    for (int tenths = 0; tenths < 3000; ++tenths) {
      machine().Advance(pc::SecondsToTime(0.1));
      const int order = player::CurrentOrder.load();
      if (order == 22) at_end = true;
      if (at_end && order != 22) break;
    }
    EXPECT_TRUE(at_end) << card.name << ": the song never reached its end";
    player::StopMusic();
    player::ShutdownPlayer();
    player::FreeModule();
    machine().audio.SetTap(nullptr);
    return out;
  }
};

// Whole-song levels through the Sound Blaster 16 and the software mixer.
TEST_F(KorvaiSound, StaysWithinTheOutputsRange) {
  const Rendered r = Render(kSb16, KorvaiBytes());
  ASSERT_GT(r.Size(), 22222u * 150);
  int peak = 0;
  std::size_t clipped = 0;  // what 8-bit output cannot show: one step per 128 units
  double sum = 0.0;
  for (std::size_t i = 0; i < r.Size(); ++i) {
    const std::int16_t v = r.frames[2 * i];
    peak = std::max(peak, std::abs(static_cast<int>(v)));
    if (v >= 16384 || v <= -16384) ++clipped;
    sum += v;
  }
  const double clip_share = static_cast<double>(clipped) / static_cast<double>(r.Size());
  const double mean = sum / static_cast<double>(r.Size());
  std::printf("our mixer: %zu samples, peak %d, 8-bit clipping %.4f%%, mean %.1f\n", r.Size(), peak,
              100.0 * clip_share, mean);
  EXPECT_LT(clip_share, 0.001);
  EXPECT_LT(std::fabs(mean), 64.0) << "a DC offset";
  EXPECT_GT(peak, 8192) << "too quiet for 8-bit output";
}

// Per order: energy of the mid (L + R) / 2, of the side (L - R) / 2, of the mid below 60 Hz
// (two one-pole low-passes), which small speakers do not play, and the sum of L x R.
struct Section {
  double mid = 0.0, side = 0.0, low = 0.0, left = 0.0, right = 0.0, cross = 0.0;
  double frames = 0.0;
};

std::map<int, Section> Sections(const Rendered& r) {
  std::map<int, Section> by_order;
  const double a = 1.0 - std::exp(-2.0 * 3.14159265358979 * 60.0 / r.rate);
  double low1 = 0.0, low2 = 0.0;
  for (std::size_t i = 0; i < r.Size(); ++i) {
    const double l = r.Left(i), rt = r.Right(i), m = 0.5 * (l + rt), s = 0.5 * (l - rt);
    low1 += a * (m - low1);
    low2 += a * (low1 - low2);
    Section& sec = by_order[r.order_of[i]];
    sec.mid += m * m;
    sec.side += s * s;
    sec.low += low2 * low2;
    sec.left += l * l;
    sec.right += rt * rt;
    sec.cross += l * rt;
    sec.frames += 1.0;
  }
  return by_order;
}

Section Sum(const std::map<int, Section>& by_order, const std::vector<int>& orders) {
  Section t;
  for (const int o : orders) {
    const auto it = by_order.find(o);
    if (it == by_order.end()) continue;
    const Section& s = it->second;
    t.mid += s.mid, t.side += s.side, t.low += s.low, t.left += s.left, t.right += s.right;
    t.cross += s.cross, t.frames += s.frames;
  }
  return t;
}

double Db(const Section& s) {
  return 10.0 * std::log10((s.left + s.right) / (2.0 * s.frames));
}

// Orders 4 to 21 but the calm: where the drums play.
std::vector<int> DrumOrders() {
  std::vector<int> orders;
  for (int o = 4; o <= 21; ++o) {
    if (o != 17) orders.push_back(o);
  }
  return orders;
}

// The climax is the loudest part, lifting from the groove and from the order before it; the
// weight of the low end lies where small speakers play it; and on the UltraSound, whose
// voices take the channels' pans, the mix is wide without going hollow in mono.
TEST_F(KorvaiSound, RisesIntoTheClimaxWithTheLowEndAudibleAndWideOnTheUltraSound) {
  for (const Card* card : {&kSb16, &kGus}) {
    SCOPED_TRACE(card->name);
    const std::map<int, Section> by_order = Sections(Render(*card, KorvaiBytes()));
    const Section drums = Sum(by_order, DrumOrders());
    const double groove = Db(Sum(by_order, {5, 6})), before = Db(Sum(by_order, {18}));
    const double climax = Db(Sum(by_order, {19, 20}));
    const double low_share = drums.low / drums.mid;
    const double correlation = drums.cross / std::sqrt(drums.left * drums.right);
    // What summing to mono keeps of the stereo energy: 1 for mono, 0.5 for unrelated sides.
    const double mono_keeps = 2.0 * drums.mid / (drums.left + drums.right);
    std::printf(
        "%s: groove (5-6) %.1f dB, order 18 %.1f dB, climax (19-20) %.1f dB; below 60 Hz "
        "%.1f%% of the drum sections' energy; left/right correlation %.3f, mono keeps %.2f\n",
        card->name, groove, before, climax, 100.0 * low_share, correlation, mono_keeps);
    EXPECT_GE(climax, groove + 2.0) << "the climax is no louder than the groove";
    EXPECT_GE(climax, before + 1.0) << "the climax does not lift from the groove before it";
    EXPECT_LE(low_share, 0.12) << "the low end is mostly below what small speakers play";
    if (card == &kGus) {
      EXPECT_LT(correlation, 0.9) << "nearly mono";
      EXPECT_GT(mono_keeps, 0.85) << "hollow in mono";
    }
  }
}

// The mix is bright enough: the energy-weighted spectral centroid (the sum of f |X(f)|^2 over
// the sum of |X(f)|^2, an 8192-sample Hann window a second, the median over the song) is at
// least 500 Hz on both cards, where a mix that the kick and the bass drown sits near 300 Hz.
double MedianCentroid(const Rendered& r) {
  constexpr std::size_t kWindow = 8192;
  const auto hop = static_cast<std::size_t>(r.rate);
  std::vector<double> centroids;
  std::vector<double> re(kWindow), im(kWindow);
  for (std::size_t start = 0; start + kWindow <= r.Size(); start += hop) {
    for (std::size_t i = 0; i < kWindow; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2.0 * 3.14159265358979 * static_cast<double>(i) /
                                               static_cast<double>(kWindow - 1));
      re[i] = 0.5 * (r.Left(start + i) + r.Right(start + i)) * hann;
      im[i] = 0.0;
    }
    for (std::size_t i = 1, j = 0; i < kWindow; ++i) {
      std::size_t bit = kWindow >> 1;
      for (; j & bit; bit >>= 1) j ^= bit;
      j ^= bit;
      if (i < j) std::swap(re[i], re[j]), std::swap(im[i], im[j]);
    }
    for (std::size_t len = 2; len <= kWindow; len <<= 1) {
      const double angle = -2.0 * 3.14159265358979 / static_cast<double>(len);
      for (std::size_t i = 0; i < kWindow; i += len) {
        for (std::size_t k = 0; k < len / 2; ++k) {
          const double c = std::cos(angle * static_cast<double>(k));
          const double sn = std::sin(angle * static_cast<double>(k));
          const double xr = re[i + k + len / 2] * c - im[i + k + len / 2] * sn;
          const double xi = re[i + k + len / 2] * sn + im[i + k + len / 2] * c;
          re[i + k + len / 2] = re[i + k] - xr, im[i + k + len / 2] = im[i + k] - xi;
          re[i + k] += xr, im[i + k] += xi;
        }
      }
    }
    double weighted = 0.0, total = 0.0;
    for (std::size_t k = 0; k <= kWindow / 2; ++k) {
      const double power = re[k] * re[k] + im[k] * im[k];
      weighted += power * static_cast<double>(k) * r.rate / static_cast<double>(kWindow);
      total += power;
    }
    if (total > 1e-9) centroids.push_back(weighted / total);
  }
  std::sort(centroids.begin(), centroids.end());
  return centroids.empty() ? 0.0 : centroids[centroids.size() / 2];
}

TEST_F(KorvaiSound, IsBrightOnBothCards) {
  for (const Card* card : {&kSb16, &kGus}) {
    const double centroid = MedianCentroid(Render(*card, KorvaiBytes()));
    std::printf("%s: median spectral centroid %.0f Hz\n", card->name, centroid);
    EXPECT_GE(centroid, 500.0) << card->name;
  }
}

// The show stops the music as order 22 begins, so the song ends inside order 21: its closing
// chord fades to silence well before then, without a step when the last voice stops.
TEST_F(KorvaiSound, FadesToSilenceBeforeTheShowStopsIt) {
  for (const Card* card : {&kSb16, &kGus}) {
    SCOPED_TRACE(card->name);
    const Rendered r = Render(*card, KorvaiBytes());
    std::size_t end = 0;
    while (end < r.Size() && r.order_of[end] != 22) ++end;
    ASSERT_LT(end, r.Size());
    const auto level = [&](std::size_t i) {
      return std::max(std::abs(r.Left(i)), std::abs(r.Right(i)));
    };
    const auto tail = static_cast<std::size_t>(0.2 * r.rate);
    double energy = 0.0, last_step = 0.0;
    for (std::size_t i = end - tail; i < end; ++i)
      energy += r.Left(i) * r.Left(i) + r.Right(i) * r.Right(i);
    const double tail_db = 10.0 * std::log10(energy / (2.0 * static_cast<double>(tail)) + 1e-30);
    // The level the sound falls from into silence that lasts: the last sounding sample.
    for (std::size_t i = end - 2 * tail; i + 1 < end; ++i) {
      if (level(i) > 0.0 && level(i + 1) == 0.0) last_step = std::max(last_step, level(i));
    }
    std::printf("%s: the last 200 ms of the music at %.1f dBFS, the last step to silence %.4f\n",
                card->name, tail_db, last_step);
    EXPECT_LT(tail_db, -60.0);
    EXPECT_LE(last_step, 0.002);
  }
}

// The song with only the bass and the pluck sounding: every other voice's sample is silence
// of the same length and loop.
std::vector<std::uint8_t> BassAndPluckOnly() {
  Score score = KorvaiScore();
  std::vector<Sample> samples;
  for (const InstrumentSetup& in : score.instruments) {
    Sample s = *SynthesizeInstrument(in.voice);
    if (in.voice != "bass" && in.voice != "pluck") std::fill(s.data.begin(), s.data.end(), 128);
    samples.push_back(std::move(s));
  }
  return WriteS3m(score, samples);
}

// A click: the output falls from a sounding level to silence in one sample, by at least 0.02
// of full scale, and stays there for four samples. A bass or pluck note that the next note
// or a cut stops while it sounds makes one; notes that start from silence and sound of their
// own do not. Each channel that plays them alone, on both cards.
TEST_F(KorvaiSound, NoBassOrPluckNoteStopsOnAStep) {
  const std::vector<std::uint8_t> module = BassAndPluckOnly();
  for (const Card* card : {&kSb16, &kGus}) {
    for (const std::string channel : {"bass", "arp", "echo"}) {
      SCOPED_TRACE(std::string(card->name) + ", " + channel);
      const Rendered r = Render(*card, module, ChannelNamed(channel));
      const auto level = [&](std::size_t i) {
        return std::max(std::abs(r.Left(i)), std::abs(r.Right(i)));
      };
      std::map<int, int> by_order;
      int clicks = 0;
      for (std::size_t i = 0; i + 5 < r.Size(); ++i) {
        const double step =
            std::max(std::abs(r.Left(i + 1) - r.Left(i)), std::abs(r.Right(i + 1) - r.Right(i)));
        const double after = std::max({level(i + 1), level(i + 2), level(i + 3), level(i + 4)});
        if (step >= 0.02 && after <= level(i) / 4.0) {
          ++clicks;
          ++by_order[r.order_of[i]];
        }
      }
      std::string where;
      for (const auto& [order, n] : by_order) {
        where += " order " + std::to_string(order) + ": " + std::to_string(n);
      }
      std::printf("%s, %s: %d clicks%s\n", card->name, channel.c_str(), clicks, where.c_str());
      EXPECT_EQ(clicks, 0) << where;
    }
  }
}

// A note that ends on a step into silence (at least 0.005 of full scale, then 10 ms below
// 0.001) clicks. Every channel alone, on the UltraSound, whose voices ramp their volume, and on
// the Sound Blaster 16, whose mixer changes volume a tick at a time: there the lead and the arp
// let their slides rest on a volume of 1 to 3 until the next note, and the plucks die away in
// their own samples.
TEST_F(KorvaiSound, NoVoiceStopsOnAStepIntoSilence) {
  for (const Card* card : {&kGus, &kSb16}) {
    for (std::size_t c = 0; c < KorvaiScore().channels.size(); ++c) {
      const std::string& channel = KorvaiScore().channels[c].name;
      SCOPED_TRACE(std::string(card->name) + ", " + channel);
      const Rendered r = Render(*card, KorvaiBytes(), static_cast<int>(c));
      const auto level = [&](std::size_t i) {
        return std::max(std::abs(r.Left(i)), std::abs(r.Right(i)));
      };
      const auto hold = static_cast<std::size_t>(0.01 * r.rate);
      int clicks = 0;
      std::size_t quiet = 0;  // samples below 0.001 from i + 1 on
      for (std::size_t i = r.Size() - 1; i-- > 0;) {
        quiet = level(i + 1) <= 0.001 ? quiet + 1 : 0;
        if (quiet >= hold && level(i) >= 0.005) ++clicks;
      }
      EXPECT_EQ(clicks, 0);
    }
  }
}

}  // namespace
}  // namespace korvai::assets::music

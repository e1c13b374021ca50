// Every voice is computed in double precision from + - * / and square roots only (no library
// sines or exponentials), with fixed seeds for the noise: the same bytes on every machine.
// Pitched voices repeat exactly after a power-of-two number of samples: each partial makes a
// whole number of cycles in that length, and its phase is an integer, so a loop over such a
// length joins sample for sample.
#include "instruments.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <utility>

namespace korvai::assets::music {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Note C-4 in Hz; a voice with P samples per cycle gets the rate of P cycles of C-4.
constexpr double kMiddleC = 261.6255653005986;
// The drums play at the mixer's own rate, one sample per output sample.
constexpr std::uint32_t kDrumRate = 22222;

double TaylorSin(double x) {  // |x| <= pi / 2
  const double x2 = x * x;
  double term = x;
  double sum = x;
  for (int k = 1; k <= 10; ++k) {
    term = -term * x2 / static_cast<double>((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

// A 4096-step sine read with linear interpolation; a phase is a 32-bit fraction of a turn.
class Sine {
 public:
  Sine() {
    for (int i = 0; i <= 4096; ++i) {
      const int q = (i / 1024) % 4;
      const int r = i % 1024;
      const double angle = static_cast<double>(q % 2 == 0 ? r : 1024 - r) * kPi / 2048.0;
      const double s = TaylorSin(angle);
      table_[static_cast<std::size_t>(i)] = q < 2 ? s : -s;
    }
  }
  double operator()(std::uint32_t phase) const {
    const std::size_t i = phase >> 20;
    const double frac = static_cast<double>(phase & 0xFFFFFu) * (1.0 / 1048576.0);
    return table_[i] + (table_[i + 1] - table_[i]) * frac;
  }

 private:
  std::array<double, 4097> table_{};
};

const Sine& SineTable() {
  static const Sine sine;
  return sine;
}

double Sin(std::uint32_t phase) {
  return SineTable()(phase);
}

// The phase of a partial that makes `cycles` whole cycles in 2^log2_length samples.
std::uint32_t LoopPhase(std::uint64_t cycles, std::uint64_t n, int log2_length) {
  const std::uint64_t mask = (std::uint64_t{1} << log2_length) - 1;
  return static_cast<std::uint32_t>(((cycles * n) & mask) << (32 - log2_length));
}

// A phase step of f Hz at the given rate.
std::uint32_t PhaseStep(double hz, double rate) {
  return static_cast<std::uint32_t>(hz / rate * 4294967296.0);
}

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double Next() {  // white, in [-1, 1)
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(static_cast<std::int32_t>(state_)) * (1.0 / 2147483648.0);
  }
  std::uint32_t Bits() {
    Next();
    return state_;
  }

 private:
  std::uint32_t state_;
};

// One-pole filters with the coefficient of the bilinear approximation.
class OnePole {
 public:
  OnePole(double hz, double rate) {
    const double w = 2.0 * kPi * hz / rate;
    a_ = w / (1.0 + w);
  }
  double Low(double x) {
    y_ += a_ * (x - y_);
    return y_;
  }
  double High(double x) { return x - Low(x); }

 private:
  double a_ = 0.0;
  double y_ = 0.0;
};

// Per-sample factor of an exponential decay with time constant tau (first-order, exact enough).
double Decay(double tau_seconds, double rate) {
  return 1.0 - 1.0 / (tau_seconds * rate);
}

double Clamp(double v, double lo, double hi) {
  return std::min(hi, std::max(lo, v));
}

// A gentle saturation, odd and smooth: x (1.5 - 0.5 x^2) on [-1, 1].
double SoftClip(double x) {
  const double c = Clamp(x, -1.0, 1.0);
  return c * (1.5 - 0.5 * c * c);
}

// Linear ramps in at the start and out at the end, so a one-shot sample starts and ends at 0.
void Fade(std::vector<double>& wave, std::size_t in, std::size_t out) {
  const std::size_t n = wave.size();
  for (std::size_t i = 0; i < in && i < n; ++i) {
    wave[i] *= static_cast<double>(i) / static_cast<double>(in);
  }
  for (std::size_t i = 0; i < out && i < n; ++i) {
    wave[n - 1 - i] *= static_cast<double>(i) / static_cast<double>(out);
  }
}

// Scales the wave to the given peak and stores it as unsigned bytes, rounded to nearest.
std::vector<std::uint8_t> ToBytes(const std::vector<double>& wave, int peak) {
  double max = 0.0;
  for (const double v : wave) max = std::max(max, std::fabs(v));
  const double scale = max > 0.0 ? static_cast<double>(peak) / max : 0.0;
  std::vector<std::uint8_t> out(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double s = Clamp(std::floor(wave[i] * scale + 0.5), -128.0, 127.0);
    out[i] = static_cast<std::uint8_t>(static_cast<int>(s) + 128);
  }
  return out;
}

std::uint32_t PitchedRate(int samples_per_cycle) {
  return static_cast<std::uint32_t>(std::floor(kMiddleC * samples_per_cycle + 0.5));
}

Sample OneShot(std::string name, const std::vector<double>& wave, int peak, std::uint32_t rate) {
  Sample s;
  s.name = std::move(name);
  s.data = ToBytes(wave, peak);
  s.c2spd = rate;
  return s;
}

Sample Looped(std::string name, const std::vector<double>& wave, int peak, std::uint32_t rate,
              std::size_t loop_start) {
  Sample s = OneShot(std::move(name), wave, peak, rate);
  s.looped = true;
  s.loop_start = static_cast<std::uint32_t>(loop_start);
  s.loop_end = static_cast<std::uint32_t>(wave.size());
  return s;
}

// A sine swept down from 175 Hz to 55 Hz, which small speakers still play, with a short noise
// click at the front and a decay quick enough to leave the bass room.
Sample Kick() {
  const double rate = kDrumRate;
  std::vector<double> wave(9333);
  Noise noise(0x4B1C4u);
  OnePole click_filter(3000.0, rate);
  std::uint32_t phase = 0;
  double sweep = 1.0;
  double amp = 1.0;
  double click = 0.35;
  const double sweep_decay = Decay(0.028, rate);
  const double amp_decay = Decay(0.085, rate);
  const double click_decay = Decay(0.0025, rate);
  for (double& v : wave) {
    const double hz = 55.0 + 120.0 * sweep;
    const double body = Sin(phase) * amp;
    v = SoftClip(1.25 * body + click * click_filter.Low(noise.Next()));
    phase += PhaseStep(hz, rate);
    sweep *= sweep_decay;
    amp *= amp_decay;
    click *= click_decay;
  }
  Fade(wave, 24, 600);
  return OneShot("kick", wave, 124, kDrumRate);
}

// Two decaying tones for the shell and high-passed noise for the snares.
Sample Snare() {
  const double rate = kDrumRate;
  std::vector<double> wave(6667);
  Noise noise(0x5A4E3u);
  OnePole high(1400.0, rate);
  OnePole low(8000.0, rate);
  std::uint32_t p1 = 0, p2 = 0;
  double tone = 1.0, rattle = 1.0;
  const double tone_decay = Decay(0.045, rate);
  const double rattle_decay = Decay(0.10, rate);
  for (double& v : wave) {
    const double body = (Sin(p1) + 0.5 * Sin(p2)) * tone;
    const double hiss = low.Low(high.High(noise.Next())) * rattle;
    v = SoftClip(0.6 * body + 1.1 * hiss);
    p1 += PhaseStep(185.0, rate);
    p2 += PhaseStep(330.0, rate);
    tone *= tone_decay;
    rattle *= rattle_decay;
  }
  Fade(wave, 20, 800);
  return OneShot("snare", wave, 127, kDrumRate);
}

// Six square waves at unrelated pitches and some noise, high-passed: a metallic hiss.
std::vector<double> Metal(std::size_t length, double tau, double high_hz, std::uint32_t seed) {
  const double rate = kDrumRate;
  constexpr std::array<double, 6> kHz = {349.0, 517.5, 628.3, 888.6, 918.0, 1360.0};
  std::array<std::uint32_t, 6> phase{};
  std::array<std::uint32_t, 6> step{};
  for (std::size_t i = 0; i < kHz.size(); ++i) step[i] = PhaseStep(kHz[i], rate);
  Noise noise(seed);
  OnePole high1(high_hz, rate), high2(high_hz, rate);
  std::vector<double> wave(length);
  double amp = 1.0;
  const double decay = Decay(tau, rate);
  for (double& v : wave) {
    double metal = 0.0;
    for (std::size_t i = 0; i < phase.size(); ++i) {
      metal += (phase[i] & 0x80000000u) != 0 ? 1.0 : -1.0;
      phase[i] += step[i];
    }
    const double x = metal / 6.0 + 0.8 * noise.Next();
    v = high2.High(high1.High(x)) * amp;
    amp *= decay;
  }
  return wave;
}

Sample ClosedHat() {
  std::vector<double> wave = Metal(2400, 0.028, 6000.0, 0xC105Eu);
  Fade(wave, 8, 400);
  return OneShot("closed hat", wave, 127, kDrumRate);
}

Sample OpenHat() {
  std::vector<double> wave = Metal(13000, 0.20, 5500.0, 0x0BE4u);
  Fade(wave, 8, 2000);
  return OneShot("open hat", wave, 127, kDrumRate);
}

// A long wash of noise and metal whose top closes slowly.
Sample Crash() {
  const double rate = kDrumRate;
  std::vector<double> metal = Metal(40000, 0.65, 2500.0, 0xC4A5u);
  Noise noise(0xC4A54u);
  OnePole high(3000.0, rate);
  double amp = 1.0;
  const double decay = Decay(0.55, rate);
  for (double& v : metal) {
    v = 0.6 * v + 0.7 * high.High(noise.Next()) * amp;
    amp *= decay;
  }
  Fade(metal, 16, 6000);
  return OneShot("crash", metal, 96, kDrumRate);
}

// Sums partials h = 1..amps.size() of a tone with 2^log2_period samples per cycle, each with
// its own amplitude per sample: amp(h, n).
std::vector<double> Partials(std::size_t length, int log2_period, int harmonics,
                             const std::function<double(int, std::size_t)>& amp) {
  std::vector<double> wave(length, 0.0);
  for (std::size_t n = 0; n < length; ++n) {
    double v = 0.0;
    for (int h = 1; h <= harmonics; ++h) {
      v += amp(h, n) * Sin(LoopPhase(static_cast<std::uint64_t>(h), n, log2_period));
    }
    wave[n] = v;
  }
  return wave;
}

// A round saw whose top closes over the first 40 cycles, then one cycle looped. It swells in
// over half a cycle, so a note starts from silence however high it plays.
Sample Bass() {
  constexpr int kLog2Period = 8;  // 256 samples per cycle
  constexpr std::size_t kPeriod = 256;
  constexpr std::size_t kAttack = 40 * kPeriod;
  const auto amp = [](int h, std::size_t n) {
    const double left = n < kAttack ? 1.0 - static_cast<double>(n) / kAttack : 0.0;
    const double cutoff = 6.0 + 16.0 * left * left;
    const double ratio = static_cast<double>(h) / cutoff;
    const double level = (0.78 + 0.22 * left) * (n < 128 ? static_cast<double>(n) / 128.0 : 1.0);
    const double body = h == 1 ? 1.4 : 1.0;
    return level * body / (static_cast<double>(h) * (1.0 + ratio * ratio));
  };
  const std::vector<double> wave = Partials(kAttack + kPeriod, kLog2Period, 30, amp);
  return Looped("bass", wave, 112, PitchedRate(256), kAttack);
}

// Three slightly detuned soft saws (127, 128 and 129 cycles in 8192 samples, 64 samples per
// cycle of the middle one), fading in over the first 8192 samples, then 8192 looped.
Sample Pad() {
  constexpr int kLog2Loop = 13;
  constexpr std::size_t kLoop = 8192;
  constexpr std::array<std::uint64_t, 3> kCycles = {127, 128, 129};
  constexpr int kHarmonics = 12;
  Noise noise(0x9ADu);
  std::array<std::array<std::uint32_t, kHarmonics + 1>, 3> offset{};
  for (auto& osc : offset) {
    for (auto& p : osc) p = noise.Bits();
  }
  std::array<double, kHarmonics + 1> level{};
  for (int h = 1; h <= kHarmonics; ++h) {
    const double hd = static_cast<double>(h);
    level[static_cast<std::size_t>(h)] = 1.0 / (hd * std::sqrt(hd));
  }
  std::vector<double> wave(2 * kLoop);
  for (std::size_t n = 0; n < wave.size(); ++n) {
    double v = 0.0;
    for (std::size_t o = 0; o < kCycles.size(); ++o) {
      for (int h = 1; h <= kHarmonics; ++h) {
        const std::uint32_t phase =
            LoopPhase(kCycles[o] * static_cast<std::uint64_t>(h), n, kLog2Loop) +
            offset[o][static_cast<std::size_t>(h)];
        v += level[static_cast<std::size_t>(h)] * Sin(phase);
      }
    }
    if (n < kLoop) {
      const double t = static_cast<double>(n) / kLoop;
      v *= t * t * (3.0 - 2.0 * t);
    }
    wave[n] = v;
  }
  return Looped("pad", wave, 100, PitchedRate(64), kLoop);
}

// Two saws a little apart (128 and 129 cycles in 4096 samples, 32 samples per cycle) with
// their even partials softened: a reedy lead, with all the partials its 32-sample cycle holds
// below the Nyquist limit. A short ramp, then 4096 samples looped.
Sample Lead() {
  constexpr int kLog2Loop = 12;
  constexpr std::size_t kLoop = 4096;
  constexpr std::size_t kAttack = 256;
  constexpr int kHarmonics = 15;
  Noise noise(0x1EADu);
  std::array<std::uint32_t, kHarmonics + 1> offset{};
  for (auto& p : offset) p = noise.Bits();
  std::vector<double> wave(kAttack + kLoop);
  for (std::size_t n = 0; n < wave.size(); ++n) {
    double v = 0.0;
    for (int h = 1; h <= kHarmonics; ++h) {
      const double hd = static_cast<double>(h);
      const double level = (h % 2 == 1 ? 1.0 : 0.55) / hd;
      const auto hu = static_cast<std::uint64_t>(h);
      v += level *
           (0.6 * Sin(LoopPhase(128 * hu, n, kLog2Loop)) +
            0.4 * Sin(LoopPhase(129 * hu, n, kLog2Loop) + offset[static_cast<std::size_t>(h)]));
    }
    if (n < kAttack) v *= static_cast<double>(n) / kAttack;
    wave[n] = v;
  }
  return Looped("lead", wave, 100, PitchedRate(32), kAttack);
}

// A plucked string: ten partials, the higher ones dying sooner, swelling in over one cycle.
Sample Pluck() {
  constexpr int kLog2Period = 6;  // 64 samples per cycle
  const double rate = PitchedRate(64);
  std::array<double, 11> decay{};
  for (int h = 1; h <= 10; ++h) {
    decay[static_cast<std::size_t>(h)] = Decay(0.55 / (1.0 + 0.6 * (h - 1)), rate);
  }
  std::array<double, 11> env{};
  env.fill(1.0);
  std::vector<double> wave(12288);
  for (std::size_t n = 0; n < wave.size(); ++n) {
    double v = 0.0;
    for (int h = 1; h <= 10; ++h) {
      const auto hs = static_cast<std::size_t>(h);
      v += env[hs] / static_cast<double>(h) *
           Sin(LoopPhase(static_cast<std::uint64_t>(h), n, kLog2Period));
      env[hs] *= decay[hs];
    }
    wave[n] = v;
  }
  Fade(wave, 64, 1024);
  return OneShot("pluck", wave, 108, PitchedRate(64));
}

// A soft bell: a few partials at inharmonic ratios, the upper ones shorter.
Sample Bell() {
  const double rate = PitchedRate(64);
  const double base = rate / 64.0;
  constexpr std::array<double, 5> kRatio = {1.0, 2.0, 2.76, 4.07, 5.43};
  constexpr std::array<double, 5> kLevel = {1.0, 0.45, 0.35, 0.18, 0.1};
  constexpr std::array<double, 5> kTau = {1.5, 0.9, 0.55, 0.3, 0.18};
  std::array<std::uint32_t, 5> phase{}, step{};
  std::array<double, 5> env{}, decay{};
  for (std::size_t i = 0; i < kRatio.size(); ++i) {
    step[i] = PhaseStep(base * kRatio[i], rate);
    env[i] = kLevel[i];
    decay[i] = Decay(kTau[i], rate);
  }
  std::vector<double> wave(32768);
  for (double& v : wave) {
    v = 0.0;
    for (std::size_t i = 0; i < kRatio.size(); ++i) {
      v += env[i] * Sin(phase[i]);
      phase[i] += step[i];
      env[i] *= decay[i];
    }
  }
  Fade(wave, 16, 2048);
  return OneShot("bell", wave, 104, PitchedRate(64));
}

struct Voice {
  std::string_view name;
  Sample (*make)();
};

constexpr std::array<Voice, 10> kVoices = {{
    {"kick", Kick},
    {"snare", Snare},
    {"closed-hat", ClosedHat},
    {"open-hat", OpenHat},
    {"crash", Crash},
    {"bass", Bass},
    {"pad", Pad},
    {"lead", Lead},
    {"pluck", Pluck},
    {"bell", Bell},
}};

}  // namespace

std::vector<std::string_view> InstrumentNames() {
  std::vector<std::string_view> names;
  for (const Voice& v : kVoices) names.push_back(v.name);
  return names;
}

std::optional<Sample> SynthesizeInstrument(std::string_view name) {
  for (const Voice& v : kVoices) {
    if (v.name == name) return v.make();
  }
  return std::nullopt;
}

}  // namespace korvai::assets::music

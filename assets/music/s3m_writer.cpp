/*
 * Lays out an S3M module in one growing byte vector: a 96-byte header, the order bytes, zeroed
 * parapointer slots for instruments and patterns, and a 32-byte panning table, then instrument
 * header slots, packed patterns and sample data, each begun on a 16-byte paragraph. Instrument
 * headers are reserved before the patterns but filled only after them, because each header must
 * carry the paragraph of its sample data, and that data starts only once every pattern has been
 * written. BuildSong compiles the score, synthesises one sample per instrument and passes both to
 * WriteS3m.
 */
#include "s3m_writer.h"

#include <algorithm>
#include <stdexcept>

namespace korvai::assets::music {
namespace {

// Little-endian, low byte first; .at() throws std::out_of_range if the field would run past the
// buffer.
void Put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out.at(at) = static_cast<std::uint8_t>(v);
  out.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

// Two 16-bit halves, the low half at the lower offset, so the whole value is little-endian.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  Put16(out, at, v & 0xFFFFu);
  Put16(out, at + 2, v >> 16);
}

// Copies at most room - 1 characters and writes nothing else, so the terminating zero comes from
// the buffer already being zero there, as it is for every field written here; room must be at
// least 1.
void PutText(std::vector<std::uint8_t>& out, std::size_t at, const std::string& text,
             std::size_t room) {
  // Always leaves a terminating zero inside the field.
  std::copy_n(text.begin(), std::min(text.size(), room - 1), out.begin() + static_cast<long>(at));
}

// Pads to the next paragraph and returns its number.
std::uint32_t Paragraph(std::vector<std::uint8_t>& out) {
  // Rounds the size up to a multiple of 16 with zero bytes: a 100-byte buffer grows to 112 and the
  // next part starts at paragraph 7.
  out.resize((out.size() + 15) / 16 * 16, 0);
  // Parapointers are 16-bit paragraph numbers, so no part may start at or beyond 0x10000
  // paragraphs.
  if (out.size() / 16 > 0xFFFF) throw std::length_error("S3M parapointer beyond 1 MB");
  return static_cast<std::uint32_t>(out.size() / 16);
}

}  // namespace

std::vector<std::uint8_t> WriteS3m(const Score& score, const std::vector<Sample>& samples) {
  const int channels = static_cast<int>(score.channels.size());
  std::vector<std::uint8_t> order_bytes;
  for (const int p : score.orders) order_bytes.push_back(static_cast<std::uint8_t>(p));
  order_bytes.push_back(255);  // the end marker; the count is kept even
  // For example, four orders plus the marker make five bytes, so a second 255 brings the count to
  // six.
  if (order_bytes.size() % 2 != 0) order_bytes.push_back(255);
  const std::size_t ins_num = samples.size();
  const std::size_t pat_num = score.patterns.size();

  std::vector<std::uint8_t> out(96, 0);
  PutText(out, 0, score.title, 28);
  out[28] = 0x1A;
  out[29] = 16;  // a ScreamTracker 3 module
  Put16(out, 32, static_cast<std::uint32_t>(order_bytes.size()));
  Put16(out, 34, static_cast<std::uint32_t>(ins_num));
  Put16(out, 36, static_cast<std::uint32_t>(pat_num));
  Put16(out, 38, 0);       // no flags
  Put16(out, 40, 0x1320);  // made as by version 3.20
  Put16(out, 42, 2);       // unsigned samples
  out[44] = 'S';
  out[45] = 'C';
  out[46] = 'R';
  out[47] = 'M';
  out[48] = static_cast<std::uint8_t>(score.global_volume);
  out[49] = static_cast<std::uint8_t>(score.speed);
  out[50] = static_cast<std::uint8_t>(score.tempo);
  out[51] = static_cast<std::uint8_t>(0x80 | score.master_volume);  // stereo
  out[52] = 0;
  out[53] = 252;  // the panning table follows the parapointers
  // Channel settings: left channels L1.., right ones R1.., the rest unused (255).
  int left = 0, right = 0;
  for (int c = 0; c < 32; ++c) {
    std::uint8_t setting = 255;
    if (c < channels) {
      const bool is_right = score.channels[static_cast<std::size_t>(c)].pan >= 8;
      int& side = is_right ? right : left;
      // Each side numbers its own channels modulo 8: pans 3, 12, 5, 9 on channels 0..3 give
      // settings 0, 8, 1, 9.
      setting = static_cast<std::uint8_t>((is_right ? 8 : 0) + side % 8);
      ++side;
    }
    out[static_cast<std::size_t>(64 + c)] = setting;
  }
  out.insert(out.end(), order_bytes.begin(), order_bytes.end());
  // The offsets of the parapointer slots are kept so each slot can be patched once its part has a
  // paragraph.
  const std::size_t ins_para_at = out.size();
  out.resize(out.size() + 2 * ins_num, 0);
  const std::size_t pat_para_at = out.size();
  out.resize(out.size() + 2 * pat_num, 0);
  for (int c = 0; c < 32; ++c) {
    // 0x20 marks the pan nibble as given; unused channels get 0.
    out.push_back(c < channels ? static_cast<std::uint8_t>(
                                     0x20 | score.channels[static_cast<std::size_t>(c)].pan)
                               : 0);
  }

  std::vector<std::size_t> header_at;
  for (std::size_t i = 0; i < ins_num; ++i) {
    // header_at keeps each 80-byte header's byte offset for the pass that fills it after the
    // patterns.
    Put16(out, ins_para_at + 2 * i, Paragraph(out));
    header_at.push_back(out.size());
    out.resize(out.size() + 80, 0);
  }
  for (std::size_t p = 0; p < pat_num; ++p) {
    std::vector<std::uint8_t> packed = PackPattern(score.patterns[p], channels);
    // Two spare row ends, counted in the length: whether a reader takes the length word as
    // part of the length or not, all 64 rows are inside it.
    packed.push_back(0);
    packed.push_back(0);
    Put16(out, pat_para_at + 2 * p, Paragraph(out));
    const std::size_t at = out.size();
    out.resize(at + 2);
    Put16(out, at, static_cast<std::uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
  }
  for (std::size_t i = 0; i < ins_num; ++i) {
    const Sample& s = samples[i];
    // The sample data's paragraph is stored split: its high byte at +13 and its low 16 bits at
    // +14.
    const std::uint32_t para = Paragraph(out);
    const std::size_t h = header_at[i];
    out[h] = 1;  // a sample
    PutText(out, h + 1, s.name.substr(0, 8), 13);
    out[h + 13] = static_cast<std::uint8_t>(para >> 16);
    Put16(out, h + 14, para & 0xFFFFu);
    Put32(out, h + 16, static_cast<std::uint32_t>(s.data.size()));
    Put32(out, h + 20, s.looped ? s.loop_start : 0);
    Put32(out, h + 24, s.looped ? s.loop_end : 0);
    // Needs samples and score.instruments to have the same size and order, as the header states.
    out[h + 28] = static_cast<std::uint8_t>(score.instruments[i].volume);
    out[h + 30] = 0;  // not packed
    out[h + 31] = s.looped ? 1 : 0;
    Put32(out, h + 32, s.c2spd);
    PutText(out, h + 48, s.name, 28);
    out[h + 76] = 'S';
    out[h + 77] = 'C';
    out[h + 78] = 'R';
    out[h + 79] = 'S';
    out.insert(out.end(), s.data.begin(), s.data.end());
  }
  // Pads the end of the last sample to a whole paragraph.
  Paragraph(out);
  return out;
}

// Returns an empty vector on any fault, with *error set; error must not be null.
std::vector<std::uint8_t> BuildSong(const std::vector<ScoreFile>& files, std::string* error) {
  Score score;
  ScoreError fault;
  if (!CompileScore(files, &score, &fault)) {
    *error = fault.ToString();
    return {};
  }
  std::vector<Sample> samples;
  for (const InstrumentSetup& in : score.instruments) {
    std::optional<Sample> s = SynthesizeInstrument(in.voice);
    // A voice missing, empty or longer than kMaxSampleBytes stops the build rather than writing a
    // module the player cannot load.
    if (!s || s->data.empty() || s->data.size() > kMaxSampleBytes) {
      *error = "voice " + in.voice + ": no sample the player can hold";
      return {};
    }
    samples.push_back(std::move(*s));
  }
  return WriteS3m(score, samples);
}

}  // namespace korvai::assets::music

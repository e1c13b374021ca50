// Writes a compiled score and its samples as an S3M module: header with the order list,
// parapointers and a panning table, 80-byte instrument headers, packed patterns and 8-bit
// unsigned sample data, each part starting on a 16-byte paragraph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "instruments.h"
#include "score.h"

namespace korvai::assets::music {

// samples[i] is the sound of score.instruments[i].
std::vector<std::uint8_t> WriteS3m(const Score& score, const std::vector<Sample>& samples);

// The score's files compiled, its voices synthesised and written as one S3M file. On a fault
// in the score (or a sample too long for the player) returns nothing and sets the message,
// "file:line: message" for the score's faults.
std::vector<std::uint8_t> BuildSong(const std::vector<ScoreFile>& files, std::string* error);

// The score in assets/song, as the build embedded it.
const std::vector<ScoreFile>& EmbeddedScore();

}  // namespace korvai::assets::music

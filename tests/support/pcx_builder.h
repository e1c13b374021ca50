// Picture files built in code: a header, the given pixel data bytes, a marker and a palette.
#pragma once

#include <cstdint>
#include <vector>

namespace korvai::testing {

struct PcxBuilder {
  std::vector<std::uint8_t> data;  // run-length encoded pixel bytes, as they go in the file
  std::uint8_t marker = 0x0C;
  std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768, 0);

  PcxBuilder& Run(int count, std::uint8_t value) {
    data.push_back(static_cast<std::uint8_t>(0xC0 | count));
    data.push_back(value);
    return *this;
  }
  PcxBuilder& Literal(std::uint8_t value) {
    data.push_back(value);
    return *this;
  }
  // Fills n pixels with one value in runs of 63.
  PcxBuilder& Fill(int n, std::uint8_t value) {
    for (; n >= 63; n -= 63) Run(63, value);
    if (n > 0) Run(n, value);
    return *this;
  }
  std::vector<std::uint8_t> Bytes() const {
    std::vector<std::uint8_t> file;
    file.reserve(128 + data.size() + 1 + palette.size());
    file.push_back(0x0A);
    file.resize(128, 0);
    for (std::uint8_t b : data) file.push_back(b);
    file.push_back(marker);
    for (std::uint8_t b : palette) file.push_back(b);
    return file;
  }
};

}  // namespace korvai::testing

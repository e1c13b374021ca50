/*
 * Loads a run-length-encoded picture file. The size is checked, then the pixel data after the
 * 128-byte header is read into a temporary DOS block and decoded into the target region. Last, the
 * 768-byte palette at the file's end is read, scaled from 8 to 6 bits and written to the DAC.
 * Every DOS call goes through IoCheck.
 */
#include "shell/picture.h"

#include <algorithm>
#include <cstring>

#include "pc/machine.h"
#include "shell/screen.h"

namespace korvai::shell {

std::array<std::uint8_t, kPaletteBytes> PicturePalette{};

namespace {

// A 64000-pixel picture never needs more than two data bytes a pixel; files larger than the
// original's 64 KiB limit are read only that far.
constexpr std::uint32_t kMaxPixelDataBytes = 2 * kBufferBytes;

}  // namespace

std::size_t DecodePicturePixels(std::span<const std::uint8_t> data, std::uint8_t* target) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < kBufferBytes && j < data.size()) {
    const std::uint8_t d = data[j++];
    // Bytes C0h and up are runs: the low six bits count and the next byte is the value, so C3h 07h
    // writes three 7s and C0h writes nothing.
    if (d >= 0xC0) {
      if (j == data.size()) break;  // a run byte without its value
      const std::uint8_t v = data[j++];
      const std::size_t n = std::min<std::size_t>(d & 0x3F, kBufferBytes - i);
      std::memset(target + i, v, n);
      i += n;
    } else {
      target[i++] = d;
    }
  }
  std::memset(target + i, 0, kBufferBytes - i);
  return j;
}

void LoadPicture(std::string_view file_name, pc::FarPtr target) {
  namespace dos = pc::dos;
  pc::FileHandle file = 0;
  dos::IoCheck(dos::Open(file_name, &file));
  std::uint32_t size = 0;
  dos::IoCheck(dos::FileSize(file, &size));
  if (size < kPictureOverheadBytes) dos::IoCheck(pc::dos_error::kDiskReadError);

  const std::uint32_t data_bytes = std::min(size - kPictureOverheadBytes, kMaxPixelDataBytes);
  // A file exactly the overhead size has no pixel data, but the block is still one byte, so GetMem
  // is never asked for zero.
  const std::uint32_t work_bytes = std::max<std::uint32_t>(data_bytes, 1);
  const pc::FarPtr work = dos::GetMem(work_bytes);
  std::array<std::uint8_t, kPictureHeaderBytes> header{};
  dos::IoCheck(dos::BlockRead(file, header));
  const std::span<std::uint8_t> data = pc::Mem().Span(work, data_bytes);
  dos::IoCheck(dos::BlockRead(file, data));

  DecodePicturePixels(data, RegionBytes(target));

  std::array<std::uint8_t, 1> marker{};  // 0Ch in a well-formed file; not tested
  // The marker is the byte just before the last 768, at size - 769.
  dos::IoCheck(dos::Seek(file, size - kPaletteBytes - 1));
  dos::IoCheck(dos::BlockRead(file, marker));
  dos::IoCheck(dos::BlockRead(file, PicturePalette));
  for (std::uint8_t& c : PicturePalette) c = static_cast<std::uint8_t>(c >> 2);

  pc::Out8(0x3C8, 0);
  for (const std::uint8_t c : PicturePalette) pc::Out8(0x3C9, c);

  dos::FreeMem(work, work_bytes);
  dos::IoCheck(dos::Close(file));
}

}  // namespace korvai::shell

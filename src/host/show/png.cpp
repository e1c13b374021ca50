/*
 * Encodes a frame into PNG bytes in memory and scales frames by nearest pixel. EncodePng first
 * tries to map every pixel to a palette of at most 256 colours; on success it writes one palette
 * index per pixel, otherwise it writes three RGB bytes per pixel. libpng hands its output to
 * AppendBytes, which grows the caller's vector. WritePng runs EncodePng and then writes the bytes
 * to disk in one go.
 */
#include "host/show/png.h"

#include <png.h>

#include "host/common/output_file.h"

#include <array>
#include <csetjmp>

namespace korvai::host {

namespace {

// The frame's colours, each pixel as an index into them; false when there are more than 256.
bool IndexColours(const pc::Frame& frame, std::vector<std::uint32_t>& palette,
                  std::vector<png_byte>& indices) {
  // Open addressing over a table four times the largest palette: a lookup finds its colour or
  // a free slot within a few steps.
  constexpr std::uint32_t kSlots = 1024, kFree = 0xFFFFFFFF;
  std::array<std::uint32_t, kSlots> key;
  std::array<png_byte, kSlots> index{};
  // kFree cannot clash with a real colour: every colour is masked to 24 bits, so its top byte is
  // zero.
  key.fill(kFree);
  palette.clear();
  indices.resize(frame.pixels.size());
  // Plain pointers: a byte store could otherwise alias the vectors' own pointers.
  const std::uint32_t* __restrict pixels = frame.pixels.data();
  png_byte* __restrict out = indices.data();
  // Starting at kFree sends the first pixel through the table; after that, a run of one colour
  // reuses the last index without hashing.
  std::uint32_t last = kFree;
  png_byte last_index = 0;
  for (std::size_t i = 0; i < frame.pixels.size(); ++i) {
    const std::uint32_t colour = pixels[i] & 0xFFFFFF;
    if (colour != last) {
      // Multiplicative hash: the top 10 bits of the 32-bit product pick a slot from 0 to 1023,
      // since kSlots is 2^10.
      std::uint32_t slot = (colour * 2654435761u) >> 22;
      while (key[slot] != colour && key[slot] != kFree) slot = (slot + 1) % kSlots;
      if (key[slot] == kFree) {
        // A 257th distinct colour ends indexing; the partly filled indices are then ignored and
        // the caller writes RGB instead.
        if (palette.size() == 256) return false;
        key[slot] = colour;
        // Palette order is the order in which colours first appear in the frame.
        index[slot] = static_cast<png_byte>(palette.size());
        palette.push_back(colour);
      }
      last = colour;
      last_index = index[slot];
    }
    out[i] = last_index;
  }
  return true;
}

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  // The io pointer is the caller's `out` vector, registered by png_set_write_fn.
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// The bytes stay in memory, so flushing has nothing to do.
void NoFlush(png_structp) {}

}  // namespace

pc::Frame ScaleNearest(const pc::Frame& frame, int width, int height) {
  pc::Frame out;
  // An empty source yields a 0x0 frame, not one of the requested size.
  if (frame.width <= 0 || frame.height <= 0) return out;
  out.width = width;
  out.height = height;
  out.pixels.resize(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* src =
        frame.pixels.data() + static_cast<std::size_t>(y * frame.height / height) * frame.width;
    std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * width;
    for (int x = 0; x < width; ++x) dst[x] = src[x * frame.width / width];
  }
  return out;
}

std::string EncodePng(const pc::Frame& frame, std::vector<std::uint8_t>& out) {
  out.clear();
  std::vector<std::uint32_t> palette;
  std::vector<png_byte> indices;
  const bool indexed = IndexColours(frame, palette, indices);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return "out of memory";
  }
  // Scratch row for RGB output: three bytes per pixel, with the pixel's top byte dropped.
  std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3);
  // libpng jumps back here on any failure; `out` may then hold a partial file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return "cannot encode the frame";
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  const auto width = static_cast<png_uint_32>(frame.width);
  const auto height = static_cast<png_uint_32>(frame.height);
  // Frames come by the thousand: the fastest deflate. An indexed frame is a third of the
  // bytes and deflates best unfiltered; an RGB one with the one cheap filter that suits the
  // flat runs of a demo frame.
  png_set_compression_level(png, 1);
  if (indexed) {
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> colours;
    for (const std::uint32_t c : palette) {
      colours.push_back({static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                         static_cast<png_byte>(c)});
    }
    png_set_PLTE(png, info, colours.data(), static_cast<int>(colours.size()));
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  } else {
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  }
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * frame.width;
    if (indexed) {
      // Indexed rows go straight from `indices`, one byte per pixel.
      png_write_row(png, indices.data() + start);
      continue;
    }
    const std::uint32_t* src = frame.pixels.data() + start;
    for (int x = 0; x < frame.width; ++x) {
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return {};
}

std::string WritePng(const std::filesystem::path& path, const pc::Frame& frame) {
  std::vector<std::uint8_t> bytes;
  // The encoding error gets the path added in front; WriteWholeFile's own message is returned
  // unchanged.
  if (const std::string error = EncodePng(frame, bytes); !error.empty()) {
    return path.string() + ": " + error;
  }
  return WriteWholeFile(path, bytes);
}

}  // namespace korvai::host

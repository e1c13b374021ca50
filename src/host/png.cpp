/*
 * Scales frames by nearest pixel and writes them as 8-bit RGB PNG files through libpng. Frame
 * pixels are 32-bit values read as red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, with
 * the top byte dropped. WritePng reports every failure as a message naming the path, and returns
 * an empty string on success.
 */
#include "host/png.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace korvai::host {

// Each output pixel copies source pixel (x * frame.width / width, y * frame.height / height):
// scaling 320 wide to 640, output x 5 takes 5 * 320 / 640 = 2. An empty source gives an empty
// frame of size 0 by 0.
pc::Frame ScaleNearest(const pc::Frame& frame, int width, int height) {
  pc::Frame out;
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

std::string WritePng(const std::filesystem::path& path, const pc::Frame& frame) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return path.string() + ": " + std::strerror(errno);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(file);
    return "out of memory writing " + path.string();
  }
  std::vector<png_byte> row(static_cast<std::size_t>(frame.width) * 3);
  // libpng reports errors from the calls below by jumping back here, where the structs and the
  // file are released.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return path.string() + ": cannot write: " + std::strerror(errno);
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(frame.width),
               static_cast<png_uint_32>(frame.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Frames come by the thousand: the fastest deflate, and one cheap filter that suits the
  // flat runs of a demo frame.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  for (int y = 0; y < frame.height; ++y) {
    const std::uint32_t* src = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width;
    for (int x = 0; x < frame.width; ++x) {
      row[3 * x] = static_cast<png_byte>(src[x] >> 16);
      row[3 * x + 1] = static_cast<png_byte>(src[x] >> 8);
      row[3 * x + 2] = static_cast<png_byte>(src[x]);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  // Buffered bytes reach the disk at close, so a failed close counts as a failed write.
  if (std::fclose(file) != 0) return path.string() + ": " + std::strerror(errno);
  return {};
}

}  // namespace korvai::host

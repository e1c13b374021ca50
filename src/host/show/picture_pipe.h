// The pictures' way to the encoder: a pipe that takes each picture by reference rather than by
// copy. A picture is made in a buffer of its own and its pages are spliced into the pipe
// (vmsplice), where the encoder reads them; the buffer is made again only once the pipe has
// let go of it: a pipe holds so many pages at most, so a buffer is free once that many pages
// have gone in after it. Where splicing is not possible (the other end is not a pipe) the
// pictures are written as usual.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvai::host {

class PicturePipe {
 public:
  PicturePipe() = default;
  PicturePipe(const PicturePipe&) = delete;
  PicturePipe& operator=(const PicturePipe&) = delete;
  ~PicturePipe();

  // Takes the pipe's writing end, for pictures of `bytes` each.
  void Open(int fd, std::size_t bytes);
  // Closes the pipe (the encoder sees the end) and lets the buffers go.
  void Close();
  bool IsOpen() const { return fd_ != -1; }

  // A buffer to make a picture in, held until Release: neither handed out again nor changed
  // by the pipe meanwhile. Returns its number, -1 when no memory is to be had.
  int Acquire();
  void Release(int buffer);
  std::uint8_t* Data(int buffer) { return buffers_[static_cast<std::size_t>(buffer)].data; }
  std::size_t Bytes() const { return bytes_; }
  // Hands the buffer's picture to the pipe, waiting for room. Returns 0, or the errno of the
  // failure (EPIPE when the reader has gone).
  int Send(int buffer);

 private:
  struct Buffer {
    std::uint8_t* data = nullptr;
    bool held = false;
    bool sent = false;       // ever
    std::int64_t after = 0;  // the pages spliced in all when it last went in
  };
  bool Free(const Buffer& buffer) const;
  int Splice(const std::uint8_t* data);

  int fd_ = -1;
  std::size_t bytes_ = 0;
  std::size_t mapped_ = 0;  // each buffer's mapping, whole pages
  std::size_t page_ = 4096;
  std::int64_t capacity_ = 0;  // pages the pipe holds at most
  std::int64_t spliced_ = 0;   // pages spliced in all
  bool splicing_ = true;       // false once the pipe turned splicing down
  std::vector<Buffer> buffers_;
};

}  // namespace korvai::host

#include "host/show/picture_pipe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

#include "host/common/output_file.h"

namespace korvai::host {

PicturePipe::~PicturePipe() {
  Close();
}

void PicturePipe::Open(int fd, std::size_t bytes) {
  Close();
  fd_ = fd;
  bytes_ = bytes;
  page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  mapped_ = (bytes + page_ - 1) / page_ * page_;
  const int pipe_bytes = fcntl(fd, F_GETPIPE_SZ);
  splicing_ = pipe_bytes > 0;
  capacity_ = splicing_ ? pipe_bytes / static_cast<std::int64_t>(page_) : 0;
  spliced_ = 0;
}

void PicturePipe::Close() {
  if (fd_ != -1) close(fd_);
  fd_ = -1;
  // The pages still in the pipe stay there for its reader: unmapping only lets ours go.
  for (Buffer& buffer : buffers_) munmap(buffer.data, mapped_);
  buffers_.clear();
}

bool PicturePipe::Free(const Buffer& buffer) const {
  return !buffer.held && (!buffer.sent || !splicing_ || spliced_ - buffer.after >= capacity_);
}

int PicturePipe::Acquire() {
  for (std::size_t i = 0; i < buffers_.size(); ++i) {
    if (Free(buffers_[i])) {
      buffers_[i].held = true;
      return static_cast<int>(i);
    }
  }
  // Fresh pages of their own: a buffer's memory never goes back to the heap while the pipe
  // may still hold it.
  void* data = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (data == MAP_FAILED) return -1;
  buffers_.push_back(Buffer{static_cast<std::uint8_t*>(data), true, false, 0});
  return static_cast<int>(buffers_.size() - 1);
}

void PicturePipe::Release(int buffer) {
  if (buffer >= 0) buffers_[static_cast<std::size_t>(buffer)].held = false;
}

int PicturePipe::Splice(const std::uint8_t* data) {
  std::size_t done = 0;
  while (done < bytes_) {
    iovec part{const_cast<std::uint8_t*>(data + done), bytes_ - done};
    const ssize_t n = vmsplice(fd_, &part, 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    // Each page, or the part of one, that a call takes is a place in the pipe of its own.
    const auto first = reinterpret_cast<std::uintptr_t>(data + done) / page_;
    const auto last = (reinterpret_cast<std::uintptr_t>(data + done) + n - 1) / page_;
    spliced_ += static_cast<std::int64_t>(last - first + 1);
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int PicturePipe::Send(int buffer) {
  Buffer& b = buffers_[static_cast<std::size_t>(buffer)];
  if (splicing_) {
    const int error = Splice(b.data);
    // A pipe that takes no splices from the start takes writes.
    if ((error == EINVAL || error == ENOSYS) && spliced_ == 0) {
      splicing_ = false;
    } else {
      b.sent = true;
      b.after = spliced_;
      return error;
    }
  }
  return WriteAll(fd_, b.data, bytes_);
}

}  // namespace korvai::host

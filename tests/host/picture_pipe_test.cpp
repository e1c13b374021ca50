// Pictures handed to a pipe by reference: whatever becomes of the buffers afterwards, the
// reader gets each picture as it was when it was sent.
#include "host/show/picture_pipe.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace korvai::host {
namespace {

// Pictures of an odd size (pages split between them), each filled with its number, made in
// buffers taken again as soon as the pipe allows; the reader falls behind now and then.
TEST(PicturePipeTest, TheReaderGetsEachPictureAsSent) {
  constexpr std::size_t kBytes = 10001;
  constexpr int kPictures = 60;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 16 * 4096);
  std::vector<std::uint8_t> received;
  std::thread reader([&] {
    std::vector<std::uint8_t> chunk(3000);
    ssize_t n = 0;
    int reads = 0;
    while ((n = read(fds[0], chunk.data(), chunk.size())) > 0) {
      received.insert(received.end(), chunk.begin(), chunk.begin() + n);
      if (++reads % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    close(fds[0]);
  });
  PicturePipe pipe;
  pipe.Open(fds[1], kBytes);
  int held = pipe.Acquire();  // as the recorder holds its current picture
  for (int i = 0; i < kPictures; ++i) {
    const int buffer = pipe.Acquire();
    ASSERT_NE(buffer, -1);
    std::fill_n(pipe.Data(buffer), kBytes, static_cast<std::uint8_t>(i));
    ASSERT_EQ(pipe.Send(buffer), 0);
    pipe.Release(held);
    held = buffer;
  }
  pipe.Close();
  reader.join();
  ASSERT_EQ(received.size(), kBytes * kPictures);
  for (int i = 0; i < kPictures; ++i) {
    for (std::size_t at = 0; at < kBytes; at += 997) {
      ASSERT_EQ(received[i * kBytes + at], i) << "picture " << i << ", byte " << at;
    }
  }
}

// A file is no pipe: the pictures are written to it.
TEST(PicturePipeTest, WritesToAFile) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  PicturePipe pipe;
  pipe.Open(dup(fileno(file)), 5);
  for (const int value : {1, 2}) {
    const int buffer = pipe.Acquire();
    std::fill_n(pipe.Data(buffer), 5, static_cast<std::uint8_t>(value));
    ASSERT_EQ(pipe.Send(buffer), 0);
    pipe.Release(buffer);
  }
  pipe.Close();
  std::rewind(file);
  std::vector<std::uint8_t> bytes(11);
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), 10u);
  bytes.resize(10);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 2, 2, 2, 2, 2}));
  std::fclose(file);
}

}  // namespace
}  // namespace korvai::host

// Every input that once crashed a fuzz target, kept under fuzz/crashers/<target>/<file> and
// replayed by the tests, with what it did before the fix. A new crasher joins this table once
// it is fixed; the replay refuses a file in fuzz/crashers that the table does not name.
#pragma once

namespace korvai::fuzz {

struct Crasher {
  const char* target;  // the fuzz target whose input it is: picture, s3m, mod or play
  const char* file;    // under fuzz/crashers/<target>/
  const char* caused;
};

inline constexpr Crasher kCrashers[] = {
    {"picture", "run-past-the-buffer",
     "a run longer than the room left in the 64000-byte picture buffer wrote past its end, "
     "and the clearing after it was given a negative size"},
    {"s3m", "order-names-pattern-171",
     "an order entry naming pattern 171, past the song model's 128, read past the "
     "used-pattern table"},
    {"s3m", "end-marker-inside-the-order-list",
     "end markers (255) before the last played entry were marked as used patterns, a write "
     "past the 128-entry used-pattern table"},
    {"s3m", "181-instruments",
     "InsNum 181 read 181 instrument parapointers into a buffer of 128 on the stack"},
    {"play", "instrument-rate-zero",
     "a note on an S3M instrument whose C2Spd is 0 divided by zero working out its period"},
};

}  // namespace korvai::fuzz

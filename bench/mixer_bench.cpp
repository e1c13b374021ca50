// Benchmarks of the mixer.
#include <benchmark/benchmark.h>

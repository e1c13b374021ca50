// Benchmarks of the sequencer.
#include <benchmark/benchmark.h>

// Benchmarks of the twist scene.
#include <benchmark/benchmark.h>

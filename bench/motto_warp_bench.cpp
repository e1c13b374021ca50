// Benchmarks of the motto_warp scene.
#include <benchmark/benchmark.h>

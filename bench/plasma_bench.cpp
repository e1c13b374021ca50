// Benchmarks of the plasma scene.
#include <benchmark/benchmark.h>

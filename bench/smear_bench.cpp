// Benchmarks of the smear scene.
#include <benchmark/benchmark.h>

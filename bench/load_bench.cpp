// Benchmarks of module loading.
#include <benchmark/benchmark.h>

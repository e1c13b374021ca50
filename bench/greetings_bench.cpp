// Benchmarks of the greetings scene.
#include <benchmark/benchmark.h>

// Benchmarks of the title_glow scene.
#include <benchmark/benchmark.h>

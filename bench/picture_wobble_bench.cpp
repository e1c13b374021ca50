// Benchmarks of the picture_wobble scene.
#include <benchmark/benchmark.h>

// Switches for the fast paths that must play exactly what their plain twins play: the wide
// (AVX2, WebAssembly SIMD) loops of the mixer and the GF1, and the GF1's lazy catch-up. Tests
// turn them off to compare the bytes; KORVAI_NO_WIDE_LOOPS=1 and KORVAI_EAGER_GF1=1 turn them
// off for a run.
#pragma once

#include <cstdlib>

namespace korvai::pc {

struct FastPaths {
  bool wide_loops = true;  // several samples at a time with AVX2 or WebAssembly SIMD
  bool lazy_gf1 = true;    // the GF1's voices catch up only where an access could tell

  static FastPaths FromEnvironment() {
    const auto set = [](const char* name) {
      const char* value = std::getenv(name);
      return value != nullptr && *value != '\0' && *value != '0';
    };
    FastPaths paths;
    paths.wide_loops = !set("KORVAI_NO_WIDE_LOOPS");
    paths.lazy_gf1 = !set("KORVAI_EAGER_GF1");
    return paths;
  }
};

// Read on every port access and loop: set it only while no machine runs.
inline FastPaths fast_paths = FastPaths::FromEnvironment();

}  // namespace korvai::pc

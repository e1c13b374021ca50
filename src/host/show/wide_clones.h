// KORVAI_WIDE_CLONES before a function with loops that run many values side by side: compiled
// twice, for AVX2 and for any x86-64, the one the processor has taken at load time.
#pragma once

// The resolver that picks a clone runs while the program loads, before the thread
// sanitizer's runtime exists: a build under it takes the plain function.
#if defined(__SANITIZE_THREAD__)
#define KORVAI_WIDE_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KORVAI_WIDE_CLONES
#endif
#endif
#if !defined(KORVAI_WIDE_CLONES) && (defined(__x86_64__) || defined(__i386__))
#define KORVAI_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#ifndef KORVAI_WIDE_CLONES
#define KORVAI_WIDE_CLONES
#endif

// Marks a function whose loops the compiler takes many values at once: it is
// built twice, for the AVX2 instructions and for any x86-64 processor, and
// the loader picks the version the processor runs. Other builds take the one
// version, and so do ThreadSanitizer's: the loader picks before the
// sanitizer has started, and its instrumented picker then crashes.
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELMORA_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define VELMORA_THREAD_SANITIZER 1
#endif

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VELMORA_THREAD_SANITIZER)
#define VELMORA_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define VELMORA_VECTOR_CLONES
#endif

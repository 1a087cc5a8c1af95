// Marks a function whose loops the compiler takes many values at once: it is
// built twice, for the AVX2 instructions and for any x86-64 processor, and
// the loader picks the version the processor runs. Other builds take the one
// version.
#pragma once

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VELMORA_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define VELMORA_VECTOR_CLONES
#endif

// Hot loops over rows are written as plain branch-free loops that a compiler vectorises. On
// x86-64 the baseline instruction set cannot swap the byte order of vector lanes, so those
// routines are also built for AVX2 and the faster copy is chosen when the program starts.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(NEBULO_NO_CLONES)
#define NEBULO_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define NEBULO_VECTOR_CLONES
#endif

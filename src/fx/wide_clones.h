// MIRAL_WIDE_CLONES before a function compiles it twice, for the x86-64 baseline and for
// AVX2, and lets the program loader pick the copy this processor can run (once, at
// start-up: no check per call). For the per-pixel passes whose work the compiler spreads
// over vector lanes, where 256-bit lanes pay.
//
// Only integer and plain IEEE arithmetic is compiled this way (the build never contracts
// a multiply and an add into one), so both copies give the same pixels. Left out where
// the build has no wide vectors (the Windows build: MinGW keeps the stack 16-byte aligned
// and PE has no loader-chosen functions) or the target is not x86-64 (the browser).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(MIRAL_NO_WIDE_VECTORS)
#define MIRAL_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MIRAL_WIDE_CLONES
#endif

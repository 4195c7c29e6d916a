// MIRAL_WIDE_CLONES before a function compiles it twice, for the x86-64 baseline and for
// AVX2, and lets the program loader pick the copy this processor can run (once, at
// start-up: no check per call). For the per-pixel passes whose work the compiler spreads
// over vector lanes, where 256-bit lanes pay.
//
// Only integer and plain IEEE arithmetic is compiled this way (the build never contracts
// a multiply and an add into one), so both copies give the same pixels. Left out where
// the build has no wide vectors (the Windows build: MinGW keeps the stack 16-byte aligned
// and PE has no loader-chosen functions), where the target is not x86-64 (the browser),
// and under ThreadSanitizer, whose runtime is not yet set up when the loader runs the
// choosing function (the program dies before main).
#pragma once

#if defined(__SANITIZE_THREAD__)
#define MIRAL_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MIRAL_THREAD_SANITIZER 1
#endif
#endif

#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && !defined(MIRAL_NO_WIDE_VECTORS) && \
    !defined(MIRAL_THREAD_SANITIZER)
#define MIRAL_WIDE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define MIRAL_WIDE_CLONES
#endif

// Conversions of whole vectors (the vector types of g++ and clang) that not every
// compiler makes well by itself, chosen per target here so that the per-pixel passes
// stay one source.
//
// Doubles to 32-bit integers, truncating: x86-64 converts two or four lanes with one
// instruction (__builtin_convertvector). Clang for WebAssembly converts each lane on its
// own, with a range test around each conversion, where WebAssembly SIMD has a vector
// conversion of its own; the passes pay that on every pixel. The results are the same
// for every value within the int32 range, which is all the passes convert.
#pragma once

#include <cstdint>

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

typedef double Double4 __attribute__((vector_size(32)));
typedef std::int32_t Int32x4 __attribute__((vector_size(16)));

// The four lanes truncated toward zero; each within the int32 range.
inline Int32x4 truncateToInt32(const Double4& d) {
#if defined(__wasm_simd128__)
    const v128_t lowLanes = __builtin_bit_cast(v128_t, __builtin_shufflevector(d, d, 0, 1));
    const v128_t highLanes = __builtin_bit_cast(v128_t, __builtin_shufflevector(d, d, 2, 3));
    const v128_t low = wasm_i32x4_trunc_sat_f64x2_zero(lowLanes);
    const v128_t high = wasm_i32x4_trunc_sat_f64x2_zero(highLanes);
    return __builtin_bit_cast(Int32x4, wasm_i32x4_shuffle(low, high, 0, 1, 4, 5));
#else
    return __builtin_convertvector(d, Int32x4);
#endif
}

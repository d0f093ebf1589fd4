// Four float lanes for the analysis loops, on the compiler's vector extension: the
// compiler maps them onto the machine's vector registers (SSE on x86-64, NEON on
// ARM). Loads and stores go through memcpy, so no alignment is required.
#pragma once

#include <cstring>

namespace kmVec {

typedef float v4 __attribute__((vector_size(16)));
typedef int v4i __attribute__((vector_size(16)));

inline v4 Load(const float* p) {
    v4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void Store(float* p, v4 v) {
    std::memcpy(p, &v, sizeof v);
}

inline v4 Splat(float x) {
    return v4{x, x, x, x};
}

// Lanes in the opposite order.
inline v4 Reverse(v4 v) {
#if defined(__clang__)
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
#else
    return __builtin_shuffle(v, v4i{3, 2, 1, 0});
#endif
}

// Per lane: a where the mask (a comparison result) is set, else b.
inline v4 Select(v4i mask, v4 a, v4 b) {
    return (v4)((mask & (v4i)a) | (~mask & (v4i)b));
}

} // namespace kmVec

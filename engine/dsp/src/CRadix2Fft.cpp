#include "kmAudioEngine/CRadix2Fft.h"

#include <cmath>
#include <numbers>

#include "kmVec4.h"

namespace {

using kmVec::Load;
using kmVec::Reverse;
using kmVec::Splat;
using kmVec::Store;
using kmVec::v4;

// Bin k of the real spectrum from bins a = Z[k] and b = Z[kHalf - k] of the packed
// half-size transform, with w = e^(-2πik/N):
//   X[k] = (Z[k] + conj(b)) / 2 + w · (-i/2) (Z[k] - conj(b)).
template <class T> inline void SplitBin(T ar, T ai, T br, T bi, T wr, T wi, T half, T& xr, T& xi) {
    const T er = (ar + br) * half;
    const T ei = (ai - bi) * half;
    const T orr = (ai + bi) * half;
    const T oi = (br - ar) * half;
    xr = er + (wr * orr - wi * oi);
    xi = ei + (wr * oi + wi * orr);
}

// One radix-2 butterfly on four lanes: (a, b) becomes (a + w·b, a − w·b).
inline void Butterfly(v4& ar, v4& ai, v4& br, v4& bi, v4 wr, v4 wi) {
    const v4 tr = br * wr - bi * wi;
    const v4 ti = br * wi + bi * wr;
    br = ar - tr;
    bi = ai - ti;
    ar = ar + tr;
    ai = ai + ti;
}

} // namespace

CRadix2Fft::CRadix2Fft() {
    constexpr double pi = std::numbers::pi;
    int bits = 0;
    while ((1 << bits) < kHalf)
        ++bits;
    for (int n = 0; n < kHalf; ++n) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((n >> b) & 1) << (bits - 1 - b);
        m_reverse[n] = static_cast<uint16_t>(r);
    }
    for (int i = 0; i < 4; ++i) // offsets 0 to 3 are not used
        m_stageRe[i] = m_stageIm[i] = 0.0f;
    for (int h = 4; h < kHalf; h *= 2) {
        for (int j = 0; j < h; ++j) {
            const double angle = pi * j / h;
            m_stageRe[h + j] = static_cast<float>(std::cos(angle));
            m_stageIm[h + j] = static_cast<float>(-std::sin(angle));
        }
    }
    for (int k = 0; k < kHalf; ++k) {
        const double angle = 2.0 * pi * k / kSize;
        m_splitRe[k] = static_cast<float>(std::cos(angle));
        m_splitIm[k] = static_cast<float>(-std::sin(angle));
    }
}

void CRadix2Fft::Transform(const float* in) {
    // Bit-reversal permutation fused with the first two radix-2 stages (twiddles 1
    // and -i only).
    for (int q = 0; q < kHalf; q += 4) {
        const float* z0 = in + 2 * m_reverse[q];
        const float* z1 = in + 2 * m_reverse[q + 1];
        const float* z2 = in + 2 * m_reverse[q + 2];
        const float* z3 = in + 2 * m_reverse[q + 3];
        const float a0r = z0[0] + z1[0], a0i = z0[1] + z1[1];
        const float a1r = z0[0] - z1[0], a1i = z0[1] - z1[1];
        const float a2r = z2[0] + z3[0], a2i = z2[1] + z3[1];
        const float a3r = z2[0] - z3[0], a3i = z2[1] - z3[1];
        // -i · a3 = (a3i, -a3r)
        m_re[q] = a0r + a2r;
        m_im[q] = a0i + a2i;
        m_re[q + 1] = a1r + a3i;
        m_im[q + 1] = a1i - a3r;
        m_re[q + 2] = a0r - a2r;
        m_im[q + 2] = a0i - a2i;
        m_re[q + 3] = a1r - a3i;
        m_im[q + 3] = a1i + a3r;
    }
    // The remaining stages, four butterflies at a time, two stages per pass over the
    // data (stage h and stage 2h on the same four quarters of each group of 4h).
    int h = 4;
    for (; 2 * h < kHalf; h *= 4) {
        const float* w1r = m_stageRe + h;
        const float* w1i = m_stageIm + h;
        const float* w2r = m_stageRe + 2 * h;
        const float* w2i = m_stageIm + 2 * h;
        for (int g = 0; g < kHalf; g += 4 * h) {
            float* r = m_re + g;
            float* i = m_im + g;
            for (int j = 0; j < h; j += 4) {
                v4 r0 = Load(r + j), i0 = Load(i + j);
                v4 r1 = Load(r + h + j), i1 = Load(i + h + j);
                v4 r2 = Load(r + 2 * h + j), i2 = Load(i + 2 * h + j);
                v4 r3 = Load(r + 3 * h + j), i3 = Load(i + 3 * h + j);
                Butterfly(r0, i0, r1, i1, Load(w1r + j), Load(w1i + j));
                Butterfly(r2, i2, r3, i3, Load(w1r + j), Load(w1i + j));
                Butterfly(r0, i0, r2, i2, Load(w2r + j), Load(w2i + j));
                Butterfly(r1, i1, r3, i3, Load(w2r + h + j), Load(w2i + h + j));
                Store(r + j, r0);
                Store(i + j, i0);
                Store(r + h + j, r1);
                Store(i + h + j, i1);
                Store(r + 2 * h + j, r2);
                Store(i + 2 * h + j, i2);
                Store(r + 3 * h + j, r3);
                Store(i + 3 * h + j, i3);
            }
        }
    }
    for (; h < kHalf; h *= 2) { // a last single stage when the count is odd
        const float* wr = m_stageRe + h;
        const float* wi = m_stageIm + h;
        for (int g = 0; g < kHalf; g += 2 * h) {
            float* r = m_re + g;
            float* i = m_im + g;
            for (int j = 0; j < h; j += 4) {
                v4 r0 = Load(r + j), i0 = Load(i + j);
                v4 r1 = Load(r + h + j), i1 = Load(i + h + j);
                Butterfly(r0, i0, r1, i1, Load(wr + j), Load(wi + j));
                Store(r + j, r0);
                Store(i + j, i0);
                Store(r + h + j, r1);
                Store(i + h + j, i1);
            }
        }
    }
}

void CRadix2Fft::Forward(const float* in, float* re, float* im) {
    Transform(in);
    re[0] = m_re[0] + m_im[0];
    im[0] = 0.0f;
    re[kHalf] = m_re[0] - m_im[0];
    im[kHalf] = 0.0f;
    for (int k = 1; k < kHalf; ++k) {
        float xr, xi;
        SplitBin(m_re[k], m_im[k], m_re[kHalf - k], m_im[kHalf - k], m_splitRe[k], m_splitIm[k], 0.5f, xr,
                 xi);
        re[k] = xr;
        im[k] = xi;
    }
}

void CRadix2Fft::Power(const float* frame, float* power) {
    Transform(frame);
    const float dc = m_re[0] + m_im[0];
    power[0] = dc * dc;
    int k = 1;
    const v4 half = Splat(0.5f);
    for (; k + 3 < kHalf; k += 4) {
        // partners kHalf - k - 3 .. kHalf - k, loaded and turned around
        const v4 br = Reverse(Load(m_re + kHalf - k - 3));
        const v4 bi = Reverse(Load(m_im + kHalf - k - 3));
        v4 xr, xi;
        SplitBin(Load(m_re + k), Load(m_im + k), br, bi, Load(m_splitRe + k), Load(m_splitIm + k), half, xr,
                 xi);
        Store(power + k, xr * xr + xi * xi);
    }
    for (; k < kHalf; ++k) {
        float xr, xi;
        SplitBin(m_re[k], m_im[k], m_re[kHalf - k], m_im[kHalf - k], m_splitRe[k], m_splitIm[k], 0.5f, xr,
                 xi);
        power[k] = xr * xr + xi * xi;
    }
}

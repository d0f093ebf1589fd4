// Forward transform of 4096 real samples, unscaled, sign e^(-2πikn/N), by an
// iterative radix-2 decimation-in-time transform. The real input is packed into
// 2048 complex points (even samples real, odd samples imaginary), transformed at
// half size after a bit-reversal permutation and then split into the spectrum of
// the real signal. Twiddle factors are computed once, in double precision, and kept
// as single precision; the butterflies run in single precision, four lanes at a
// time, on separate real and imaginary arrays.
#pragma once

#include <cstdint>

#include "kmAudioEngine/IPowerTransform.h"

class CRadix2Fft final : public IPowerTransform {
public:
    static constexpr int kSize = kFrameSize; // real points
    static constexpr int kHalf = kSize / 2;  // complex points of the inner transform

    CRadix2Fft();

    // Bins 0 to kHalf (kHalf + 1 values each) of the transform of kSize real samples.
    void Forward(const float* in, float* re, float* im);
    // re² + im² of bins 0 to kHalf - 1.
    void Power(const float* frame, float* power) override;

private:
    void Transform(const float* in); // leaves the half-size transform in m_re, m_im

    // Bit-reversed order of kHalf indices.
    alignas(64) uint16_t m_reverse[kHalf];
    // Twiddles of the stages with half-size h = 4, 8, ..., kHalf / 2, each stage's h
    // values stored from offset h: e^(-iπj/h), j = 0 .. h - 1.
    alignas(64) float m_stageRe[kHalf];
    alignas(64) float m_stageIm[kHalf];
    // e^(-2πik/kSize), k = 0 .. kHalf - 1, for the split into the real spectrum.
    alignas(64) float m_splitRe[kHalf];
    alignas(64) float m_splitIm[kHalf];
    // Work arrays of the half-size transform.
    alignas(64) float m_re[kHalf];
    alignas(64) float m_im[kHalf];
};

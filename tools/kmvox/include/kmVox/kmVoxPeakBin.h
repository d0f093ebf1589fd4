// The dominant frequency of a held power spectrum as the engine publishes it
// (4096-point transform at 48000 Hz: bin k is k x 11.71875 Hz, bins 0 to 2047
// carry power), with its level on the spectrum view's decibel scale, where a
// power of 10^4 is the top of the view, labelled 0.
#pragma once

#include <functional>

struct kmVoxSpectrumPeak {
    int bin = 0;
    double hz = 0.0;
    double db = 0.0;
};

inline constexpr int kmVoxFirstBin = 1;   // bin 0 (DC) is left out
inline constexpr int kmVoxLastBin = 2047; // the last bin that carries power
inline constexpr double kmVoxBinHz = 48000.0 / 4096.0;

// The strongest of bins 1 to 2047 (the lowest one on a tie); power(bin) is
// asked once per bin. Level: 10 log10(P) - 40 dB; a power of 0 or below counts
// as 1e-12, as the engine's getters floor it.
kmVoxSpectrumPeak kmVoxFindSpectrumPeak(const std::function<float(int bin)>& power);

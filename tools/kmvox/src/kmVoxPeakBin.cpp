/*
 * Finds the strongest bin of a spectrum within a fixed range.
 */
#include "kmVox/kmVoxPeakBin.h"

#include <cmath>

kmVoxSpectrumPeak kmVoxFindSpectrumPeak(const std::function<float(int bin)>& power) {
    constexpr double kFloor = 1e-12;
    int best = kmVoxFirstBin;
    // Below the floor, so the first bin is always taken; equal powers keep the lowest bin.
    double bestPower = -1.0;
    for (int bin = kmVoxFirstBin; bin <= kmVoxLastBin; ++bin) {
        double p = power(bin);
        if (!(p > kFloor)) // also catches NaN
            p = kFloor;
        if (p > bestPower) {
            bestPower = p;
            best = bin;
        }
    }
    kmVoxSpectrumPeak peak;
    peak.bin = best;
    peak.hz = best * kmVoxBinHz;
    // Silence gives -120 - 40 = -160 dB.
    peak.db = 10.0 * std::log10(bestPower) - 40.0;
    return peak;
}

#include "kmSpectrumScale.h"

#include <cmath>

namespace kmSpectrum {

namespace {
// The decade width divides by 3 ln 3 (about 3.2958), so four decades span a
// little more than the plot.
const double kDecadeDivisor = 3.0 * std::log(3.0);
} // namespace

CScale::CScale(int width, int height, int bound)
    : m_width(width), m_height(height), m_bound(bound < 1 ? 1 : bound),
      m_decade((width - 60) / kDecadeDivisor), m_perDb((height - 40.0) / m_bound) {}

double CScale::GridX(double f) const {
    return kPlotLeft + m_decade * std::log10(f / 10.0);
}

double CScale::FrequencyToPos(int f) const {
    // Four pieces, one per decade, that all come to 30 + D log10(f / 10).
    if (f >= 10 && f < 100)
        return kPlotLeft + m_decade * std::log10(f / 10.0);
    if (f >= 100 && f < 1000)
        return kPlotLeft + m_decade + m_decade * std::log10(f / 100.0);
    if (f >= 1000 && f < 10000)
        return kPlotLeft + 2 * m_decade + m_decade * std::log10(f / 1000.0);
    if (f >= 10000 && f < 20000)
        return kPlotLeft + 3 * m_decade + m_decade * std::log10(f / 10000.0);
    return 0.0;
}

double CScale::PosToFrequency(int x) const {
    if (x < kPlotLeft || x >= kPlotLeft + 4 * m_decade || m_decade <= 0.0)
        return 0.0;
    return 10.0 * std::pow(10.0, (x - kPlotLeft) / m_decade);
}

int CScale::BinAt(int x) const {
    return static_cast<int>(PosToFrequency(x) * kBins / kSampleRate);
}

double CScale::PowerToY(double power) const {
    if (!(power > 0.0))
        power = 1e-12;
    const double y = kPlotTop + (40.0 - 10.0 * std::log10(power)) * m_perDb;
    return y > Bottom() ? Bottom() : y;
}

} // namespace kmSpectrum

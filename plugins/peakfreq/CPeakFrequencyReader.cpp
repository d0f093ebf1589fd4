/*
 * Takes one snapshot of the host's spectrum per call, finds its strongest bin and turns the
 * refined bin position into hertz.
 */
#include "CPeakFrequencyReader.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "kmVox/kmVoxPeakBin.h"

namespace {
// The lower bound of 1e-12 (-120 dB) keeps the logarithm finite for empty bins.
double Db(float power) {
    return 10.0 * std::log10(power > 1e-12f ? static_cast<double>(power) : 1e-12);
}
} // namespace

double CPeakFrequencyReader::RefineBin(int bin, const float* power, int count) {
    if (bin <= 0 || bin + 1 >= count)
        return bin;
    const double left = Db(power[bin - 1]);
    const double mid = Db(power[bin]);
    const double right = Db(power[bin + 1]);
    const double bend = left - 2.0 * mid + right;
    if (!(bend < 0.0)) // flat or not a maximum: no refinement
        return bin;
    // Vertex of the parabola, in bins from the middle one. Levels of -20, -10 and -14 dB give a
    // bend of -14 and a shift of 0.5 * -6 / -14 = 0.21, towards the louder right neighbour.
    const double shift = 0.5 * (left - right) / bend;
    return bin + std::clamp(shift, -0.5, 0.5);
}

kmPeakReading CPeakFrequencyReader::Read() const {
    kmPeakReading reading;
    if (m_host == nullptr || m_host->size < sizeof(_KM_PLUGIN_HOST) || m_host->CopySpectrum == nullptr)
        return reading;
    reading.analysis = true;
    reading.monitoring = m_host->IsMonitoring() != 0;
    reading.inputLevel = m_host->GetInputLevel();
    std::vector<float> power(KM_PLUGIN_SPECTRUM_BINS, 0.0f);
    const int count = m_host->CopySpectrum(power.data(), KM_PLUGIN_SPECTRUM_BINS);
    if (count <= 0)
        return reading;
    // Bins the host did not fill count as zero power.
    const kmVoxSpectrumPeak peak =
        kmVoxFindSpectrumPeak([&](int bin) { return bin < count ? power[bin] : 0.0f; });
    reading.db = peak.db;
    reading.signal = peak.db > kFloorDb;
    reading.hz = RefineBin(peak.bin, power.data(), count) * KM_PLUGIN_SAMPLE_RATE / KM_PLUGIN_TRANSFORM_SIZE;
    return reading;
}

// The spectrum view's axes for a client area: a logarithmic frequency axis from
// 10 Hz at x = 30, one decade per D = (W - 60) / (3 ln 3) pixels, and a decibel
// axis of `bound` dB from y = 10 (40 dB above a power of 1) to y = H - 30.
#pragma once

namespace kmSpectrum {

constexpr int kPlotLeft = 30;
constexpr int kPlotTop = 10;
constexpr double kSampleRate = 48000.0;
constexpr int kBins = 4096;

class CScale {
public:
    // bound below 1 counts as 1.
    CScale(int width, int height, int bound);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Bound() const { return m_bound; }
    double Decade() const { return m_decade; }        // D
    double PixelsPerDb() const { return m_perDb; }    // m
    double Bottom() const { return m_height - 30.0; } // the plot's bottom line

    // x of a frequency on the grid: 30 + D log10(f / 10), for any f.
    double GridX(double f) const;
    // Column of f for 10 <= f < 20000; 0 for any other f.
    double FrequencyToPos(int f) const;
    // Frequency at column x for 30 <= x < 30 + 4D; 0 elsewhere.
    double PosToFrequency(int x) const;
    // Spectrum bin shown at column x (the integer part of f * 4096 / 48000).
    int BinAt(int x) const;
    // y of a power value, never below the plot's bottom line.
    double PowerToY(double power) const;
    // y of the level line k dB below the top.
    double LevelY(int k) const { return kPlotTop + k * m_perDb; }

private:
    int m_width, m_height, m_bound;
    double m_decade, m_perDb;
};

} // namespace kmSpectrum

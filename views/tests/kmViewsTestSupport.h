// What the views' tests share: the offscreen Qt application, views whose data a
// test sets, and pixel helpers. Pictures are drawn at a device-pixel ratio of 1.
#pragma once

#include <QColor>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "kmAnalyzerViews/CKMCoreFrequencyWnd.h"
#include "kmAnalyzerViews/CKMCorePeakWnd.h"
#include "kmAnalyzerViews/CKMCoreWaveformWnd.h"
#include "kmTestKit/kmTestWait.h"

namespace kmViewsTest {

// Shows the view at that size (offscreen), builds its resources and draws one pass.
QImage DrawOnce(CKMCoreWnd& view, int width, int height);
// Resizes a shown view and lets the resize arrive.
void Resize(QWidget& view, int width, int height);

// Sum of the red, green and blue of a pixel.
int Brightness(const QImage& image, int x, int y);
bool SameColor(QColor a, QColor b, int tolerance = 2);
QColor Pixel(const QImage& image, int x, int y);
// Whether any pixel of the rectangle has that colour (within the tolerance).
bool AnyPixel(const QImage& image, const QRect& area, QColor color, int tolerance = 2);
// Pixels of the rectangle that differ from `background`.
int InkedPixels(const QImage& image, const QRect& area, QColor background, int tolerance = 8);

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return kmtest::WaitUntil(done, limit);
}

// A spectrum view whose spectra the test sets (both sides the same).
class CTestSpectrum : public CKMCoreSpectrumWnd {
public:
    CTestSpectrum() : amp(kBins, 1e-12f), peak(kBins, 1e-12f) {}
    ~CTestSpectrum() override { DoStop(); }
    std::vector<float> amp, peak;
    std::chrono::milliseconds fetchDelay{0};
    std::atomic<int> fetches{0};
    std::atomic<bool> holdFetch{false}; // a fetch waits while this is set

protected:
    bool FetchSpectrum(bool, float* a, float* p) override {
        ++fetches;
        if (fetchDelay.count() > 0)
            std::this_thread::sleep_for(fetchDelay);
        while (holdFetch.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::copy(amp.begin(), amp.end(), a);
        std::copy(peak.begin(), peak.end(), p);
        return true;
    }
};

// A waveform view whose peak history the test sets.
class CTestWaveform : public CKMCoreWaveformWnd {
public:
    CTestWaveform() : peaks(kHistory, 0.0f) {}
    ~CTestWaveform() override { DoStop(); }
    std::vector<float> peaks;

protected:
    bool FetchPeaks(bool, float* p, int count) override {
        std::copy(peaks.begin(), peaks.begin() + count, p);
        return true;
    }
};

// A peak meter whose endpoint peaks the test hands in.
class CTestPeakMeter : public CKMCorePeakWnd {
public:
    using CKMCorePeakWnd::ApplyPeaks;
};

} // namespace kmViewsTest

// The spectrum view: the live power spectrum of the "in" and "out" analysis on
// a logarithmic frequency axis from 10 Hz to 20 kHz and a decibel axis of
// selectable range, with a peak-hold curve and a translucent fill under each
// curve, and optional marker lines at the frequencies the microphone's filters
// and equaliser can be set to. Worker timer: drawing every 100 ms.
#pragma once

#include <QBrush>
#include <QColor>

#include <atomic>
#include <vector>

#include "kmAnalyzerViews/CKMCoreWnd.h"

namespace kmSpectrum {
class CScale;
}
namespace kmRaster {
class CCoverage;
}

class KMVIEWS_API CKMCoreSpectrumWnd : public CKMCoreWnd {
    Q_OBJECT

public:
    static constexpr int kBins = 4096;

    explicit CKMCoreSpectrumWnd(QWidget* parent = nullptr);
    ~CKMCoreSpectrumWnd() override;

    // Colours are 0x00BBGGRR; they act after UpdateColors.
    void SetAxisColor(unsigned long color);
    void SetBackgroundColor(unsigned long color);
    void SetColorSpectrum_LPF(unsigned long color);
    void SetColorSpectrum_HPF_1(unsigned long color);
    void SetColorSpectrum_HPF_2(unsigned long color);
    void SetColorSpectrum_EQ(unsigned long color);
    void SetColorSpectrumIn(unsigned long color);
    void SetColorSpectrumOut(unsigned long color);
    void SetSpectrumHoldIn(unsigned long color);
    void SetSpectrumHoldOut(unsigned long color);
    // Fill opacity in percent (alpha = value / 100); acts after UpdateColors.
    void SetOpacityIn(int percent);
    void SetOpacityOut(int percent);

    // These act from the next pass.
    // 0: lines through the points; 1: bars (steps).
    void SetSpectrumMode(int mode);
    // Decibel range of the vertical axis (the studio offers 20 to 200).
    void SetSpectrumBound(int bound);
    // 1: "in"; 2: "out"; 3: both; any other value: none.
    void ShowSpectrum(int which);
    // Marker groups, a bit set: 0x001 LPF, 0x002 HPF 1, 0x004 HPF 2, 0x008 EQ and
    // 0x100 to 0x800 the second set of the same families.
    void ShowSpectrumlabel(unsigned long groups);
    void ShowSpectrumHoldIn(bool show);
    void ShowSpectrumHoldOut(bool show);

    // Frequency in hertz shown at column x; 0 outside the axis.
    double PosToFrequency(int x);
    // Column of frequency f (10 <= f < 20000); 0 for any other f.
    double FrequencyToPos(int f);
    // Rebuilds the height-dependent gradient; 0 on success, negative on failure.
    long ReCreateGradient();

    QSize sizeHint() const override { return QSize(640, 300); }

    // The strongest frequency of the "in" spectrum of the newest pass (bins 1
    // to 2047 of the 4096-point transform at 48000 Hz) and its level on the
    // view's scale (10 log10(power) - 40 dB); 0 Hz before a pass had a spectrum.
    float StrongestHz() const { return m_strongestHz.load(std::memory_order_relaxed); }
    float StrongestDb() const { return m_strongestDb.load(std::memory_order_relaxed); }

protected:
    // One side's held and peak spectra (kBins values each, power units, floored
    // at 1e-12) from the engine; false without an engine or analyzer.
    virtual bool FetchSpectrum(bool outSide, float* amp, float* peak);

    bool BuildResources() override;
    void FreeResources() override;
    QColor Background() const override;
    void DrawBackdrop(QPainter& painter, int w, int h) override;
    std::pair<int, int> PrepareContent(int w, int h, qreal ratio) override;
    void DrawContent(QPainter& painter, int w, int h) override;
    void OnResized() override;
    // "%1" the strongest frequency in hertz, "%2" its level.
    QString Reading() const override;

private:
    struct ColorSet {
        QColor line, fill, hold;
    };
    void DrawGrid(QPainter& painter, const kmSpectrum::CScale& scale);
    void DrawMarkers(QPainter& painter, const kmSpectrum::CScale& scale);
    struct Curves;
    // One side's curve, hold curve and the device pixels of its fill; false
    // when the side has nothing to show.
    bool BuildCurves(const kmSpectrum::CScale& scale, bool outSide, qreal ratio, Curves& curves);
    void DrawLines(QPainter& painter, const Curves& curves, bool outSide);
    void BuildLayers(const kmSpectrum::CScale& scale, int shown);
    void ReCreateGradientLocked(int h);

    std::atomic<unsigned long> m_axisRef{0x808080}, m_backgroundRef{0x363636};
    std::atomic<unsigned long> m_markerRef[4] = {0x00FFFF, 0xFF00FF, 0xFFFF00, 0x0080FF};
    std::atomic<unsigned long> m_inRef{0xEDDAC3}, m_outRef{0xEDDAC3};
    std::atomic<unsigned long> m_holdInRef{0x0000FF}, m_holdOutRef{0x000080};
    std::atomic<int> m_opacityIn{10}, m_opacityOut{10};
    std::atomic<int> m_mode{0};
    std::atomic<int> m_bound{80};
    std::atomic<int> m_shown{1};
    std::atomic<unsigned long> m_groups{0};
    std::atomic<bool> m_holdInShown{true}, m_holdOutShown{true};

    // Resources (under the lock).
    QColor m_axis, m_background, m_label;
    QColor m_marker[4];
    ColorSet m_side[2]; // "in", "out"
    QBrush m_plotGradient;
    int m_gradientHeight = -1;
    std::vector<float> m_amp, m_peak; // one side's spectra of the running pass
    std::atomic<float> m_strongestHz{0.0f};
    std::atomic<float> m_strongestDb{-160.0f};
    std::unique_ptr<Curves> m_curves[2];
    // The backdrop with each side's fill over the whole plot, and the "out" fill
    // over the "in" one, for the backdrop they were made from.
    QImage m_litIn, m_litOut, m_litBoth;
    uint64_t m_layersFor = 0;
    int m_layersShown = 0;
    // What PrepareContent found for DrawContent in the same pass.
    bool m_drawIn = false, m_drawOut = false;
    std::pair<int, int> m_claim{0, 0};
};

// The waveform view: the recent history of per-pixel peaks of the "in" and "out"
// analysis as a scrolling envelope, symmetric about a centre line, on a
// logarithmic (meter) or linear scale. Each pixel column shows one entry of the
// engine's waveform peak history. Worker timer: drawing every 100 ms.
#pragma once

#include <QBrush>
#include <QColor>

#include <atomic>
#include <vector>

#include "kmAnalyzerViews/CKMCoreWnd.h"

namespace kmRaster {
class CCoverage;
}

class KMVIEWS_API CKMCoreWaveformWnd : public CKMCoreWnd {
    Q_OBJECT

public:
    enum eDrawWaveMode {
        eDrawWaveNewestLeft = 0,  // the newest entry at the left end
        eDrawWaveNewestRight = 1, // the newest entry at the right end
    };
    static constexpr int kHistory = 4800; // entries of the engine's peak history

    explicit CKMCoreWaveformWnd(QWidget* parent = nullptr);
    ~CKMCoreWaveformWnd() override;

    // These act from the next pass.
    void SetDrawWaveMode(eDrawWaveMode mode);
    eDrawWaveMode GetDrawWaveMode() const;
    // The engine's samples per entry, mirrored; below 6 the columns are joined.
    void SetWaveScale(int scale);
    // 0: logarithmic; 1: linear; other values: only the background.
    void SetModeWave(int mode);
    // 1: "in"; 2: "out"; 3: both; other values: none.
    void SetShowWaveform(int which);

    // Colours are 0x00BBGGRR; they act after UpdateColors.
    void SetAxisColor(unsigned long color);
    void SetBackgroundColor(unsigned long color);
    void SetWaveInColor(unsigned long color);
    void SetWaveOutColor(unsigned long color);

    // Rebuilds the height-dependent gradients; 0 on success, negative on failure.
    long ReCreateGradient();

    QSize sizeHint() const override { return QSize(640, 200); }

protected:
    // The newest `count` entries of one side's peak history (entry 0 the newest)
    // from the engine; false without an engine or analyzer.
    virtual bool FetchPeaks(bool outSide, float* peaks, int count);

    // "%1" the microphone's loudest peak of the last half second.
    QString Reading() const override;

    bool BuildResources() override;
    void FreeResources() override;
    QColor Background() const override;
    void DrawBackdrop(QPainter& painter, int w, int h) override;
    std::pair<int, int> PrepareContent(int w, int h, qreal ratio) override;
    void DrawContent(QPainter& painter, int w, int h) override;
    void OnResized() override;

private:
    void DrawGridLog(QPainter& painter, int w, int h);
    void DrawGridLine(QPainter& painter, int w, int h);
    // The device pixels one side's envelope covers; false when there is none.
    bool EnvelopeCoverage(int w, int h, qreal ratio, bool outSide, bool logScale, kmRaster::CCoverage& cover);
    void BuildLayers(int w, int h, int shown);
    void ReCreateGradientLocked(int h);

    std::atomic<int> m_direction{eDrawWaveNewestLeft};
    std::atomic<int> m_waveScale{480};
    std::atomic<int> m_mode{0};
    std::atomic<int> m_shown{1};
    std::atomic<unsigned long> m_axisRef{0x808080}, m_backgroundRef{0x363636};
    std::atomic<unsigned long> m_inRef{0xEDDAC3}, m_outRef{0xEDDAC3};

    // Resources (under the lock).
    QColor m_axis, m_background, m_label, m_in, m_out;
    QBrush m_plotGradient, m_inGradient, m_outGradient;
    int m_gradientHeight = -1;
    std::vector<float> m_peaks; // one side's entries of the running pass
    // The backdrop with each envelope's gradient over the whole plot, and the
    // "out" one over the "in" one, for the backdrop they were made from.
    QImage m_litIn, m_litOut, m_litBoth;
    uint64_t m_layersFor = 0;
    int m_layersShown = 0;
    std::unique_ptr<kmRaster::CCoverage> m_coverIn, m_coverOut;
    // What PrepareContent found for DrawContent in the same pass.
    bool m_drawIn = false, m_drawOut = false;
    std::pair<int, int> m_claim{0, 0};
};

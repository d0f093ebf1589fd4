// The peak meter: two segmented level bars (left the microphone, right the
// monitoring output) with a hold mark each, three colour zones, a decibel scale
// between them and the microphone and speaker icons underneath. Made for a
// client area 60 pixels wide; the layout follows the client rectangle on every pass.
//
// Worker timers: drawing every 20 ms, level fall (DecrementDBFS) every 40 ms,
// hold reset (PeakHoldDBFS) every 1000 ms.
#pragma once

#include <QImage>

#include <atomic>

#include "kmAnalyzerViews/CKMCoreWnd.h"

class KMVIEWS_API CKMCorePeakWnd : public CKMCoreWnd {
    Q_OBJECT

public:
    static constexpr unsigned int kIconResource = 100; // the two 32 x 32 icons

    // Sets g_pCoreWndPeak to the new meter.
    explicit CKMCorePeakWnd(QWidget* parent = nullptr);
    // Stops the worker; clears g_pCoreWndPeak when it points here.
    ~CKMCorePeakWnd() override;

    // Zone colours (0x00BBGGRR): below -10 dB, -10 to -5 dB, above -5 dB; they
    // take effect at the next CreateResource (UpdateColors).
    void SetColorMIN(unsigned long color);
    void SetColorMID(unsigned long color);
    void SetColorMAX(unsigned long color);
    // The icon resource the next CreateResource loads (kIconResource is the only one).
    void InitRest(unsigned int id);

    // Both levels from the engine's endpoint peaks: a level rises at once and
    // falls by 0.5 points per call.
    void DecrementDBFS();
    // Both hold marks back to 0 (redrawn at the current level by the next pass).
    void PeakHoldDBFS();

    // Levels and holds in percent of deflection.
    float GetCaptureLevel() const { return m_captureLevel.load(std::memory_order_relaxed); }
    float GetRenderLevel() const { return m_renderLevel.load(std::memory_order_relaxed); }
    float GetCaptureHold() const { return m_captureHold.load(std::memory_order_relaxed); }
    float GetRenderHold() const { return m_renderHold.load(std::memory_order_relaxed); }

    QSize sizeHint() const override { return QSize(60, 240); }

    // The level in dBFS that a deflection in percent stands for (the meter
    // scale turned round); -62 or below for no deflection.
    static float PercentToDbfs(float percent);

protected:
    // The level rule of DecrementDBFS for two linear peaks (0.0 to 1.0).
    void ApplyPeaks(float renderPeak, float capturePeak);

    bool BuildResources() override;
    void FreeResources() override;
    bool CanDraw() const override;
    bool ContentChanged() override;
    QColor Background() const override;
    void DrawBackdrop(QPainter& painter, int w, int h) override;
    void DrawContent(QPainter& painter, int w, int h) override;
    void OnTimer(size_t index) override;
    // "%1" the microphone's level, "%2" the output's, as the bars show them.
    QString Reading() const override;

private:
    // One bar with its hold mark; the hold it shows.
    float DrawBar(QPainter& painter, int height, float level, std::atomic<float>& hold, int xLeft,
                  int xRight);

    std::atomic<unsigned long> m_colorMin{0xEDDAC3};
    std::atomic<unsigned long> m_colorMid{0x00FFFF};
    std::atomic<unsigned long> m_colorMax{0x0000FF};
    std::atomic<unsigned int> m_resourceId{kIconResource};

    std::atomic<float> m_renderLevel{0.0f};
    std::atomic<float> m_captureLevel{0.0f};
    std::atomic<float> m_renderHold{0.0f};
    std::atomic<float> m_captureHold{0.0f};

    // Resources (under the lock).
    QColor m_min, m_mid, m_max;
    QImage m_icons; // 64 x 32 logical pixels: microphone, speaker
    qreal m_iconsRatio = 0.0;
    unsigned int m_iconsId = 0;
    // Output and microphone levels and holds as the newest picture shows them.
    float m_drawn[4] = {-1.0f, -1.0f, -1.0f, -1.0f};
};

// The newest peak meter (set by its constructor); the other two stay null.
class CKMCoreSpectrumWnd;
class CKMCoreWaveformWnd;
extern KMVIEWS_API CKMCorePeakWnd* g_pCoreWndPeak;
extern KMVIEWS_API CKMCoreSpectrumWnd* g_pCoreWndSpectrum;
extern KMVIEWS_API CKMCoreWaveformWnd* g_pCoreWndWaveform;

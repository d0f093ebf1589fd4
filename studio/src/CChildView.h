// The client area of the main window: the waveform view over the spectrum view
// in a splitter, and the peak meter as a 60-pixel strip on the right. It
// creates and owns the three views, restores the split ratio from "Splitter"/"LayoutMainV" and writes it back
// when it is destroyed.
#pragma once

#include <QWidget>

class QSplitter;
class CKMAudioEngine;
class CKMCorePeakWnd;
class CKMCoreSpectrumWnd;
class CKMCoreWaveformWnd;

class CChildView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeakWidth = 60;

    explicit CChildView(QWidget* parent = nullptr);
    ~CChildView() override; // the views stopped and deleted, the ratio written

    // Creates the views over the engine and applies the stored ratio; false
    // when the splitter could not be made.
    bool Create(CKMAudioEngine* engine);
    // Stops and deletes the views and writes the split ratio (once).
    void Destroy();

    // The share of the height the waveform pane has.
    double SplitRatio() const;
    void SetSplitRatio(double ratio);
    QSplitter* Splitter() const { return m_splitter; }
    // The views (null before Create and after Destroy).
    CKMCorePeakWnd* Peak() const { return m_peak; }
    CKMCoreWaveformWnd* Waveform() const { return m_waveform; }
    CKMCoreSpectrumWnd* Spectrum() const { return m_spectrum; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place();

    QSplitter* m_splitter = nullptr;
    CKMCorePeakWnd* m_peak = nullptr;
    CKMCoreWaveformWnd* m_waveform = nullptr;
    CKMCoreSpectrumWnd* m_spectrum = nullptr;
    double m_pendingRatio = 0.5;
    bool m_destroyed = false;
};

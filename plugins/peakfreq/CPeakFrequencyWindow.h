// The plugin's window: the dominant frequency of the monitored microphone in
// large figures, its level, and the input meter, read ten times a second. A
// top-level window owned by the studio's main window, closed with it.
#pragma once

#include <QWidget>

#include "CPeakFrequencyReader.h"

class QLabel;
class QProgressBar;
class QTimer;

class CPeakFrequencyWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 100;

    CPeakFrequencyWindow(const _KM_PLUGIN_HOST* host, QWidget* mainWindow);

    // Reads the analysis once and shows it (the timer's slot).
    void Refresh();
    const kmPeakReading& Reading() const { return m_reading; }

private:
    CPeakFrequencyReader m_reader;
    kmPeakReading m_reading;
    QLabel* m_frequency = nullptr;
    QLabel* m_level = nullptr;
    QLabel* m_state = nullptr;
    QProgressBar* m_input = nullptr;
    QTimer* m_timer = nullptr;
};

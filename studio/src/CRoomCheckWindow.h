// The room check window: listens to the monitored microphone for a few seconds
// (quiet first, then speech), shows each figure as a bar over its good, fair
// and poor zones with its value and verdict, lists what to change on the
// microphone (with the kmdsp line and the editor page), and opens the editor.
// The listening, the reading of the microphone's settings and the analysis run
// on a worker thread; the window only shows what comes back.
#pragma once

#include <QDialog>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "kmRoom/kmRoomAdvice.h"
#include "kmRoom/kmRoomAnalysis.h"
#include "kmUiKit/CUiInbox.h"

class CClipCollector;
class CKMAudioEngine;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class CRoomBar;

class CRoomCheckWindow : public QDialog {
    Q_OBJECT
public:
    static constexpr double kSeconds = 5.0;
    static constexpr double kQuietSeconds = 2.0;

    explicit CRoomCheckWindow(QWidget* parent = nullptr);
    ~CRoomCheckWindow() override; // stops and joins the worker

    // Starts a check of the engine's capture (the monitored microphone); nothing while one runs.
    void Start(CKMAudioEngine* engine, const QString& serial);
    // Shows results without listening (the README's picture, tests of the drawing).
    void ShowResults(const kmRoomFigures& figures, const std::vector<kmRoomSuggestion>& advice,
                     const kmMicState& mic);
    void ShowMessage(const QString& text);
    bool IsRunning() const { return m_worker.joinable(); }
    const std::optional<kmRoomFigures>& Figures() const { return m_figures; }
    const std::vector<kmRoomSuggestion>& Suggestions() const { return m_advice; }
    void SetSeconds(double seconds) { m_seconds = seconds; } // tests: a shorter check

signals:
    void openEditor();
    void finished();

private:
    void Tick();

    CUiInbox m_inbox; // the worker's result, back on the UI thread (outlives the worker)
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<CClipCollector> m_collector;
    double m_seconds = kSeconds;
    QLabel* m_prompt = nullptr;
    QProgressBar* m_progress = nullptr;
    std::vector<CRoomBar*> m_bars;
    std::vector<QLabel*> m_values;
    QLabel* m_suggestions = nullptr;
    QPushButton* m_again = nullptr;
    QPushButton* m_editor = nullptr;
    QTimer* m_timer = nullptr;
    CKMAudioEngine* m_engine = nullptr;
    QString m_serial;
    std::optional<kmRoomFigures> m_figures;
    std::vector<kmRoomSuggestion> m_advice;
};

// The "Test" group of the Preview ribbon: a 10-second clip of the monitored
// microphone recorded into the recordings folder, played back through the
// chosen output with monitoring muted meanwhile, the folder opened, and the
// room check window. Every wait (the recording, the file, the playback) runs on
// a worker thread of this object; results come back to the UI thread by queued
// calls. The frame owns it and hands it the ribbon's commands.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "kmUiKit/CUiInbox.h"

class CClipCollector;
class CKMAudioEngine;
class CRoomCheckWindow;
class QTimer;
class kmAudioEndpoint;

class CTestGroup : public QObject {
    Q_OBJECT
public:
    static constexpr double kClipSeconds = 10.0;

    struct Hooks {
        std::function<CKMAudioEngine*()> engine;
        std::function<QString()> serial;                          // the monitored microphone, empty: none
        std::function<std::shared_ptr<kmAudioEndpoint>()> output; // the chosen output
        std::function<void()> restoreMonitoring;                  // unmute as the settings say
        std::function<void()> openEditor;                         // the editor of the monitored microphone
    };
    CTestGroup(Hooks hooks, QWidget* window);
    ~CTestGroup() override; // stops and joins the worker

    // True for the group's commands, which it then handles.
    static bool IsTestCommand(unsigned id);
    void OnCommand(unsigned id);

    // ${XDG_MUSIC_DIR}/Kelmarine
    static QString RecordingsFolder();
    QString LastClip() const { return m_lastClip; }
    bool IsBusy() const { return m_worker.joinable(); }
    CRoomCheckWindow* RoomCheck() const { return m_roomCheck; }
    // Test hook: the recording's length instead of kClipSeconds.
    void SetClipSeconds(double seconds) { m_clipSeconds = seconds; }

signals:
    // A progress or result line for the status bar.
    void status(const QString& text);
    // A recording was written (path) or playback ended.
    void recorded(const QString& path);
    void played(bool ok);

private:
    void Record();
    void Play();
    void ShowRoomCheck();
    void Finish(); // joins the worker on the UI thread

    Hooks m_hooks;
    QWidget* m_window;
    CUiInbox m_inbox; // the worker's result, back on the UI thread (outlives the worker)
    std::thread m_worker;
    std::atomic<bool> m_stop{false};
    std::unique_ptr<CClipCollector> m_collector; // while recording
    QTimer* m_progress = nullptr;
    QString m_lastClip;
    double m_clipSeconds = kClipSeconds;
    CRoomCheckWindow* m_roomCheck = nullptr;
};

// The studio's side of the monitoring session: the engine and the session
// that drives it on a worker, for the window's handlers to call. Every
// command returns at once; `changed` comes on the user-interface thread
// whenever the session's state moved, and the windows redraw from State().
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>

#include "kmMonitorSession/CKmMonitorSession.h"
#include "kmUiKit/CUiInbox.h"

class CKMAudioEngine;
class CKmLog;

class CStudioSession : public QObject {
    Q_OBJECT
public:
    // editorRunning: the device list's flag, which the watcher also clears.
    CStudioSession(CKmLog* log, std::atomic<uint8_t>& editorRunning, QObject* parent = nullptr);
    ~CStudioSession() override; // Close

    // The engine's Init and the first reading of its lists (start-up).
    void Open();
    // The worker ended, the engine shut down (shutdown).
    void Close();

    CKMAudioEngine& Engine() { return *m_engine; }
    CKmMonitorSession& Core() { return *m_session; }
    kmMonitorState State() const { return m_session->State(); }

    void Select(const std::wstring& serial) { m_session->Select(serial); }
    void Start() { m_session->Start(); }
    void Stop() { m_session->Stop(); }
    void SetOutput(int index) { m_session->SetOutput(index); }
    void Refresh() { m_session->Refresh(); }
    void SetRenderVolume(float level) { m_session->SetRenderVolume(level); }
    void SetRenderMute(bool mute) { m_session->SetRenderMute(mute); }

signals:
    void changed();

private:
    CUiInbox m_inbox; // the session's news, back on the UI thread (outlives the session)
    std::unique_ptr<CKMAudioEngine> m_engine;
    std::unique_ptr<CKmMonitorSession> m_session;
    std::atomic<bool> m_changePending{false};
};

#include "CStudioSession.h"

#include <QMetaObject>

#include "kmAudioEngine/CKMAudioEngine.h"
#include "kmUiKit/kmUiThread.h"

CStudioSession::CStudioSession(CKmLog* log, std::atomic<uint8_t>& editorRunning, QObject* parent)
    : QObject(parent), m_engine(std::make_unique<CKMAudioEngine>()) {
    m_engine->SetLog(log);
    m_session = std::make_unique<CKmMonitorSession>(*m_engine, kmMonitorPolicy::Studio, &editorRunning);
    m_session->SetListener([this](kmMonitorEvent, const std::wstring&) {
        // Several changes before the window redraws make one redraw.
        if (m_changePending.exchange(true))
            return;
        m_inbox.Post([this] {
            KM_ASSERT_UI_THREAD(); // the inbox runs its jobs on the UI thread
            m_changePending.store(false);
            emit changed();
        });
    });
}

CStudioSession::~CStudioSession() {
    Close();
}

void CStudioSession::Open() {
    m_session->Open();
}

void CStudioSession::Close() {
    m_session->Close();
}

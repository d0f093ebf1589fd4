#include "CVoxSession.h"

#include <cstdio>

#include "CVoxConsole.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmSupport/kmConvert.h"
#include "kmSupport/kmFolders.h"
#include "kmSupport/kmLogHelpers.h"
#include "kmVox/kmVoxExitCodes.h"

CVoxSession::CVoxSession(CVoxConsole& console, std::function<void()> wake)
    : m_console(console), m_mailbox(std::move(wake)) {}

CVoxSession::~CVoxSession() {
    Close();
}

int CVoxSession::Open(const std::string& logDir) {
    const std::wstring folder = logDir.empty() ? kmDefaultLogFolder() : ConvertUTF8ToUnicode(logDir);
    m_log.CreateLogFile(folder, L"kmvox");
    if (!m_log.IsLogging())
        m_console.Error("cannot write the log in " + ConvertUnicodeToUTF8(folder) + "; going on without it");
    m_engine.SetLog(&m_log);

    // Without a server the engine would come up with no endpoints at all.
    const HRESULT hr = kmAudioCreateEnumerator(m_server);
    if (FAILED(hr)) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
        kmLogError(&m_log, L"kmvox: no sound server reachable (%ls)", ConvertUTF8ToUnicode(code).c_str());
        m_console.Error(std::string("no sound server reachable (error ") + code +
                        "); is PulseAudio or PipeWire running, or does PULSE_SERVER name a live server?");
        m_server.reset();
        m_log.Close();
        return kmVoxExitNoSoundServer;
    }
    m_mailbox.Open();
    m_engine.Init(&m_mailbox);
    m_open = true;
    return kmVoxExitOk;
}

void CVoxSession::Close() {
    if (m_open) {
        // First the mailbox: a notification thread waiting in a send returns,
        // so Shutdown can wait for that thread to end.
        m_mailbox.Close();
        m_engine.Shutdown();
        m_server.reset();
        m_open = false;
    }
    m_log.Close();
}

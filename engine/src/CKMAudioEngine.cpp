// The engine object: members, switches, accessors and the log wrappers.
#include "kmAudioEngine/CKMAudioEngine.h"

#include <cstdarg>
#include <cstring>

#include "CMMNotificationClient.h"
#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CAudioRender.h"
#include "kmPlatform/kmProgram.h"
#include "kmSupport/kmLogHelpers.h"

CKMAudioEngine* g_pCore = nullptr;

CKMAudioEngine::CKMAudioEngine() {
    g_pCore = this;
    m_sa.Create();
    LogInfo(L"CoreAudio: constructor"); // no log is attached yet: nothing is written
}

CKMAudioEngine::~CKMAudioEngine() {
    LogInfo(L"CoreAudio: destructor");
    // An engine deleted without Shutdown would leave its notification sink registered
    // with a pointer to freed memory, and its threads running: take it down first.
    if (m_capture || m_render || m_analyzer || m_notifyClient)
        Shutdown();
    m_sa.Close();
    m_plugins.clear();
    m_microphones.clear(); // nothing else runs in the engine any more
    m_retired.clear();
    {
        std::lock_guard lock(m_productLock);
        m_products.clear();
    }
    if (g_pCore == this)
        g_pCore = nullptr; // nothing may reach a destroyed engine through it
}

void CKMAudioEngine::SetLog(CKmLog* log) {
    m_pLog.store(log);
}

// ---- switches ----

bool CKMAudioEngine::IsBypass() const {
    return m_switches.bypass.load();
}

void CKMAudioEngine::SetWaveScale(int scale) {
    m_switches.waveScale.exchange(scale);
}

int CKMAudioEngine::GetWaveScale() const {
    return m_switches.waveScale.load();
}

void CKMAudioEngine::SetWhichFunction(int function) {
    m_switches.whichFunction.exchange(function);
}

int CKMAudioEngine::GetWhichFunction() const {
    return m_switches.whichFunction.load();
}

void CKMAudioEngine::SetSpectrumView(uint32_t bits) {
    m_switches.spectrumView.exchange(bits);
}

int CKMAudioEngine::GetSpectrumView() const {
    return static_cast<int>(m_switches.spectrumView.load());
}

// ---- accessors ----

IKmNotifyTarget* CKMAudioEngine::GetHwnd() const {
    return m_pNotify.load();
}

SECURITY_ATTRIBUTES* CKMAudioEngine::GetSA() {
    return m_sa.GetSecurityAttributes();
}

std::wstring CKMAudioEngine::GetDbgTextFIFO() const {
    return {};
}

std::string CKMAudioEngine::ProgramFolder() const {
    return m_programFolder.empty() ? kmProgramFolder() : m_programFolder;
}

// ---- log wrappers ----

#define KM_ENGINE_LOG_WRAPPER(name, type)                                                                    \
    void CKMAudioEngine::name(const wchar_t* format, ...) {                                                  \
        va_list args;                                                                                        \
        va_start(args, format);                                                                              \
        kmLogV(m_pLog.load(), type, format, args);                                                           \
        va_end(args);                                                                                        \
    }

KM_ENGINE_LOG_WRAPPER(LogInfo, kmLogEventInfo)
KM_ENGINE_LOG_WRAPPER(LogWarning, kmLogEventWarning)
KM_ENGINE_LOG_WRAPPER(LogError, kmLogEventError)

// ---- notify target ----

void CKMAudioEngine::PostNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) {
    if (IKmNotifyTarget* target = m_pNotify.load())
        target->PostNotify(message, wParam, lParam);
}

void CKMAudioEngine::SendNotify(uint32_t message, KM_WPARAM wParam, KM_LPARAM lParam) {
    if (IKmNotifyTarget* target = m_pNotify.load())
        target->SendNotify(message, wParam, lParam);
}

// The engine's device and volume operations on the capture and render engines,
// and the bypass switch, which the capture engine's bypass lock guards.
#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CAudioRender.h"
#include "kmAudioEngine/CKMAudioEngine.h"

namespace {

// A stream or session volume's level; 0.0 without one or when it cannot be read.
float ReadLevel(const std::shared_ptr<kmAudioSessionVolume>& volume) {
    float level = 0.0f;
    if (!volume || FAILED(volume->GetMasterVolume(level)))
        return 0.0f;
    return level;
}

} // namespace

void CKMAudioEngine::SetBypass(bool bypass) {
    if (m_capture) {
        std::lock_guard lock(m_capture->GetBypassLock());
        m_switches.bypass.exchange(bypass);
        return;
    }
    m_switches.bypass.exchange(bypass);
}

bool CKMAudioEngine::SetCaptureDevice(std::shared_ptr<kmAudioEndpoint> endpoint) {
    return m_capture && !FAILED(m_capture->SetAudioDevice(std::move(endpoint)));
}

bool CKMAudioEngine::SetRenderDevice(std::shared_ptr<kmAudioEndpoint> endpoint) {
    return m_render && !FAILED(m_render->SetAudioDevice(std::move(endpoint)));
}

uint32_t CKMAudioEngine::GetCaptureDeviceCount() {
    return m_capture ? static_cast<uint32_t>(m_capture->GetDeviceCount()) : 0;
}

const kmPipelineDevice* CKMAudioEngine::GetCaptureDevice(int index) {
    // A negative index taken as unsigned is never below the count.
    return m_capture ? m_capture->DeviceAt(static_cast<size_t>(static_cast<unsigned>(index))) : nullptr;
}

uint32_t CKMAudioEngine::GetRenderDeviceCount() {
    return m_capture && m_render ? static_cast<uint32_t>(m_render->GetDeviceCount()) : 0;
}

const kmPipelineDevice* CKMAudioEngine::GetRenderDevice(int index) {
    return m_capture && m_render ? m_render->DeviceAt(static_cast<size_t>(static_cast<unsigned>(index)))
                                 : nullptr;
}

void CKMAudioEngine::SetCaptureVol(float level) {
    if (!m_capture)
        return;
    if (const auto volume = m_capture->GetStreamVolume())
        volume->SetMasterVolume(level, nullptr);
}

float CKMAudioEngine::GetCaptureVol() {
    return m_capture ? ReadLevel(m_capture->GetStreamVolume()) : 0.0f;
}

void CKMAudioEngine::SetRenderVol(float level) {
    if (!m_capture || !m_render)
        return;
    if (const auto volume = m_render->GetSessionVolume())
        volume->SetMasterVolume(level, &KM_ENGINE_EVENT_CONTEXT);
}

float CKMAudioEngine::GetRenderVol() {
    return m_capture && m_render ? ReadLevel(m_render->GetSessionVolume()) : 0.0f;
}

void CKMAudioEngine::MuteRender(bool mute) {
    if (m_capture && m_render)
        m_render->Mute(mute);
}

bool CKMAudioEngine::IsRenderMute() const {
    return m_capture && m_render && m_render->IsMute();
}

// The analysis results: level meters of the two endpoints and the analyzer's
// waveform peaks and spectra. Views call these from their own drawing threads,
// also while the user-interface thread shuts the engine down, so each getter
// holds the parts lock shared while it reads a part.
#include <shared_mutex>

#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CAudioRender.h"
#include "kmAudioEngine/CKMAudioEngine.h"

namespace {

// An endpoint peak meter of the audio layer as the level getters read it.
class kmMeterPeakSource final : public IPeakSource {
public:
    explicit kmMeterPeakSource(std::shared_ptr<kmAudioPeakMeter> meter) : m_meter(std::move(meter)) {}
    bool Exists() const { return m_meter != nullptr; }
    float GetPeak() override {
        float peak = 0.0f;
        if (!m_meter || FAILED(m_meter->GetPeakValue(peak)))
            return 0.0f;
        return peak;
    }

private:
    std::shared_ptr<kmAudioPeakMeter> m_meter;
};

// Meter percent of a side's endpoint meter; 0.0 without that side.
template <class Side> float PeakPercent(Side* side) {
    if (!side)
        return 0.0f;
    kmMeterPeakSource meter(side->GetPeakMeter());
    return CAudioAnalyzer::GetPeakPercent(true, meter.Exists() ? &meter : nullptr);
}

// The linear peak of a side's endpoint meter while both streams run.
template <class Side> float PeakLinear(CAudioCapture* capture, CAudioRender* render, Side* side) {
    if (!capture || !render)
        return 0.0f;
    const bool running = capture->IsStarted() && render->IsStarted();
    kmMeterPeakSource meter(side->GetPeakMeter());
    return CAudioAnalyzer::GetPeakLinear(running, meter.Exists() ? &meter : nullptr);
}

} // namespace

float CKMAudioEngine::GetPeakCapture() {
    std::shared_lock parts(m_partsLock);
    return PeakPercent(m_capture.get());
}

float CKMAudioEngine::GetPeakRender() {
    std::shared_lock parts(m_partsLock);
    return PeakPercent(m_render.get());
}

float CKMAudioEngine::GetPeakCaptureDBFS() {
    std::shared_lock parts(m_partsLock);
    return PeakLinear(m_capture.get(), m_render.get(), m_capture.get());
}

float CKMAudioEngine::GetPeakRenderDBFS() {
    std::shared_lock parts(m_partsLock);
    return PeakLinear(m_capture.get(), m_render.get(), m_render.get());
}

float CKMAudioEngine::GetDataPeakIn(int pos, int shift) {
    std::shared_lock parts(m_partsLock);
    return m_analyzer ? m_analyzer->GetDataPeakIn(pos, shift) : 0.0f;
}

float CKMAudioEngine::GetDataPeakOut(int pos, int shift) {
    std::shared_lock parts(m_partsLock);
    return m_analyzer ? m_analyzer->GetDataPeakOut(pos, shift) : 0.0f;
}

float CKMAudioEngine::GetSpectrumAmpIn(int bin) {
    std::shared_lock parts(m_partsLock);
    return m_analyzer ? m_analyzer->GetSpectrumAmpIn(bin) : 0.0f;
}

float CKMAudioEngine::GetSpectrumAmpOut(int bin) {
    std::shared_lock parts(m_partsLock);
    return m_analyzer ? m_analyzer->GetSpectrumAmpOut(bin) : 0.0f;
}

float CKMAudioEngine::GetSpectrumAmpPeakIn(int bin) {
    std::shared_lock parts(m_partsLock);
    return m_analyzer ? m_analyzer->GetSpectrumAmpPeakIn(bin) : 0.0f;
}

float CKMAudioEngine::GetSpectrumAmpPeakOut(int bin) {
    std::shared_lock parts(m_partsLock);
    return m_analyzer ? m_analyzer->GetSpectrumAmpPeakOut(bin) : 0.0f;
}

int CKMAudioEngine::CopyDataPeaksIn(float* peaks, int count) {
    std::shared_lock parts(m_partsLock);
    return m_analyzer ? m_analyzer->CopyDataPeaks(false, peaks, count) : 0;
}

int CKMAudioEngine::CopyDataPeaksOut(float* peaks, int count) {
    std::shared_lock parts(m_partsLock);
    return m_analyzer ? m_analyzer->CopyDataPeaks(true, peaks, count) : 0;
}

bool CKMAudioEngine::CopySpectrumIn(float* amp, float* peak) {
    std::shared_lock parts(m_partsLock);
    if (!m_analyzer)
        return false;
    m_analyzer->CopySpectrum(false, amp, peak);
    return true;
}

bool CKMAudioEngine::CopySpectrumOut(float* amp, float* peak) {
    std::shared_lock parts(m_partsLock);
    if (!m_analyzer)
        return false;
    m_analyzer->CopySpectrum(true, amp, peak);
    return true;
}

// The fake peak meter of an endpoint: the peak the test set.
#include "kmFakeCore.h"

namespace kmFake {

namespace {

// Returns the peak stored in the endpoint's record, read under the Core mutex at each call. An
// injected failure or an endpoint that is not active gives an error and a peak of 0.
class FakeMeter : public kmAudioPeakMeter {
public:
    FakeMeter(std::shared_ptr<Core> core, std::wstring id) : m_core(std::move(core)), m_id(std::move(id)) {}
    HRESULT GetPeakValue(float& peak) override {
        peak = 0.0f;
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetPeakValue); FAILED(hr))
            return hr;
        if (!m_core->Alive(m_id))
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        // Find cannot return null here, because Alive has just found the record under the same
        // lock.
        peak = m_core->Find(m_id)->peak;
        return S_OK;
    }

private:
    std::shared_ptr<Core> m_core;
    std::wstring m_id;
};

} // namespace

std::shared_ptr<kmAudioPeakMeter> MakeMeter(std::shared_ptr<Core> core, std::wstring id) {
    return std::make_shared<FakeMeter>(std::move(core), std::move(id));
}

} // namespace kmFake

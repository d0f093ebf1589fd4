// The monitoring session's volume sink.
#include "CAudioSessionVolume.h"

#include <atomic>
#include <cstring>
#include <new>

#include "kmAudioEngine/CKMAudioEngine.h"

// Receives volume events for the sink. It is an object of its own, held by a shared pointer,
// because that is what the volume interface takes for registration.
class CAudioSessionVolume::Events final : public kmAudioSessionEvents {
public:
    explicit Events(IKmNotifyTarget* target) : m_target(target) {}

    void OnSimpleVolumeChanged(float newVolume, bool newMute, const GUID& eventContext) override {
        // Events that arrive before registration is complete are dropped, and so are changes
        // carrying the engine's own context, which would otherwise come back to it as news.
        if (!m_registered.load() || m_target == nullptr || eventContext == KM_ENGINE_EVENT_CONTEXT)
            return;
        uint32_t bits = 0;
        static_assert(sizeof bits == sizeof newVolume);
        // The float travels as its bit pattern, not as a rounded number: 0.5 is sent as
        // 0x3F000000. The receiver has to copy the bits back into a float.
        std::memcpy(&bits, &newVolume, sizeof bits);
        m_target->PostNotify(KM_MSG_RENDER_VOLUME_CHANGED, KM_WPARAM(bits), newMute ? 1 : 0);
    }

    std::atomic<bool> m_registered{false};

private:
    IKmNotifyTarget* const m_target;
};

CAudioSessionVolume::CAudioSessionVolume(IKmNotifyTarget* target) : m_target(target) {}

// The sink is handed over only once it is bound; after any failure returned here it is empty.
HRESULT CAudioSessionVolume::CreateInstance(IKmNotifyTarget* target,
                                            std::unique_ptr<CAudioSessionVolume>& sink,
                                            const std::shared_ptr<kmAudioEndpoint>& endpoint,
                                            const std::shared_ptr<kmAudioEnumerator>& enumerator) {
    // Destroys an earlier sink first, which ends its registration before the new one binds.
    sink.reset();
    std::unique_ptr<CAudioSessionVolume> created(new (std::nothrow) CAudioSessionVolume(target));
    if (!created)
        return E_OUTOFMEMORY;
    created->m_events = std::make_shared<Events>(target);
    const HRESULT hr = created->Bind(endpoint, enumerator);
    if (FAILED(hr))
        return hr;
    sink = std::move(created);
    return S_OK;
}

// Without an endpoint it takes the default render endpoint for the console role, and for that it
// needs the enumerator.
HRESULT CAudioSessionVolume::Bind(const std::shared_ptr<kmAudioEndpoint>& endpoint,
                                  const std::shared_ptr<kmAudioEnumerator>& enumerator) {
    m_volume.reset();
    std::shared_ptr<kmAudioEndpoint> device = endpoint;
    if (!device) {
        if (!enumerator)
            return E_POINTER;
        const HRESULT hr = enumerator->GetDefaultEndpoint(kmDataFlow::Render, kmRole::Console, device);
        if (FAILED(hr))
            return hr;
        // A success code with no object still counts as a failure, here and for the volume below.
        if (!device)
            return E_FAIL;
    }
    std::shared_ptr<kmAudioSessionVolume> volume;
    const HRESULT hr = device->GetSessionVolume(volume);
    if (FAILED(hr))
        return hr;
    if (!volume)
        return E_FAIL;
    m_volume = std::move(volume);
    return S_OK;
}

// Can be called again: it does nothing once registered, and after a failed attempt the flag is
// still false, so the next call tries anew.
void CAudioSessionVolume::EnableNotifications() {
    if (m_target == nullptr || !m_volume || m_events->m_registered.load())
        return;
    if (SUCCEEDED(m_volume->RegisterEventClient(m_events)))
        m_events->m_registered.store(true);
}

bool CAudioSessionVolume::IsRegistered() const {
    return m_events && m_events->m_registered.load();
}

CAudioSessionVolume::~CAudioSessionVolume() {
    // Only a registration that succeeded is undone.
    if (m_target != nullptr && m_volume && IsRegistered())
        m_volume->UnregisterEventClient(m_events);
}

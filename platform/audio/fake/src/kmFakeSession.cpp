// The fake session volume of an endpoint: level, mute and the events a change sends.
#include "kmFakeCore.h"

namespace kmFake {

namespace {

// Reads and changes the level and mute kept in the endpoint's record, so all session objects of
// one endpoint see the same values. Both setters go through Change, which updates the record, logs
// the change and collects the event calls under the mutex, then delivers them once it is released.
// A deleted endpoint still works here, as only a missing record is refused.
class FakeSession : public kmAudioSessionVolume {
public:
    FakeSession(std::shared_ptr<Core> core, std::wstring id) : m_core(std::move(core)), m_id(std::move(id)) {}

    HRESULT SetMasterVolume(float level, const GUID* eventContext) override {
        // Written as a negated range so that NaN, which fails every comparison, is refused too.
        if (!(level >= 0.0f && level <= 1.0f))
            return E_INVALIDARG;
        return Change(&level, nullptr, eventContext);
    }
    HRESULT SetMute(bool mute, const GUID* eventContext) override {
        return Change(nullptr, &mute, eventContext);
    }
    HRESULT GetMasterVolume(float& level) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetMasterVolume); FAILED(hr))
            return hr;
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        level = e->session.level;
        return S_OK;
    }
    HRESULT GetMute(bool& mute) override {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        mute = e->session.mute;
        return S_OK;
    }
    HRESULT RegisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) override {
        if (!events)
            return E_INVALIDARG;
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        auto& list = e->session.events;
        // A second registration of the same object succeeds without a second entry, so a change
        // reaches it once.
        if (std::find(list.begin(), list.end(), events) == list.end())
            list.push_back(events);
        return S_OK;
    }
    HRESULT UnregisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) override {
        // Outlives the locked block, so a last reference is dropped after the mutex is free and
        // Forget is done.
        std::shared_ptr<kmAudioSessionEvents> dropped;
        kmAudioNotifier* async;
        {
            std::lock_guard lock(m_core->mutex);
            FakeEndpointState* e = m_core->Find(m_id);
            if (e == nullptr)
                return KM_AUDIO_E_NOTFOUND;
            auto& list = e->session.events;
            auto it = std::find(list.begin(), list.end(), events);
            if (it == list.end())
                return KM_AUDIO_E_NOTFOUND;
            dropped = std::move(*it);
            list.erase(it);
            async = m_core->notifier.get();
        }
        if (async != nullptr)
            async->Forget(events.get());
        return S_OK;
    }

private:
    // A null level or mute means leave that value as it is.
    HRESULT Change(const float* level, const bool* mute, const GUID* eventContext) {
        Core::Delivery calls;
        {
            std::lock_guard lock(m_core->mutex);
            // Mute changes also draw on the failures queued for SetMasterVolume.
            if (HRESULT hr = m_core->Take(kmFakeAudioOp::SetMasterVolume); FAILED(hr))
                return hr;
            FakeEndpointState* e = m_core->Find(m_id);
            if (e == nullptr)
                return KM_AUDIO_E_DEVICE_INVALIDATED;
            if (level != nullptr)
                e->session.level = *level;
            if (mute != nullptr)
                e->session.mute = *mute;
            const GUID context = eventContext != nullptr ? *eventContext : GUID{};
            // Logs the whole state after the change: setting 0.5 while muted records 0.5 and true.
            // A setter that repeats the current value is logged and announced as well.
            e->session.changes.push_back({e->session.level, e->session.mute, context});
            m_core->NotifyVolume(calls, e->session, context);
        }
        // Must stay outside the block: Deliver locks the mutex itself, and an event handler may
        // call back into this session.
        m_core->Deliver(calls);
        return S_OK;
    }

    std::shared_ptr<Core> m_core;
    std::wstring m_id;
};

} // namespace

std::shared_ptr<kmAudioSessionVolume> MakeSession(std::shared_ptr<Core> core, std::wstring id) {
    return std::make_shared<FakeSession>(std::move(core), std::move(id));
}

} // namespace kmFake

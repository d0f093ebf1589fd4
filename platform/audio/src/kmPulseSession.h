// The session of this process on one endpoint: the volume and mute of every
// stream the process opens there, and the events that report their changes.
//
// The server's change events carry no event context. The session remembers
// the volume and mute each of its own changes asked for, with the context it
// was given; a change event that shows one of them is reported with that
// context, any other change (another client's) with the null GUID.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kmPlatform/kmAudioSessionVolume.h"
#include "kmSupport/kmThreadCheck.h"

class kmPulseContext;

class kmPulseSession : public kmAudioSessionVolume {
public:
    kmPulseSession(std::shared_ptr<kmPulseContext> context, std::wstring endpointId, kmDataFlow flow);
    ~kmPulseSession() override;

    HRESULT SetMasterVolume(float level, const GUID* eventContext) override;
    HRESULT GetMasterVolume(float& level) override;
    HRESULT SetMute(bool mute, const GUID* eventContext) override;
    HRESULT GetMute(bool& mute) override;
    HRESULT RegisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) override;
    HRESULT UnregisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) override;

    const std::wstring& EndpointId() const { return m_endpointId; }
    kmDataFlow Flow() const { return m_flow; }

    // Loop lock held (the loop thread, or a stream closed under a LoopLock).
    void AddStream(uint32_t index);
    void RemoveStream(uint32_t index);
    bool HasStream(uint32_t index);
    void OnStreamVolume(uint32_t index, pa_volume_t volume, bool mute);
    void Disconnect();

private:
    struct Pending {
        pa_volume_t volume;
        bool mute;
        GUID context;
        bool quiet; // the session's own adjustment of a new stream: reported to no one
        std::chrono::steady_clock::time_point asked;
    };
    void Remember(pa_volume_t volume, bool mute, const GUID& context, bool quiet) KM_REQUIRES(m_mutex);
    struct Stream {
        uint32_t index;
        bool seen = false;
        bool settled = false; // the server showed the session's values on it once
        pa_volume_t volume = PA_VOLUME_NORM;
        bool mute = false;
    };
    HRESULT Change(pa_volume_t volume, bool mute, bool setVolume, const GUID* eventContext);
    void PostVolume(pa_volume_t volume, bool mute, const GUID& context) KM_REQUIRES(m_mutex);
    // Loop lock and session mutex held.
    void ApplyQuietly(uint32_t index, pa_volume_t volume, bool mute) KM_REQUIRES(m_mutex);

    const std::shared_ptr<kmPulseContext> m_context;
    const std::wstring m_endpointId;
    const kmDataFlow m_flow;

    CKmMutex m_mutex;
    pa_volume_t m_volume KM_GUARDED_BY(m_mutex) = PA_VOLUME_NORM;
    bool m_mute KM_GUARDED_BY(m_mutex) = false;
    bool m_disconnected KM_GUARDED_BY(m_mutex) = false;
    std::deque<Pending> m_pending KM_GUARDED_BY(m_mutex);
    std::vector<Stream> m_streams KM_GUARDED_BY(m_mutex);
    std::vector<std::shared_ptr<kmAudioSessionEvents>> m_events KM_GUARDED_BY(m_mutex);
};

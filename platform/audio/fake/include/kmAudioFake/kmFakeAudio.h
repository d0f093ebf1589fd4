// A fake audio system for tests: the audio layer's interfaces (enumerator,
// endpoints, shared-mode streams, session volumes, peak meters) driven
// deterministically by the test instead of a sound server.
//
// The test adds and removes endpoints and changes defaults (each change is
// reported to registered notification clients), queues capture packets with
// exact bytes, frames and flags, sets render padding, and reads back what was
// rendered and every volume the code under test set. Notifications and
// session events are delivered on the calling test thread by default, after
// the fake's own lock is released; SetAsyncNotifications moves them to a
// notification thread of their own, as the real layer delivers them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioEnumerator.h"
#include "kmSupport/kmWaveFormat.h"

// Calls whose next use can be made to fail (FailNext).
enum class kmFakeAudioOp {
    EnumEndpoints,
    GetDefaultEndpoint,
    GetEndpoint,
    RegisterNotificationClient,
    ActivateClient,
    ActivatePeakMeter,
    GetSessionVolume,
    GetMixFormat,
    Initialize,
    GetBufferSize,
    SetEventHandle,
    GetCaptureClient,
    GetRenderClient,
    GetStreamVolume,
    Start,
    Stop,
    GetCurrentPadding,
    GetNextPacket,
    ReleaseCaptureBuffer,
    GetBuffer,
    ReleaseRenderBuffer,
    SetMasterVolume,
    GetMasterVolume,
    GetPeakValue,
};

struct kmFakeEndpointSpec {
    std::wstring id; // e.g. "source:mic1"
    kmDataFlow flow = kmDataFlow::Capture;
    std::wstring friendlyName;
    std::map<std::string, std::string> properties; // "sysfs.path" gives the container id
    WAVEFORMATEXTENSIBLE mixFormat = kmMakeWaveFormat(WAVE_FORMAT_IEEE_FLOAT, 2, 48000, 32, true);
    uint32_t state = KM_DEVICE_STATE_ACTIVE;
};

// One buffer released by the code under test into a render stream.
struct kmFakeRenderedPacket {
    std::vector<uint8_t> bytes; // frames × block align, as the buffer held them
    uint32_t frames = 0;
    uint32_t flags = 0;
};

// One volume or mute change made through a session volume.
struct kmFakeVolumeChange {
    float level = 0.0f;
    bool mute = false;
    GUID context{};
};

// What the newest stream of an endpoint was opened with, and its state.
struct kmFakeStreamInfo {
    bool initialized = false;
    bool started = false;
    bool eventSet = false;
    uint32_t streamFlags = 0;
    int64_t bufferDuration = 0;
    uint32_t bufferFrames = 0;
    WAVEFORMATEXTENSIBLE format{};
    uint32_t padding = 0;     // render: as set by the test plus what was released since
    size_t queuedPackets = 0; // capture: packets not yet released
};

class kmFakeAudio {
public:
    kmFakeAudio();
    // Objects handed out keep working (on the fake's last state) after it is gone.
    ~kmFakeAudio();
    kmFakeAudio(const kmFakeAudio&) = delete;
    kmFakeAudio& operator=(const kmFakeAudio&) = delete;

    std::shared_ptr<kmAudioEnumerator> CreateEnumerator();

    // Endpoints. Notifications: a new id is added (OnDeviceAdded), a known one
    // that was not present comes back (OnDeviceStateChanged active).
    void AddEndpoint(const kmFakeEndpointSpec& sampleSpec);
    // OnDeviceStateChanged; streams of an endpoint that is no longer active fail
    // with KM_AUDIO_E_DEVICE_INVALIDATED.
    void SetState(const std::wstring& id, uint32_t state);
    // Deletes the endpoint: state not present, OnDeviceRemoved, unknown to GetEndpoint.
    void RemoveEndpoint(const std::wstring& id);
    // OnDefaultDeviceChanged once per role; an empty id: no default.
    void SetDefault(kmDataFlow flow, const std::wstring& id);
    // OnPropertyValueChanged.
    void SetProperty(const std::wstring& id, const std::string& key, const std::string& value);
    // Any notification on its own, with no change of state.
    void FireDeviceAdded(const std::wstring& id);
    void FireDeviceRemoved(const std::wstring& id);
    void FireDeviceStateChanged(const std::wstring& id, uint32_t state);
    void FireDefaultDeviceChanged(kmDataFlow flow, kmRole role, const std::wstring& id);

    // Streams: the calls act on the newest stream initialised on the endpoint.
    kmFakeStreamInfo StreamInfo(const std::wstring& id) const;
    // Capture: appends a packet (bytes copied exactly) and signals the stream's event.
    // False when the endpoint has no initialised capture stream.
    bool QueuePacket(const std::wstring& id, const std::vector<uint8_t>& bytes, uint32_t frames,
                     uint32_t flags);
    // Render: the frames the device holds and has not played.
    bool SetPadding(const std::wstring& id, uint32_t frames);
    // Signals the stream's event (render: "space was freed").
    bool SignalEvent(const std::wstring& id);
    std::vector<kmFakeRenderedPacket> RenderedPackets(const std::wstring& id) const;

    // Sessions.
    std::vector<kmFakeVolumeChange> VolumeChanges(const std::wstring& id) const;
    // A change by another party: session events with the null GUID.
    void ChangeVolumeExternally(const std::wstring& id, float level, bool mute);
    // Peak meters of the endpoint answer this value.
    void SetPeak(const std::wstring& id, float peak);

    // Notification clients registered now (through any enumerator of this fake).
    size_t RegisteredClientCount() const;

    // The next call of `op` (on any object) returns `hr`; several queue up.
    void FailNext(kmFakeAudioOp op, HRESULT hr);

    // Deliver notifications and session events on a thread of their own.
    void SetAsyncNotifications(bool async);
    // Waits until every notification so far was delivered; false after timeoutMs.
    bool WaitNotifications(int timeoutMs);

    struct Core;

private:
    std::shared_ptr<Core> m_core;
};

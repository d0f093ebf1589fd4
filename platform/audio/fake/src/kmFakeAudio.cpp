#include "kmAudioFake/kmFakeAudio.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "kmPlatform/kmAudioNotifier.h"
#include "kmPlatform/kmAudioPeakMeter.h"
#include "kmPlatform/kmAudioSessionVolume.h"
#include "kmPlatform/kmUsb.h"
#include "kmSupport/kmConvert.h"

namespace {

struct FakePacket {
    std::vector<uint8_t> bytes;
    uint32_t frames;
    uint32_t flags;
};

struct FakeStream {
    std::wstring id;
    kmDataFlow flow = kmDataFlow::Capture;
    bool initialized = false;
    bool started = false;
    uint32_t streamFlags = 0;
    int64_t duration = 0;
    WAVEFORMATEXTENSIBLE format{};
    uint32_t bufferFrames = 0;
    std::shared_ptr<kmAudioEvent> event;
    // capture
    std::deque<FakePacket> packets;
    bool packetOut = false;
    // render
    uint32_t padding = 0;
    std::vector<uint8_t> staging;
    bool bufferOut = false;
    uint32_t requested = 0;
    std::vector<kmFakeRenderedPacket> rendered;
};

struct FakeSessionState {
    float level = 1.0f;
    bool mute = false;
    std::vector<kmFakeVolumeChange> changes;
    std::vector<std::shared_ptr<kmAudioSessionEvents>> events;
};

struct FakeEndpointState {
    kmFakeEndpointSpec sampleSpec;
    bool deleted = false;
    float peak = 0.0f;
    FakeSessionState session;
    std::weak_ptr<FakeStream> newest;
};

} // namespace

struct kmFakeAudio::Core : std::enable_shared_from_this<kmFakeAudio::Core> {
    mutable std::mutex mutex;
    std::map<std::wstring, FakeEndpointState> endpoints;
    std::vector<std::wstring> order; // the order endpoints were first added
    std::wstring defaults[2];        // render, capture
    std::vector<std::shared_ptr<kmAudioNotificationClient>> clients;
    std::map<kmFakeAudioOp, std::deque<HRESULT>> failures;
    std::unique_ptr<kmAudioNotifier> notifier; // set: asynchronous delivery

    // Calls to deliver once the lock is released.
    using Delivery = std::vector<std::pair<const void*, std::function<void()>>>;

    HRESULT Take(kmFakeAudioOp op) { // lock held
        auto it = failures.find(op);
        if (it == failures.end() || it->second.empty())
            return S_OK;
        const HRESULT hr = it->second.front();
        it->second.pop_front();
        return hr;
    }

    void Deliver(Delivery& calls) { // lock not held
        for (auto& [target, call] : calls) {
            std::unique_lock lock(mutex);
            kmAudioNotifier* async = notifier.get();
            lock.unlock();
            if (async != nullptr)
                async->Post(target, std::move(call));
            else
                call();
        }
        calls.clear();
    }

    void Notify(Delivery& calls, const std::function<void(kmAudioNotificationClient&)>& call) { // lock held
        for (const auto& client : clients)
            calls.emplace_back(client.get(), [client, call] { call(*client); });
    }

    void NotifyVolume(Delivery& calls, FakeSessionState& session, const GUID& context) { // lock held
        for (const auto& events : session.events) {
            const float level = session.level;
            const bool mute = session.mute;
            calls.emplace_back(events.get(), [events, level, mute, context] {
                events->OnSimpleVolumeChanged(level, mute, context);
            });
        }
    }

    FakeEndpointState* Find(const std::wstring& id) { // lock held
        auto it = endpoints.find(id);
        return it == endpoints.end() ? nullptr : &it->second;
    }

    std::shared_ptr<FakeStream> Newest(const std::wstring& id) const { // lock held
        auto it = endpoints.find(id);
        return it == endpoints.end() ? nullptr : it->second.newest.lock();
    }

    bool Alive(const std::wstring& id) { // lock held
        FakeEndpointState* e = Find(id);
        return e != nullptr && !e->deleted && e->sampleSpec.state == KM_DEVICE_STATE_ACTIVE;
    }
};

namespace {

using Core = kmFakeAudio::Core;

class FakeSession : public kmAudioSessionVolume {
public:
    FakeSession(std::shared_ptr<Core> core, std::wstring id) : m_core(std::move(core)), m_id(std::move(id)) {}

    HRESULT SetMasterVolume(float level, const GUID* eventContext) override {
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
        if (std::find(list.begin(), list.end(), events) == list.end())
            list.push_back(events);
        return S_OK;
    }
    HRESULT UnregisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) override {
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
    HRESULT Change(const float* level, const bool* mute, const GUID* eventContext) {
        Core::Delivery calls;
        {
            std::lock_guard lock(m_core->mutex);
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
            e->session.changes.push_back({e->session.level, e->session.mute, context});
            m_core->NotifyVolume(calls, e->session, context);
        }
        m_core->Deliver(calls);
        return S_OK;
    }

    std::shared_ptr<Core> m_core;
    std::wstring m_id;
};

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
        peak = m_core->Find(m_id)->peak;
        return S_OK;
    }

private:
    std::shared_ptr<Core> m_core;
    std::wstring m_id;
};

class FakeClient : public kmAudioClient,
                   public kmAudioCaptureClient,
                   public kmAudioRenderClient,
                   public std::enable_shared_from_this<FakeClient> {
public:
    FakeClient(std::shared_ptr<Core> core, std::wstring id, kmDataFlow flow)
        : m_core(std::move(core)), m_stream(std::make_shared<FakeStream>()) {
        m_stream->id = std::move(id);
        m_stream->flow = flow;
    }

    HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE& format) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetMixFormat); FAILED(hr))
            return hr;
        if (!m_core->Alive(m_stream->id))
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        format = m_core->Find(m_stream->id)->sampleSpec.mixFormat;
        return S_OK;
    }

    HRESULT Initialize(uint32_t streamFlags, int64_t bufferDuration, const WAVEFORMATEX* format) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::Initialize); FAILED(hr))
            return hr;
        if (format == nullptr)
            return E_INVALIDARG;
        if (m_stream->initialized)
            return KM_AUDIO_E_ALREADY_INITIALIZED;
        if (!m_core->Alive(m_stream->id))
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        if (format->nChannels == 0 || format->nBlockAlign == 0 || format->nSamplesPerSec == 0)
            return KM_AUDIO_E_UNSUPPORTED_FORMAT;
        FakeStream& s = *m_stream;
        s.streamFlags = streamFlags;
        s.duration = bufferDuration;
        s.format = WAVEFORMATEXTENSIBLE{};
        const size_t size = format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE)
                                                                         : sizeof(WAVEFORMATEX);
        std::memcpy(static_cast<void*>(&s.format), format, size);
        const int64_t duration = bufferDuration > 0 ? bufferDuration : 200000;
        s.bufferFrames = static_cast<uint32_t>((duration * format->nSamplesPerSec + 9999999) / 10000000);
        s.staging.assign(static_cast<size_t>(s.bufferFrames) * format->nBlockAlign, 0);
        s.initialized = true;
        m_core->Find(s.id)->newest = m_stream;
        return S_OK;
    }

    HRESULT GetBufferSize(uint32_t& frames) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::GetBufferSize); FAILED(hr))
            return hr;
        frames = m_stream->bufferFrames;
        return S_OK;
    }

    HRESULT GetCurrentPadding(uint32_t& frames) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::GetCurrentPadding); FAILED(hr))
            return hr;
        frames = 0;
        if (m_stream->flow == kmDataFlow::Render) {
            frames = m_stream->padding;
        } else {
            for (const FakePacket& p : m_stream->packets)
                frames += p.frames;
        }
        return S_OK;
    }

    HRESULT SetEventHandle(std::shared_ptr<kmAudioEvent> event) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::SetEventHandle); FAILED(hr))
            return hr;
        if (!event)
            return E_INVALIDARG;
        m_stream->event = std::move(event);
        return S_OK;
    }

    HRESULT Start() override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::Start); FAILED(hr))
            return hr;
        if (m_stream->started)
            return KM_AUDIO_E_NOT_STOPPED;
        if ((m_stream->streamFlags & KM_AUDIO_STREAMFLAGS_EVENTCALLBACK) != 0 && !m_stream->event)
            return KM_AUDIO_E_EVENTHANDLE_NOT_SET;
        m_stream->started = true;
        return S_OK;
    }

    HRESULT Stop() override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::Stop); FAILED(hr))
            return hr;
        if (!m_stream->started)
            return S_FALSE;
        m_stream->started = false;
        return S_OK;
    }

    HRESULT Reset() override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::Stop); FAILED(hr))
            return hr;
        if (m_stream->started)
            return KM_AUDIO_E_NOT_STOPPED;
        m_stream->packets.clear();
        m_stream->padding = 0;
        return S_OK;
    }

    HRESULT GetCaptureClient(std::shared_ptr<kmAudioCaptureClient>& capture) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::GetCaptureClient); FAILED(hr))
            return hr;
        if (m_stream->flow != kmDataFlow::Capture)
            return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
        capture = shared_from_this();
        return S_OK;
    }

    HRESULT GetRenderClient(std::shared_ptr<kmAudioRenderClient>& render) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::GetRenderClient); FAILED(hr))
            return hr;
        if (m_stream->flow != kmDataFlow::Render)
            return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
        render = shared_from_this();
        return S_OK;
    }

    HRESULT GetStreamVolume(std::shared_ptr<kmAudioSessionVolume>& volume) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::GetStreamVolume); FAILED(hr))
            return hr;
        volume = std::make_shared<FakeSession>(m_core, m_stream->id);
        return S_OK;
    }

    HRESULT GetNextPacket(uint8_t*& data, uint32_t& frames, uint32_t& flags) override {
        data = nullptr;
        frames = 0;
        flags = 0;
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::GetNextPacket); FAILED(hr))
            return hr;
        if (m_stream->flow != kmDataFlow::Capture)
            return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
        if (m_stream->packetOut)
            return KM_AUDIO_E_OUT_OF_ORDER;
        if (m_stream->packets.empty())
            return KM_AUDIO_S_BUFFER_EMPTY;
        FakePacket& p = m_stream->packets.front();
        data = p.bytes.data();
        frames = p.frames;
        flags = p.flags;
        m_stream->packetOut = true;
        return S_OK;
    }

    HRESULT ReleaseBuffer(uint32_t frames) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::ReleaseCaptureBuffer); FAILED(hr))
            return hr;
        if (m_stream->flow != kmDataFlow::Capture)
            return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
        if (!m_stream->packetOut)
            return KM_AUDIO_E_OUT_OF_ORDER;
        if (frames != 0 && frames != m_stream->packets.front().frames)
            return KM_AUDIO_E_INVALID_SIZE;
        m_stream->packetOut = false;
        if (frames != 0)
            m_stream->packets.pop_front();
        return S_OK;
    }

    HRESULT GetNextPacketSize(uint32_t& frames) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::GetNextPacket); FAILED(hr))
            return hr;
        frames = m_stream->packets.empty() ? 0 : m_stream->packets.front().frames;
        return S_OK;
    }

    HRESULT GetBuffer(uint32_t frames, uint8_t*& data) override {
        data = nullptr;
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = Check(kmFakeAudioOp::GetBuffer); FAILED(hr))
            return hr;
        FakeStream& s = *m_stream;
        if (s.flow != kmDataFlow::Render)
            return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
        if (s.bufferOut)
            return KM_AUDIO_E_OUT_OF_ORDER;
        if (s.padding > s.bufferFrames || frames > s.bufferFrames - s.padding)
            return KM_AUDIO_E_BUFFER_TOO_LARGE;
        data = s.staging.data();
        s.requested = frames;
        s.bufferOut = true;
        return S_OK;
    }

    HRESULT ReleaseBuffer(uint32_t frames, uint32_t flags) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::ReleaseRenderBuffer); FAILED(hr))
            return hr;
        FakeStream& s = *m_stream;
        if (s.flow != kmDataFlow::Render)
            return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
        if (!s.bufferOut)
            return KM_AUDIO_E_OUT_OF_ORDER;
        if (frames > s.requested)
            return KM_AUDIO_E_INVALID_SIZE;
        s.bufferOut = false;
        if (frames == 0)
            return S_OK;
        const size_t bytes = static_cast<size_t>(frames) * s.format.Format.nBlockAlign;
        s.rendered.push_back(
            {std::vector<uint8_t>(s.staging.begin(), s.staging.begin() + bytes), frames, flags});
        s.padding += frames;
        return S_OK;
    }

private:
    HRESULT Check(kmFakeAudioOp op) { // lock held
        if (HRESULT hr = m_core->Take(op); FAILED(hr))
            return hr;
        if (!m_stream->initialized)
            return KM_AUDIO_E_NOT_INITIALIZED;
        if (!m_core->Alive(m_stream->id))
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        return S_OK;
    }

    std::shared_ptr<Core> m_core;
    std::shared_ptr<FakeStream> m_stream;
};

class FakeEndpoint : public kmAudioEndpoint {
public:
    FakeEndpoint(std::shared_ptr<Core> core, std::wstring id, kmDataFlow flow)
        : m_core(std::move(core)), m_id(std::move(id)), m_flow(flow) {}

    std::wstring GetId() const override { return m_id; }
    kmDataFlow GetDataFlow() const override { return m_flow; }
    uint32_t GetState() const override {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        return e == nullptr || e->deleted ? KM_DEVICE_STATE_NOTPRESENT : e->sampleSpec.state;
    }
    HRESULT GetFriendlyName(std::wstring& name) const override {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_NOTFOUND;
        name = e->sampleSpec.friendlyName;
        return S_OK;
    }
    HRESULT GetContainerId(GUID& containerId) const override {
        containerId = GUID{};
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_NOTFOUND;
        for (const char* key : {KM_AUDIO_PROP_SYSFS_PATH, KM_AUDIO_PROP_BUS_PATH}) {
            auto it = e->sampleSpec.properties.find(key);
            if (it != e->sampleSpec.properties.end()) {
                containerId = kmUsbContainerIdFromAudioProperty(it->second);
                if (!containerId.IsNull())
                    return S_OK;
            }
        }
        return KM_AUDIO_E_NOTFOUND;
    }
    HRESULT GetProperty(const std::string& key, std::string& value) const override {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_NOTFOUND;
        if (key == KM_AUDIO_PROP_DESCRIPTION && e->sampleSpec.properties.count(key) == 0) {
            value = ConvertUnicodeToUTF8(e->sampleSpec.friendlyName);
            return S_OK;
        }
        auto it = e->sampleSpec.properties.find(key);
        if (it == e->sampleSpec.properties.end())
            return KM_AUDIO_E_NOTFOUND;
        value = it->second;
        return S_OK;
    }
    HRESULT ActivateClient(std::shared_ptr<kmAudioClient>& client) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::ActivateClient); FAILED(hr))
            return hr;
        if (!m_core->Alive(m_id))
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        client = std::make_shared<FakeClient>(m_core, m_id, m_flow);
        return S_OK;
    }
    HRESULT ActivatePeakMeter(std::shared_ptr<kmAudioPeakMeter>& meter) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::ActivatePeakMeter); FAILED(hr))
            return hr;
        if (!m_core->Alive(m_id))
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        meter = std::make_shared<FakeMeter>(m_core, m_id);
        return S_OK;
    }
    HRESULT GetSessionVolume(std::shared_ptr<kmAudioSessionVolume>& session) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetSessionVolume); FAILED(hr))
            return hr;
        if (m_core->Find(m_id) == nullptr)
            return KM_AUDIO_E_NOTFOUND;
        session = std::make_shared<FakeSession>(m_core, m_id);
        return S_OK;
    }

private:
    std::shared_ptr<Core> m_core;
    std::wstring m_id;
    kmDataFlow m_flow;
};

class FakeEnumerator : public kmAudioEnumerator {
public:
    explicit FakeEnumerator(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

    HRESULT EnumEndpoints(kmDataFlow flow, uint32_t stateMask,
                          std::vector<std::shared_ptr<kmAudioEndpoint>>& endpoints) override {
        endpoints.clear();
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::EnumEndpoints); FAILED(hr))
            return hr;
        for (const std::wstring& id : m_core->order) {
            const FakeEndpointState& e = m_core->endpoints.at(id);
            if (e.deleted || (e.sampleSpec.state & stateMask) == 0)
                continue;
            if (flow != kmDataFlow::All && e.sampleSpec.flow != flow)
                continue;
            endpoints.push_back(std::make_shared<FakeEndpoint>(m_core, id, e.sampleSpec.flow));
        }
        return S_OK;
    }

    HRESULT GetDefaultEndpoint(kmDataFlow flow, kmRole, std::shared_ptr<kmAudioEndpoint>& endpoint) override {
        endpoint.reset();
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetDefaultEndpoint); FAILED(hr))
            return hr;
        if (flow == kmDataFlow::All)
            return E_INVALIDARG;
        const std::wstring& id = m_core->defaults[flow == kmDataFlow::Render ? 0 : 1];
        if (id.empty() || !m_core->Alive(id))
            return KM_AUDIO_E_NOTFOUND;
        endpoint = std::make_shared<FakeEndpoint>(m_core, id, flow);
        return S_OK;
    }

    HRESULT GetEndpoint(const std::wstring& endpointId, std::shared_ptr<kmAudioEndpoint>& endpoint) override {
        endpoint.reset();
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetEndpoint); FAILED(hr))
            return hr;
        FakeEndpointState* e = m_core->Find(endpointId);
        if (e == nullptr || e->deleted)
            return KM_AUDIO_E_NOTFOUND;
        endpoint = std::make_shared<FakeEndpoint>(m_core, endpointId, e->sampleSpec.flow);
        return S_OK;
    }

    HRESULT RegisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& client) override {
        if (!client)
            return E_INVALIDARG;
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::RegisterNotificationClient); FAILED(hr))
            return hr;
        if (std::find(m_core->clients.begin(), m_core->clients.end(), client) == m_core->clients.end())
            m_core->clients.push_back(client);
        return S_OK;
    }

    HRESULT UnregisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& client) override {
        std::shared_ptr<kmAudioNotificationClient> dropped;
        kmAudioNotifier* async;
        {
            std::lock_guard lock(m_core->mutex);
            auto it = std::find(m_core->clients.begin(), m_core->clients.end(), client);
            if (it == m_core->clients.end())
                return KM_AUDIO_E_NOTFOUND;
            dropped = std::move(*it);
            m_core->clients.erase(it);
            async = m_core->notifier.get();
        }
        if (async != nullptr)
            async->Forget(client.get());
        return S_OK;
    }

private:
    std::shared_ptr<Core> m_core;
};

} // namespace

kmFakeAudio::kmFakeAudio() : m_core(std::make_shared<Core>()) {}

kmFakeAudio::~kmFakeAudio() = default;

std::shared_ptr<kmAudioEnumerator> kmFakeAudio::CreateEnumerator() {
    return std::make_shared<FakeEnumerator>(m_core);
}

void kmFakeAudio::AddEndpoint(const kmFakeEndpointSpec& sampleSpec) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        const std::wstring id = sampleSpec.id;
        FakeEndpointState* e = m_core->Find(id);
        if (e == nullptr || e->deleted) {
            if (e == nullptr)
                m_core->order.push_back(id);
            FakeEndpointState& created = m_core->endpoints[id];
            created = FakeEndpointState{};
            created.sampleSpec = sampleSpec;
            m_core->Notify(calls, [id](kmAudioNotificationClient& c) { c.OnDeviceAdded(id); });
        } else {
            const uint32_t before = e->sampleSpec.state;
            e->sampleSpec = sampleSpec;
            if (before != sampleSpec.state) {
                const uint32_t state = sampleSpec.state;
                m_core->Notify(
                    calls, [id, state](kmAudioNotificationClient& c) { c.OnDeviceStateChanged(id, state); });
            }
        }
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::SetState(const std::wstring& id, uint32_t state) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(id);
        if (e == nullptr)
            return;
        e->sampleSpec.state = state;
        m_core->Notify(calls,
                       [id, state](kmAudioNotificationClient& c) { c.OnDeviceStateChanged(id, state); });
        if (state != KM_DEVICE_STATE_ACTIVE) {
            if (auto stream = e->newest.lock(); stream && stream->event)
                stream->event->Set(); // a waiting stream thread sees the failure
        }
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::RemoveEndpoint(const std::wstring& id) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(id);
        if (e == nullptr || e->deleted)
            return;
        e->deleted = true;
        e->sampleSpec.state = KM_DEVICE_STATE_NOTPRESENT;
        m_core->Notify(calls, [id](kmAudioNotificationClient& c) { c.OnDeviceRemoved(id); });
        if (auto stream = e->newest.lock(); stream && stream->event)
            stream->event->Set();
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::SetDefault(kmDataFlow flow, const std::wstring& id) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        if (flow == kmDataFlow::All)
            return;
        m_core->defaults[flow == kmDataFlow::Render ? 0 : 1] = id;
        for (uint32_t r = 0; r < kmRoleCount; ++r) {
            const auto role = static_cast<kmRole>(r);
            m_core->Notify(calls, [flow, role, id](kmAudioNotificationClient& c) {
                c.OnDefaultDeviceChanged(flow, role, id);
            });
        }
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::SetProperty(const std::wstring& id, const std::string& key, const std::string& value) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(id);
        if (e == nullptr)
            return;
        e->sampleSpec.properties[key] = value;
        if (key == KM_AUDIO_PROP_DESCRIPTION)
            e->sampleSpec.friendlyName = ConvertUTF8ToUnicode(value);
        m_core->Notify(calls, [id, key](kmAudioNotificationClient& c) { c.OnPropertyValueChanged(id, key); });
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::FireDeviceAdded(const std::wstring& id) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->Notify(calls, [id](kmAudioNotificationClient& c) { c.OnDeviceAdded(id); });
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::FireDeviceRemoved(const std::wstring& id) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->Notify(calls, [id](kmAudioNotificationClient& c) { c.OnDeviceRemoved(id); });
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::FireDeviceStateChanged(const std::wstring& id, uint32_t state) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->Notify(calls,
                       [id, state](kmAudioNotificationClient& c) { c.OnDeviceStateChanged(id, state); });
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::FireDefaultDeviceChanged(kmDataFlow flow, kmRole role, const std::wstring& id) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        m_core->Notify(calls, [flow, role, id](kmAudioNotificationClient& c) {
            c.OnDefaultDeviceChanged(flow, role, id);
        });
    }
    m_core->Deliver(calls);
}

kmFakeStreamInfo kmFakeAudio::StreamInfo(const std::wstring& id) const {
    std::lock_guard lock(m_core->mutex);
    kmFakeStreamInfo info;
    auto s = m_core->Newest(id);
    if (!s)
        return info;
    info.initialized = s->initialized;
    info.started = s->started;
    info.eventSet = static_cast<bool>(s->event);
    info.streamFlags = s->streamFlags;
    info.bufferDuration = s->duration;
    info.bufferFrames = s->bufferFrames;
    info.format = s->format;
    info.padding = s->padding;
    info.queuedPackets = s->packets.size();
    return info;
}

bool kmFakeAudio::QueuePacket(const std::wstring& id, const std::vector<uint8_t>& bytes, uint32_t frames,
                              uint32_t flags) {
    std::lock_guard lock(m_core->mutex);
    auto s = m_core->Newest(id);
    if (!s || s->flow != kmDataFlow::Capture)
        return false;
    s->packets.push_back({bytes, frames, flags});
    if (s->event)
        s->event->Set();
    return true;
}

bool kmFakeAudio::SetPadding(const std::wstring& id, uint32_t frames) {
    std::lock_guard lock(m_core->mutex);
    auto s = m_core->Newest(id);
    if (!s || s->flow != kmDataFlow::Render)
        return false;
    s->padding = frames;
    return true;
}

bool kmFakeAudio::SignalEvent(const std::wstring& id) {
    std::lock_guard lock(m_core->mutex);
    auto s = m_core->Newest(id);
    if (!s || !s->event)
        return false;
    s->event->Set();
    return true;
}

std::vector<kmFakeRenderedPacket> kmFakeAudio::RenderedPackets(const std::wstring& id) const {
    std::lock_guard lock(m_core->mutex);
    auto s = m_core->Newest(id);
    return s ? s->rendered : std::vector<kmFakeRenderedPacket>{};
}

std::vector<kmFakeVolumeChange> kmFakeAudio::VolumeChanges(const std::wstring& id) const {
    std::lock_guard lock(m_core->mutex);
    FakeEndpointState* e = m_core->Find(id);
    return e != nullptr ? e->session.changes : std::vector<kmFakeVolumeChange>{};
}

void kmFakeAudio::ChangeVolumeExternally(const std::wstring& id, float level, bool mute) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(id);
        if (e == nullptr)
            return;
        e->session.level = level;
        e->session.mute = mute;
        m_core->NotifyVolume(calls, e->session, GUID{});
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::SetPeak(const std::wstring& id, float peak) {
    std::lock_guard lock(m_core->mutex);
    if (FakeEndpointState* e = m_core->Find(id))
        e->peak = peak;
}

size_t kmFakeAudio::RegisteredClientCount() const {
    std::lock_guard lock(m_core->mutex);
    return m_core->clients.size();
}

void kmFakeAudio::FailNext(kmFakeAudioOp op, HRESULT hr) {
    std::lock_guard lock(m_core->mutex);
    m_core->failures[op].push_back(hr);
}

void kmFakeAudio::SetAsyncNotifications(bool async) {
    std::unique_ptr<kmAudioNotifier> old;
    {
        std::lock_guard lock(m_core->mutex);
        if (async && !m_core->notifier)
            m_core->notifier = std::make_unique<kmAudioNotifier>();
        else if (!async)
            old = std::move(m_core->notifier);
    }
    // `old` joins its thread here, outside the lock.
}

bool kmFakeAudio::WaitNotifications(int timeoutMs) {
    kmAudioNotifier* async;
    {
        std::lock_guard lock(m_core->mutex);
        async = m_core->notifier.get();
    }
    return async == nullptr || async->WaitIdle(timeoutMs);
}

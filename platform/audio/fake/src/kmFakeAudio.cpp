// The test's side of the fake audio layer: the controls of kmFakeAudio over the
// state the fakes share (kmFakeCore.h).
#include "kmAudioFake/kmFakeAudio.h"

#include <algorithm>

#include "kmFakeCore.h"
#include "kmSupport/kmConvert.h"

using namespace kmFake;

kmFakeAudio::kmFakeAudio() : m_core(std::make_shared<Core>()) {}

kmFakeAudio::~kmFakeAudio() = default;

std::shared_ptr<kmAudioEnumerator> kmFakeAudio::CreateEnumerator() {
    // Passes on the shared Core rather than this object, which is how an enumerator can outlast
    // the kmFakeAudio that made it.
    return kmFake::MakeEnumerator(m_core);
}

// An unknown or deleted id starts from a fresh state and is reported as added. A known one takes
// the new spec but keeps its session, peak and stream, and is reported only when its state
// differs; a new name alone reaches no client.
void kmFakeAudio::AddEndpoint(const kmFakeEndpointSpec& sampleSpec) {
    // Notify collects the client calls under the lock and Deliver runs them once it is released,
    // so a client may call back into the fake. The other controls that report changes follow the
    // same two steps.
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        const std::wstring id = sampleSpec.id;
        FakeEndpointState* e = m_core->Find(id);
        if (e == nullptr || e->deleted) {
            // A deleted endpoint still has its place in the order; appending it again would list
            // the id twice.
            if (e == nullptr)
                m_core->order.push_back(id);
            FakeEndpointState& created = m_core->endpoints[id];
            // A returning id must not inherit the volume, peak or stream it had before its
            // removal.
            created = FakeEndpointState{};
            created.sampleSpec = sampleSpec;
            // The lambda copies the id, because with asynchronous notifications it can run after
            // the caller's string is gone.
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

// Reports even a state equal to the old one, unlike AddEndpoint. An unknown id is ignored.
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

// The entry stays in the map, marked as deleted, so AddEndpoint can later revive the id. Removing
// an unknown id or the same one twice changes and reports nothing.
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
        // Wakes a thread waiting on the stream's event, which would otherwise wait for audio that
        // no longer comes.
        if (auto stream = e->newest.lock(); stream && stream->event)
            stream->event->Set();
    }
    m_core->Deliver(calls);
}

void kmFakeAudio::SetDefault(kmDataFlow flow, const std::wstring& id) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        // Defaults are kept for render and capture separately, so All names no slot and is ignored
        // without a notification.
        if (flow == kmDataFlow::All)
            return;
        // The id is stored without checking that such an endpoint exists.
        m_core->defaults[flow == kmDataFlow::Render ? 0 : 1] = id;
        // There is one stored default per flow, not per role, so each role is reported with the
        // same id.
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
        // The description doubles as the display name; without this step friendlyName would keep
        // the old text.
        if (key == KM_AUDIO_PROP_DESCRIPTION)
            e->sampleSpec.friendlyName = ConvertUTF8ToUnicode(value);
        m_core->Notify(calls, [id, key](kmAudioNotificationClient& c) { c.OnPropertyValueChanged(id, key); });
    }
    m_core->Deliver(calls);
}

// The id is not looked up, so a test can announce a device that has no endpoint.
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

// The state travels in the notification alone. The endpoint keeps its own, so a client that asks
// for it afterwards may get a different answer.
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

// Copies the fields under the lock, so they belong to one moment. With no newest stream the
// defaults come back, and initialized is false.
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

// The size of bytes is not compared with frames; both are queued as given.
bool kmFakeAudio::QueuePacket(const std::wstring& id, const std::vector<uint8_t>& bytes, uint32_t frames,
                              uint32_t flags) {
    std::lock_guard lock(m_core->mutex);
    auto s = m_core->Newest(id);
    if (!s || s->flow != kmDataFlow::Capture)
        return false;
    s->packets.push_back({bytes, frames, flags});
    // The lock is still held here, so a thread woken by the event finds the packet once it gets
    // the mutex. A stream without an event keeps the packet queued all the same.
    if (s->event)
        s->event->Set();
    return true;
}

bool kmFakeAudio::SetPadding(const std::wstring& id, uint32_t frames) {
    std::lock_guard lock(m_core->mutex);
    auto s = m_core->Newest(id);
    if (!s || s->flow != kmDataFlow::Render)
        return false;
    // Replaces the value instead of adding to it: with 480 frames held, a call with 100 leaves
    // 100.
    s->padding = frames;
    return true;
}

// Works for either flow; false means that there is no newest stream or that it has no event.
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
    // These packets belong to the newest stream only, so what an earlier stream on the endpoint
    // rendered is not included.
    return s ? s->rendered : std::vector<kmFakeRenderedPacket>{};
}

std::vector<kmFakeVolumeChange> kmFakeAudio::VolumeChanges(const std::wstring& id) const {
    std::lock_guard lock(m_core->mutex);
    FakeEndpointState* e = m_core->Find(id);
    // The changes are kept with the endpoint's session, not with a stream, so opening a new stream
    // does not hide them.
    return e != nullptr ? e->session.changes : std::vector<kmFakeVolumeChange>{};
}

void kmFakeAudio::ChangeVolumeExternally(const std::wstring& id, float level, bool mute) {
    Core::Delivery calls;
    {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(id);
        if (e == nullptr)
            return;
        // The level is stored as given, without limiting it to a range.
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
    // Each operation has its own list: two calls for Start put two results in line there and leave
    // Stop untouched.
    m_core->failures[op].push_back(hr);
}

void kmFakeAudio::SetAsyncNotifications(bool async) {
    // Switching on twice keeps the running notifier. Switching off moves it here, because joining
    // its thread with the mutex held could block for good on a client callback that needs the same
    // mutex.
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
    // The wait runs without the mutex, so that callbacks can still use the fake. Asynchronous
    // delivery must not be switched off from another thread meanwhile, as that destroys the
    // notifier this points to.
    kmAudioNotifier* async;
    {
        std::lock_guard lock(m_core->mutex);
        async = m_core->notifier.get();
    }
    // Without a notifier the calls were already made on the thread that caused them, so there is
    // nothing to wait for.
    return async == nullptr || async->WaitIdle(timeoutMs);
}

/*
 * Holds one volume and mute pair for the process's streams on an endpoint and keeps it in step
 * with the server. A setter goes through Change, which stores the pair, remembers the request and
 * sends it to each stream. The server's view comes back through OnStreamVolume, which looks for
 * the remembered request and posts the change to the registered clients. A new stream is first
 * brought to the session's values without an event. The state is shared by callers and the loop
 * thread under m_mutex, which is taken after the loop lock, so Change lets go of it before it
 * calls the context.
 */
#include "kmPulseSession.h"

#include <algorithm>
#include <cmath>

#include "kmPulseContext.h"

namespace {

// Bounds the remembered requests: a 17th pushes out the oldest, and a change whose request is gone
// is reported with the null GUID.
constexpr size_t kMaxPending = 16;

// Rounds to the nearest server step: PA_VOLUME_NORM is 65536, so level 0.5 becomes 32768.
pa_volume_t VolumeOf(float level) {
    return static_cast<pa_volume_t>(std::lround(static_cast<double>(level) * PA_VOLUME_NORM));
}

float LevelOf(pa_volume_t volume) {
    return static_cast<float>(static_cast<double>(volume) / PA_VOLUME_NORM);
}

} // namespace

kmPulseSession::kmPulseSession(std::shared_ptr<kmPulseContext> context, std::wstring endpointId,
                               kmDataFlow flow)
    : m_context(std::move(context)), m_endpointId(std::move(endpointId)), m_flow(flow) {}

kmPulseSession::~kmPulseSession() {
    m_context->ForgetSession(this);
}

HRESULT kmPulseSession::SetMasterVolume(float level, const GUID* eventContext) {
    // Written as a negation so that NaN, which fails both comparisons, is refused too.
    if (!(level >= 0.0f && level <= 1.0f))
        return E_INVALIDARG;
    bool mute;
    {
        // The current mute goes along because requests are remembered, and later matched, as a
        // pair of volume and mute.
        CKmLockGuard lock(m_mutex);
        mute = m_mute;
    }
    return Change(VolumeOf(level), mute, true, eventContext);
}

HRESULT kmPulseSession::SetMute(bool mute, const GUID* eventContext) {
    pa_volume_t volume;
    {
        CKmLockGuard lock(m_mutex);
        volume = m_volume;
    }
    return Change(volume, mute, false, eventContext);
}

// Both values become the session's, but setVolume decides which one is sent to the server. With no
// stream open the values are only stored, and OnStreamVolume gives them to the next stream.
HRESULT kmPulseSession::Change(pa_volume_t volume, bool mute, bool setVolume, const GUID* eventContext) {
    kmPulseDevice device;
    if (!m_context->FindDevice(m_endpointId, device) || device.state == KM_DEVICE_STATE_NOTPRESENT)
        return KM_AUDIO_E_DEVICE_INVALIDATED;
    const GUID context = eventContext != nullptr ? *eventContext : GUID{};
    // The indices are copied because m_streams may change once the mutex is released for the calls
    // below.
    std::vector<uint32_t> streams;
    {
        CKmLockGuard lock(m_mutex);
        m_volume = volume;
        m_mute = mute;
        bool unchanged = true;
        for (const Stream& s : m_streams) {
            streams.push_back(s.index);
            // A stream the server has not shown yet holds only default values, so it counts as
            // changed and gets the request.
            unchanged = unchanged && s.seen && s.volume == volume && s.mute == mute;
        }
        if (unchanged) {
            // No stream, or nothing for the server to change: no change event
            // will come back, so the change is reported here.
            PostVolume(volume, mute, context);
            return S_OK;
        }
        // Must precede the requests: the server's event can reach the loop thread before Call
        // returns here.
        Remember(volume, mute, context, false);
    }
    const bool render = m_flow == kmDataFlow::Render;
    HRESULT result = S_OK;
    for (uint32_t index : streams) {
        HRESULT hr;
        if (setVolume) {
            hr = m_context->Call([&](pa_context* c, pa_context_success_cb_t cb, void* ud) {
                // The stream's channel count is not needed: a volume of one channel applies to all.
                pa_cvolume cv;
                pa_cvolume_set(&cv, 1, volume);
                return render ? pa_context_set_sink_input_volume(c, index, &cv, cb, ud)
                              : pa_context_set_source_output_volume(c, index, &cv, cb, ud);
            });
        } else {
            hr = m_context->Call([&](pa_context* c, pa_context_success_cb_t cb, void* ud) {
                return render ? pa_context_set_sink_input_mute(c, index, mute ? 1 : 0, cb, ud)
                              : pa_context_set_source_output_mute(c, index, mute ? 1 : 0, cb, ud);
            });
        }
        // One stream's failure does not stop the others; the first error is the one returned.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

HRESULT kmPulseSession::GetMasterVolume(float& level) {
    CKmLockGuard lock(m_mutex);
    // Another client may raise a stream above 100 %: a stored 98304 (1.5) is reported as 1.0,
    // while m_volume keeps the real value.
    level = LevelOf(std::min<pa_volume_t>(m_volume, PA_VOLUME_NORM));
    return S_OK;
}

HRESULT kmPulseSession::GetMute(bool& mute) {
    CKmLockGuard lock(m_mutex);
    mute = m_mute;
    return S_OK;
}

HRESULT kmPulseSession::RegisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) {
    if (!events)
        return E_INVALIDARG;
    CKmLockGuard lock(m_mutex);
    // A client registered twice is stored once, so it gets one event per change and needs one
    // unregistration.
    if (std::find(m_events.begin(), m_events.end(), events) == m_events.end())
        m_events.push_back(events);
    return S_OK;
}

HRESULT kmPulseSession::UnregisterEventClient(const std::shared_ptr<kmAudioSessionEvents>& events) {
    // Keeps the client alive until Forget has used its address, and lets the last reference go
    // outside the mutex.
    std::shared_ptr<kmAudioSessionEvents> dropped;
    {
        CKmLockGuard lock(m_mutex);
        auto it = std::find(m_events.begin(), m_events.end(), events);
        if (it == m_events.end())
            return KM_AUDIO_E_NOTFOUND;
        dropped = std::move(*it);
        m_events.erase(it);
    }
    m_context->Notifier().Forget(events.get());
    return S_OK;
}

void kmPulseSession::PostVolume(pa_volume_t volume, bool mute, const GUID& context) {
    KM_ASSERT_HELD(m_mutex);
    const float level = LevelOf(std::min<pa_volume_t>(volume, PA_VOLUME_NORM));
    for (const auto& events : m_events) {
        // The posted call holds its own reference, so the client outlives it even if it is
        // unregistered meanwhile; the bare pointer is the key that Forget uses.
        m_context->Notifier().Post(events.get(), [events, level, mute, context] {
            events->OnSimpleVolumeChanged(level, mute, context);
        });
    }
}

// ---- loop thread ----

void kmPulseSession::AddStream(uint32_t index) {
    KM_ASSERT_LOOP_LOCKED(m_context->Loop());
    CKmLockGuard lock(m_mutex);
    // Arms the disconnect event again after an earlier Disconnect.
    m_disconnected = false;
    m_streams.push_back({index});
}

void kmPulseSession::RemoveStream(uint32_t index) {
    KM_ASSERT_LOOP_LOCKED(m_context->Loop());
    CKmLockGuard lock(m_mutex);
    std::erase_if(m_streams, [&](const Stream& s) { return s.index == index; });
}

bool kmPulseSession::HasStream(uint32_t index) {
    KM_ASSERT_LOOP_LOCKED(m_context->Loop());
    CKmLockGuard lock(m_mutex);
    return std::any_of(m_streams.begin(), m_streams.end(), [&](const Stream& s) { return s.index == index; });
}

void kmPulseSession::Remember(pa_volume_t volume, bool mute, const GUID& context, bool quiet) {
    KM_ASSERT_HELD(m_mutex);
    m_pending.push_back({volume, mute, context, quiet, std::chrono::steady_clock::now()});
    if (m_pending.size() > kMaxPending)
        m_pending.pop_front();
}

// Sends both values to one stream without waiting for the answers: this may run on the loop
// thread, which has to be free to receive them.
void kmPulseSession::ApplyQuietly(uint32_t index, pa_volume_t volume, bool mute) {
    KM_ASSERT_LOOP_LOCKED(m_context->Loop());
    KM_ASSERT_HELD(m_mutex);
    pa_context* c = m_context->Context();
    if (c == nullptr)
        return;
    // Marked quiet so that the server's echo of this request is not reported as a change.
    Remember(volume, mute, GUID{}, true);
    pa_cvolume cv;
    pa_cvolume_set(&cv, 1, volume);
    const bool render = m_flow == kmDataFlow::Render;
    // Volume and mute are separate requests, so the server may show one applied without the other;
    // the stream settles only when both match.
    pa_operation* ops[] = {
        render ? pa_context_set_sink_input_volume(c, index, &cv, nullptr, nullptr)
               : pa_context_set_source_output_volume(c, index, &cv, nullptr, nullptr),
        render ? pa_context_set_sink_input_mute(c, index, mute ? 1 : 0, nullptr, nullptr)
               : pa_context_set_source_output_mute(c, index, mute ? 1 : 0, nullptr, nullptr),
    };
    for (pa_operation* op : ops) {
        if (op != nullptr)
            pa_operation_unref(op);
    }
}

void kmPulseSession::OnStreamVolume(uint32_t index, pa_volume_t volume, bool mute) {
    KM_ASSERT_LOOP_LOCKED(m_context->Loop());
    CKmLockGuard lock(m_mutex);
    auto stream =
        std::find_if(m_streams.begin(), m_streams.end(), [&](const Stream& s) { return s.index == index; });
    if (stream == m_streams.end())
        return;
    if (!stream->settled) {
        // A new stream: give it the session's volume and mute. Until the server
        // shows them on it, what it shows is the stream's set-up, nobody's change:
        // PipeWire's pulse server first shows a new stream at volume 0, then at its
        // own default, before our request arrives.
        const bool first = !stream->seen;
        stream->seen = true;
        stream->volume = volume;
        stream->mute = mute;
        // With the session at 32768, a stream shown at 0 gets a request, shown next at 65536 it
        // gets another, and shown at 32768 it is settled. The quiet requests for these values are
        // then dropped, or one left over would swallow a later change by another client to the
        // same values.
        if (volume == m_volume && mute == m_mute) {
            stream->settled = true;
            std::erase_if(m_pending,
                          [&](const Pending& p) { return p.quiet && p.volume == volume && p.mute == mute; });
        } else if (first || volume != PA_VOLUME_MUTED) {
            // A repeated volume of 0 sends nothing, as the first sight of the stream has already
            // led to a request.
            ApplyQuietly(index, m_volume, m_mute);
        }
        return;
    }
    if (volume == stream->volume && mute == stream->mute)
        return; // another property of the stream changed
    stream->volume = volume;
    stream->mute = mute;
    // Whose change: the oldest remembered request that shows these values. A
    // request the server has not shown within the operation timeout never
    // will; requests for the same values come back as this one change.
    const auto expired =
        std::chrono::steady_clock::now() - std::chrono::milliseconds(m_context->Options().operationTimeoutMs);
    std::erase_if(m_pending, [&](const Pending& p) { return p.asked < expired; });
    GUID context{};
    bool quiet = false;
    auto match = std::find_if(m_pending.begin(), m_pending.end(),
                              [&](const Pending& p) { return p.volume == volume && p.mute == mute; });
    if (match != m_pending.end()) {
        context = match->context;
        quiet = match->quiet;
        // Requests older than the match are taken as overtaken. With 10000, 20000 and 30000
        // pending, an event showing 20000 takes the second one's context, drops the first two and
        // leaves the third.
        m_pending.erase(m_pending.begin(), match + 1);
        std::erase_if(m_pending, [&](const Pending& p) { return p.volume == volume && p.mute == mute; });
    }
    // Leaves the session's values alone: they may have moved on since the quiet request was made.
    if (quiet)
        return;
    // A change made by another client becomes the session's own here, so streams opened later
    // receive it.
    m_volume = volume;
    m_mute = mute;
    PostVolume(volume, mute, context);
}

void kmPulseSession::Disconnect() {
    KM_ASSERT_LOOP_LOCKED(m_context->Loop());
    CKmLockGuard lock(m_mutex);
    m_streams.clear();
    m_pending.clear();
    // Repeated calls post the event once, until AddStream clears the flag.
    if (m_disconnected)
        return;
    m_disconnected = true;
    for (const auto& events : m_events)
        m_context->Notifier().Post(events.get(), [events] { events->OnSessionDisconnected(); });
}

#include "kmPulseAudioClient.h"

#include <algorithm>
#include <cstring>

#include "kmPulseContext.h"
#include "kmPulseFormat.h"
#include "kmPulseSession.h"

namespace {

constexpr int64_t kDefaultDuration = 200000;   // 20 ms
constexpr int64_t kShortestDuration = 30000;   // 3 ms
constexpr int64_t kLongestDuration = 20000000; // 2 s

bool AllZero(const uint8_t* data, size_t bytes) {
    return std::all_of(data, data + bytes, [](uint8_t b) { return b == 0; });
}

} // namespace

kmPulseAudioClient::kmPulseAudioClient(std::shared_ptr<kmPulseContext> context, std::wstring endpointId,
                                       kmDataFlow flow)
    : m_context(std::move(context)), m_endpointId(std::move(endpointId)), m_flow(flow) {}

kmPulseAudioClient::~kmPulseAudioClient() {
    CloseStream();
}

void kmPulseAudioClient::SetTapping(bool on) {
    KM_ASSERT_LOOP_UNLOCKED(m_context->Loop()); // taken here, after the stream loop's lock
    if (m_source.empty() || !kmPulseMeterTaps::CanRead(m_sampleSpec))
        return;
    kmPulseContext::LoopLock lock(*m_context);
    if (on == m_tapping.load())
        return;
    m_tapping = on;
    if (on)
        m_context->Taps().AddTap(m_source);
    else
        m_context->Taps().RemoveTap(m_source);
}

void kmPulseAudioClient::FeedTaps(const uint8_t* data, size_t bytes) {
    KM_ASSERT_STREAM_LOOP_LOCKED(*m_loop);
    if (!m_tapping.load(std::memory_order_relaxed))
        return;
    kmPulseContext::LoopLock lock(*m_context);
    if (m_tapping.load(std::memory_order_relaxed))
        m_context->Taps().Feed(m_source, data, bytes / m_frameBytes, m_sampleSpec);
}

void kmPulseAudioClient::CloseStream() {
    KM_ASSERT_LOOP_UNLOCKED(m_context->Loop());
    SetTapping(false);
    uint32_t index = PA_INVALID_INDEX;
    if (m_loop) {
        kmPulseStreamLoop::Lock lock(*m_loop);
        if (m_stream != nullptr) {
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_write_callback(m_stream, nullptr, nullptr);
            pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
            if (pa_stream_get_state(m_stream) == PA_STREAM_READY ||
                pa_stream_get_state(m_stream) == PA_STREAM_CREATING)
                pa_stream_disconnect(m_stream);
            m_loop->FailCalls();
            pa_stream_unref(m_stream);
            m_stream = nullptr;
        }
        if (m_event)
            m_event->SetPump(nullptr);
        index = std::exchange(m_streamIndex, PA_INVALID_INDEX);
    }
    // The connection closes when the last of its users lets go (a stream
    // thread may still be in a wait that turns it).
    m_loop.reset();
    if (m_session && index != PA_INVALID_INDEX) {
        kmPulseContext::LoopLock lock(*m_context);
        m_session->RemoveStream(index);
    }
}

HRESULT kmPulseAudioClient::GetMixFormat(WAVEFORMATEXTENSIBLE& format) {
    kmPulseDevice device;
    if (!m_context->FindDevice(m_endpointId, device) || device.state == KM_DEVICE_STATE_NOTPRESENT)
        return KM_AUDIO_E_DEVICE_INVALIDATED;
    format = kmPulseMixFormat(device.sampleSpec, device.channelMap);
    return S_OK;
}

HRESULT kmPulseAudioClient::Initialize(uint32_t streamFlags, int64_t bufferDuration,
                                       const WAVEFORMATEX* format) {
    KM_ASSERT_LOOP_UNLOCKED(m_context->Loop()); // it waits for the loop thread
    CKmLockGuard setup(m_setupMutex);
    if (m_initialized.load())
        return KM_AUDIO_E_ALREADY_INITIALIZED;
    pa_sample_spec sampleSpec{};
    pa_channel_map map{};
    if (HRESULT hr = kmPulseSpecOf(format, sampleSpec, map); FAILED(hr))
        return hr;
    kmPulseDevice device;
    if (!m_context->FindDevice(m_endpointId, device) || device.state == KM_DEVICE_STATE_NOTPRESENT)
        return m_context->Ready() ? KM_AUDIO_E_DEVICE_INVALIDATED : KM_AUDIO_E_SERVICE_NOT_RUNNING;
    if (m_context->InLoopThread())
        return KM_AUDIO_E_WRONG_THREAD;

    if (bufferDuration <= 0)
        bufferDuration = kDefaultDuration;
    bufferDuration = std::clamp(bufferDuration, kShortestDuration, kLongestDuration);
    m_streamFlags = streamFlags;
    m_frameBytes = static_cast<uint32_t>(pa_frame_size(&sampleSpec));
    m_bufferFrames = static_cast<uint32_t>((bufferDuration * sampleSpec.rate + 9999999) / 10000000);
    const bool capture = m_flow == kmDataFlow::Capture;
    // Capture: one packet per half buffer. Render: the server asks for data
    // whenever a quarter of the buffer has played.
    m_periodFrames = std::max<uint32_t>(1, capture ? m_bufferFrames / 2 : m_bufferFrames / 4);
    // A capture ring holds four buffers and at least half a second, so that a
    // late stream thread or a burst of the source loses nothing; a render ring
    // is the buffer.
    const uint32_t ringFrames = capture ? std::max(4 * m_bufferFrames, sampleSpec.rate / 2) : m_bufferFrames;
    m_ring = std::make_unique<kmAudioRing>(static_cast<size_t>(ringFrames) * m_frameBytes);
    m_packets = std::make_unique<kmAudioRecordQueue<Packet, 1024>>();
    m_staging.assign(static_cast<size_t>(m_bufferFrames) * m_frameBytes, 0);
    m_session = m_context->Session(m_context, m_endpointId);
    m_state = Connecting;

    auto loop = std::make_shared<kmPulseStreamLoop>(m_context->Options().operationTimeoutMs);
    if (HRESULT hr = loop->Open(m_context->Options().server); FAILED(hr))
        return hr;
    m_loop = std::move(loop);
    HRESULT failed = S_OK;
    {
        kmPulseStreamLoop::Lock lock(*m_loop);
        pa_context* c = m_loop->Context();
        if (c == nullptr)
            return KM_AUDIO_E_SERVICE_NOT_RUNNING; // the connection closes with the client
        m_stream = pa_stream_new(c, capture ? "Capture" : "Playback", &sampleSpec, &map);
        if (m_stream == nullptr)
            return kmPulseContext::ResultOf(pa_context_errno(c));
        pa_stream_set_state_callback(m_stream, &kmPulseAudioClient::OnState, this);
        const uint32_t periodBytes = m_periodFrames * m_frameBytes;
        pa_buffer_attr attr;
        attr.maxlength = static_cast<uint32_t>(-1);
        attr.tlength = static_cast<uint32_t>(-1);
        attr.prebuf = static_cast<uint32_t>(-1);
        attr.minreq = static_cast<uint32_t>(-1);
        attr.fragsize = static_cast<uint32_t>(-1);
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                          PA_STREAM_DONT_MOVE);
        int result;
        // The meters of the source this stream's sound shows on: a capture
        // stream's source, a render stream's sink monitor.
        m_source = capture ? device.name : device.monitorSource;
        m_sampleSpec = sampleSpec;
        if (capture) {
            pa_stream_set_read_callback(m_stream, &kmPulseAudioClient::OnRead, this);
            attr.fragsize = periodBytes;
            result = pa_stream_connect_record(m_stream, device.name.c_str(), &attr, flags);
        } else {
            pa_stream_set_write_callback(m_stream, &kmPulseAudioClient::OnWrite, this);
            pa_stream_set_underflow_callback(m_stream, &kmPulseAudioClient::OnUnderflow, this);
            attr.tlength = m_bufferFrames * m_frameBytes;
            attr.minreq = periodBytes;
            // Whatever is queued plays: after an underrun the server resumes with
            // the first frame that comes, and a last piece shorter than a period
            // is not held back.
            attr.prebuf = m_frameBytes;
            result =
                pa_stream_connect_playback(m_stream, device.name.c_str(), &attr, flags, nullptr, nullptr);
        }
        if (result < 0)
            failed = kmPulseContext::ResultOf(pa_context_errno(c));
    }
    if (FAILED(failed)) {
        CloseStream();
        return failed;
    }
    const bool settled = m_loop->WaitFor([&] { return m_state.load() != Connecting; });
    if (!settled || m_state.load() != Ready) {
        CloseStream();
        if (!settled)
            return KM_AUDIO_E_TIMEOUT;
        return m_context->Ready() ? KM_AUDIO_E_DEVICE_INVALIDATED : KM_AUDIO_E_SERVICE_NOT_RUNNING;
    }
    if (m_session) {
        uint32_t index = PA_INVALID_INDEX;
        {
            kmPulseStreamLoop::Lock lock(*m_loop);
            index = m_streamIndex;
        }
        kmPulseContext::LoopLock lock(*m_context);
        m_session->AddStream(index);
        m_context->QueryStreamVolume(m_flow, index);
    }
    AdoptGrantedBuffer();
    m_initialized = true;
    return S_OK;
}

// The server may grant a longer render buffer than asked (PipeWire's pulse
// server does not go below its graph's quantum): the buffer size is then the
// granted one, so that the writer queues what the server needs, and the ring
// grows to it.
void kmPulseAudioClient::AdoptGrantedBuffer() {
    // A capture stream's packets are cut into periods whatever the server's
    // fragments are: its buffer stays as asked.
    if (m_flow == kmDataFlow::Capture)
        return;
    kmPulseStreamLoop::Lock lock(*m_loop);
    const pa_buffer_attr* attr = m_stream != nullptr ? pa_stream_get_buffer_attr(m_stream) : nullptr;
    if (attr == nullptr || attr->tlength == static_cast<uint32_t>(-1))
        return;
    const uint32_t grantedFrames = attr->tlength / m_frameBytes;
    if (grantedFrames <= m_bufferFrames)
        return;
    m_bufferFrames = grantedFrames;
    m_ring = std::make_unique<kmAudioRing>(static_cast<size_t>(m_bufferFrames) * m_frameBytes);
    m_staging.assign(static_cast<size_t>(m_bufferFrames) * m_frameBytes, 0);
}

HRESULT kmPulseAudioClient::Usable() const {
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    // The stream's own connection may learn of the server's loss later than the
    // control connection: either one lost makes the stream unusable.
    if (m_state.load(std::memory_order_acquire) == Failed || !m_context->Ready())
        return KM_AUDIO_E_DEVICE_INVALIDATED;
    return S_OK;
}

HRESULT kmPulseAudioClient::GetBufferSize(uint32_t& frames) {
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    frames = m_bufferFrames;
    return S_OK;
}

uint32_t kmPulseAudioClient::RenderPadding() const {
    const size_t bytes = m_ring->ReadableBytes() + m_serverQueued.load(std::memory_order_acquire);
    return std::min<uint32_t>(m_bufferFrames, static_cast<uint32_t>(bytes / m_frameBytes));
}

HRESULT kmPulseAudioClient::GetCurrentPadding(uint32_t& frames) {
    if (HRESULT hr = Usable(); FAILED(hr))
        return hr;
    {
        // The server's latest word, if no wait ran the connection since.
        kmPulseStreamLoop::Lock lock(*m_loop);
        m_loop->TurnNow();
    }
    frames = m_flow == kmDataFlow::Capture ? static_cast<uint32_t>(m_ring->ReadableBytes() / m_frameBytes)
                                           : RenderPadding();
    return S_OK;
}

HRESULT kmPulseAudioClient::SetEventHandle(std::shared_ptr<kmAudioEvent> event) {
    if (!event || !event->IsValid())
        return E_INVALIDARG;
    CKmLockGuard setup(m_setupMutex);
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    kmPulseStreamLoop::Lock lock(*m_loop);
    m_event = std::move(event);
    // A wait for the event runs this stream's connection.
    m_event->SetPump(m_loop);
    return S_OK;
}

HRESULT kmPulseAudioClient::Start() {
    CKmLockGuard setup(m_setupMutex);
    if (HRESULT hr = Usable(); FAILED(hr))
        return hr;
    if (m_running)
        return KM_AUDIO_E_NOT_STOPPED;
    pa_stream* stream = nullptr;
    {
        kmPulseStreamLoop::Lock lock(*m_loop);
        if ((m_streamFlags & KM_AUDIO_STREAMFLAGS_EVENTCALLBACK) != 0 && !m_event)
            return KM_AUDIO_E_EVENTHANDLE_NOT_SET;
        stream = m_stream;
    }
    const HRESULT hr = m_loop->CallStream(
        stream, [&](pa_stream_success_cb_t cb, void* ud) { return pa_stream_cork(stream, 0, cb, ud); });
    if (FAILED(hr))
        return hr;
    m_running = true;
    // The source's meters take their values from this stream now.
    SetTapping(true);
    if (m_flow == kmDataFlow::Render) {
        // What was written before the start goes now.
        kmPulseStreamLoop::Lock lock(*m_loop);
        Pump();
        m_loop->TurnNow();
    }
    return S_OK;
}

HRESULT kmPulseAudioClient::Stop() {
    CKmLockGuard setup(m_setupMutex);
    if (HRESULT hr = Usable(); FAILED(hr))
        return hr;
    if (!m_running)
        return S_FALSE;
    SetTapping(false);
    pa_stream* stream = nullptr;
    {
        kmPulseStreamLoop::Lock lock(*m_loop);
        stream = m_stream;
    }
    const HRESULT hr = m_loop->CallStream(
        stream, [&](pa_stream_success_cb_t cb, void* ud) { return pa_stream_cork(stream, 1, cb, ud); });
    if (FAILED(hr))
        return hr;
    m_running = false;
    return S_OK;
}

HRESULT kmPulseAudioClient::Reset() {
    CKmLockGuard setup(m_setupMutex);
    if (HRESULT hr = Usable(); FAILED(hr))
        return hr;
    if (m_running)
        return KM_AUDIO_E_NOT_STOPPED;
    pa_stream* stream = nullptr;
    {
        kmPulseStreamLoop::Lock lock(*m_loop);
        stream = m_stream;
    }
    const HRESULT hr = m_loop->CallStream(
        stream, [&](pa_stream_success_cb_t cb, void* ud) { return pa_stream_flush(stream, cb, ud); });
    if (FAILED(hr))
        return hr;
    kmPulseStreamLoop::Lock lock(*m_loop);
    m_ring->Clear();
    m_packets->Clear();
    m_serverQueued = 0;
    m_discontinuity = false;
    return S_OK;
}

HRESULT kmPulseAudioClient::GetCaptureClient(std::shared_ptr<kmAudioCaptureClient>& capture) {
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    if (m_flow != kmDataFlow::Capture)
        return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
    capture = shared_from_this();
    return S_OK;
}

HRESULT kmPulseAudioClient::GetRenderClient(std::shared_ptr<kmAudioRenderClient>& render) {
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    if (m_flow != kmDataFlow::Render)
        return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
    render = shared_from_this();
    return S_OK;
}

HRESULT kmPulseAudioClient::GetStreamVolume(std::shared_ptr<kmAudioSessionVolume>& volume) {
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    volume = m_session;
    return S_OK;
}

HRESULT kmPulseAudioClient::GetUnderflowCount(uint64_t& count) {
    count = 0;
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    if (m_flow != kmDataFlow::Render)
        return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
    count = m_underflows.load(std::memory_order_relaxed);
    return S_OK;
}

// ---- capture: the stream thread ----

HRESULT kmPulseAudioClient::GetNextPacket(uint8_t*& data, uint32_t& frames, uint32_t& flags) {
    KM_ASSERT_SERIAL(m_streamSide);
    data = nullptr;
    frames = 0;
    flags = 0;
    if (HRESULT hr = Usable(); FAILED(hr))
        return hr;
    if (m_flow != kmDataFlow::Capture)
        return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
    if (m_packetOut)
        return KM_AUDIO_E_OUT_OF_ORDER;
    const Packet* packet = m_packets->Front();
    if (packet == nullptr) {
        // Nothing taken yet: what the server sent meanwhile, if no wait ran the
        // connection since (a caller that polls without waiting for the event).
        {
            kmPulseStreamLoop::Lock lock(*m_loop);
            m_loop->TurnNow();
        }
        packet = m_packets->Front();
        if (packet == nullptr)
            return KM_AUDIO_S_BUFFER_EMPTY;
    }
    size_t contiguous = 0;
    data = const_cast<uint8_t*>(m_ring->ReadRegion(contiguous));
    frames = packet->frames;
    flags = packet->flags;
    m_packetOut = true;
    return S_OK;
}

HRESULT kmPulseAudioClient::ReleaseBuffer(uint32_t frames) {
    KM_ASSERT_SERIAL(m_streamSide);
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    if (m_flow != kmDataFlow::Capture)
        return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
    if (!m_packetOut)
        return KM_AUDIO_E_OUT_OF_ORDER;
    const Packet* packet = m_packets->Front();
    if (frames != 0 && frames != packet->frames)
        return KM_AUDIO_E_INVALID_SIZE;
    m_packetOut = false;
    if (frames != 0) {
        m_ring->CommitRead(static_cast<size_t>(frames) * m_frameBytes);
        m_packets->Pop();
    }
    return S_OK;
}

HRESULT kmPulseAudioClient::GetNextPacketSize(uint32_t& frames) {
    KM_ASSERT_SERIAL(m_streamSide);
    frames = 0;
    if (HRESULT hr = Usable(); FAILED(hr))
        return hr;
    if (m_flow != kmDataFlow::Capture)
        return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
    const Packet* packet = m_packets->Front();
    if (packet == nullptr) {
        kmPulseStreamLoop::Lock lock(*m_loop);
        m_loop->TurnNow();
        packet = m_packets->Front();
    }
    if (packet != nullptr)
        frames = packet->frames;
    return S_OK;
}

// ---- render: the stream thread ----

HRESULT kmPulseAudioClient::GetBuffer(uint32_t frames, uint8_t*& data) {
    KM_ASSERT_SERIAL(m_streamSide);
    data = nullptr;
    if (HRESULT hr = Usable(); FAILED(hr))
        return hr;
    if (m_flow != kmDataFlow::Render)
        return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
    if (m_bufferOut)
        return KM_AUDIO_E_OUT_OF_ORDER;
    if (frames > m_bufferFrames - RenderPadding())
        return KM_AUDIO_E_BUFFER_TOO_LARGE;
    data = m_staging.data();
    m_requested = frames;
    m_bufferOut = true;
    return S_OK;
}

HRESULT kmPulseAudioClient::ReleaseBuffer(uint32_t frames, uint32_t flags) {
    KM_ASSERT_SERIAL(m_streamSide);
    if (!m_initialized.load())
        return KM_AUDIO_E_NOT_INITIALIZED;
    if (m_flow != kmDataFlow::Render)
        return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
    if (!m_bufferOut)
        return KM_AUDIO_E_OUT_OF_ORDER;
    if (frames > m_requested)
        return KM_AUDIO_E_INVALID_SIZE;
    m_bufferOut = false;
    if (frames == 0)
        return S_OK;
    const bool silent = (flags & KM_AUDIO_BUFFERFLAGS_SILENT) != 0;
    // Fits: GetBuffer asked for no more than the ring has free.
    m_ring->Write(silent ? nullptr : m_staging.data(), static_cast<size_t>(frames) * m_frameBytes);
    // Into the server as far as it has room, and sent at once.
    kmPulseStreamLoop::Lock lock(*m_loop);
    Pump();
    m_loop->TurnNow();
    return S_OK;
}

// ---- the stream's callbacks: whichever thread runs its loop, lock held ----

void kmPulseAudioClient::SignalEvent() {
    KM_ASSERT_STREAM_LOOP_LOCKED(*m_loop);
    if (m_event)
        m_event->Set();
}

void kmPulseAudioClient::OnState(pa_stream* s, void* userdata) {
    auto* self = static_cast<kmPulseAudioClient*>(userdata);
    KM_ASSERT_STREAM_LOOP_LOCKED(*self->m_loop); // pa_stream_connect_* calls it too (Initialize)
    switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY: {
        // Initialize adds the stream to its session once this is seen.
        self->m_streamIndex = pa_stream_get_index(s);
        if (const pa_buffer_attr* attr = pa_stream_get_buffer_attr(s))
            self->m_serverLength = attr->tlength;
        self->m_state = Ready;
        break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        if (self->m_session && self->m_streamIndex != PA_INVALID_INDEX) {
            kmPulseContext::LoopLock lock(*self->m_context);
            self->m_session->RemoveStream(self->m_streamIndex);
        }
        self->m_state = Failed;
        self->SetTapping(false);
        self->m_loop->FailCalls();
        self->SignalEvent(); // a waiting stream thread wakes and sees the failure
        break;
    default:
        break;
    }
}

void kmPulseAudioClient::OnRead(pa_stream* s, size_t readable, void* userdata) {
    auto* self = static_cast<kmPulseAudioClient*>(userdata);
    KM_ASSERT_STREAM_LOOP_LOCKED(*self->m_loop);
    bool any = false;
    // What the server says is readable, fragment by fragment: no further peek
    // only to learn that the queue is empty (every call of the library costs a
    // system call of its own); anything that arrives later calls back again.
    while (readable > 0) {
        const void* data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            break;
        self->PushCaptured(static_cast<const uint8_t*>(data), bytes); // null data: a hole, silence
        self->FeedTaps(static_cast<const uint8_t*>(data), bytes);
        pa_stream_drop(s);
        any = true;
        readable -= std::min(readable, bytes);
    }
    if (any)
        self->SignalEvent();
}

void kmPulseAudioClient::PushCaptured(const uint8_t* data, size_t bytes) {
    KM_ASSERT_STREAM_LOOP_LOCKED(*m_loop);
    bytes -= bytes % m_frameBytes;
    const size_t periodBytes = static_cast<size_t>(m_periodFrames) * m_frameBytes;
    size_t done = 0;
    while (done < bytes) {
        size_t contiguous = 0;
        uint8_t* to = m_ring->WriteRegion(contiguous);
        const size_t n = std::min({bytes - done, periodBytes, contiguous});
        if (n == 0 || m_packets->Size() >= 1024) {
            m_discontinuity = true; // the stream thread is behind: the rest is lost
            return;
        }
        uint32_t flags = 0;
        if (data != nullptr) {
            std::memcpy(to, data + done, n);
            if (AllZero(data + done, n))
                flags |= KM_AUDIO_BUFFERFLAGS_SILENT;
        } else {
            std::memset(to, 0, n);
            flags |= KM_AUDIO_BUFFERFLAGS_SILENT;
        }
        if (m_discontinuity)
            flags |= KM_AUDIO_BUFFERFLAGS_DATA_DISCONTINUITY;
        m_discontinuity = false;
        m_ring->CommitWrite(n);
        m_packets->Push({static_cast<uint32_t>(n / m_frameBytes), flags});
        done += n;
    }
}

void kmPulseAudioClient::OnWrite(pa_stream*, size_t, void* userdata) {
    auto* self = static_cast<kmPulseAudioClient*>(userdata);
    KM_ASSERT_STREAM_LOOP_LOCKED(*self->m_loop);
    self->Pump();
    self->SignalEvent(); // the server made room
}

// The server played silence for want of sound. PulseAudio says so when the
// stream's queue ran empty; PipeWire's pulse server also when a cycle found
// less than its quantum queued (with a prebuffer of one frame it then plays
// silence and keeps what was queued, a gap the padding does not show).
void kmPulseAudioClient::OnUnderflow(pa_stream*, void* userdata) {
    static_cast<kmPulseAudioClient*>(userdata)->m_underflows.fetch_add(1, std::memory_order_relaxed);
}

void kmPulseAudioClient::Pump() {
    KM_ASSERT_STREAM_LOOP_LOCKED(*m_loop);
    if (m_stream == nullptr || pa_stream_get_state(m_stream) != PA_STREAM_READY)
        return;
    size_t writable = pa_stream_writable_size(m_stream);
    if (writable == static_cast<size_t>(-1))
        return;
    size_t bytes = std::min(writable, m_ring->ReadableBytes());
    bytes -= bytes % m_frameBytes;
    while (bytes > 0) {
        size_t contiguous = 0;
        const uint8_t* from = m_ring->ReadRegion(contiguous);
        const size_t n = std::min(bytes, contiguous);
        if (pa_stream_write(m_stream, from, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        FeedTaps(from, n);
        m_ring->CommitRead(n);
        bytes -= n;
        // Under the lock nothing else changes the stream between the calls: a
        // write of n bytes leaves n fewer writable (no second call to ask).
        writable -= std::min(writable, n);
    }
    m_serverQueued.store(m_serverLength > writable ? m_serverLength - writable : 0,
                         std::memory_order_release);
}

// The fake stream of an endpoint: capture packets the test queued, render buffers it reads back.
#include "kmFakeCore.h"

#include <algorithm>
#include <cstring>

namespace kmFake {

namespace {

// Plays an audio stream in memory: capture calls hand out queued packets, render calls collect
// what the caller wrote. One object is client, capture service and render service at once, all
// working on one FakeStream under the Core mutex. Initialize has to succeed before a call can pass
// Check, and it also makes the stream reachable from the endpoint's record. Data moves in pairs,
// GetNextPacket or GetBuffer and then the matching ReleaseBuffer, with packetOut and bufferOut
// holding that order.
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
        // Take and Alive stand in for Check, which would refuse a stream that is not initialized
        // yet, and the format is needed before Initialize.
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
        // The tests above come before the first write, so a refused Initialize leaves the stream
        // untouched and can be tried again.
        FakeStream& s = *m_stream;
        s.streamFlags = streamFlags;
        s.duration = bufferDuration;
        s.format = WAVEFORMATEXTENSIBLE{};
        // A plain WAVEFORMATEX may be all the caller owns, and copying the extensible size would
        // read past its end. The rest of s.format stays zero.
        const size_t size = format->wFormatTag == WAVE_FORMAT_EXTENSIBLE ? sizeof(WAVEFORMATEXTENSIBLE)
                                                                         : sizeof(WAVEFORMATEX);
        std::memcpy(static_cast<void*>(&s.format), format, size);
        const int64_t duration = bufferDuration > 0 ? bufferDuration : 200000;
        // Rounds up to whole frames: 30000 units (3 ms) at 44100 Hz are 132.3 frames and give 133.
        // A duration of 0 or less counts as 200000, which is 960 frames at 48000 Hz.
        s.bufferFrames = static_cast<uint32_t>((duration * format->nSamplesPerSec + 9999999) / 10000000);
        s.staging.assign(static_cast<size_t>(s.bufferFrames) * format->nBlockAlign, 0);
        s.initialized = true;
        // The record holds a weak reference, so it does not extend the stream's life, and a later
        // Initialize on the same endpoint replaces it.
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
            // A packet handed out but not yet released is still queued and counts too: two packets
            // of 480 frames give 960.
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
        // Draws on the failures queued for Stop, so whichever of Stop and Reset is called first
        // uses one up.
        if (HRESULT hr = Check(kmFakeAudioOp::Stop); FAILED(hr))
            return hr;
        if (m_stream->started)
            return KM_AUDIO_E_NOT_STOPPED;
        // The rendered list is left alone, so earlier output can still be read after a Reset.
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
        // Shares ownership with the client, so a held service keeps the stream alive after the
        // client pointer is dropped.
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
        volume = MakeSession(m_core, m_stream->id);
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
        // The packet is not popped here, since data points into its bytes; std::deque leaves it in
        // place when others are added at the back.
        FakePacket& p = m_stream->packets.front();
        data = p.bytes.data();
        frames = p.frames;
        flags = p.flags;
        m_stream->packetOut = true;
        return S_OK;
    }

    HRESULT ReleaseBuffer(uint32_t frames) override {
        std::lock_guard lock(m_core->mutex);
        // Take without Check, so a packet can be given back after the endpoint has gone. packetOut
        // covers the test for Initialize, as GetNextPacket sets it only after Check.
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::ReleaseCaptureBuffer); FAILED(hr))
            return hr;
        if (m_stream->flow != kmDataFlow::Capture)
            return KM_AUDIO_E_WRONG_ENDPOINT_TYPE;
        if (!m_stream->packetOut)
            return KM_AUDIO_E_OUT_OF_ORDER;
        // A packet goes back whole or not at all: of 480 frames, 480 removes it, 0 leaves it for
        // the next GetNextPacket, and 240 is refused with the packet still out.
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
        // The first test keeps the unsigned subtraction from wrapping. With a buffer of 960 frames
        // and a padding of 480, 480 more fit and 481 do not.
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
        // The bytes are copied because the next GetBuffer hands out the same staging memory from
        // its start. 480 frames of 8 bytes make 3840 bytes.
        const size_t bytes = static_cast<size_t>(frames) * s.format.Format.nBlockAlign;
        s.rendered.push_back(
            {std::vector<uint8_t>(s.staging.begin(), s.staging.begin() + bytes), frames, flags});
        s.padding += frames;
        return S_OK;
    }

private:
    // The injected failure comes first, so it is used up and returned even when the stream is not
    // initialized or its endpoint is gone. The mutex is not recursive: the caller holds it, and
    // nothing called from here may lock it again.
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

} // namespace

std::shared_ptr<kmAudioClient> MakeClient(std::shared_ptr<Core> core, std::wstring id, kmDataFlow flow) {
    // The object must be owned by a shared_ptr, or shared_from_this in the service getters would
    // throw.
    return std::make_shared<FakeClient>(std::move(core), std::move(id), flow);
}

} // namespace kmFake

// A shared-mode audio stream on one endpoint and its two services: packet
// access for capture and buffer access for render.
//
// Use: ActivateClient on the endpoint, GetMixFormat, Initialize with the
// event flag and a buffer duration, GetBufferSize, SetEventHandle, then the
// capture or render service, Start. A stream thread waits for the event (with
// a timeout), then drains packets (capture) or fills the free part of the
// buffer (render). The data calls never wait for the sound server: the layer's
// own thread moves the sound between the server and a ring owned by the client.
#pragma once

#include <cstdint>
#include <memory>

#include "kmAudioEvent.h"
#include "kmAudioTypes.h"
#include "kmSupport/kmWaveFormat.h"

class kmAudioCaptureClient;
class kmAudioRenderClient;
class kmAudioSessionVolume;

class kmAudioClient {
public:
    virtual ~kmAudioClient() = default;

    // The endpoint's own format (always the extensible form): 32-bit float,
    // 16-bit or 32-bit PCM with the device's channels and rate.
    virtual HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE& format) = 0;
    // Opens the stream in `format` (PCM 8/16/24/32 or 32-bit float; the mix
    // format is the natural choice) with a buffer of bufferDuration units of
    // 100 ns. streamFlags: KM_AUDIO_STREAMFLAGS_*.
    virtual HRESULT Initialize(uint32_t streamFlags, int64_t bufferDuration, const WAVEFORMATEX* format) = 0;
    // Size of the stream buffer in frames.
    virtual HRESULT GetBufferSize(uint32_t& frames) = 0;
    // Capture: frames waiting to be read. Render: frames written and not yet played.
    virtual HRESULT GetCurrentPadding(uint32_t& frames) = 0;
    // The event the layer signals when a capture packet arrived or render space was freed.
    virtual HRESULT SetEventHandle(std::shared_ptr<kmAudioEvent> event) = 0;
    virtual HRESULT Start() = 0;
    // Stops the stream; what is buffered stays until Reset or Start.
    virtual HRESULT Stop() = 0;
    // Drops everything buffered; only while stopped.
    virtual HRESULT Reset() = 0;

    // The services; KM_AUDIO_E_WRONG_ENDPOINT_TYPE for the other direction.
    virtual HRESULT GetCaptureClient(std::shared_ptr<kmAudioCaptureClient>& capture) = 0;
    virtual HRESULT GetRenderClient(std::shared_ptr<kmAudioRenderClient>& render) = 0;
    // The volume of the session this stream plays in (the endpoint's session of this process).
    virtual HRESULT GetStreamVolume(std::shared_ptr<kmAudioSessionVolume>& volume) = 0;
    // Render: since Initialize, the times the server began to play silence for
    // want of queued sound, by its own account: it also sees a cycle that found
    // less than a whole period queued, which the padding never shows as empty.
    // E_NOINTERFACE where the backend cannot tell.
    virtual HRESULT GetUnderflowCount(uint64_t& count) {
        count = 0;
        return E_NOINTERFACE;
    }
};

// Capture packets. Only one thread reads packets of a stream.
class kmAudioCaptureClient {
public:
    virtual ~kmAudioCaptureClient() = default;
    // The oldest waiting packet: its data (valid until ReleaseBuffer), its frame
    // count and flags (KM_AUDIO_BUFFERFLAGS_*). KM_AUDIO_S_BUFFER_EMPTY with 0
    // frames when none waits.
    virtual HRESULT GetNextPacket(uint8_t*& data, uint32_t& frames, uint32_t& flags) = 0;
    // Releases the packet of the last GetNextPacket: all its frames, or 0 to keep it.
    virtual HRESULT ReleaseBuffer(uint32_t frames) = 0;
    // Frames of the next packet, 0 when none waits.
    virtual HRESULT GetNextPacketSize(uint32_t& frames) = 0;
};

// Render buffers. Only one thread writes a stream.
class kmAudioRenderClient {
public:
    virtual ~kmAudioRenderClient() = default;
    // Space for `frames` frames (at most buffer size minus padding), valid until ReleaseBuffer.
    virtual HRESULT GetBuffer(uint32_t frames, uint8_t*& data) = 0;
    // Queues `frames` frames of the last GetBuffer (at most as many as asked);
    // KM_AUDIO_BUFFERFLAGS_SILENT plays them as silence whatever they hold.
    virtual HRESULT ReleaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

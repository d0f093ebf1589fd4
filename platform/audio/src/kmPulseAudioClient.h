// A shared-mode stream on the sound server: one pa_stream on a connection of
// its own (kmPulseStreamLoop), and the ring that carries its sound between
// that connection's callbacks and the program's stream thread.
//
// The connection's loop runs on the thread that waits for the stream's
// samples-ready event (the event carries the loop as its pump), so a server
// message wakes that thread and nobody else. Capture: the read callback copies
// what the server delivers into the ring as packets of at most one period and
// signals the event; the stream thread takes them with GetNextPacket and
// ReleaseBuffer. Render: the stream thread writes into a staging buffer
// (GetBuffer); ReleaseBuffer copies it into the ring and moves the ring into
// the server as far as the server has room, and the write callback moves the
// rest when the server asks for more, and signals the event. Padding is the
// ring's fill plus what the server holds and has not played.
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kmAudioRing.h"
#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioTypes.h"
#include "kmPulseStreamLoop.h"
#include "kmSupport/kmThreadCheck.h"

class kmPulseContext;
class kmPulseSession;

class kmPulseAudioClient : public kmAudioClient,
                           public kmAudioCaptureClient,
                           public kmAudioRenderClient,
                           public std::enable_shared_from_this<kmPulseAudioClient> {
public:
    kmPulseAudioClient(std::shared_ptr<kmPulseContext> context, std::wstring endpointId, kmDataFlow flow);
    ~kmPulseAudioClient() override;

    // kmAudioClient
    HRESULT GetMixFormat(WAVEFORMATEXTENSIBLE& format) override;
    HRESULT Initialize(uint32_t streamFlags, int64_t bufferDuration, const WAVEFORMATEX* format) override;
    HRESULT GetBufferSize(uint32_t& frames) override;
    HRESULT GetCurrentPadding(uint32_t& frames) override;
    HRESULT SetEventHandle(std::shared_ptr<kmAudioEvent> event) override;
    HRESULT Start() override;
    HRESULT Stop() override;
    HRESULT Reset() override;
    HRESULT GetCaptureClient(std::shared_ptr<kmAudioCaptureClient>& capture) override;
    HRESULT GetRenderClient(std::shared_ptr<kmAudioRenderClient>& render) override;
    HRESULT GetStreamVolume(std::shared_ptr<kmAudioSessionVolume>& volume) override;
    HRESULT GetUnderflowCount(uint64_t& count) override;

    // kmAudioCaptureClient
    HRESULT GetNextPacket(uint8_t*& data, uint32_t& frames, uint32_t& flags) override;
    HRESULT ReleaseBuffer(uint32_t frames) override;
    HRESULT GetNextPacketSize(uint32_t& frames) override;

    // kmAudioRenderClient
    HRESULT GetBuffer(uint32_t frames, uint8_t*& data) override;
    HRESULT ReleaseBuffer(uint32_t frames, uint32_t flags) override;

private:
    void AdoptGrantedBuffer(); // after the stream became ready
    enum StreamState { Connecting, Ready, Failed };
    struct Packet {
        uint32_t frames;
        uint32_t flags;
    };
    HRESULT Usable() const; // initialised and alive
    uint32_t RenderPadding() const;
    void CloseStream(); // no lock held
    // This stream feeds its source's meters (on) or no longer. Takes the
    // control connection's loop lock (the stream loop's lock may be held).
    void SetTapping(bool on);
    // Sound of this stream for its source's meters (stream loop lock held).
    void FeedTaps(const uint8_t* data, size_t bytes);
    // The stream loop's lock held: the stream's callbacks, run by whichever
    // thread runs the stream's loop (pa_stream_connect_* calls OnState at once).
    static void OnState(pa_stream* s, void* userdata);
    static void OnRead(pa_stream* s, size_t bytes, void* userdata);
    static void OnWrite(pa_stream* s, size_t bytes, void* userdata);
    static void OnUnderflow(pa_stream* s, void* userdata);
    void PushCaptured(const uint8_t* data, size_t bytes);
    void Pump();
    void SignalEvent();

    const std::shared_ptr<kmPulseContext> m_context;
    const std::wstring m_endpointId;
    const kmDataFlow m_flow;

    // Set up by Initialize, constant afterwards.
    CKmMutex m_setupMutex; // Initialize, Start, Stop, Reset, SetEventHandle
    std::atomic<bool> m_initialized{false};
    uint32_t m_streamFlags = 0;
    uint32_t m_frameBytes = 0;
    uint32_t m_bufferFrames = 0;
    uint32_t m_periodFrames = 0;
    std::unique_ptr<kmAudioRing> m_ring;
    std::unique_ptr<kmAudioRecordQueue<Packet, 1024>> m_packets;
    std::shared_ptr<kmPulseSession> m_session;
    bool m_running KM_GUARDED_BY(m_setupMutex) = false;

    // The stream's connection and its loop, shared with the event that carries
    // it as its pump; what follows up to m_event is under its lock.
    std::shared_ptr<kmPulseStreamLoop> m_loop;
    pa_stream* m_stream = nullptr;
    uint32_t m_streamIndex = PA_INVALID_INDEX;
    size_t m_serverLength = 0; // the server's target fill of a render stream
    bool m_discontinuity = false;
    // Set up by Initialize: the source whose meters this stream's sound feeds
    // (a capture stream's source, a render stream's sink monitor), the stream's format.
    std::string m_source;
    pa_sample_spec m_sampleSpec{};
    std::atomic<bool> m_tapping{false}; // feeding the source's meters (SetTapping)
    std::shared_ptr<kmAudioEvent> m_event;

    std::atomic<int> m_state{Connecting};
    std::atomic<size_t> m_serverQueued{0}; // render: bytes the server holds, as of the last exchange
    std::atomic<uint64_t> m_underflows{0}; // render: the server's underflow reports

    // The stream thread's own: one caller at a time (the thread may change
    // between runs of the stream).
    CKmSerialCheck m_streamSide;
    bool m_packetOut = false;
    bool m_bufferOut = false;
    uint32_t m_requested = 0;
    std::vector<uint8_t> m_staging;
};

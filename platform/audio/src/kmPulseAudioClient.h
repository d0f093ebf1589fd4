// A shared-mode stream on the sound server: one pa_stream and the ring that
// carries its sound between the loop thread and the program's stream thread.
//
// Capture: the loop thread's read callback copies what the server delivers
// into the ring as packets of at most one period and signals the event; the
// stream thread takes them with GetNextPacket/ReleaseBuffer. Render: the stream
// thread writes into a staging buffer (GetBuffer), ReleaseBuffer copies it into
// the ring and wakes the loop thread through an eventfd; the loop thread moves
// the ring into the server whenever the server asks for data, and signals the
// event. Padding is the ring's fill plus what the server holds and has not
// played. The stream thread never takes the loop lock on these paths. Each
// stream has a server connection of its own (kmPulseStreamConnection).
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
#include "kmPulseStreamConnection.h"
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
    void CloseStream(); // loop lock held
    // Loop lock held: this stream feeds its meters (on) or no longer.
    void SetTapping(bool on);
    // Loop lock held (pa_stream_connect_* calls it at once as well).
    static void OnState(pa_stream* s, void* userdata);
    // Loop thread.
    static void OnRead(pa_stream* s, size_t bytes, void* userdata);
    static void OnWrite(pa_stream* s, size_t bytes, void* userdata);
    static void OnUnderflow(pa_stream* s, void* userdata);
    static void OnWake(pa_mainloop_api* api, pa_io_event* e, int fd, pa_io_event_flags_t events,
                       void* userdata);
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

    // Loop lock.
    std::unique_ptr<kmPulseStreamConnection> m_connection; // the stream's own
    pa_stream* m_stream = nullptr;
    uint32_t m_streamIndex = PA_INVALID_INDEX;
    size_t m_serverLength = 0; // the server's target fill of a render stream
    bool m_discontinuity = false;
    // Set up by Initialize: the source whose meters this stream's sound feeds
    // (a capture stream's source, a render stream's sink monitor), the stream's format.
    std::string m_source;
    pa_sample_spec m_sampleSpec{};
    bool m_tapping = false; // feeding the source's meters (SetTapping)
    std::shared_ptr<kmAudioEvent> m_event;
    int m_wakeFd = -1;
    pa_io_event* m_wakeIo = nullptr;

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

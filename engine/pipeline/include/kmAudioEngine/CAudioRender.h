// The monitoring output: lists the output devices ("Default" first), opens one
// as a shared-mode, event-driven stream and runs the render stream thread,
// which moves whole frames from the capture side's render ring into the
// device's buffer. The capture thread fills that ring with the microphone's
// sound already converted to this device's mix format, with the resampler
// owned here (GetResampler).
//
// Wiring (done by the engine): SetRing with the capture side's render ring and
// buffer lock, before StartRender. A device change happens only while both
// stream threads are stopped: the capture thread reads this side's mix format
// and resampler on every packet.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kmAudioEngine/CRenderQueueHold.h"
#include "kmAudioEngine/kmPipelineDevice.h"
#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioEnumerator.h"
#include "kmPlatform/kmAudioEvent.h"
#include "kmPlatform/kmAudioPeakMeter.h"
#include "kmPlatform/kmAudioSessionVolume.h"
#include "kmSupport/kmThreadCheck.h"
#include "kmSupport/kmWaveFormat.h"

class CAudioFifo;
class CKmLog;
struct SwrContext;

// The session volume sink of an opened output (reports volume changes made by
// others to the studio). Created by the factory the engine sets; destroyed by
// ReleaseResoursesAudio, which unregisters it.
class IRenderSessionSink {
public:
    virtual ~IRenderSessionSink() = default;
    virtual void EnableNotifications() = 0;
    // The watched session's volume; null when the sink holds none.
    virtual std::shared_ptr<kmAudioSessionVolume> GetSimpleVolume() const { return nullptr; }
};
using kmRenderSessionSinkFactory =
    std::function<std::unique_ptr<IRenderSessionSink>(const std::shared_ptr<kmAudioEndpoint>&)>;

class CAudioRender {
public:
    static constexpr int64_t kBufferDuration = 300000; // 30 ms in units of 100 ns
    static constexpr float kStreamVolume = 0.5f;
    // Longest wait of the render thread while frames wait for room on the
    // output (for the stream's samples-ready event).
    static constexpr int kWakePeriodMs = 20;
    // Longest wait of the render thread otherwise: the capture thread tops the
    // output up itself (TopUp), so the render thread only looks now and then
    // for an output that ran dry or a stream that ended.
    static constexpr int kIdleWaitMs = 100;

    // The log must outlive the object (null logs nothing); the enumerator gives
    // the device list and may be null (the list then stays empty).
    CAudioRender(CKmLog* log, std::shared_ptr<kmAudioEnumerator> enumerator);
    ~CAudioRender();
    CAudioRender(const CAudioRender&) = delete;
    CAudioRender& operator=(const CAudioRender&) = delete;

    // "Default" (the default multimedia output) and then every active output by name.
    void EnumerateAudioDevices();
    void ReleaseAudioDevices();
    size_t GetDeviceCount();
    bool GetDevice(size_t index, kmPipelineDevice& device);
    // The entry itself, valid until the list changes; null outside the list.
    const kmPipelineDevice* DeviceAt(size_t index);

    // S_OK, S_FALSE for a null endpoint, or the code of the step that failed.
    HRESULT SetAudioDevice(std::shared_ptr<kmAudioEndpoint> endpoint);
    void ReleaseResoursesAudio();
    // False without a set-up stream or without a ring (SetRing).
    bool StartRender();
    void StopRender();
    // The stream thread runs (from StartCapture/StartRender until the stop
    // joined it, or until the stream died on its own); readable from any thread.
    bool IsStarted() const { return m_started.load(); }
    // Called on the stream thread, once, when the stream dies on its own (its
    // device vanished, the server ended it or went away); the thread then ends.
    // The handler must not stop this side (it runs on the thread a stop joins).
    // Set only while stopped.
    void SetStreamLostHandler(std::function<void(HRESULT)> handler) { m_onStreamLost = std::move(handler); }

    // The ring the render thread drains and the lock the capture thread holds
    // while it writes it. Only while stopped; both must outlive the stream.
    void SetRing(CAudioFifo* ring, CKmMutex* bufferLock);
    void SetSessionSinkFactory(kmRenderSessionSinkFactory factory);
    // The event context of the volume this side sets on its stream (the
    // engine's own context, which its session sink ignores); none: null.
    void SetOwnEventContext(const GUID& context);

    // Since construction: times the output's buffer ran dry after sound was
    // played (as its padding shows), and frames of a backlog cut in how many
    // cuts (CRenderQueueHold).
    uint64_t GetUnderrunCount() const { return m_underrunsTotal.load(); }
    uint64_t GetDroppedFrames() const { return m_droppedFrames.load(); }
    uint64_t GetDropCount() const { return m_dropCount.load(); } // cuts made
    // The monitoring queue's hold as of the last top-up (frames at the
    // output's rate), for benches and logs; readable from any thread.
    struct QueueCounters {
        uint64_t targetFrames = 0;
        uint64_t filteredFrames = 0; // the least queued through the last window
        int correctionPpm = 0;       // in force: + plays faster
        int driftPpm = 0;            // the estimate of the clocks' drift
        uint64_t corrections = 0;    // changes of the correction (this stream)
        uint64_t targetRaises = 0;   // after repeated underruns (this stream)
        uint64_t cuts = 0, droppedFrames = 0;
        uint64_t underruns = 0;        // dry as the padding showed
        uint64_t serverUnderflows = 0; // silence played, by the server's account
    };
    QueueCounters GetQueueCounters() const;
    // The fade of a drop's splice, in milliseconds.
    static constexpr uint32_t kSpliceMs = 5;

    void Mute(bool mute) { m_mute.store(mute); }
    bool IsMute() const { return m_mute.load(); }

    // For the capture thread, after it wrote frames into the ring (buffer lock
    // not held): moves what the output takes now, on the calling thread, so
    // that a captured packet wakes one thread, not two. Frames left for want
    // of room wake the render thread, which moves them when the output has room.
    void TopUp();
    // For the capture thread: null while no render resampler is set up.
    SwrContext* GetResampler() const { return m_resampler; }
    const WAVEFORMATEXTENSIBLE& GetMixFormat() const { return m_mixFormat; }
    uint32_t GetFrameSize() const { return m_frameSize; }
    uint32_t GetBufferFrames() const { return m_bufferFrames; }
    std::shared_ptr<kmAudioSessionVolume> GetStreamVolume();
    // The volume of the session the sink watches (the monitoring session as
    // the system mixer shows it); null without a session sink.
    std::shared_ptr<kmAudioSessionVolume> GetSessionVolume();
    std::shared_ptr<kmAudioPeakMeter> GetPeakMeter();

private:
    bool InitResampler();
    // The capture side's buffer lock when there is one (SetRing), else nothing.
    std::unique_lock<CKmMutex> BufferGuard();
    void RenderThread();
    // A top-up (the render thread's or the capture thread's, under the top-up
    // lock): a failure of the stream's calls, S_OK otherwise.
    HRESULT RenderOnce() KM_REQUIRES(m_topUpLock);
    // Under the buffer lock: what the hold makes of the whole queue (ring and
    // output); a cut asked for is kept for the top-up's move.
    void HoldQueue(uint64_t queuedFrames, std::chrono::steady_clock::time_point now)
        KM_REQUIRES(m_topUpLock, *m_bufferLock);
    void PublishHold() KM_REQUIRES(m_topUpLock); // the hold's figures into the counters other threads read
    // Under the buffer lock: `n` frames from the ring into `data`, first
    // dropping what the hold asked for with a crossfade over the cut.
    void MoveFrames(uint8_t* data, uint32_t n) KM_REQUIRES(m_topUpLock, *m_bufferLock);
    void CountUnderrun(uint32_t padding, std::chrono::steady_clock::time_point now) KM_REQUIRES(m_topUpLock);
    void CountServerUnderflows(std::chrono::steady_clock::time_point now) KM_REQUIRES(m_topUpLock);

    CKmLog* m_log = nullptr;
    std::shared_ptr<kmAudioEnumerator> m_enumerator;
    std::shared_ptr<kmAudioEndpoint> m_endpoint;
    std::shared_ptr<kmAudioClient> m_client;
    std::shared_ptr<kmAudioRenderClient> m_renderClient;
    std::function<void(HRESULT)> m_onStreamLost;
    // The top-ups' own (RenderOnce and what it calls), under m_topUpLock: the
    // render thread's and the capture thread's top-ups take turns. Taken
    // before the buffer lock.
    CKmMutex m_topUpLock;
    bool m_topUps KM_GUARDED_BY(m_topUpLock) = false; // the capture thread may top up (started)
    bool m_played = false;
    bool m_primed = false; // the target was queued once since the start
    uint32_t m_underruns = 0;
    CRenderQueueHold m_hold;
    std::chrono::steady_clock::time_point m_underrunLogged{};
    CKmMutex m_meterLock;
    std::shared_ptr<kmAudioPeakMeter> m_meter KM_GUARDED_BY(m_meterLock); // by m_meterLock alone
    std::shared_ptr<kmAudioSessionVolume> m_volume;
    std::thread m_thread;
    CKmThreadChecker m_renderThread;    // bound by each run of the thread
    std::atomic<bool> m_started{false}; // mirrors m_thread.joinable() for other threads
    std::atomic<uint64_t> m_underrunsTotal{0};
    std::atomic<uint64_t> m_serverUnderflows{0};
    uint64_t m_underflowsSeen = 0; // top-up lock: the stream's count at the last look
    bool m_correctionSet = false;  // under the buffer lock: the resampler runs off its base rate
    std::atomic<uint64_t> m_holdTarget{0}, m_holdFiltered{0}, m_holdCorrections{0}, m_holdRaises{0};
    std::atomic<int> m_holdCorrectionPpm{0}, m_holdDriftPpm{0};
    std::atomic<uint64_t> m_droppedFrames{0};
    std::atomic<uint64_t> m_dropCount{0};
    uint64_t m_pendingDrop = 0;          // top-up and buffer locks
    std::vector<uint8_t> m_spliceFrames; // the frames after a cut, sized at set-up
    AVSampleFormat m_ringFormat = AV_SAMPLE_FMT_NONE;
    std::unique_ptr<kmAudioEvent> m_shutdownEvent;
    std::shared_ptr<kmAudioEvent> m_readyEvent;
    kmAudioEvent m_queuedEvent; // TopUp left frames waiting for room; lives as long as the object
    // Set by a top-up: frames stayed in the ring for want of room.
    std::atomic<bool> m_waitForRoom{true};
    // Packed record: kept at a natural address so its fields can be read by reference.
    alignas(8) WAVEFORMATEXTENSIBLE m_mixFormat{};
    uint32_t m_frameSize = 0;
    uint32_t m_bufferFrames = 0;
    uint32_t m_ringFrameSize = 0; // frame size of what the ring holds
    SwrContext* m_resampler = nullptr;
    kmRenderSessionSinkFactory m_sinkFactory;
    std::unique_ptr<IRenderSessionSink> m_sessionSink;
    GUID m_ownContext{};
    bool m_hasOwnContext = false;
    std::atomic<bool> m_mute{false};
    CKmMutex m_listLock;
    std::vector<kmPipelineDevice> m_devices KM_GUARDED_BY(m_listLock);
    CAudioFifo* m_ring = nullptr;
    CKmMutex* m_bufferLock = nullptr;
};

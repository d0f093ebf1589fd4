// The engine's capture side: keeps copies of the engine's microphone list,
// opens one microphone as a shared-mode, event-driven stream and runs the
// capture stream thread. Per packet the thread converts the microphone's
// signal to the working stream (stereo 32-bit float, 48000 Hz, the first
// channel on both sides), writes its left channel into the "in" and "out"
// analysis feeds, and converts it once more, with the render side's
// resampler, into the render ring that the render thread plays.
//
// Owns the feeds, the render ring and the buffer lock that serialises the two
// stream threads' use of the ring. Lock order: list lock before the engine
// lock (taken by the device source); the buffer lock is never held with
// another lock apart from the FIFOs' own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "kmAudioEngine/CAudioFifo.h"
#include "kmAudioEngine/CAudioSharedMem.h"
#include "kmAudioEngine/kmCaptureTap.h"
#include "kmAudioEngine/kmEngineSwitches.h"
#include "kmAudioEngine/kmPipelineDevice.h"
#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioEvent.h"
#include "kmPlatform/kmAudioPeakMeter.h"
#include "kmPlatform/kmAudioSessionVolume.h"
#include "kmSupport/kmThreadCheck.h"
#include "kmSupport/kmWaveFormat.h"

class CAudioRender;
class CKmLog;
struct SwrContext;

class CAudioCapture {
public:
    static constexpr int64_t kBufferDuration = 200000; // 20 ms in units of 100 ns
    static constexpr uint32_t kWorkingRate = 48000;
    static constexpr uint64_t kRingBytes = 48000;

    // The log and the switches must outlive the object (null log: nothing
    // logged; null switches: bypass counts as set).
    CAudioCapture(CKmLog* log, _KM_ENGINE_SWITCHES* switches);
    ~CAudioCapture();
    CAudioCapture(const CAudioCapture&) = delete;
    CAudioCapture& operator=(const CAudioCapture&) = delete;

    // Where EnumerateAudioDevices copies the microphones from.
    void SetDeviceSource(kmPipelineDeviceSource source);
    // The render side whose resampler and mix format feed the render ring;
    // null: no render conversion. Only while stopped; it must outlive the stream.
    void SetRender(CAudioRender* render);

    void EnumerateAudioDevices();
    void ReleaseAudioDevices();
    size_t GetDeviceCount();
    bool GetDevice(size_t index, kmPipelineDevice& device);
    // The entry itself, valid until the list changes; null outside the list.
    const kmPipelineDevice* DeviceAt(size_t index);
    HRESULT SelectFirstDevice();

    // S_OK, S_FALSE for a null endpoint, or the code of the step that failed.
    HRESULT SetAudioDevice(std::shared_ptr<kmAudioEndpoint> endpoint);
    void ReleaseResoursesAudio();
    bool StartCapture();
    void StopCapture();
    // The stream thread runs (from StartCapture/StartRender until the stop
    // joined it, or until the stream died on its own); readable from any thread.
    bool IsStarted() const { return m_started.load(); }
    // Called on the stream thread, once, when the stream dies on its own (its
    // device vanished, the server ended it or went away); the thread then ends.
    // The handler must not stop this side (it runs on the thread a stop joins).
    // Set only while stopped.
    void SetStreamLostHandler(std::function<void(HRESULT)> handler) { m_onStreamLost = std::move(handler); }
    // CPU time the running capture thread has used so far, in seconds; 0 when
    // it is not running (diagnostics and the benchmark).
    double GetThreadCpuSeconds();

    // The listener that gets every converted packet beside the feeds; null: none.
    // Any thread; taken under the buffer lock, so once it returns the previous
    // listener is called no more. The listener must outlive its setting.
    void SetTap(kmCaptureTap* tap);

    CAudioSharedMem& GetInBuffer() { return m_inBuffer; }
    CAudioSharedMem& GetOutBuffer() { return m_outBuffer; }
    CAudioFifo& GetRenderRing() { return m_renderRing; }
    CKmMutex& GetBufferLock() { return m_bufferLock; }
    // Held by the engine while it stores the bypass switch.
    std::mutex& GetBypassLock() { return m_bypassLock; }
    std::shared_ptr<kmAudioSessionVolume> GetStreamVolume();
    std::shared_ptr<kmAudioPeakMeter> GetPeakMeter();
    const WAVEFORMATEXTENSIBLE& GetMixFormat() const { return m_mixFormat; }
    uint64_t GetFrameSize() const { return m_frameSize; }
    uint32_t GetBufferFrames() const { return m_bufferFrames; }

private:
    bool InitResampler();
    void ReserveBuffers();
    void CaptureThread();
    // Capture thread; takes the buffer lock. True when frames went into the render ring.
    bool ProcessPacket(const uint8_t* data, uint32_t frames) KM_EXCLUDES(m_bufferLock);

    CKmLog* m_log = nullptr;
    _KM_ENGINE_SWITCHES* m_switches = nullptr;
    std::shared_ptr<kmAudioEndpoint> m_endpoint;
    std::shared_ptr<kmAudioClient> m_client;
    std::shared_ptr<kmAudioCaptureClient> m_captureClient;
    std::shared_ptr<kmAudioSessionVolume> m_volume;
    std::function<void(HRESULT)> m_onStreamLost;
    CKmMutex m_meterLock;
    std::shared_ptr<kmAudioPeakMeter> m_meter KM_GUARDED_BY(m_meterLock); // by m_meterLock alone
    std::thread m_thread;
    CKmThreadChecker m_captureThread;   // bound by each run of the thread
    std::atomic<bool> m_started{false}; // mirrors m_thread.joinable() for other threads
    std::unique_ptr<kmAudioEvent> m_shutdownEvent;
    std::shared_ptr<kmAudioEvent> m_readyEvent;
    // Packed record: kept at a natural address so its fields can be read by reference.
    alignas(8) WAVEFORMATEXTENSIBLE m_mixFormat{};
    uint64_t m_frameSize = 0;
    uint32_t m_bufferFrames = 0;
    CAudioSharedMem m_inBuffer;
    CAudioSharedMem m_outBuffer;
    CAudioFifo m_renderRing{kRingBytes};
    SwrContext* m_resampler = nullptr;
    CKmMutex m_bufferLock;
    std::mutex m_bypassLock;
    CKmMutex m_listLock;
    std::vector<kmPipelineDevice> m_devices KM_GUARDED_BY(m_listLock);
    kmPipelineDeviceSource m_deviceSource KM_GUARDED_BY(m_listLock);
    CAudioRender* m_render = nullptr;
    kmCaptureTap* m_tap KM_GUARDED_BY(m_bufferLock) = nullptr;

    // Conversion buffers of the stream thread, reserved before start.
    std::vector<float> m_work;          // working stream, stereo float frames
    std::vector<uint8_t> m_renderBytes; // render format frames
    bool m_grewLogged = false;
};

/*
 * Opens a microphone stream, drains its packets on a thread of its own and hands the converted
 * sound to the analysis feeds, the tap and the render ring. SetAudioDevice builds the stream's
 * parts in order, StartCapture starts the thread and then the client, and CaptureThread passes
 * packets to ProcessPacket and afterwards tops the output up. Releasing the stream, and so
 * choosing another device or rebuilding the list, begins with StopCapture, which joins the thread
 * before what it uses goes away. The list lock covers the device list and the stream's set-up and
 * teardown; the buffer lock covers each packet's processing.
 */
#include "kmAudioEngine/CAudioCapture.h"

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "kmAudioEngine/CAudioRender.h"
#include "kmResamplerNames.h"
#include "kmStreamSetup.h"
#include "kmStreamThread.h"
#include "kmSupport/kmLogHelpers.h"

namespace {
// Spare frames of the conversion buffers beyond what a packet needs.
constexpr int64_t kSpareFrames = 64;
} // namespace

CAudioCapture::CAudioCapture(CKmLog* log, _KM_ENGINE_SWITCHES* switches)
    : m_log(log), m_switches(switches), m_inBuffer(log), m_outBuffer(log) {
    kmLogInfo(m_log, L"AudioCapture contructor initialize ...");
    // Both feeds are created once here and stay open across device changes, so readers keep the
    // same buffers whichever microphone is open. A failure is logged and construction goes on.
    for (CAudioSharedMem* buffer : {&m_inBuffer, &m_outBuffer}) {
        if (buffer->CreateBuffer())
            kmLogInfo(m_log, L"Create shared capture CreateBuffer: OK!");
        else
            kmLogError(m_log, L"Create shared capture CreateBuffer: FAIL!");
    }
}

CAudioCapture::~CAudioCapture() {
    kmLogInfo(m_log, L"AudioCapture destructor ...");
    kmLogInfo(m_log, L"ReleaseResoursesAudio");
    // Joins the stream thread first: it writes into both feeds, so they may be closed only after
    // it has ended. It also takes the list lock itself, which is why the lock below comes later.
    ReleaseResoursesAudio();
    kmLogInfo(m_log, L"AudioSharedCapture close");
    if (m_inBuffer.GetFifo())
        m_inBuffer.Close();
    kmLogInfo(m_log, L"AudioSharedRender close");
    m_outBuffer.Close();
    kmLogInfo(m_log, L"SyncHost close");
    CKmLockGuard lock(m_listLock);
    m_devices.clear();
    kmLogInfo(m_log, L"AudioCapture destructor OK");
}

void CAudioCapture::SetDeviceSource(kmPipelineDeviceSource source) {
    CKmLockGuard lock(m_listLock);
    m_deviceSource = std::move(source);
}

void CAudioCapture::SetRender(CAudioRender* render) {
    m_render = render;
}

void CAudioCapture::SetTap(kmCaptureTap* tap) {
    CKmLockGuard lock(m_bufferLock);
    m_tap = tap;
}

void CAudioCapture::EnumerateAudioDevices() {
    kmLogInfo(m_log, L"AudioCapture: Enumerate audio devices capture:");
    // Rebuilding the list also stops a running capture, because ReleaseAudioDevices calls
    // StopCapture. It takes the list lock itself and so runs before the lock here. The caller has
    // to start the stream again.
    ReleaseAudioDevices();
    CKmLockGuard lock(m_listLock);
    // The source fills a local list while the list lock is held. Without a source the list stays
    // empty and m_devices ends up empty too.
    std::vector<kmPipelineDevice> source;
    if (m_deviceSource)
        m_deviceSource(source);
    kmLogInfo(m_log, L"AudioCapture: Num of devices capture %d:", static_cast<int>(source.size()));
    for (const kmPipelineDevice& device : source) {
        m_devices.push_back(device);
        // The number logged is the entry's index as GetDevice and DeviceAt take it: after the
        // first push_back the size is 1, so the log says 0.
        kmLogInfo(m_log, L"AudioCapture: [%d]: %ls", static_cast<int>(m_devices.size() - 1),
                  device.name.c_str());
    }
}

void CAudioCapture::ReleaseAudioDevices() {
    kmLogInfo(m_log, L"AudioCapture: ReleaseAudioDevices");
    StopCapture();
    CKmLockGuard lock(m_listLock);
    m_devices.clear();
}

size_t CAudioCapture::GetDeviceCount() {
    CKmLockGuard lock(m_listLock);
    return m_devices.size();
}

bool CAudioCapture::GetDevice(size_t index, kmPipelineDevice& device) {
    CKmLockGuard lock(m_listLock);
    if (index >= m_devices.size())
        return false;
    device = m_devices[index];
    return true;
}

// The lock covers the lookup alone, and the caller reads through the pointer after it is released.
// Where the list may be rebuilt meanwhile, GetDevice's copy is the one to use.
const kmPipelineDevice* CAudioCapture::DeviceAt(size_t index) {
    CKmLockGuard lock(m_listLock);
    return index < m_devices.size() ? &m_devices[index] : nullptr;
}

// Gives E_FAIL for an empty list, and otherwise SetAudioDevice's result, which is S_FALSE when the
// first entry has no endpoint.
HRESULT CAudioCapture::SelectFirstDevice() {
    std::shared_ptr<kmAudioEndpoint> endpoint;
    {
        CKmLockGuard lock(m_listLock);
        if (m_devices.empty())
            return E_FAIL;
        // The endpoint is copied out so that the lock can be released before SetAudioDevice, which
        // takes the same lock again. The shared pointer keeps the endpoint alive even if the list
        // changes in between.
        endpoint = m_devices.front().endpoint;
    }
    return SetAudioDevice(std::move(endpoint));
}

// Tears the old stream down, then builds the new one step by step: events, client, capture client,
// volume, meter, resampler. A failed step returns at once and leaves the parts already made in
// place until the next ReleaseResoursesAudio. A null endpoint therefore just closes the current
// stream. The stream is not started here; that takes StartCapture.
HRESULT CAudioCapture::SetAudioDevice(std::shared_ptr<kmAudioEndpoint> endpoint) {
    kmLogInfo(m_log, L"AudioCapture: Call SetAudioDevice");
    ReleaseResoursesAudio();
    m_endpoint = std::move(endpoint);
    if (!m_endpoint)
        return S_FALSE;
    CKmLockGuard lock(m_listLock);
    kmLogInfo(m_log, L"Create our shutdown and samples ready events- we want auto reset events that start in "
                     L"the not-signaled state.");
    kmLogInfo(m_log, L"AudioCapture: Create shutdown event ...");
    m_shutdownEvent = std::make_unique<kmAudioEvent>();
    if (!m_shutdownEvent->IsValid())
        return kmStreamFail(m_log, E_FAIL, L"Unable to create shutdown event: %d.\n", errno);
    kmLogInfo(m_log, L"AudioCapture: Create samples ready event ...");
    m_readyEvent = std::make_shared<kmAudioEvent>();
    if (!m_readyEvent->IsValid())
        return kmStreamFail(m_log, E_FAIL, L"Unable to create samples ready event: %d.\n", errno);

    const kmStreamSetupLines lines{
        L"AudioCapture: Activate audio client ...",
        L"AudioCapture: Load the MixFormat. This may differ depending on the shared mode used ...",
        L"AudioCapture: Initialize audio client ...",
        L"AudioCapture: Retrieve the buffer size for the audio client ...",
        L"AudioCapture: Set ready event ..."};
    HRESULT hr = kmSetUpSharedStream(m_log, lines, *m_endpoint, kBufferDuration, m_readyEvent,
                                     {m_client, m_mixFormat, m_bufferFrames});
    // Bytes of one interleaved frame: two channels of 32 bits give 2 * (32 / 8) = 8.
    m_frameSize =
        static_cast<uint64_t>(m_mixFormat.Format.nChannels) * (m_mixFormat.Format.wBitsPerSample / 8);
    if (FAILED(hr))
        return hr;

    kmLogInfo(m_log, L"AudioCapture: Get new capture clientt ...");
    hr = m_client->GetCaptureClient(m_captureClient);
    if (FAILED(hr))
        return kmStreamFail(m_log, hr, L"Unable to get new capture client: %x.\n", hr);

    kmLogInfo(m_log, L"AudioCapture: Get Capture Simple Audio Volume ...");
    hr = m_client->GetStreamVolume(m_volume);
    if (FAILED(hr))
        return kmStreamFail(m_log, hr, L"Unable to get Capture Simple Audio Volume: %x.\n", hr);
    m_volume->SetMasterVolume(1.0f, nullptr);

    kmLogInfo(m_log, L"AudioCapture: Get Capture Audio Meter Info ...");
    std::shared_ptr<kmAudioPeakMeter> meter;
    // The meter is activated into a local before the meter lock is taken, so a level getter waits
    // for no more than the pointer's move.
    hr = m_endpoint->ActivatePeakMeter(meter);
    {
        CKmLockGuard meterLock(m_meterLock);
        m_meter = std::move(meter);
    }
    if (FAILED(hr))
        return kmStreamFail(m_log, hr, L"Unable to get Capture Audio Meter Info: %x.\n", hr);

    kmLogInfo(m_log, L"AudioCapture: Initialize capture resampler...");
    if (!InitResampler()) {
        kmDebugOutput(L"Resampler CAPTURE has not been properly initialized\n");
        kmLogError(m_log, L"Resampler CAPTURE has not been properly initialized");
        return E_FAIL;
    }
    kmLogInfo(m_log, L"swr_is_initialized - OK");
    return S_OK;
}

// Builds the converter from the mix format to stereo float at 48000 Hz. All options and the matrix
// go in before swr_init, which fixes the conversion from them. The render side's resampler is a
// separate one and is not touched here.
bool CAudioCapture::InitResampler() {
    const int channels = m_mixFormat.Format.nChannels;
    const int rate = static_cast<int>(m_mixFormat.Format.nSamplesPerSec);
    const AVSampleFormat format = GetSampleFormat(&m_mixFormat.Format);
    const int64_t layout = CA2SWR_chlayout(channels);
    kmLogInfo(m_log, L">>   in_channel_count: %d", channels);
    kmLogInfo(m_log, L">>  out_channel_count: 2");
    kmLogInfo(m_log, L">>  in_channel_layout: %ls", kmChannelLayoutName(layout));
    kmLogInfo(m_log, L">> out_channel_layout: AV_CH_LAYOUT_STEREO");
    kmLogInfo(m_log, L">>     in_sample_rate: %d", rate);
    kmLogInfo(m_log, L">>    out_sample_rate: %d", static_cast<int>(kWorkingRate));
    kmLogInfo(m_log, L">>      in_sample_fmt: %ls", kmSampleFormatName(format));
    kmLogInfo(m_log, L">>     out_sample_fmt: AV_SAMPLE_FMT_FLT");
    // The resampler reads frames of the sample format's size: a mix format
    // whose samples are of another size (packed 24-bit) would be read past the
    // packet's end, so it is refused.
    if (format == AV_SAMPLE_FMT_NONE || channels <= 0 ||
        av_get_bytes_per_sample(format) != m_mixFormat.Format.wBitsPerSample / 8)
        return false;
    m_resampler = swr_alloc();
    if (!m_resampler)
        return false;
    // The channel counts and layouts go in as channel-layout records (the
    // form this FFmpeg reads; a count without a known layout gets the default
    // order for that count).
    AVChannelLayout inLayout{};
    if (layout > 0)
        av_channel_layout_from_mask(&inLayout, static_cast<uint64_t>(layout));
    else
        av_channel_layout_default(&inLayout, channels);
    AVChannelLayout outLayout = AV_CHANNEL_LAYOUT_STEREO;
    av_opt_set_chlayout(m_resampler, "in_chlayout", &inLayout, 0);
    av_opt_set_chlayout(m_resampler, "out_chlayout", &outLayout, 0);
    av_channel_layout_uninit(&inLayout);
    av_opt_set_int(m_resampler, "in_sample_rate", rate, 0);
    av_opt_set_int(m_resampler, "out_sample_rate", kWorkingRate, 0);
    av_opt_set_sample_fmt(m_resampler, "in_sample_fmt", format, 0);
    av_opt_set_sample_fmt(m_resampler, "out_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
    // The first channel goes to both working channels at full level, whatever
    // the microphone's channel count (a mono microphone is not lowered by 3 dB,
    // and the left channel of a stereo one is copied over the right).
    if (channels > 0 && channels <= 64) {
        // Row by row, one row per output channel and one column per input channel, so the weight
        // of input i in output o is matrix[o * channels + i]. For a stereo microphone that is {1,
        // 0, 1, 0}, for a mono one {1, 1}: input 0 feeds both outputs.
        double matrix[2 * 64] = {};
        matrix[0] = 1.0;
        matrix[channels] = 1.0;
        swr_set_matrix(m_resampler, matrix, channels);
    }
    kmLogInfo(m_log, L"Initialize CAPTURE resampler context swr_init ...");
    swr_init(m_resampler);
    // swr_init's own result is not looked at; this query decides whether the set-up succeeded.
    if (swr_is_initialized(m_resampler) <= 0)
        return false;
    ReserveBuffers();
    return true;
}

// Sizes the conversion buffers for the largest packet the stream buffer can
// hold, so that the stream thread allocates nothing.
void CAudioCapture::ReserveBuffers() {
    const int64_t inRate = std::max<int64_t>(1, m_mixFormat.Format.nSamplesPerSec);
    // Works in frames, with at least 480 input frames assumed; the added 480 leave room for what
    // the resampler still holds from earlier packets. A buffer of 882 frames at 44100 Hz becomes
    // 960 + 480 + 64 = 1504 working frames, or 3008 floats.
    const int64_t workFrames =
        av_rescale_rnd(std::max<uint32_t>(m_bufferFrames, 480), kWorkingRate, inRate, AV_ROUND_UP) + 480 +
        kSpareFrames;
    if (m_work.size() < static_cast<size_t>(workFrames) * 2)
        m_work.resize(static_cast<size_t>(workFrames) * 2);
    // Without a render resampler there is no second conversion and nothing to reserve. Otherwise
    // the 1504 working frames from above, with 8-byte frames at 48000 Hz on the output, need 1504
    // + 64 + 64 = 1632 frames, or 13056 bytes. The buffers grow here but do not shrink.
    if (m_render && m_render->GetResampler() && m_render->GetFrameSize() > 0) {
        const int64_t rate = m_render->GetMixFormat().Format.nSamplesPerSec;
        const int64_t frames =
            av_rescale_rnd(workFrames + kSpareFrames, rate, kWorkingRate, AV_ROUND_UP) + kSpareFrames;
        const size_t bytes = static_cast<size_t>(frames) * m_render->GetFrameSize();
        if (m_renderBytes.size() < bytes)
            m_renderBytes.resize(bytes);
    }
}

void CAudioCapture::ReleaseResoursesAudio() {
    kmLogInfo(m_log, L"AudioCapture: ReleaseResoursesAudio ...");
    // The thread uses the events, the capture client and the resampler without taking the list
    // lock, so it has to be joined before they are reset below.
    StopCapture();
    kmLogInfo(m_log, L"AudioCapture: StopCapture ...");
    CKmLockGuard lock(m_listLock);
    kmLogInfo(m_log, L"AudioCapture: Close CaptureShutdownEvent ...");
    m_shutdownEvent.reset();
    kmLogInfo(m_log, L"AudioCapture: Close CaptureAudioSamplesReadyEvent ...");
    m_readyEvent.reset();
    kmLogInfo(m_log, L"AudioCapture: Close CaptureMixFormat ...");
    m_mixFormat = {};
    m_frameSize = 0;
    m_endpoint.reset();
    m_client.reset();
    m_captureClient.reset();
    m_volume.reset();
    {
        CKmLockGuard meterLock(m_meterLock);
        m_meter.reset();
    }
    if (m_resampler) {
        kmLogInfo(m_log, L"AudioCapture: Close ResamplerContext ...");
        // swr_free also sets the pointer to null, which StartCapture checks to refuse a start
        // without a set-up stream.
        swr_free(&m_resampler);
    }
}

bool CAudioCapture::StartCapture() {
    kmLogInfo(m_log, L"AudioCapture: StartCapture");
    if (!m_client || !m_captureClient || !m_resampler) {
        kmLogError(m_log, L"!m_spCaptureAudioClient.p");
        return false;
    }
    // A joinable thread with m_started false is one that left its loop when the stream was lost.
    // It must be joined before m_thread can be assigned again, since assigning over a joinable
    // std::thread ends the program.
    if (m_thread.joinable()) {
        if (m_started.load())
            return true;
        m_thread.join();  // it ended with its stream: start afresh
        m_client->Stop(); // the stream still counts as running; Start would refuse it
    }
    ReserveBuffers(); // the render side's format may have changed since set-up
    m_grewLogged = false;
    kmLogInfo(m_log, L"AudioCapture: Start WASAPICaptureThread...");
    try {
        // The thread is created before the client starts, and waits on its events until packets
        // arrive.
        m_thread = std::thread([this] { CaptureThread(); });
        m_started.store(true);
    } catch (const std::system_error& e) {
        kmLogError(m_log, L"Unable to create transport thread: %x.", e.code().value());
        return false;
    }
    kmLogInfo(m_log, L"AudioCapture: We're ready to go, start capturing!");
    const HRESULT hr = m_client->Start();
    if (FAILED(hr)) {
        kmLogError(m_log, L"Unable to start capture client: %x.\n", hr);
        StopCapture(); // not started: the thread ends and IsStarted says so
        return false;
    }
    return true;
}

void CAudioCapture::StopCapture() {
    kmLogInfo(m_log, L"AudioCapture: StopCapture");
    // A thread that ended by itself is still joinable, so it passes this check and is joined below
    // like a running one. With no thread at all the call does nothing but log.
    if (!m_thread.joinable()) {
        kmLogWarning(m_log, L"!IsStarted");
        return;
    }
    if (m_shutdownEvent) {
        kmLogInfo(m_log, L"AudioCapture: Set CaptureShutdownEvent ...");
        // Wakes the thread from its wait. If it is in the middle of draining packets, it sees the
        // event when it next waits, and the join below lasts until then.
        m_shutdownEvent->Set();
    }
    if (m_client) {
        kmLogInfo(m_log, L"AudioCapture: Stop CaptureAudioClient");
        const HRESULT hr = m_client->Stop();
        if (FAILED(hr))
            kmLogError(m_log, L"Unable to stop audio client: %x\n", hr);
    }
    kmLogInfo(m_log, L"AudioCapture: Stop CaptureThread ...");
    m_thread.join();
    m_started.store(false);
}

double CAudioCapture::GetThreadCpuSeconds() {
    if (!m_thread.joinable())
        return 0.0;
    clockid_t clock;
    timespec ts{};
    // Reads the thread's own CPU clock, not elapsed time; a failure of either call gives 0. As an
    // example, 2 s and 500000000 ns give 2.5.
    if (pthread_getcpuclockid(m_thread.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return 0.0;
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

std::shared_ptr<kmAudioSessionVolume> CAudioCapture::GetStreamVolume() {
    // Set-up and teardown hold this lock too, so a call during SetAudioDevice waits for it to
    // finish, unlike GetPeakMeter.
    CKmLockGuard lock(m_listLock);
    return m_volume;
}

// The level getters call this every 20 ms from the views' threads: it waits
// for no set-up (which holds the list lock across server round trips).
std::shared_ptr<kmAudioPeakMeter> CAudioCapture::GetPeakMeter() {
    CKmLockGuard lock(m_meterLock);
    return m_meter;
}

void CAudioCapture::CaptureThread() {
    // Binds the checker to this run's thread, which KM_ASSERT_THREAD in ProcessPacket then relies
    // on.
    KM_BIND_THREAD(m_captureThread);
    kmRaiseAudioThreadPriority();
    for (;;) {
        // A timeout is only a look for packets whose signal went missing.
        const int which = kmAudioEvent::WaitAny({m_shutdownEvent.get(), m_readyEvent.get()}, 100);
        // 0 is the shutdown event's place in the list above. A ready signal and a timeout both go
        // on to the drain loop.
        if (which == 0)
            break;
        // Every packet that waits: one signal may stand for several. The
        // output is topped up once, after the last of them, with the buffer
        // lock free.
        bool queued = false;
        for (;;) {
            uint8_t* data = nullptr;
            uint32_t frames = 0;
            uint32_t flags = 0;
            const HRESULT hr = m_captureClient->GetNextPacket(data, frames, flags);
            if (kmStreamIsLost(hr)) {
                // The device vanished or the server ended the stream: no packet
                // will come again. Say so, and end here.
                kmLogError(m_log, L"AudioCapture: the capture stream ended on its own: %x", hr);
                // Cleared before the handler runs, so the handler already sees IsStarted as false.
                // The thread object stays joinable, and the next StartCapture or StopCapture joins
                // it.
                m_started.store(false);
                if (m_onStreamLost)
                    m_onStreamLost(hr);
                kmLogInfo(m_log, L"AudioCapture: WASAPICaptureThread end of thread");
                return;
            }
            // Other failures end this drain but not the thread, which waits again and retries at
            // the next signal or timeout.
            if (FAILED(hr) || hr == KM_AUDIO_S_BUFFER_EMPTY)
                break;
            // Silent packets are skipped, so they add nothing to the feeds, the tap or the ring.
            // ProcessPacket stands before the || because the other order would skip the remaining
            // packets once one had been queued.
            if (frames != 0 && !(flags & KM_AUDIO_BUFFERFLAGS_SILENT) && data)
                queued = ProcessPacket(data, frames) || queued;
            // Every packet obtained is given back, including skipped ones and those ProcessPacket
            // turned down. An empty packet or a failed release ends the drain, so the loop cannot
            // spin on it.
            const HRESULT rel = m_captureClient->ReleaseBuffer(frames);
            if (FAILED(rel))
                kmLogError(m_log, L"Unable to release capture buffer: %x!\n", rel);
            if (frames == 0 || FAILED(rel))
                break;
        }
        // queued is true only when ProcessPacket got past its check of m_render, so the pointer
        // needs no test here. TopUp takes the top-up lock, which comes before the buffer lock;
        // calling it from inside ProcessPacket would turn that order round.
        if (queued)
            m_render->TopUp();
    }
    kmLogInfo(m_log, L"AudioCapture: WASAPICaptureThread end of thread");
}

bool CAudioCapture::ProcessPacket(const uint8_t* data, uint32_t frames) {
    KM_ASSERT_THREAD(m_captureThread);
    // Held through both conversions and the ring write: the render side changes the rate
    // correction of its resampler under the same lock, and the room worked out at the end must
    // still be there when the frames are written.
    CKmLockGuard buffer(m_bufferLock);
    // With the bypass switch off the packet goes nowhere, neither to the feeds and the tap nor to
    // the ring. The thread still releases it, so the device's buffer keeps draining.
    if (m_switches && !m_switches->bypass.load())
        return false;
    // Working stream: the whole packet, whole frames only (the resampler reads
    // frames × the mix format's frame size bytes).
    const int64_t inRate = std::max<int64_t>(1, m_mixFormat.Format.nSamplesPerSec);
    // Counts the input frames the resampler still holds together with the new ones. With 16 held
    // and 441 new at 44100 Hz, 457 * 48000 / 44100 rounds up to 498, and the spare 64 make 562
    // frames.
    const int64_t workNeed =
        av_rescale_rnd(swr_get_delay(m_resampler, inRate) + frames, kWorkingRate, inRate, AV_ROUND_UP) +
        kSpareFrames;
    if (m_work.size() < static_cast<size_t>(workNeed) * 2) {
        m_work.resize(static_cast<size_t>(workNeed) * 2);
        // One warning per StartCapture, shared with the render buffer below, so repeated growth
        // does not flood the log from the stream thread.
        if (!m_grewLogged) {
            m_grewLogged = true;
            kmLogWarning(m_log, L"AudioCapture: packet of %u frames, conversion buffers grown", frames);
        }
    }
    const uint8_t* in[1] = {data};
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_work.data())};
    // The output size is in frames, hence the division by 2 for stereo. The result may be fewer
    // frames than the packet stands for while the resampler holds some back; 0 or an error ends
    // the packet here.
    const int n =
        swr_convert(m_resampler, out, static_cast<int>(m_work.size() / 2), in, static_cast<int>(frames));
    if (n <= 0)
        return false;
    m_inBuffer.WriteFrames(m_work.data(), static_cast<uint32_t>(n));
    m_outBuffer.WriteFrames(m_work.data(), static_cast<uint32_t>(n));
    if (m_tap)
        m_tap->OnCaptured(m_work.data(), static_cast<uint32_t>(n));

    SwrContext* renderSwr = m_render ? m_render->GetResampler() : nullptr;
    const uint64_t frameSize = m_render ? m_render->GetFrameSize() : 0;
    // The feeds and the tap have their frames by now, so analysis works without a monitoring
    // output. The zero check also protects the divisions by frameSize below.
    if (!renderSwr || frameSize == 0)
        return false;
    const int64_t rate = m_render->GetMixFormat().Format.nSamplesPerSec;
    // The delay is asked for at the working rate because that is this resampler's input rate. The
    // render side may run it up to 1 % off its base rate; on 480 frames that is about 5 more, well
    // within the spare 64.
    const int64_t renderNeed =
        av_rescale_rnd(n + swr_get_delay(renderSwr, kWorkingRate), rate, kWorkingRate, AV_ROUND_UP) +
        kSpareFrames;
    if (m_renderBytes.size() < static_cast<size_t>(renderNeed) * frameSize) {
        m_renderBytes.resize(static_cast<size_t>(renderNeed) * frameSize);
        if (!m_grewLogged) {
            m_grewLogged = true;
            kmLogWarning(m_log, L"AudioCapture: packet of %u frames, conversion buffers grown", frames);
        }
    }
    const uint8_t* workIn[1] = {reinterpret_cast<const uint8_t*>(m_work.data())};
    uint8_t* renderOut[1] = {m_renderBytes.data()};
    const int m =
        swr_convert(renderSwr, renderOut, static_cast<int>(m_renderBytes.size() / frameSize), workIn, n);
    if (m <= 0)
        return false;
    // Whole frames only: what does not fit in the ring is dropped frame by frame.
    const CAudioFifo::State state = m_renderRing.GetState();
    // Rounds the free bytes down to whole frames, so the ring never holds part of one and the
    // channels stay in step. With 100 bytes free and 8-byte frames, room is 12 * 8 = 96; a packet
    // of 480 frames, 3840 bytes, then keeps its first 12 frames and loses the rest.
    const uint64_t room = (m_renderRing.GetCapacity() - state.fill) / frameSize * frameSize;
    return m_renderRing.Write(m_renderBytes.data(),
                              std::min<uint64_t>(static_cast<uint64_t>(m) * frameSize, room)) > 0;
}

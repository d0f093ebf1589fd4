#include "kmAudioEngine/CAudioRender.h"

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <utility>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include "kmAudioEngine/CAudioFifo.h"
#include "kmAudioEngine/CRenderQueueHold.h"
#include "kmAudioEngine/kmFrameSplice.h"
#include "kmResamplerNames.h"
#include "kmStreamSetup.h"
#include "kmStreamThread.h"
#include "kmSupport/kmLogHelpers.h"

CAudioRender::CAudioRender(CKmLog* log, std::shared_ptr<kmAudioEnumerator> enumerator)
    : m_log(log), m_enumerator(std::move(enumerator)) {
    kmLogInfo(m_log, L"AudioRender constructor");
}

CAudioRender::~CAudioRender() {
    kmLogInfo(m_log, L"AudioRender destructor");
    ReleaseResoursesAudio();
    CKmLockGuard lock(m_listLock);
    m_devices.clear();
}

void CAudioRender::EnumerateAudioDevices() {
    kmLogInfo(m_log, L"AudioRender: EnumerateAudioDevices");
    ReleaseAudioDevices();
    CKmLockGuard lock(m_listLock);
    if (!m_enumerator)
        return;
    std::shared_ptr<kmAudioEndpoint> def;
    if (FAILED(m_enumerator->GetDefaultEndpoint(kmDataFlow::Render, kmRole::Multimedia, def)) || !def)
        return;
    m_devices.push_back({L"Default", def});
    kmLogInfo(m_log, L"AudioRender: Add default render audio device");
    std::vector<std::shared_ptr<kmAudioEndpoint>> endpoints;
    if (FAILED(m_enumerator->EnumEndpoints(kmDataFlow::Render, KM_DEVICE_STATE_ACTIVE, endpoints)) ||
        endpoints.empty())
        return;
    kmLogInfo(m_log, L"AudioRender: Num of render audio devices: %d", static_cast<int>(endpoints.size()));
    for (size_t i = 0; i < endpoints.size(); ++i) {
        std::wstring name;
        if (!endpoints[i] || FAILED(endpoints[i]->GetFriendlyName(name)))
            continue;
        m_devices.push_back({name, endpoints[i]});
        kmLogInfo(m_log, L"AudioRender: [%d]: %ls", static_cast<int>(i), name.c_str());
    }
}

void CAudioRender::ReleaseAudioDevices() {
    kmLogInfo(m_log, L"AudioRender: ReleaseAudioDevices");
    CKmLockGuard lock(m_listLock);
    m_devices.clear();
}

size_t CAudioRender::GetDeviceCount() {
    CKmLockGuard lock(m_listLock);
    return m_devices.size();
}

bool CAudioRender::GetDevice(size_t index, kmPipelineDevice& device) {
    CKmLockGuard lock(m_listLock);
    if (index >= m_devices.size())
        return false;
    device = m_devices[index];
    return true;
}

const kmPipelineDevice* CAudioRender::DeviceAt(size_t index) {
    CKmLockGuard lock(m_listLock);
    return index < m_devices.size() ? &m_devices[index] : nullptr;
}

HRESULT CAudioRender::SetAudioDevice(std::shared_ptr<kmAudioEndpoint> endpoint) {
    kmLogInfo(m_log, L"AudioRender: SetAudioDevice");
    ReleaseResoursesAudio();
    m_endpoint = std::move(endpoint);
    if (!m_endpoint) {
        kmLogError(m_log, L"AudioRender: !m_spRenderDevice");
        return S_FALSE;
    }
    CKmLockGuard lock(m_listLock);

    kmLogInfo(m_log, L"AudioRender: CAudioSessionVolume::CreateInstance ...");
    if (m_sinkFactory)
        m_sessionSink = m_sinkFactory(m_endpoint);
    if (m_sessionSink) {
        kmLogInfo(m_log, L"AudioRender: ASV EnableNotifications");
        m_sessionSink->EnableNotifications();
    }

    kmLogInfo(m_log, L"AudioRender: Create our shutdown and samples ready events- we want auto reset events "
                     L"that start in the not-signaled state.");
    kmLogInfo(m_log, L"AudioRender: Create RenderShutdownEvent");
    m_shutdownEvent = std::make_unique<kmAudioEvent>();
    if (!m_shutdownEvent->IsValid())
        return kmStreamFail(m_log, E_FAIL, L"Unable to create shutdown event: %d.\n", errno);
    kmLogInfo(m_log, L"AudioRender: Create RenderAudioSamplesReadyEvent");
    m_readyEvent = std::make_shared<kmAudioEvent>();
    if (!m_readyEvent->IsValid())
        return kmStreamFail(m_log, E_FAIL, L"Unable to create samples ready event: %d.\n", errno);

    const kmStreamSetupLines lines{L"AudioRender: RenderDevice->Activate ...", nullptr,
                                   L"AudioRender: RenderAudioClient->Initialize ...",
                                   L"AudioRender: Retrieve the buffer size for the audio client. ...",
                                   L"AudioRender: SetEventHandle(m_RenderAudioSamplesReadyEvent) ..."};
    WAVEFORMATEXTENSIBLE mixFormat{};
    HRESULT hr = kmSetUpSharedStream(m_log, lines, *m_endpoint, kBufferDuration, m_readyEvent,
                                     {m_client, mixFormat, m_bufferFrames});
    {
        // The capture thread reads the format and the resampler under the buffer lock.
        const auto buffer = BufferGuard();
        m_mixFormat = mixFormat;
        m_frameSize = m_mixFormat.Format.nBlockAlign;
    }
    if (FAILED(hr))
        return hr;

    kmLogInfo(m_log, L"AudioRender: RenderAudioClient->GetService m_spRenderClient ...");
    hr = m_client->GetRenderClient(m_renderClient);
    if (FAILED(hr))
        return kmStreamFail(m_log, hr, L"Unable to get new Render client: %x.\n", hr);

    kmLogInfo(m_log, L"AudioRender: RenderAudioClient->GetService m_spVolume ...");
    hr = m_client->GetStreamVolume(m_volume);
    if (FAILED(hr))
        return kmStreamFail(m_log, hr, L"Unable to get Render Simple Audio Volume: %x.\n", hr);
    // The engine's own change: its session sink must not report it as another party's.
    m_volume->SetMasterVolume(kStreamVolume, m_hasOwnContext ? &m_ownContext : nullptr);

    kmLogInfo(m_log, L"AudioRender: RenderDevice->Activate m_spMeterInfo ...");
    std::shared_ptr<kmAudioPeakMeter> meter;
    hr = m_endpoint->ActivatePeakMeter(meter);
    {
        CKmLockGuard meterLock(m_meterLock);
        m_meter = std::move(meter);
    }
    if (FAILED(hr))
        return kmStreamFail(m_log, hr, L"Unable to get Render Audio Meter Info: %x.\n", hr);

    kmLogInfo(m_log, L"Initialize render resampler...");
    if (!InitResampler()) {
        kmDebugOutput(L"Resampler RENDER has not been properly initialized\n");
        kmLogError(m_log, L"Resampler RENDER has not been properly initialized");
        return E_FAIL;
    }
    // Frames of another size left in the ring from the previous output would
    // be played as noise: drop them (while stopped, under the buffer lock).
    if (m_ring && m_bufferLock && m_ringFrameSize != 0 && m_ringFrameSize != m_frameSize) {
        CKmLockGuard buffer(*m_bufferLock);
        uint8_t scrap[4096];
        while (m_ring->Read(scrap, sizeof(scrap)) > 0) {
        }
    }
    m_ringFrameSize = m_frameSize;
    return S_OK;
}

bool CAudioRender::InitResampler() {
    const int channels = m_mixFormat.Format.nChannels;
    const int rate = static_cast<int>(m_mixFormat.Format.nSamplesPerSec);
    const AVSampleFormat format = GetSampleFormat(&m_mixFormat.Format);
    const int64_t layout = CA2SWR_chlayout(channels);
    kmLogInfo(m_log, L">>   in_channel_count: 2");
    kmLogInfo(m_log, L">>  out_channel_count: %d", channels);
    kmLogInfo(m_log, L">>  in_channel_layout: AV_CH_LAYOUT_STEREO");
    kmLogInfo(m_log, L">> out_channel_layout: %ls", kmChannelLayoutName(layout));
    kmLogInfo(m_log, L">>     in_sample_rate: 48000");
    kmLogInfo(m_log, L">>    out_sample_rate: %d", rate);
    kmLogInfo(m_log, L">>      in_sample_fmt: AV_SAMPLE_FMT_FLT");
    kmLogInfo(m_log, L">>     out_sample_fmt: %ls", kmSampleFormatName(format));
    // The ring counts frames of the mix format's block alignment; a sample
    // format of another size (packed 24-bit) cannot fill them.
    if (format == AV_SAMPLE_FMT_NONE || channels <= 0 ||
        static_cast<uint32_t>(av_get_bytes_per_sample(format) * channels) != m_frameSize)
        return false;
    SwrContext* resampler = swr_alloc();
    if (!resampler)
        return false;
    // The channel counts and layouts go in as channel-layout records (the
    // form this FFmpeg reads; a count without a known layout gets the default
    // order for that count).
    AVChannelLayout inLayout = AV_CHANNEL_LAYOUT_STEREO;
    AVChannelLayout outLayout{};
    if (layout > 0)
        av_channel_layout_from_mask(&outLayout, static_cast<uint64_t>(layout));
    else
        av_channel_layout_default(&outLayout, channels);
    av_opt_set_chlayout(resampler, "in_chlayout", &inLayout, 0);
    av_opt_set_chlayout(resampler, "out_chlayout", &outLayout, 0);
    av_channel_layout_uninit(&outLayout);
    av_opt_set_int(resampler, "in_sample_rate", 48000, 0);
    av_opt_set_int(resampler, "out_sample_rate", rate, 0);
    av_opt_set_sample_fmt(resampler, "in_sample_fmt", AV_SAMPLE_FMT_FLT, 0);
    av_opt_set_sample_fmt(resampler, "out_sample_fmt", format, 0);
    // The working channels (both carry the microphone's first channel) go to
    // the first two output channels at full level, a mono output takes their
    // mean, further channels stay silent; no layout is needed for any count.
    if (channels <= 64) {
        double matrix[64 * 2] = {};
        if (channels == 1) {
            matrix[0] = 0.5;
            matrix[1] = 0.5;
        } else {
            matrix[0] = 1.0; // out 0 <- left
            matrix[3] = 1.0; // out 1 <- right
        }
        swr_set_matrix(resampler, matrix, 2);
    }
    kmLogInfo(m_log, L"AudioRender: Initialize RENDER resampler context swr_init ...");
    swr_init(resampler);
    const bool ready = swr_is_initialized(resampler) > 0;
    // Handed over under the buffer lock: the capture thread may be converting.
    const auto buffer = BufferGuard();
    m_resampler = resampler;
    m_correctionSet = false;
    m_ringFormat = format;
    m_spliceFrames.assign(size_t(rate) * kSpliceMs / 1000 * m_frameSize, 0);
    return ready;
}

void CAudioRender::ReleaseResoursesAudio() {
    kmLogInfo(m_log, L"AudioRender: ReleaseResoursesAudio");
    StopRender();
    CKmLockGuard lock(m_listLock);
    kmLogInfo(m_log, L"AudioRender: close RenderShutdownEvent");
    m_shutdownEvent.reset();
    kmLogInfo(m_log, L"AudioRender: close RenderAudioSamplesReadyEvent");
    m_readyEvent.reset();
    // What may wait for the server goes after the buffer lock is released.
    auto endpoint = std::move(m_endpoint);
    auto client = std::move(m_client);
    auto renderClient = std::move(m_renderClient);
    auto volume = std::move(m_volume);
    auto sessionSink = std::move(m_sessionSink);
    // The capture thread reads the format and the resampler under the buffer
    // lock for every packet, whether or not the caller stopped it first.
    auto buffer = BufferGuard();
    kmLogInfo(m_log, L"AudioRender: close RenderMixFormat");
    m_mixFormat = {};
    m_frameSize = 0;
    m_endpoint.reset();
    m_client.reset();
    m_renderClient.reset();
    {
        CKmLockGuard meterLock(m_meterLock);
        m_meter.reset();
    }
    m_volume.reset();
    m_sessionSink.reset();
    kmLogInfo(m_log, L"AudioRender: close ASV");
    if (m_resampler) {
        kmLogInfo(m_log, L"AudioRender: close ResamplerContext");
        swr_free(&m_resampler);
    }
}

std::unique_lock<CKmMutex> CAudioRender::BufferGuard() {
    return m_bufferLock ? std::unique_lock<CKmMutex>(*m_bufferLock) : std::unique_lock<CKmMutex>();
}

bool CAudioRender::StartRender() {
    kmLogInfo(m_log, L"AudioRender: StartRender");
    if (!m_client || !m_ring || !m_bufferLock)
        return false;
    if (m_thread.joinable()) {
        if (m_started.load())
            return true;
        m_thread.join();  // it ended with its stream: start afresh
        m_client->Stop(); // the stream still counts as running; Start would refuse it
    }
    kmLogInfo(m_log, L"AudioRender: start WASAPIRenderThread");
    {
        CKmLockGuard topUp(m_topUpLock);
        m_hold.Reset(m_mixFormat.Format.nSamplesPerSec);
        m_pendingDrop = 0;
        m_primed = false;
        m_underflowsSeen = 0;
        m_client->GetUnderflowCount(m_underflowsSeen); // counts since the stream was opened
        PublishHold();
        if (m_resampler && m_correctionSet) {
            // A new stream starts at the base rate.
            const auto buffer = BufferGuard();
            swr_set_compensation(m_resampler, 0, 0);
            m_correctionSet = false;
        }
        m_waitForRoom = true;
    }
    try {
        m_thread = std::thread([this] { RenderThread(); });
        m_started.store(true);
    } catch (const std::system_error& e) {
        kmLogError(m_log, L"Unable to create transport thread: %x.", e.code().value());
        return false;
    }
    kmLogInfo(m_log, L"AudioRender: RenderAudioClient->Start");
    const HRESULT hr = m_client->Start();
    if (FAILED(hr)) {
        kmLogError(m_log, L"Unable to start render client: %x.\n", hr);
        StopRender(); // not started: the thread ends and IsStarted says so
        return false;
    }
    CKmLockGuard topUp(m_topUpLock);
    m_topUps = m_started.load(); // the capture thread tops up from now on (unless the stream ended)
    return true;
}

void CAudioRender::StopRender() {
    kmLogInfo(m_log, L"AudioRender: StopRender");
    if (!m_thread.joinable()) {
        kmLogWarning(m_log, L"!IsStarted");
        return;
    }
    {
        CKmLockGuard topUp(m_topUpLock);
        m_topUps = false; // the capture thread's top-ups end here
    }
    if (m_shutdownEvent)
        m_shutdownEvent->Set();
    if (m_client) {
        kmLogInfo(m_log, L"AudioRender: RenderAudioClient->Stop");
        const HRESULT hr = m_client->Stop();
        if (FAILED(hr))
            kmLogError(m_log, L"Unable to stop audio client: %x\n", hr);
    }
    kmLogInfo(m_log, L"AudioRender: stop RenderThread");
    m_thread.join();
    m_started.store(false);
}

void CAudioRender::SetRing(CAudioFifo* ring, CKmMutex* bufferLock) {
    m_ring = ring;
    m_bufferLock = bufferLock;
}

void CAudioRender::SetOwnEventContext(const GUID& context) {
    CKmLockGuard lock(m_listLock);
    m_ownContext = context;
    m_hasOwnContext = true;
}

void CAudioRender::SetSessionSinkFactory(kmRenderSessionSinkFactory factory) {
    CKmLockGuard lock(m_listLock);
    m_sinkFactory = std::move(factory);
}

std::shared_ptr<kmAudioSessionVolume> CAudioRender::GetStreamVolume() {
    CKmLockGuard lock(m_listLock);
    return m_volume;
}

std::shared_ptr<kmAudioSessionVolume> CAudioRender::GetSessionVolume() {
    CKmLockGuard lock(m_listLock);
    return m_sessionSink ? m_sessionSink->GetSimpleVolume() : nullptr;
}

// The level getters call this every 20 ms from the views' threads: it waits
// for no set-up (which holds the list lock across server round trips).
std::shared_ptr<kmAudioPeakMeter> CAudioRender::GetPeakMeter() {
    CKmLockGuard lock(m_meterLock);
    return m_meter;
}

void CAudioRender::RenderThread() {
    KM_BIND_THREAD(m_renderThread);
    kmRaiseAudioThreadPriority();
    for (;;) {
        // Only a signal that can let frames move wakes the thread: while frames
        // wait in the ring for room on the device, the stream's samples-ready
        // event (the server made room); otherwise the capture thread's "queued"
        // (new frames). The other signal would move nothing: it stays pending
        // and counts at the next wait for it. A wait for the samples-ready
        // event also serves the stream's server connection; without it, the
        // server's messages wait on the connection until the next top-up takes
        // them (the server's requests for more only matter while frames wait).
        const bool waitForRoom = m_waitForRoom.load();
        const int which =
            kmAudioEvent::WaitAny({m_shutdownEvent.get(), waitForRoom ? m_readyEvent.get() : &m_queuedEvent},
                                  waitForRoom ? kWakePeriodMs : kIdleWaitMs);
        if (which == 0)
            break;
        HRESULT hr = S_OK;
        {
            CKmLockGuard topUp(m_topUpLock);
            hr = RenderOnce();
        }
        if (kmStreamIsLost(hr)) {
            kmLogError(m_log, L"AudioRender: the render stream ended on its own: %x", hr);
            {
                CKmLockGuard topUp(m_topUpLock);
                m_topUps = false;
            }
            m_started.store(false);
            if (m_onStreamLost)
                m_onStreamLost(hr);
            break;
        }
    }
    kmLogInfo(m_log, L"AudioRender: WASAPIRenderThread end of thread");
}

void CAudioRender::TopUp() {
    CKmLockGuard topUp(m_topUpLock);
    if (!m_topUps)
        return; // not started, stopping, or the stream ended
    const bool waited = m_waitForRoom.load();
    // A failure is the render thread's to report: it finds it at its next look.
    // (Letting the packet just captured go to the output whole, beyond the
    // hold's cap, spared the render thread's wakes for the frames left over,
    // but hid a fast microphone's drift from the hold: the queue was then held
    // by cuts.)
    if (FAILED(RenderOnce()))
        return;
    if (m_waitForRoom.load() && !waited)
        m_queuedEvent.Set(); // the render thread waits for room from now on
}

HRESULT CAudioRender::RenderOnce() {
    KM_ASSERT_HELD(m_topUpLock);
    uint32_t padding = 0;
    uint32_t bufferFrames = 0;
    if (const HRESULT hr = m_client->GetCurrentPadding(padding); FAILED(hr))
        return hr;
    if (const HRESULT hr = m_client->GetBufferSize(bufferFrames); FAILED(hr))
        return hr;
    const auto now = std::chrono::steady_clock::now();
    CountUnderrun(padding, now);
    CountServerUnderflows(now);
    // The output keeps only the hold's cap queued, not its whole buffer: what
    // comes beyond it waits in the ring, where a cut can still reach it.
    const uint32_t freeFrames = padding < bufferFrames ? bufferFrames - padding : 0;
    const uint64_t cap = m_hold.QueueCap();
    const uint64_t room = std::min<uint64_t>(freeFrames, cap > padding ? cap - padding : 0);
    CKmLockGuard buffer(*m_bufferLock);
    const uint64_t ringFrames = m_ring->GetState().fill / m_frameSize;
    if (!m_primed) {
        // A new stream starts playing once the target is queued: started with
        // the first packet, the output would run dry at once and the queue
        // build up only at the correction's 1 %.
        if (ringFrames + padding < m_hold.TargetFrames()) {
            m_waitForRoom = false;
            return S_OK;
        }
        m_primed = true;
    }
    m_waitForRoom = ringFrames > room;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(room, ringFrames));
    HoldQueue(ringFrames + padding, now);
    if (n == 0)
        return S_OK;
    uint8_t* data = nullptr;
    if (const HRESULT hr = m_renderClient->GetBuffer(n, data); FAILED(hr) || !data)
        return hr;
    MoveFrames(data, n);
    m_renderClient->ReleaseBuffer(n, m_mute.load() ? KM_AUDIO_BUFFERFLAGS_SILENT : 0);
    m_played = true;
    return S_OK;
}

// Under the buffer lock: the hold's look at the whole queue (ring and
// output), a cut it asks for, and the render resampler's rate.
void CAudioRender::HoldQueue(uint64_t queuedFrames, std::chrono::steady_clock::time_point now) {
    KM_ASSERT_HELD(m_topUpLock);
    KM_ASSERT_HELD(*m_bufferLock);
    const auto decision = m_hold.Note(queuedFrames, now);
    if (decision.drop > 0) {
        m_pendingDrop = decision.drop;
        // Asked for here, cut at the next top-up that moves frames (MoveFrames),
        // which may cut less; the counters tell what went.
        kmLogInfo(m_log, L"AudioRender: a backlog stood in the ring: %llu frames to drop, %llu kept",
                  static_cast<unsigned long long>(decision.drop),
                  static_cast<unsigned long long>(m_hold.TargetFrames()));
    }
    if (const auto& correction = decision.correction; correction && m_resampler) {
        const int rc = swr_set_compensation(m_resampler, correction->delta, correction->distance);
        m_correctionSet = rc >= 0 && correction->delta != 0;
        if (rc < 0)
            kmLogWarning(m_log, L"AudioRender: the render resampler refused a rate correction (%d)", rc);
    }
    PublishHold();
}

void CAudioRender::PublishHold() {
    m_holdTarget = m_hold.TargetFrames();
    m_holdFiltered = m_hold.FilteredFrames();
    m_holdCorrectionPpm = m_hold.CorrectionPpm();
    m_holdDriftPpm = m_hold.DriftPpm();
    m_holdCorrections = m_hold.Corrections();
    m_holdRaises = m_hold.TargetRaises();
}

CAudioRender::QueueCounters CAudioRender::GetQueueCounters() const {
    QueueCounters c;
    c.targetFrames = m_holdTarget.load();
    c.filteredFrames = m_holdFiltered.load();
    c.correctionPpm = m_holdCorrectionPpm.load();
    c.driftPpm = m_holdDriftPpm.load();
    c.corrections = m_holdCorrections.load();
    c.targetRaises = m_holdRaises.load();
    c.cuts = m_dropCount.load();
    c.droppedFrames = m_droppedFrames.load();
    c.underruns = m_underrunsTotal.load();
    c.serverUnderflows = m_serverUnderflows.load();
    return c;
}

// The cut of a drop: the first frames of the ring (those that would have
// played next) fade out while the frames after the dropped part fade in, so
// the sound jumps ahead without a click. A top-up too short for the fade, or
// a ring that holds too little beyond this top-up's frames (they went to the
// output meanwhile), moves frames as they are; the hold asks again if the
// backlog stays.
void CAudioRender::MoveFrames(uint8_t* data, uint32_t n) {
    KM_ASSERT_HELD(m_topUpLock);
    KM_ASSERT_HELD(*m_bufferLock);
    const uint64_t bytes = uint64_t(n) * m_frameSize;
    const uint64_t drop = std::exchange(m_pendingDrop, 0);
    if (drop == 0) { // every top-up but the rare one after a backlog
        m_ring->Read(data, bytes);
        return;
    }
    // A drop asked for at a top-up that moved nothing may be more than the
    // ring can give beside this top-up's frames now: the cut takes only what
    // lies beyond them.
    const uint64_t ringFrames = m_ring->GetState().fill / m_frameSize;
    const uint64_t cut = ringFrames > n ? std::min<uint64_t>(drop, ringFrames - n) : 0;
    const uint32_t fade = static_cast<uint32_t>(m_spliceFrames.size() / std::max<uint32_t>(1, m_frameSize));
    if (cut < fade || fade == 0 || n < fade) {
        m_ring->Read(data, bytes);
        return;
    }
    const uint64_t fadeBytes = uint64_t(fade) * m_frameSize;
    m_ring->Read(data, fadeBytes);                  // fades out
    m_ring->Discard((cut - fade) * m_frameSize);    // never played
    m_ring->Read(m_spliceFrames.data(), fadeBytes); // fades in
    kmSpliceFrames(data, m_spliceFrames.data(), fade, m_mixFormat.Format.nChannels, m_ringFormat);
    m_ring->Read(data + fadeBytes, bytes - fadeBytes);
    m_droppedFrames += cut;
    ++m_dropCount;
}

// The device buffer ran dry after sound was played: an underrun. Counted, and
// logged once a second at most with the count since the last line.
void CAudioRender::CountUnderrun(uint32_t padding, std::chrono::steady_clock::time_point now) {
    KM_ASSERT_HELD(m_topUpLock);
    if (padding != 0 || !m_played)
        return;
    m_played = false; // one dry spell is one underrun
    ++m_underruns;
    ++m_underrunsTotal;
    m_hold.NoteUnderrun(now);
    if (now - m_underrunLogged < std::chrono::seconds(1))
        return;
    kmLogWarning(m_log, L"AudioRender: %u underruns of the output", m_underruns);
    m_underruns = 0;
    m_underrunLogged = now;
}

// The server's own reports of silence played for want of sound, which also
// see a cycle that found less than its period queued (PipeWire's pulse server
// plays silence then and keeps the sound: a gap the padding never shows).
void CAudioRender::CountServerUnderflows(std::chrono::steady_clock::time_point now) {
    KM_ASSERT_HELD(m_topUpLock);
    uint64_t count = 0;
    if (FAILED(m_client->GetUnderflowCount(count)) || count <= m_underflowsSeen)
        return;
    m_serverUnderflows += count - m_underflowsSeen;
    m_underflowsSeen = count;
    m_hold.NoteUnderrun(now);
}

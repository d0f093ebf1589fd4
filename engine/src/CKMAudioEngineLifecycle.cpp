// The engine's lifecycle: Init builds and connects the capture engine, the
// render engine, the analyzer and the notification sink; Start and Stop drive
// the two stream threads (render first, then capture); Shutdown takes it all
// down again in an order where nothing is freed while a thread still reads it.
#include "CAudioSessionVolume.h"
#include "CMMNotificationClient.h"
#include "kmAudioEngine/CAudioAnalyzer.h"
#include "kmAudioEngine/CAudioCapture.h"
#include "kmAudioEngine/CAudioRender.h"
#include "kmAudioEngine/CKMAudioEngine.h"

// {6F1D2C3B-8A47-4E59-B0C2-7D1E9A4F5B36}
const GUID KM_ENGINE_EVENT_CONTEXT = {
    0x6F1D2C3B, 0x8A47, 0x4E59, {0xB0, 0xC2, 0x7D, 0x1E, 0x9A, 0x4F, 0x5B, 0x36}};

void CKMAudioEngine::Init(IKmNotifyTarget* target) {
    if (m_capture || m_render || m_analyzer || m_notifyClient)
        return; // already initialised: a second set would orphan the running one
    LogInfo(L"CoreAudio: Init ...");
    m_pNotify.store(target);

    // One enumerator for the output list and the notifications. Without a
    // sound server there is none: the engines then list nothing.
    const std::shared_ptr<kmAudioEnumerator> enumerator = CreateEnumerator();
    CKmLog* const log = m_pLog.load();
    {
        std::unique_lock parts(m_partsLock);
        m_capture = std::make_unique<CAudioCapture>(log, &m_switches);
        m_render = std::make_unique<CAudioRender>(log, enumerator);
        m_analyzer = std::make_unique<CAudioAnalyzer>(&m_switches);
    }
    m_capture->SetRender(m_render.get());
    m_render->SetRing(&m_capture->GetRenderRing(), &m_capture->GetBufferLock());
    m_capture->SetDeviceSource([this](std::vector<kmPipelineDevice>& list) {
        std::lock_guard lock(m_lock);
        for (const auto& mic : m_microphones)
            if (mic)
                list.push_back({mic->GetFriendlyName(), mic->GetDeviceRef()});
    });
    // A stream that dies on its own (its device vanished, the server ended it):
    // logged by its side, which then counts as stopped; the studio hears of it
    // as of the list or output it belongs to, and starts again from there.
    m_capture->SetStreamLostHandler([this](HRESULT hr) {
        LogError(L"CoreAudio: the microphone's stream was lost (%x): monitoring stopped",
                 static_cast<unsigned>(hr));
        PostNotify(KM_MSG_MIC_LIST_CHANGED, 0, 0);
    });
    m_render->SetStreamLostHandler([this](HRESULT hr) {
        LogError(L"CoreAudio: the output's stream was lost (%x): monitoring stopped",
                 static_cast<unsigned>(hr));
        PostNotify(KM_MSG_RENDER_CHANGED, 0, 0);
    });
    m_render->SetOwnEventContext(KM_ENGINE_EVENT_CONTEXT);
    m_render->SetSessionSinkFactory([this, enumerator](const std::shared_ptr<kmAudioEndpoint>& endpoint)
                                        -> std::unique_ptr<IRenderSessionSink> {
        std::unique_ptr<CAudioSessionVolume> sink;
        const HRESULT hr = CAudioSessionVolume::CreateInstance(m_pNotify.load(), sink, endpoint, enumerator);
        if (FAILED(hr))
            LogError(L"CoreAudio: CAudioSessionVolume::CreateInstance failed: %x", unsigned(hr));
        return sink;
    });
    m_analyzer->SetFeeds(&m_capture->GetInBuffer(), &m_capture->GetOutBuffer());
    m_analyzer->Start();

    m_notifyClient = std::make_shared<CMMNotificationClient>(this);
    LogInfo(L"CoreAudio: CMMNotificationClient Init");
    // Without registration device changes are not followed; everything else works.
    const HRESULT hr = enumerator ? m_notifyClient->Register(enumerator) : E_POINTER;
    if (FAILED(hr))
        LogError(L"CoreAudio: RegisterEndpointNotificationCallback failed: %x", unsigned(hr));

    LoadConfig();
    LoadPlugins();
    RebuildRender();
    RebuildCapture();
}

bool CKMAudioEngine::IsInit() const {
    return m_pNotify.load() != nullptr;
}

void CKMAudioEngine::Shutdown() {
    LogInfo(L"CoreAudio: Shutdown");
    ClearDeviceKM();
    LogInfo(L"CoreAudio: Stop");
    if (m_capture && m_render) {
        m_render->StopRender();
        m_capture->StopCapture();
    }
    // Once this returns no notification runs: nothing touches the engines any more.
    if (m_notifyClient)
        m_notifyClient->Unregister();
    if (m_capture) {
        LogInfo(L"CoreAudio: DestroyCapture");
        m_capture->ReleaseAudioDevices();
    }
    if (m_render) {
        LogInfo(L"CoreAudio: DestroyRender ...");
        m_render->ReleaseAudioDevices();
    }
    // The analysis thread reads the capture engine's buffers: it ends first.
    if (m_analyzer) {
        m_analyzer->Stop();
        m_analyzer->SetFeeds(nullptr, nullptr);
    }
    {
        // Views may be reading the analysis results right now; they hold the
        // parts lock shared while they do.
        std::unique_lock parts(m_partsLock);
        m_notifyClient.reset();
        // The render side frees its resampler under the capture side's buffer
        // lock and plays from its ring: both go with the capture side, so the
        // render side lets go of them first (its threads have ended above).
        if (m_render)
            m_render->SetRing(nullptr, nullptr);
        if (m_capture)
            m_capture->SetRender(nullptr);
        m_capture.reset();
        m_render.reset();
        m_analyzer.reset();
    }
    m_pNotify.store(nullptr);
    LogInfo(L"CoreAudio: Shutdown OK");
}

bool CKMAudioEngine::IsStarted() const {
    return m_capture && m_render && m_capture->IsStarted() && m_render->IsStarted();
}

void CKMAudioEngine::Start() {
    LogInfo(L"CoreAudio: Start");
    if (!m_capture || !m_render)
        return;
    if (IsStarted()) {
        LogInfo(L"CoreAudio: Stop");
        m_render->StopRender();
        m_capture->StopCapture();
    }
    m_render->StartRender();
    m_capture->StartCapture();
}

void CKMAudioEngine::Stop() {
    LogInfo(L"CoreAudio: Stop");
    if (m_capture && m_render) {
        m_render->StopRender();
        m_capture->StopCapture();
    }
}

void CKMAudioEngine::Refresh() {
    LogInfo(L"CoreAudio: Refresh");
    if (IsStarted()) {
        LogInfo(L"CoreAudio: Stop");
        m_render->StopRender();
        m_capture->StopCapture();
    }
    RebuildCapture();
}

void CKMAudioEngine::RebuildCapture() {
    LogInfo(L"CoreAudio: RebuildCapture");
    DestroyCapture();
    ClearDeviceKM();
    FillDevicesKM();
    if (!m_capture)
        return;
    m_capture->EnumerateAudioDevices();
    m_capture->SelectFirstDevice(); // an empty list leaves capture without a device
}

void CKMAudioEngine::DestroyCapture() {
    LogInfo(L"CoreAudio: DestroyCapture");
    if (m_capture)
        m_capture->ReleaseAudioDevices();
}

void CKMAudioEngine::RebuildRender() {
    LogInfo(L"CoreAudio: RebuildRender");
    DestroyRender();
    if (!m_render)
        return;
    m_render->EnumerateAudioDevices();
    if (const kmPipelineDevice* first = m_render->DeviceAt(0)) {
        std::shared_ptr<kmAudioEndpoint> endpoint = first->endpoint;
        m_render->SetAudioDevice(std::move(endpoint));
    }
    LogInfo(L"CoreAudio: RenderEngine Set Default Audio Device");
}

void CKMAudioEngine::DestroyRender() {
    LogInfo(L"CoreAudio: DestroyRender ...");
    if (m_render)
        m_render->ReleaseAudioDevices();
}

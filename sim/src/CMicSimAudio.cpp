#include "kmMicSimCore/CMicSimAudio.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "kmPlatform/kmAudioPulse.h"

CMicSimAudio::CMicSimAudio(CSignalGenerator::Setting signal,
                           std::map<std::string, CSignalGenerator::Setting> signals)
    : m_signal(std::move(signal)), m_signals(std::move(signals)) {}

CMicSimAudio::~CMicSimAudio() {
    Stop();
}

bool CMicSimAudio::Start(const std::string& server, std::string& error) {
    kmAudioPulseOptions options;
    options.server = server;
    // A lost server is looked for again, and each plugged microphone offers its
    // source on the new one, as a real sound card's source comes back with it.
    options.reconnectIntervalMs = 500;
    const HRESULT hr = kmAudioCreateEnumerator(m_enumerator, options);
    if (FAILED(hr)) {
        m_enumerator.reset();
        error = "no sound server reachable";
        return false;
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string pattern = std::string(runtime && *runtime ? runtime : "/tmp") + "/kmMicSim-audio.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        error = "cannot make a folder for the pipes under " + pattern;
        m_enumerator.reset();
        return false;
    }
    m_folder = pattern;
    m_stopping = false;
    m_worker = std::thread([this] { Run(); });
    return true;
}

void CMicSimAudio::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_cv.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    m_sources.clear(); // unloads them
    if (!m_folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
        m_folder.clear();
    }
    m_enumerator.reset();
}

std::shared_ptr<CDspSnapshot> CMicSimAudio::Snapshot(const std::string& serial,
                                                     const CMicFirmware::Settings& dsp) {
    auto& snapshot = m_snapshots[serial];
    if (!snapshot)
        snapshot = std::make_shared<CDspSnapshot>(dsp);
    else
        snapshot->Set(dsp);
    return snapshot;
}

void CMicSimAudio::OnPlugged(const kmSimMicIdentity& mic, const std::string& devicePath,
                             const CMicFirmware::Settings& dsp) {
    {
        std::lock_guard lock(m_mutex);
        Snapshot(mic.serial, dsp);
        m_queue.push_back({true, mic, devicePath});
    }
    m_cv.notify_all();
}

void CMicSimAudio::OnUnplugged(const kmSimMicIdentity& mic, const std::string& devicePath) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({false, mic, devicePath});
    }
    m_cv.notify_all();
}

void CMicSimAudio::OnDspChanged(const kmSimMicIdentity& mic, const CMicFirmware::Settings& dsp) {
    std::lock_guard lock(m_mutex);
    Snapshot(mic.serial, dsp);
}

void CMicSimAudio::Run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_cv.wait_for(lock, kRecheck, [this] { return m_stopping || !m_queue.empty(); })) {
            lock.unlock();
            OfferAgain();
            lock.lock();
            continue;
        }
        if (m_stopping)
            return;
        Work work = std::move(m_queue.front());
        m_queue.pop_front();
        std::shared_ptr<CDspSnapshot> snapshot = m_snapshots[work.mic.serial];
        lock.unlock();
        m_sources.erase(work.mic.serial); // an unplug, or a plug of a source already loaded
        // Serials that differ only in characters a source name cannot hold would
        // share a name, and the server refuses the second: that one gets no source.
        const std::string name = CMicAudioSource::SourceNameOf(work.mic.serial);
        bool taken = false;
        for (const auto& [serial, source] : m_sources)
            taken = taken || source->SourceName() == name;
        if (work.plug && taken)
            std::fprintf(stderr,
                         "kmMicSim: %s: the source name %s is taken by another microphone, no source\n",
                         work.mic.serial.c_str(), name.c_str());
        if (work.plug && snapshot && !taken) {
            const auto own = m_signals.find(work.mic.serial);
            auto source =
                std::make_unique<CMicAudioSource>(m_enumerator, work.mic, work.devicePath, m_folder,
                                                  own != m_signals.end() ? own->second : m_signal, snapshot);
            std::string error;
            if (source->Start(error))
                m_sources[work.mic.serial] = std::move(source);
            else
                std::fprintf(stderr, "kmMicSim: %s: %s\n", work.mic.serial.c_str(), error.c_str());
        }
        lock.lock();
    }
}

void CMicSimAudio::OfferAgain() {
    for (auto& [serial, source] : m_sources) {
        std::shared_ptr<kmAudioEndpoint> endpoint;
        const std::wstring id =
            L"source:" + std::wstring(source->SourceName().begin(), source->SourceName().end());
        // Only a source the server had and lost; one it has not shown yet is left alone.
        if (FAILED(m_enumerator->GetEndpoint(id, endpoint)) ||
            endpoint->GetState() != KM_DEVICE_STATE_NOTPRESENT)
            continue;
        // The server lost the source (it was restarted): load it again once the
        // server answers.
        std::string error;
        source->Stop();
        if (source->Start(error))
            std::fprintf(stderr, "kmMicSim: %s: source offered again\n", serial.c_str());
    }
}

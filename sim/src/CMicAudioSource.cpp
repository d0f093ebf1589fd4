#include "kmMicSimCore/CMicAudioSource.h"

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kmMicSimCore/CDspShaper.h"
#include "kmPlatform/kmAudioClient.h"
#include "kmPlatform/kmAudioEndpoint.h"
#include "kmPlatform/kmAudioEvent.h"
#include "kmPlatform/kmAudioPulse.h"
#include "kmSupport/kmConvert.h"

namespace {

constexpr const char* kVendorId = "10c4";
constexpr const char* kProductId = "eab0";
// The feed's playback buffer: what the feeder keeps queued ahead of the
// source. A loaded machine may keep the feeder from running for a good part
// of it (with 30 ms the source had holes at a load of 20 on two cores).
constexpr int64_t kFeedBuffer = 2000000; // 200 ms in units of 100 ns
// The feed appears in the connection's cache within this after its module loaded.
constexpr auto kFeedShowsWithin = std::chrono::seconds(3);

std::string Hex(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

} // namespace

void CDspSnapshot::Set(const CMicFirmware::Settings& dsp) {
    std::lock_guard lock(m_mutex);
    m_dsp = dsp;
    ++m_generation;
}

CMicFirmware::Settings CDspSnapshot::Get(uint64_t& generation) const {
    std::lock_guard lock(m_mutex);
    generation = m_generation;
    return m_dsp;
}

CMicAudioSource::CMicAudioSource(std::shared_ptr<kmAudioEnumerator> enumerator, const kmSimMicIdentity& mic,
                                 std::string devicePath, const CSignalGenerator::Setting& signal,
                                 std::shared_ptr<CDspSnapshot> dsp)
    : m_enumerator(std::move(enumerator)), m_mic(mic), m_devicePath(std::move(devicePath)),
      m_sourceName(SourceNameOf(mic.serial)), m_signal(signal), m_dsp(std::move(dsp)) {}

CMicAudioSource::~CMicAudioSource() {
    Stop();
}

std::string CMicAudioSource::SourceNameOf(const std::string& serial) {
    std::string name = "kmmicsim_";
    for (char ch : serial) {
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           ch == '_' || ch == '-' || ch == '.';
        name += plain ? ch : '_';
    }
    return name;
}

unsigned CMicAudioSource::PortOf(const std::string& devicePath) {
    const size_t dash = devicePath.rfind("/9-");
    if (dash == std::string::npos)
        return 0;
    unsigned port = 0;
    for (size_t i = dash + 3; i < devicePath.size(); ++i) {
        const char ch = devicePath[i];
        if (ch < '0' || ch > '9')
            return 0;
        port = port * 10 + static_cast<unsigned>(ch - '0');
        if (port > 1000000)
            return 0;
    }
    return port;
}

bool CMicAudioSource::Start(std::string& error) {
    const unsigned port = PortOf(m_devicePath);
    if (port == 0) {
        error = "no USB port in the device path \"" + m_devicePath + "\"";
        return false;
    }
    const std::string n = std::to_string(port);
    kmAudioFedSource source;
    source.sourceName = m_sourceName;
    source.rate = kRate;
    source.channels = 1;
    source.properties = {
        {"device.description", "Microphone (" + m_mic.product + ")"},
        {"device.bus", "usb"},
        {"device.vendor.id", kVendorId},
        {"device.product.id", kProductId},
        {"device.serial", m_mic.serial},
        {"sysfs.path", m_devicePath + "/9-" + n + ":1.0/sound/card" + n},
    };
    const HRESULT hr = kmAudioLoadFedSource(m_enumerator, source, m_feedModule, m_module);
    if (FAILED(hr)) {
        error = "cannot load the source " + m_sourceName + " (" + Hex(hr) + ")";
        return false;
    }
    m_loaded = true;
    if (const HRESULT opened = OpenFeed(); FAILED(opened)) {
        error = "cannot play into the feed of " + m_sourceName + " (" + Hex(opened) + ")";
        Stop();
        return false;
    }
    m_stop = false;
    m_feeder = std::thread([this] { Feed(); });
    return true;
}

HRESULT CMicAudioSource::OpenFeed() {
    const std::wstring id = ConvertUTF8ToUnicode("sink:" + kmAudioFeedSinkName(m_sourceName));
    // The server has made the feed; the connection's cache shows it once the
    // server's change event is answered. Until then the cache may still hold the
    // record of an earlier feed of the same name, marked not present (a
    // microphone plugged in again): only a present feed will do.
    std::shared_ptr<kmAudioEndpoint> endpoint;
    HRESULT hr = E_FAIL;
    const auto until = std::chrono::steady_clock::now() + kFeedShowsWithin;
    for (;;) {
        hr = m_enumerator->GetEndpoint(id, endpoint);
        if (SUCCEEDED(hr) && endpoint->GetState() == KM_DEVICE_STATE_NOTPRESENT)
            hr = KM_AUDIO_E_DEVICE_INVALIDATED;
        if (SUCCEEDED(hr) || std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (FAILED(hr))
        return hr;
    // The feed's own format, as loaded: float, mono, kRate.
    WAVEFORMATEXTENSIBLE format{};
    m_event = std::make_shared<kmAudioEvent>();
    if (FAILED(hr = endpoint->ActivateClient(m_client)) || FAILED(hr = m_client->GetMixFormat(format)))
        return hr;
    if (format.Format.nChannels != 1 || format.Format.wBitsPerSample != 32 ||
        format.SubFormat != KSDATAFORMAT_SUBTYPE_IEEE_FLOAT) {
        m_client.reset();
        return KM_AUDIO_E_UNSUPPORTED_FORMAT;
    }
    if (FAILED(hr = m_client->Initialize(KM_AUDIO_STREAMFLAGS_EVENTCALLBACK | KM_AUDIO_STREAMFLAGS_NOPERSIST,
                                         kFeedBuffer, &format.Format)) ||
        FAILED(hr = m_client->GetBufferSize(m_bufferFrames)) ||
        FAILED(hr = m_client->SetEventHandle(m_event)) || FAILED(hr = m_client->GetRenderClient(m_render)) ||
        FAILED(hr = m_client->Start())) {
        m_render.reset();
        m_client.reset();
        return hr;
    }
    return S_OK;
}

void CMicAudioSource::Stop() {
    {
        std::lock_guard lock(m_stopMutex);
        m_stop = true;
    }
    if (m_event)
        m_event->Set();
    if (m_feeder.joinable())
        m_feeder.join();
    m_render.reset();
    m_client.reset(); // closes the stream before its sink goes
    if (m_loaded) {
        kmAudioUnloadModule(m_enumerator, m_module);
        kmAudioUnloadModule(m_enumerator, m_feedModule);
    }
    m_loaded = false;
}

void CMicAudioSource::Feed() {
    CSignalGenerator generator(m_signal, kRate);
    CDspShaper shaper(kRate);
    uint64_t seen = 0;
    shaper.SetSettings(m_dsp->Get(seen));
    std::vector<float> block(kBlockFrames);
    for (;;) {
        {
            std::lock_guard lock(m_stopMutex);
            if (m_stop)
                return;
        }
        uint32_t padding = 0;
        // A stream the server lost stays quiet until the source is offered again.
        while (SUCCEEDED(m_client->GetCurrentPadding(padding)) && m_bufferFrames - padding >= kBlockFrames) {
            uint64_t generation = 0;
            const CMicFirmware::Settings dsp = m_dsp->Get(generation);
            if (generation != seen) {
                shaper.SetSettings(dsp);
                seen = generation;
            }
            generator.Generate(block);
            shaper.Process(block);
            uint8_t* data = nullptr;
            if (FAILED(m_render->GetBuffer(kBlockFrames, data)))
                break;
            std::memcpy(data, block.data(), block.size() * sizeof(float));
            m_render->ReleaseBuffer(kBlockFrames, 0);
        }
        m_event->Wait(100);
    }
}

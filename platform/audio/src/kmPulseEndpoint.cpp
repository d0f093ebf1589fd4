/*
 * Answers questions about one device by looking up its id in the context's cache on each call, and
 * creates the client, peak meter and session volume for it. Nothing from the record is kept here,
 * so each answer reflects the cache at that moment. The id and flow are fixed at construction, and
 * the shared context stays alive as long as the endpoint does.
 */
#include "kmPulseEndpoint.h"

#include "kmPlatform/kmUsb.h"
#include "kmPlatform/kmUsbSysfs.h"
#include "kmPulseAudioClient.h"
#include "kmPulseContext.h"
#include "kmPulsePeakMeter.h"
#include "kmPulseSession.h"
#include "kmSupport/kmConvert.h"

kmPulseEndpoint::kmPulseEndpoint(std::shared_ptr<kmPulseContext> context, std::wstring id, kmDataFlow flow)
    : m_context(std::move(context)), m_id(std::move(id)), m_flow(flow) {}

uint32_t kmPulseEndpoint::GetState() const {
    kmPulseDevice device;
    // An id the cache has no record of reads the same as a device that went away.
    if (!m_context->FindDevice(m_id, device))
        return KM_DEVICE_STATE_NOTPRESENT;
    return device.state;
}

HRESULT kmPulseEndpoint::GetFriendlyName(std::wstring& name) const {
    kmPulseDevice device;
    if (!m_context->FindDevice(m_id, device))
        return KM_AUDIO_E_NOTFOUND;
    name = ConvertUTF8ToUnicode(device.description);
    return S_OK;
}

HRESULT kmPulseEndpoint::GetContainerId(GUID& containerId) const {
    // Cleared first, so a caller sees a null id on each failure path.
    containerId = GUID{};
    kmPulseDevice device;
    if (!m_context->FindDevice(m_id, device))
        return KM_AUDIO_E_NOTFOUND;
    // The first property that yields a non-null id wins; a missing or unusable one just moves on
    // to the next key.
    for (const char* key : {KM_AUDIO_PROP_SYSFS_PATH, KM_AUDIO_PROP_BUS_PATH}) {
        auto it = device.properties.find(key);
        if (it == device.properties.end())
            continue;
        const GUID id = kmUsbContainerIdFromAudioProperty(it->second);
        if (!id.IsNull()) {
            containerId = id;
            return S_OK;
        }
    }
    // Without a path (PipeWire may leave "sysfs.path" out): the card's folder in
    // sysfs by its ALSA card number.
    for (const char* key : {KM_AUDIO_PROP_ALSA_CARD, KM_AUDIO_PROP_API_ALSA_CARD}) {
        auto it = device.properties.find(key);
        if (it == device.properties.end())
            continue;
        const std::string path = kmUsbSoundCardPath(it->second);
        // An empty path means no folder for this card, so the lookup is skipped and the next key
        // gets its turn.
        const GUID id = path.empty() ? GUID{} : kmUsbContainerIdFromAudioProperty(path);
        if (!id.IsNull()) {
            containerId = id;
            return S_OK;
        }
    }
    return KM_AUDIO_E_NOTFOUND;
}

HRESULT kmPulseEndpoint::GetProperty(const std::string& key, std::string& value) const {
    kmPulseDevice device;
    if (!m_context->FindDevice(m_id, device))
        return KM_AUDIO_E_NOTFOUND;
    auto it = device.properties.find(key);
    if (it == device.properties.end())
        return KM_AUDIO_E_NOTFOUND;
    value = it->second;
    return S_OK;
}

HRESULT kmPulseEndpoint::ActivateClient(std::shared_ptr<kmAudioClient>& client) {
    // Ready() tells the two causes apart: with the connection up the device itself is gone,
    // otherwise the whole service is. A device that is present but not active still gets a client.
    if (GetState() == KM_DEVICE_STATE_NOTPRESENT)
        return m_context->Ready() ? KM_AUDIO_E_DEVICE_INVALIDATED : KM_AUDIO_E_SERVICE_NOT_RUNNING;
    client = std::make_shared<kmPulseAudioClient>(m_context, m_id, m_flow);
    return S_OK;
}

HRESULT kmPulseEndpoint::ActivatePeakMeter(std::shared_ptr<kmAudioPeakMeter>& meter) {
    kmPulseDevice device;
    if (!m_context->FindDevice(m_id, device) || device.state == KM_DEVICE_STATE_NOTPRESENT)
        return m_context->Ready() ? KM_AUDIO_E_DEVICE_INVALIDATED : KM_AUDIO_E_SERVICE_NOT_RUNNING;
    // A meter has to record from a source. A capture endpoint is one itself; a render endpoint is
    // heard through its sink's monitor, and without a monitor there is nothing to measure.
    const std::string source = m_flow == kmDataFlow::Capture ? device.name : device.monitorSource;
    if (source.empty())
        return KM_AUDIO_E_NOTFOUND;
    auto created = std::make_shared<kmPulsePeakMeter>(m_context);
    // The meter is handed out only once it is open, so a failure leaves the caller's pointer as it
    // was.
    if (HRESULT hr = created->Open(source); FAILED(hr))
        return hr;
    meter = std::move(created);
    return S_OK;
}

HRESULT kmPulseEndpoint::GetSessionVolume(std::shared_ptr<kmAudioSessionVolume>& session) {
    // The context is also passed as a shared pointer, which the raw call through -> would not give
    // it.
    auto found = m_context->Session(m_context, m_id);
    if (!found)
        return KM_AUDIO_E_NOTFOUND;
    session = std::move(found);
    return S_OK;
}

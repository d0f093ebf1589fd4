// The fake endpoint: its record as the test set it, and the stream, meter and session it activates.
#include "kmFakeCore.h"

#include "kmPlatform/kmUsb.h"
#include "kmSupport/kmConvert.h"

namespace kmFake {

namespace {

// Answers questions about one endpoint and opens its stream, peak meter and session volume. The
// object keeps just the id and the direction and looks the record up in Core under the mutex on
// each query, so a change to the record shows at once through handles given out earlier. The
// activation methods first draw an injected failure, then test the endpoint, then build the fake
// on the same Core.
class FakeEndpoint : public kmAudioEndpoint {
public:
    FakeEndpoint(std::shared_ptr<Core> core, std::wstring id, kmDataFlow flow)
        : m_core(std::move(core)), m_id(std::move(id)), m_flow(flow) {}

    std::wstring GetId() const override { return m_id; }
    kmDataFlow GetDataFlow() const override { return m_flow; }
    uint32_t GetState() const override {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        // A missing record and a deleted one look the same here, while the name and property
        // getters below still answer for a deleted endpoint.
        return e == nullptr || e->deleted ? KM_DEVICE_STATE_NOTPRESENT : e->sampleSpec.state;
    }
    HRESULT GetFriendlyName(std::wstring& name) const override {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_NOTFOUND;
        name = e->sampleSpec.friendlyName;
        return S_OK;
    }
    HRESULT GetContainerId(GUID& containerId) const override {
        containerId = GUID{};
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_NOTFOUND;
        // The sysfs path is tried first. A path that yields a null GUID does not end the search,
        // so the bus path still gets its turn; if both fail, containerId is left null.
        for (const char* key : {KM_AUDIO_PROP_SYSFS_PATH, KM_AUDIO_PROP_BUS_PATH}) {
            auto it = e->sampleSpec.properties.find(key);
            if (it != e->sampleSpec.properties.end()) {
                containerId = kmUsbContainerIdFromAudioProperty(it->second);
                if (!containerId.IsNull())
                    return S_OK;
            }
        }
        return KM_AUDIO_E_NOTFOUND;
    }
    HRESULT GetProperty(const std::string& key, std::string& value) const override {
        std::lock_guard lock(m_core->mutex);
        FakeEndpointState* e = m_core->Find(m_id);
        if (e == nullptr)
            return KM_AUDIO_E_NOTFOUND;
        // The friendly name stands in for the description only when the record has no such
        // property; one that is set wins, even if it is empty.
        if (key == KM_AUDIO_PROP_DESCRIPTION && e->sampleSpec.properties.count(key) == 0) {
            value = ConvertUnicodeToUTF8(e->sampleSpec.friendlyName);
            return S_OK;
        }
        auto it = e->sampleSpec.properties.find(key);
        if (it == e->sampleSpec.properties.end())
            return KM_AUDIO_E_NOTFOUND;
        value = it->second;
        return S_OK;
    }
    HRESULT ActivateClient(std::shared_ptr<kmAudioClient>& client) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::ActivateClient); FAILED(hr))
            return hr;
        if (!m_core->Alive(m_id))
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        // Built with the mutex held, which works because the constructors of the client, meter and
        // session do not lock it.
        client = MakeClient(m_core, m_id, m_flow);
        return S_OK;
    }
    HRESULT ActivatePeakMeter(std::shared_ptr<kmAudioPeakMeter>& meter) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::ActivatePeakMeter); FAILED(hr))
            return hr;
        if (!m_core->Alive(m_id))
            return KM_AUDIO_E_DEVICE_INVALIDATED;
        meter = MakeMeter(m_core, m_id);
        return S_OK;
    }
    HRESULT GetSessionVolume(std::shared_ptr<kmAudioSessionVolume>& session) override {
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetSessionVolume); FAILED(hr))
            return hr;
        // Asks only for a record, not for Alive, so the session volume of an inactive or deleted
        // endpoint can still be opened, unlike its stream or meter.
        if (m_core->Find(m_id) == nullptr)
            return KM_AUDIO_E_NOTFOUND;
        session = MakeSession(m_core, m_id);
        return S_OK;
    }

private:
    std::shared_ptr<Core> m_core;
    std::wstring m_id;
    kmDataFlow m_flow;
};

} // namespace

std::shared_ptr<kmAudioEndpoint> MakeEndpoint(std::shared_ptr<Core> core, std::wstring id, kmDataFlow flow) {
    return std::make_shared<FakeEndpoint>(std::move(core), std::move(id), flow);
}

} // namespace kmFake

// The fake enumerator: the endpoints in the order the test added them, the defaults, the notification
// clients.
#include "kmFakeCore.h"

#include <algorithm>

namespace kmFake {

namespace {

// Finds endpoints by listing, by default or by id, and keeps the list of notification clients. The
// lookups share a pattern: clear the output, lock Core, draw an injected failure, then wrap the
// record's id in a new endpoint object. Two lookups of one id therefore return different objects
// over the same record. Registered clients are held by shared pointer in Core until they are
// unregistered.
class FakeEnumerator : public kmAudioEnumerator {
public:
    explicit FakeEnumerator(std::shared_ptr<Core> core) : m_core(std::move(core)) {}

    HRESULT EnumEndpoints(kmDataFlow flow, uint32_t stateMask,
                          std::vector<std::shared_ptr<kmAudioEndpoint>>& endpoints) override {
        endpoints.clear();
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::EnumEndpoints); FAILED(hr))
            return hr;
        for (const std::wstring& id : m_core->order) {
            // Every id in order needs a record in endpoints, as at() throws for a missing one.
            const FakeEndpointState& e = m_core->endpoints.at(id);
            // One shared bit between state and mask is enough to pass, so a mask of 0 lists
            // nothing.
            if (e.deleted || (e.sampleSpec.state & stateMask) == 0)
                continue;
            if (flow != kmDataFlow::All && e.sampleSpec.flow != flow)
                continue;
            endpoints.push_back(MakeEndpoint(m_core, id, e.sampleSpec.flow));
        }
        return S_OK;
    }

    HRESULT GetDefaultEndpoint(kmDataFlow flow, kmRole, std::shared_ptr<kmAudioEndpoint>& endpoint) override {
        endpoint.reset();
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetDefaultEndpoint); FAILED(hr))
            return hr;
        if (flow == kmDataFlow::All)
            return E_INVALIDARG;
        // The role is ignored: there is one default for each direction. A default that is no
        // longer active is reported as not found and not replaced by another endpoint.
        const std::wstring& id = m_core->defaults[flow == kmDataFlow::Render ? 0 : 1];
        if (id.empty() || !m_core->Alive(id))
            return KM_AUDIO_E_NOTFOUND;
        endpoint = MakeEndpoint(m_core, id, flow);
        return S_OK;
    }

    HRESULT GetEndpoint(const std::wstring& endpointId, std::shared_ptr<kmAudioEndpoint>& endpoint) override {
        endpoint.reset();
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::GetEndpoint); FAILED(hr))
            return hr;
        FakeEndpointState* e = m_core->Find(endpointId);
        if (e == nullptr || e->deleted)
            return KM_AUDIO_E_NOTFOUND;
        endpoint = MakeEndpoint(m_core, endpointId, e->sampleSpec.flow);
        return S_OK;
    }

    HRESULT RegisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& client) override {
        if (!client)
            return E_INVALIDARG;
        std::lock_guard lock(m_core->mutex);
        if (HRESULT hr = m_core->Take(kmFakeAudioOp::RegisterNotificationClient); FAILED(hr))
            return hr;
        // Registering a client twice succeeds but keeps one entry, so it is notified once and a
        // single unregister removes it.
        if (std::find(m_core->clients.begin(), m_core->clients.end(), client) == m_core->clients.end())
            m_core->clients.push_back(client);
        return S_OK;
    }

    HRESULT UnregisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& client) override {
        // Declared outside the locked block so that, if this is the last reference, the client is
        // destroyed after the mutex is released and after Forget has run.
        std::shared_ptr<kmAudioNotificationClient> dropped;
        kmAudioNotifier* async;
        {
            std::lock_guard lock(m_core->mutex);
            auto it = std::find(m_core->clients.begin(), m_core->clients.end(), client);
            if (it == m_core->clients.end())
                return KM_AUDIO_E_NOTFOUND;
            dropped = std::move(*it);
            m_core->clients.erase(it);
            async = m_core->notifier.get();
        }
        // Called without the lock, and with the client already off the list, so no later Notify
        // can queue a call for it.
        if (async != nullptr)
            async->Forget(client.get());
        return S_OK;
    }

private:
    std::shared_ptr<Core> m_core;
};

} // namespace

std::shared_ptr<kmAudioEnumerator> MakeEnumerator(std::shared_ptr<Core> core) {
    return std::make_shared<FakeEnumerator>(std::move(core));
}

} // namespace kmFake

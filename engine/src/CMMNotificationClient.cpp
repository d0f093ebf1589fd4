// The engine's endpoint notification sink.
#include "CMMNotificationClient.h"

#include "kmAudioEngine/CKMAudioEngine.h"

CMMNotificationClient::CMMNotificationClient(CKMAudioEngine* engine) : m_engine(engine) {}

// While registered the enumerator holds a reference to the sink, so a sink
// being destroyed is registered nowhere: there is nothing to undo.
CMMNotificationClient::~CMMNotificationClient() = default;

HRESULT CMMNotificationClient::Register(std::shared_ptr<kmAudioEnumerator> enumerator) {
    if (!enumerator)
        return E_POINTER;
    Unregister();
    const HRESULT hr = enumerator->RegisterNotificationClient(shared_from_this());
    if (SUCCEEDED(hr))
        m_enumerator = std::move(enumerator);
    return hr;
}

void CMMNotificationClient::Unregister() {
    if (!m_enumerator)
        return;
    // Called with a reference of our own: the enumerator may drop its last one here.
    m_enumerator->UnregisterNotificationClient(shared_from_this());
    m_enumerator.reset();
}

HRESULT CMMNotificationClient::OnDeviceStateChanged(const std::wstring& endpointId, uint32_t newState) {
    m_engine->DoDeviceChange(endpointId.c_str(), newState);
    return S_OK;
}

HRESULT CMMNotificationClient::OnDeviceAdded(const std::wstring& endpointId) {
    m_engine->DoDeviceAdded(endpointId.c_str());
    return S_OK;
}

HRESULT CMMNotificationClient::OnDeviceRemoved(const std::wstring& endpointId) {
    m_engine->DoDeviceRemoved(endpointId.c_str());
    return S_OK;
}

HRESULT CMMNotificationClient::OnDefaultDeviceChanged(kmDataFlow flow, kmRole,
                                                      const std::wstring& endpointId) {
    // Only the output matters: the studio's monitoring follows the default output.
    if (flow == kmDataFlow::Render)
        m_engine->DoRenderChanged(endpointId.c_str());
    else if (flow == kmDataFlow::Capture)
        m_engine->DoCaptureChanged(endpointId.c_str());
    return S_OK;
}

HRESULT CMMNotificationClient::OnPropertyValueChanged(const std::wstring&, const std::string&) {
    return S_OK;
}

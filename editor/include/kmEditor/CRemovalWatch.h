// The editor's endpoint-notification sink: for every state change of an audio
// endpoint it looks up the endpoint's USB container id and hands it, with the
// new state, to a callback. Runs on the audio layer's notification thread; the
// callback must only pass the values on to the user-interface thread, where the
// device link decides whether the endpoint was this microphone.
#pragma once

#include <functional>
#include <memory>

#include "kmPlatform/kmAudioEnumerator.h"

class CRemovalWatch : public kmAudioNotificationClient {
public:
    using Report = std::function<void(const GUID& containerId, uint32_t newState)>;

    CRemovalWatch(std::weak_ptr<kmAudioEnumerator> enumerator, Report report);

    HRESULT OnDeviceStateChanged(const std::wstring& endpointId, uint32_t newState) override;
    HRESULT OnDeviceAdded(const std::wstring&) override { return S_OK; }
    HRESULT OnDeviceRemoved(const std::wstring&) override { return S_OK; }
    HRESULT OnDefaultDeviceChanged(kmDataFlow, kmRole, const std::wstring&) override { return S_OK; }
    HRESULT OnPropertyValueChanged(const std::wstring&, const std::string&) override { return S_OK; }

private:
    std::weak_ptr<kmAudioEnumerator> m_enumerator;
    Report m_report;
};

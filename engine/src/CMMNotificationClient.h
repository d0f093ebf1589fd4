// The engine's sink for the system's endpoint notifications: a device arrived,
// went away, changed state, or the default output changed. It forwards each
// one to the engine's reaction (DoDeviceAdded, ...), which updates the
// microphone list and tells the studio.
//
// The engine creates it in Init and registers it with an enumerator it keeps;
// Shutdown unregisters it (after which no call runs or comes) and frees it.
// While registered, the enumerator and the sink hold each other: Unregister
// breaks that cycle.
// Calls come on the audio layer's notification thread.
#pragma once

#include <memory>

#include "kmPlatform/kmAudioEnumerator.h"
#include "kmPlatform/kmAudioNotificationClient.h"

class CKMAudioEngine;

class CMMNotificationClient final : public kmAudioNotificationClient,
                                    public std::enable_shared_from_this<CMMNotificationClient> {
public:
    // The engine must outlive the registration.
    explicit CMMNotificationClient(CKMAudioEngine* engine);
    ~CMMNotificationClient() override;
    CMMNotificationClient(const CMMNotificationClient&) = delete;
    CMMNotificationClient& operator=(const CMMNotificationClient&) = delete;

    // Registers with the enumerator for endpoint notifications and keeps both.
    // The registration's result; on failure nothing is kept.
    HRESULT Register(std::shared_ptr<kmAudioEnumerator> enumerator);
    // Unregisters when registered; releases the enumerator. Returns once no
    // callback runs any more.
    void Unregister();
    bool IsRegistered() const { return m_enumerator != nullptr; }

    HRESULT OnDeviceStateChanged(const std::wstring& endpointId, uint32_t newState) override;
    HRESULT OnDeviceAdded(const std::wstring& endpointId) override;
    HRESULT OnDeviceRemoved(const std::wstring& endpointId) override;
    HRESULT OnDefaultDeviceChanged(kmDataFlow flow, kmRole role, const std::wstring& endpointId) override;
    HRESULT OnPropertyValueChanged(const std::wstring& endpointId, const std::string& key) override;

private:
    CKMAudioEngine* m_engine;
    std::shared_ptr<kmAudioEnumerator> m_enumerator;
};

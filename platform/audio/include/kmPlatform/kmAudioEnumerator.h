// The entry point of the audio layer: lists endpoints, answers the defaults,
// finds an endpoint by id and delivers endpoint notifications.
//
// Every object of the layer is owned through std::shared_ptr; the objects an
// enumerator hands out keep the connection to the sound server alive, so they
// may outlive the enumerator. Calls may come from any thread; no call blocks
// longer than the connection's operation timeout.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kmAudioEndpoint.h"
#include "kmAudioNotificationClient.h"
#include "kmAudioTypes.h"

class kmAudioEnumerator {
public:
    virtual ~kmAudioEnumerator() = default;

    // Endpoints of a direction (or both) whose state is in stateMask, in the
    // system's order. Monitors of render endpoints are no capture endpoints.
    virtual HRESULT EnumEndpoints(kmDataFlow flow, uint32_t stateMask,
                                  std::vector<std::shared_ptr<kmAudioEndpoint>>& endpoints) = 0;
    // The default endpoint of a direction; KM_AUDIO_E_NOTFOUND when there is none.
    virtual HRESULT GetDefaultEndpoint(kmDataFlow flow, kmRole role,
                                       std::shared_ptr<kmAudioEndpoint>& endpoint) = 0;
    // Any endpoint the process has seen, present or not; KM_AUDIO_E_NOTFOUND otherwise.
    virtual HRESULT GetEndpoint(const std::wstring& endpointId,
                                std::shared_ptr<kmAudioEndpoint>& endpoint) = 0;

    // The layer holds the client until it is unregistered. When Unregister
    // returns, no call to that client is running or will come (unless Unregister
    // is called from inside one of its own calls).
    virtual HRESULT RegisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& client) = 0;
    virtual HRESULT
    UnregisterNotificationClient(const std::shared_ptr<kmAudioNotificationClient>& client) = 0;
};

// What a program implements to follow the system's audio endpoints. The audio
// layer calls it on its own notification thread, never on the caller's thread
// and never while it holds a lock of its own, so a handler may call back into
// the enumerator. Calls for one registration come one at a time, in the order
// the changes happened.
#pragma once

#include <cstdint>
#include <string>

#include "kmAudioTypes.h"

class kmAudioNotificationClient {
public:
    virtual ~kmAudioNotificationClient() = default;

    // An endpoint changed its state (KM_DEVICE_STATE_*): an endpoint that went
    // away becomes KM_DEVICE_STATE_NOTPRESENT, one that came back ACTIVE.
    virtual HRESULT OnDeviceStateChanged(const std::wstring& endpointId, uint32_t newState) = 0;
    // An endpoint the process had not seen before appeared.
    virtual HRESULT OnDeviceAdded(const std::wstring& endpointId) = 0;
    // An endpoint was deleted from the system's list (the fake backend fires it;
    // the sound server's endpoints only come and go through their state).
    virtual HRESULT OnDeviceRemoved(const std::wstring& endpointId) = 0;
    // The default endpoint of a direction changed; one call per role. The id is
    // empty when the direction has no default any more.
    virtual HRESULT OnDefaultDeviceChanged(kmDataFlow flow, kmRole role, const std::wstring& endpointId) = 0;
    // A property of an endpoint changed (key as in kmAudioEndpoint::GetProperty).
    virtual HRESULT OnPropertyValueChanged(const std::wstring& endpointId, const std::string& key) = 0;
};

// Helpers for engine tests on the fake audio backend: capture endpoints that
// belong to the simulator's microphones.
#pragma once

#include <string>

#include "kmAudioFake/kmFakeAudio.h"
#include "kmMicSimCore/kmSimMicIdentity.h"
#include "kmPlatform/kmUsb.h"

// Container id of the simulated microphone at --mic position n (1-based).
inline GUID SimContainerId(int position) {
    return kmUsbContainerIdFromDevicePath(kmSimMicDevicePath(position));
}

// A capture endpoint of the fake backend that belongs to the microphone at position n.
inline kmFakeEndpointSpec MicEndpoint(const std::wstring& id, int position, const std::wstring& name) {
    kmFakeEndpointSpec endpointSpec;
    endpointSpec.id = id;
    endpointSpec.flow = kmDataFlow::Capture;
    endpointSpec.friendlyName = name;
    const std::string usb = kmSimMicDevicePath(position);
    const std::string port = usb.substr(usb.rfind('/') + 1);
    endpointSpec.properties["sysfs.path"] =
        usb + "/" + port + ":1.0/sound/card" + std::to_string(position + 2);
    return endpointSpec;
}

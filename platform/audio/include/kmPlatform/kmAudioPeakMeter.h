// The peak meter of an endpoint: the level of everything the device records
// (capture) or plays (render), whoever's streams carry it.
#pragma once

#include "kmAudioTypes.h"

class kmAudioPeakMeter {
public:
    virtual ~kmAudioPeakMeter() = default;
    // The largest absolute sample value of the last metering period over all
    // channels, linear 0.0 to 1.0; 0.0 while the device delivers nothing.
    // Never waits. KM_AUDIO_E_DEVICE_INVALIDATED once the endpoint went away.
    virtual HRESULT GetPeakValue(float& peak) = 0;
};

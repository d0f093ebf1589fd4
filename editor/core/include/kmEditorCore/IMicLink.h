// The commands that profile apply and device reset send to a microphone. The
// device link CMicDevice is the real one; tests drive the flows through scripted
// stand-ins.
#pragma once

#include <cstdint>

#include "kmSupport/kmMicProtocol.h"
#include "kmSupport/kmTypes.h"

class IMicLink {
public:
    virtual ~IMicLink() = default;

    // A connection is open.
    virtual bool IsOpen() = 0;
    // The set command of a setting with its value (the status reply stays pending
    // until GetLastStatus). ALC_VOLUME has no set command: E_INVALIDARG, nothing sent.
    virtual HRESULT SetField(kmMic::Field field, uint8_t value) = 0;
    // Collects the status byte of the last set command: S_OK for 0.
    virtual HRESULT GetLastStatus() = 0;
    virtual HRESULT ResetStatus() = 0;
    virtual HRESULT ResetDefault() = 0;
    // (Re)opens and initialises the connection to the device number.
    virtual void StartDevice(int deviceNumber) = 0;
};

// The microphone's 25 one-byte DSP settings, in record order. The member names
// are the profile keys; kmMic::Field indexes them.
#pragma once

#include <cstdint>

#include "kmSupport/kmMicProtocol.h"

struct DspParams {
    uint8_t DirVolume = 0;
    uint8_t DirZoom = 0;
    uint8_t DirBeam = 0;
    uint8_t LPF = 0;
    uint8_t HPF_1 = 0;
    uint8_t HPF_2 = 0;
    uint8_t DspVolume = 0;
    uint8_t EQ_NOTCH = 0;
    uint8_t EQ_1_GAIN = 0;
    uint8_t EQ_2_GAIN = 0;
    uint8_t EQ_3_GAIN = 0;
    uint8_t EQ_4_GAIN = 0;
    uint8_t EQ_5_GAIN = 0;
    uint8_t EQ_POWER = 0;
    uint8_t EQ_1_BW_MODE = 0;
    uint8_t EQ_2_BW_MODE = 0;
    uint8_t EQ_3_BW_MODE = 0;
    uint8_t EQ_4_BW_MODE = 0;
    uint8_t EQ_5_BW_MODE = 0;
    uint8_t ALC_RECOVERY = 0;
    uint8_t ALC_MODE = 0;
    uint8_t ALC_REF_VALUE = 0;
    uint8_t ALC_VOLUME = 0;
    uint8_t OUT_VOLUME = 0;
    uint8_t TPA = 0;

    // The field by its index; an index outside the record is a programming error.
    uint8_t& operator[](kmMic::Field f);
    uint8_t operator[](kmMic::Field f) const;

    friend bool operator==(const DspParams&, const DspParams&) = default;
};

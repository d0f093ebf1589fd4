/*
 * Gives access to the byte members of DspParams by field number, through one table of member
 * pointers. Both subscript operators index that table, so its order alone ties a kmMic::Field to
 * its member; two swapped entries would compile and silently exchange two settings.
 */
#include "kmEditorCore/DspParams.h"

#include <array>
#include <cassert>

namespace {

using Member = uint8_t DspParams::*;

// Record order, which is also the order of kmMic::Field.
constexpr std::array<Member, kmMic::FieldCount> kMembers = {
    &DspParams::DirVolume,    &DspParams::DirZoom,       &DspParams::DirBeam,      &DspParams::LPF,
    &DspParams::HPF_1,        &DspParams::HPF_2,         &DspParams::DspVolume,    &DspParams::EQ_NOTCH,
    &DspParams::EQ_1_GAIN,    &DspParams::EQ_2_GAIN,     &DspParams::EQ_3_GAIN,    &DspParams::EQ_4_GAIN,
    &DspParams::EQ_5_GAIN,    &DspParams::EQ_POWER,      &DspParams::EQ_1_BW_MODE, &DspParams::EQ_2_BW_MODE,
    &DspParams::EQ_3_BW_MODE, &DspParams::EQ_4_BW_MODE,  &DspParams::EQ_5_BW_MODE, &DspParams::ALC_RECOVERY,
    &DspParams::ALC_MODE,     &DspParams::ALC_REF_VALUE, &DspParams::ALC_VOLUME,   &DspParams::OUT_VOLUME,
    &DspParams::TPA,
};

} // namespace

uint8_t& DspParams::operator[](kmMic::Field f) {
    // Checked only in builds with assertions; under NDEBUG the caller must make sure that f is a
    // real field.
    assert(f >= 0 && f < kmMic::FieldCount);
    return this->*kMembers[static_cast<size_t>(f)];
}

uint8_t DspParams::operator[](kmMic::Field f) const {
    assert(f >= 0 && f < kmMic::FieldCount);
    return this->*kMembers[static_cast<size_t>(f)];
}

// The microphone's DSP protocol over its HID-to-UART channel, shared by the
// host side (the editor's device link) and the simulated microphone.
//
// A request is 1 to 4 bytes in one write, without framing: the opcode tells the
// length. A get request is answered by an echo byte and the data bytes; a set
// request by one status byte (KM_MIC_STATUS_OK for success).
#pragma once

#include <array>
#include <cstdint>
#include <cwctype>
#include <string_view>

namespace kmMic {

// ---- opcodes --------------------------------------------------------------
inline constexpr uint8_t OP_RESET = 0x02;         // 02 sub g1 g2: sub 00 factory defaults, 01 status reset
inline constexpr uint8_t OP_GET_VERSION = 0x03;   // 03 -> echo, API version, firmware version
inline constexpr uint8_t OP_GET_DIRECTION = 0x04; // 04 00 -> echo, DirVolume, DirZoom, DirBeam
inline constexpr uint8_t OP_SET_DIR_VOLUME = 0x05;
inline constexpr uint8_t OP_SET_DIR_ZOOM = 0x06;
inline constexpr uint8_t OP_SET_DIR_BEAM = 0x07;
inline constexpr uint8_t OP_GET_STATUS = 0x08; // 08 block -> block, data (blocks below)
inline constexpr uint8_t OP_SET_DSP_VOLUME = 0x09;
inline constexpr uint8_t OP_SET_ALC = 0x0A; // 0A index value: 0 recovery, 1 mode, 2 reference
inline constexpr uint8_t OP_SET_HPF1 = 0x0B;
inline constexpr uint8_t OP_SET_HPF2 = 0x0C;
inline constexpr uint8_t OP_SET_LPF = 0x0D;
inline constexpr uint8_t OP_SET_EQ_GAIN = 0x0E; // 0E index value: 0 notch mask, 1..5 band gain
inline constexpr uint8_t OP_SET_EQ_MODE = 0x0F; // 0F index value: 0 power mask, 1..5 band mode
inline constexpr uint8_t OP_GET_EXT = 0x10;     // 10 block -> block, data (extended blocks below)
inline constexpr uint8_t OP_SET_EXT_OUT_VOLUME = 0x15;
inline constexpr uint8_t OP_SET_EXT_TPA = 0x16;

// ---- status blocks of OP_GET_STATUS and OP_GET_EXT (also their echo bytes) --
inline constexpr uint8_t BLOCK_DSP = 0x00;            // DspVolume
inline constexpr uint8_t BLOCK_ALC = 0x01;            // ALC_RECOVERY, ALC_MODE, ALC_REF_VALUE, ALC_VOLUME
inline constexpr uint8_t BLOCK_HPF_LPF = 0x02;        // HPF_1, HPF_2, LPF
inline constexpr uint8_t BLOCK_EQ_NOTCH_GAIN = 0x03;  // EQ_NOTCH, EQ_1_GAIN .. EQ_5_GAIN
inline constexpr uint8_t BLOCK_EQ_POWER_BW = 0x04;    // EQ_POWER, EQ_1_BW_MODE .. EQ_5_BW_MODE
inline constexpr uint8_t BLOCK_EXT_OUT_VOLUME = 0x09; // OUT_VOLUME
inline constexpr uint8_t BLOCK_EXT_TPA = 0x0A;        // TPA

// ---- reset commands -------------------------------------------------------
inline constexpr uint8_t RESET_DEFAULT = 0x00;
inline constexpr uint8_t RESET_STATUS = 0x01;
// The guard pair that follows the sub-index of both reset commands; a reset
// request with any other pair is rejected by the microphone.
inline constexpr uint8_t RESET_GUARD_1 = 0x5A;
inline constexpr uint8_t RESET_GUARD_2 = 0xA5;

// ---- status byte of a set command -------------------------------------------
inline constexpr uint8_t STATUS_OK = 0x00;
inline constexpr uint8_t STATUS_BAD_VALUE = 0x01;   // value out of the field's range
inline constexpr uint8_t STATUS_BAD_INDEX = 0x02;   // band or sub-index the command does not have
inline constexpr uint8_t STATUS_UNSUPPORTED = 0x03; // the model lacks the field
inline constexpr uint8_t STATUS_BAD_GUARD = 0x04;   // reset request with a wrong guard pair
inline constexpr uint8_t STATUS_FAILED = 0x05;      // the microphone could not apply the setting

// ---- the 25 DSP settings, in record order; the names are the profile keys ----
enum Field : int {
    DirVolume,
    DirZoom,
    DirBeam,
    LPF,
    HPF_1,
    HPF_2,
    DspVolume,
    EQ_NOTCH,
    EQ_1_GAIN,
    EQ_2_GAIN,
    EQ_3_GAIN,
    EQ_4_GAIN,
    EQ_5_GAIN,
    EQ_POWER,
    EQ_1_BW_MODE,
    EQ_2_BW_MODE,
    EQ_3_BW_MODE,
    EQ_4_BW_MODE,
    EQ_5_BW_MODE,
    ALC_RECOVERY,
    ALC_MODE,
    ALC_REF_VALUE,
    ALC_VOLUME,
    OUT_VOLUME,
    TPA,
    FieldCount
};

inline constexpr std::array<std::string_view, FieldCount> kFieldNames = {
    "DirVolume",    "DirZoom",       "DirBeam",      "LPF",          "HPF_1",
    "HPF_2",        "DspVolume",     "EQ_NOTCH",     "EQ_1_GAIN",    "EQ_2_GAIN",
    "EQ_3_GAIN",    "EQ_4_GAIN",     "EQ_5_GAIN",    "EQ_POWER",     "EQ_1_BW_MODE",
    "EQ_2_BW_MODE", "EQ_3_BW_MODE",  "EQ_4_BW_MODE", "EQ_5_BW_MODE", "ALC_RECOVERY",
    "ALC_MODE",     "ALC_REF_VALUE", "ALC_VOLUME",   "OUT_VOLUME",   "TPA"};

// ---- models -----------------------------------------------------------------
struct Model {
    std::string_view productName;
    int number;
    uint8_t pageMask; // 1 ALC, 2 filters, 4 equaliser, 8 direction, 16 output volume, 32 power out loop
};

inline constexpr std::array<Model, 6> kModels = {{
    {"CP2114 USB-Audio Bridge", 0, 15},
    {"Q3000", 1, 15},
    {"Q3100", 2, 31},
    {"Q110", 3, 23},
    {"P420", 4, 55},
    {"P4207", 5, 55},
}};

// Model number of a product name compared without regard to case; -1 for none.
template <typename Char> int ModelFromProduct(std::basic_string_view<Char> name) {
    for (const Model& m : kModels) {
        if (m.productName.size() != name.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; ++i)
            same = std::towlower(static_cast<wint_t>(static_cast<unsigned char>(m.productName[i]))) ==
                   std::towlower(static_cast<wint_t>(name[i]));
        if (same)
            return m.number;
    }
    return -1;
}
inline int ModelFromProduct(std::string_view name) {
    return ModelFromProduct<char>(name);
}
inline int ModelFromProduct(std::wstring_view name) {
    return ModelFromProduct<wchar_t>(name);
}

// Which settings a model has: the direction fields for models 0 to 2, the
// output volume for 2 to 5, the power out loop for 4 and 5, all others for
// every known model. An unknown model (-1) has none.
inline constexpr bool ModelHasField(int model, Field f) {
    if (model < 0 || model > 5)
        return false;
    switch (f) {
    case DirVolume:
    case DirZoom:
    case DirBeam:
        return model <= 2;
    case OUT_VOLUME:
        return model >= 2;
    case TPA:
        return model >= 4;
    default:
        return f >= 0 && f < FieldCount;
    }
}

} // namespace kmMic

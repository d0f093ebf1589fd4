// The microphone's DSP protocol over its HID-to-UART channel, shared by the
// host side (the editor's device link) and the simulated microphone.
//
// A request is 1 to 4 bytes in one write, without framing: the opcode tells the
// length. A get request is answered by an echo byte and the data bytes; a set
// request by one status byte (KM_MIC_STATUS_OK for success).
#pragma once

#include <array>
#include <cstddef>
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

// ---- value limits ---------------------------------------------------------------
// The 0 dB value of each level scale: A (DspVolume, ALC_REF_VALUE, ALC_VOLUME;
// 0.375 dB a step, larger is louder), D (DirVolume; 1 dB a step, larger is
// quieter) and O (OUT_VOLUME; 0.5 dB a step, larger is quieter).
inline constexpr uint8_t kLevelA0dB = 145;
inline constexpr uint8_t kLevelD0dB = 16;
inline constexpr uint8_t kLevelO0dB = 24;
inline constexpr int kBands = 5; // equaliser bands 1 .. 5, sub-indices 1 .. 5 of their commands
// The highest gain a band takes in each width class (index 1 .. 3; 0 is no class).
inline constexpr std::array<uint8_t, 4> kBandGainLimits = {0, 53, 103, 157};
// A band code (EQ_k_BW_MODE): width class 1 .. 3 in the high nibble, centre
// frequency index 1 .. 9 in the low one.
inline constexpr bool ValidBandCode(uint8_t code) {
    const int width = code >> 4, centre = code & 0x0F;
    return width >= 1 && width <= 3 && centre >= 1 && centre <= 9;
}

// ---- set commands ---------------------------------------------------------------
// One row per setting the host may set (ALC_VOLUME is read-only). A request is
// the opcode, the sub-index when the command has one, and the value; the
// microphone answers STATUS_BAD_VALUE for a value outside [min, max] (or, for a
// band code, one that ValidBandCode refuses). The two texts are the device
// link's log lines: before the write (a printf format over the request bytes)
// and after a write that went out.
inline constexpr int kNoIndex = -1;

struct SetCommand {
    Field field;
    uint8_t opcode;
    int index; // the sub-index byte, kNoIndex for a two-byte request
    uint8_t min;
    uint8_t max;
    bool bandCode; // the value is a band code; min and max do not apply
    const wchar_t* requestLog;
    const wchar_t* successLog;
};

// clang-format off
inline constexpr std::array<SetCommand, 24> kSetCommands = {{
    {DirVolume, OP_SET_DIR_VOLUME, kNoIndex, 0, 41, false,
     L"Command: Set DIR Volume -  0x%02hhx 0x%02hhx", L"Command: Set DIR Volume - HID_UART_SUCCESS"},
    {DirZoom, OP_SET_DIR_ZOOM, kNoIndex, 0, 255, false,
     L"Command: Set DIR Zoom - 0x%02hhx 0x%02hhx", L"Command: Set DIR Zoom - HID_UART_SUCCESS"},
    {DirBeam, OP_SET_DIR_BEAM, kNoIndex, 0, 6, false,
     L"Command: Set DIR Beam - 0x%02hhx 0x%02hhx", L"Command: Set DIR Beam - HID_UART_SUCCESS"},
    {DspVolume, OP_SET_DSP_VOLUME, kNoIndex, 4, 241, false, // 4 is mute, one below 5 .. 241
     L"Command: Set DSP Volume - 0x%02hhx 0x%02hhx", L"Command: Set DSP Volume - HID_UART_SUCCESS"},
    {ALC_RECOVERY, OP_SET_ALC, 0, 0, 255, false,
     L"Command: Set ALC Recovery - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set ALC Recovery - HID_UART_SUCCESS"},
    {ALC_MODE, OP_SET_ALC, 1, 0, 255, false,
     L"Command: Set ALC MODE - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set ALC MODE - HID_UART_SUCCESS"},
    {ALC_REF_VALUE, OP_SET_ALC, 2, 4, 241, false,
     L"Command: Set ALC Ref Volume - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set ALC Ref Volume - HID_UART_SUCCESS"},
    {HPF_1, OP_SET_HPF1, kNoIndex, 0, 4, false,
     L"Command: Set HPF 1m - 0x%02hhx 0x%02hhx", L"Command: Set HPF 1 - HID_UART_SUCCESS"},
    {HPF_2, OP_SET_HPF2, kNoIndex, 0, 10, false,
     L"Command: Set HPF 2 - 0x%02hhx 0x%02hhx", L"Command: Set HPF 2 - HID_UART_SUCCESS"},
    {LPF, OP_SET_LPF, kNoIndex, 0, 10, false,
     L"Command: Set LPF - 0x%02hhx 0x%02hhx", L"Command: Set LPF - HID_UART_SUCCESS"},
    {EQ_NOTCH, OP_SET_EQ_GAIN, 0, 0, 255, false,
     L"Command: Set EQ NOTCH - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ NOTCH - HID_UART_SUCCESS"},
    // A band's gain is checked against the widest class's limit, not the width the band
    // has at that moment: the host sets a band's gain before its mode when it applies a profile.
    {EQ_1_GAIN, OP_SET_EQ_GAIN, 1, 0, kBandGainLimits[3], false,
     L"Command: Set EQ Gain - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Gain - HID_UART_SUCCESS"},
    {EQ_2_GAIN, OP_SET_EQ_GAIN, 2, 0, kBandGainLimits[3], false,
     L"Command: Set EQ Gain - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Gain - HID_UART_SUCCESS"},
    {EQ_3_GAIN, OP_SET_EQ_GAIN, 3, 0, kBandGainLimits[3], false,
     L"Command: Set EQ Gain - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Gain - HID_UART_SUCCESS"},
    {EQ_4_GAIN, OP_SET_EQ_GAIN, 4, 0, kBandGainLimits[3], false,
     L"Command: Set EQ Gain - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Gain - HID_UART_SUCCESS"},
    {EQ_5_GAIN, OP_SET_EQ_GAIN, 5, 0, kBandGainLimits[3], false,
     L"Command: Set EQ Gain - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Gain - HID_UART_SUCCESS"},
    {EQ_POWER, OP_SET_EQ_MODE, 0, 0, 255, false,
     L"Command: Set EQ Power - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Power - HID_UART_SUCCESS"},
    {EQ_1_BW_MODE, OP_SET_EQ_MODE, 1, 0, 255, true,
     L"Command: Set EQ Band Mode - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Band Mode - HID_UART_SUCCESS"},
    {EQ_2_BW_MODE, OP_SET_EQ_MODE, 2, 0, 255, true,
     L"Command: Set EQ Band Mode - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Band Mode - HID_UART_SUCCESS"},
    {EQ_3_BW_MODE, OP_SET_EQ_MODE, 3, 0, 255, true,
     L"Command: Set EQ Band Mode - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Band Mode - HID_UART_SUCCESS"},
    {EQ_4_BW_MODE, OP_SET_EQ_MODE, 4, 0, 255, true,
     L"Command: Set EQ Band Mode - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Band Mode - HID_UART_SUCCESS"},
    {EQ_5_BW_MODE, OP_SET_EQ_MODE, 5, 0, 255, true,
     L"Command: Set EQ Band Mode - 0x%02hhx 0x%02hhx 0x%02hhx", L"Command: Set EQ Band Mode - HID_UART_SUCCESS"},
    {OUT_VOLUME, OP_SET_EXT_OUT_VOLUME, kNoIndex, 0, 204, false, // 204 is mute, one above 0 .. 203
     L"Command: Set Extended Analog Output volume - 0x%02hhx 0x%02hhx",
     L"Command: Set Extended Analog Output volume - HID_UART_SUCCESS"},
    {TPA, OP_SET_EXT_TPA, kNoIndex, 0, 255, false,
     L"Command: Set Extended Analog Gain volume and TPA mode - 0x%02hhx 0x%02hhx",
     L"Command: Set Extended Analog Gain volume and TPA mode - HID_UART_SUCCESS"},
}};
// clang-format on

// The set command of a field; null for ALC_VOLUME and anything outside the record.
inline constexpr const SetCommand* FindSetCommand(Field f) {
    for (const SetCommand& c : kSetCommands)
        if (c.field == f)
            return &c;
    return nullptr;
}
// The set command a request names (the index counts only for commands that have
// one); null for an opcode that sets nothing or a sub-index the command lacks.
inline constexpr const SetCommand* FindSetCommand(uint8_t opcode, uint8_t index) {
    for (const SetCommand& c : kSetCommands)
        if (c.opcode == opcode && (c.index == kNoIndex || c.index == index))
            return &c;
    return nullptr;
}
inline constexpr bool IsSetOpcode(uint8_t opcode) {
    for (const SetCommand& c : kSetCommands)
        if (c.opcode == opcode)
            return true;
    return false;
}
// A set opcode that takes a sub-index before the value.
inline constexpr bool IsIndexedSetOpcode(uint8_t opcode) {
    for (const SetCommand& c : kSetCommands)
        if (c.opcode == opcode && c.index != kNoIndex)
            return true;
    return false;
}
inline constexpr bool ValueAccepted(const SetCommand& c, uint8_t value) {
    return c.bandCode ? ValidBandCode(value) : value >= c.min && value <= c.max;
}
// The set command of band 1 .. kBands of a per-band field (first = EQ_1_GAIN or EQ_1_BW_MODE).
inline constexpr Field BandField(Field first, int band) {
    return static_cast<Field>(first + band - 1);
}

// ---- status blocks --------------------------------------------------------------
// The get requests that read settings: opcode and block byte; the reply is the
// echo byte and one byte per field. The host checks the echo (and the read's
// status) only where echoChecked says so, and pauses before the request where
// pauseFirst does. `name` is the device link's command as its log lines name it,
// `log` its line for the values read (a printf format over the fields).
struct StatusBlock {
    const wchar_t* name;
    uint8_t opcode;
    uint8_t block;
    uint8_t echo;
    bool echoChecked;
    bool pauseFirst;
    size_t count;
    std::array<Field, 6> fields;
    const wchar_t* log;
};

// clang-format off
inline constexpr std::array<StatusBlock, 8> kStatusBlocks = {{
    {L"GetDirection", OP_GET_DIRECTION, 0x00, OP_GET_DIRECTION, false, false, 3, {DirVolume, DirZoom, DirBeam},
     L"GetDirection Volume=0x%x, Zoom=0x%x, Beam=0x%x"},
    {L"GetStatusDSP", OP_GET_STATUS, BLOCK_DSP, BLOCK_DSP, true, true, 1, {DspVolume},
     L"GetStatusDSP Volume=0x%x"},
    {L"GetStatusALC", OP_GET_STATUS, BLOCK_ALC, BLOCK_ALC, true, true, 4,
     {ALC_RECOVERY, ALC_MODE, ALC_REF_VALUE, ALC_VOLUME},
     L"GetStatusALC Recovery=0x%x, Mode=0x%x, RefVal=0x%x, Volume=0x%x"},
    {L"GetStatusHPF_LPF", OP_GET_STATUS, BLOCK_HPF_LPF, BLOCK_HPF_LPF, true, true, 3, {HPF_1, HPF_2, LPF},
     L"GetStatusHPF_LPF HPF_1=0x%x, HPF_2=0x%x, LPF=0x%x"},
    {L"GetStatusEQ_NOTCH_GAIN", OP_GET_STATUS, BLOCK_EQ_NOTCH_GAIN, BLOCK_EQ_NOTCH_GAIN, true, true, 6,
     {EQ_NOTCH, EQ_1_GAIN, EQ_2_GAIN, EQ_3_GAIN, EQ_4_GAIN, EQ_5_GAIN},
     L"GetStatusEQ_NOTCH_GAIN NOTCH=0x%x, EQ_1_GAIN=0x%x, EQ_2_GAIN=0x%x, EQ_3_GAIN=0x%x, EQ_4_GAIN=0x%x, "
     L"EQ_5_GAIN=0x%x"},
    {L"GetStatusEQ_POWER_BW_MODE", OP_GET_STATUS, BLOCK_EQ_POWER_BW, BLOCK_EQ_POWER_BW, true, true, 6,
     {EQ_POWER, EQ_1_BW_MODE, EQ_2_BW_MODE, EQ_3_BW_MODE, EQ_4_BW_MODE, EQ_5_BW_MODE},
     L"GetStatusEQ_POWER_BW_MODE POWER=0x%x, EQ_1_BW_MODE=0x%x, EQ_2_BW_MODE=0x%x, EQ_3_BW_MODE=0x%x, "
     L"EQ_4_BW_MODE=0x%x, EQ_5_BW_MODE=0x%x"},
    {L"Get_Ext_OutVolume", OP_GET_EXT, BLOCK_EXT_OUT_VOLUME, BLOCK_EXT_OUT_VOLUME, true, true, 1, {OUT_VOLUME},
     L"Get_Ext_OutVolume Volume=0x%x"},
    {L"Get_Ext_TPA", OP_GET_EXT, BLOCK_EXT_TPA, BLOCK_EXT_TPA, true, true, 1, {TPA},
     L"Get_Ext_TPA TPA=0x%x"},
}};
// clang-format on

// The block a get request names; null for none.
inline constexpr const StatusBlock* FindStatusBlock(uint8_t opcode, uint8_t block) {
    for (const StatusBlock& b : kStatusBlocks)
        if (b.opcode == opcode && b.block == block)
            return &b;
    return nullptr;
}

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

// Whether every model of the table has a field (what a product outside the table has).
inline constexpr bool EveryModelHasField(Field f) {
    for (const Model& m : kModels)
        if (!ModelHasField(m.number, f))
            return false;
    return true;
}

// Bytes of a request that starts with this opcode (no framing on the wire):
// 4 for a reset, 1 for the version read and any byte that is no opcode, 3 for a
// set command with a sub-index, 2 for the other set and get commands.
inline constexpr size_t RequestLength(uint8_t opcode) {
    if (opcode == OP_RESET)
        return 4;
    if (opcode == OP_GET_DIRECTION || opcode == OP_GET_STATUS || opcode == OP_GET_EXT)
        return 2;
    if (IsSetOpcode(opcode))
        return IsIndexedSetOpcode(opcode) ? 3 : 2;
    return 1;
}

} // namespace kmMic

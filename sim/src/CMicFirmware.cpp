#include "kmMicSimCore/CMicFirmware.h"

using namespace kmMic;

namespace {

// The settings a microphone leaves the factory with.
constexpr uint8_t kDefaultDspVolume = 145;    // 0 dB
constexpr uint8_t kDefaultDirVolume = 16;     // 0 dB
constexpr uint8_t kDefaultOutVolume = 24;     // 0 dB
constexpr uint8_t kDefaultEqGain = 29;        // middle of 5 .. 53, the range of the narrowest width
constexpr uint8_t kDefaultAlcRecovery = 0x15; // recovery on, waiting 5,3 ms, speed 0,0042 dB
constexpr uint8_t kDefaultAlcMode = 0x28;     // ALC on, recovery gain 2, limiter level 1 threshold 0
constexpr uint8_t kDefaultAlcRef = 145;       // 0 dB
constexpr uint8_t kAlcOnBit = 0x20;           // bit 5 of ALC_MODE
constexpr uint8_t kAlcVolumeOff = 145;        // the ALC applies 0 dB while it is off

// Value limits of the set commands.
constexpr uint8_t kVolumeMin = 4; // 4 is mute, one below the range 5 .. 241
constexpr uint8_t kVolumeMax = 241;
constexpr uint8_t kDirVolumeMax = 41;
constexpr uint8_t kDirBeamMax = 6;
constexpr uint8_t kHpf1Max = 4;
constexpr uint8_t kHpf2Max = 10;
constexpr uint8_t kLpfMax = 10;
constexpr uint8_t kOutVolumeMax = 204; // 204 is mute, one above the range 0 .. 203
// The highest band gain: the limit of the widest band (width class 3). The
// narrower classes allow 53 and 103, but the host sets a band's gain before
// its mode when it applies a profile, so the gain is checked against the
// band's widest limit, not against the width the band has at that moment.
constexpr uint8_t kEqGainMax = 157;
constexpr int kBands = 5;

bool ValidBandMode(uint8_t m) {
    const int width = m >> 4, centre = m & 0x0F;
    return width >= 1 && width <= 3 && centre >= 1 && centre <= 9;
}

// Field that a set opcode (with its sub-index) writes; FieldCount for a bad sub-index.
Field SetTarget(uint8_t op, uint8_t index) {
    switch (op) {
    case OP_SET_DIR_VOLUME:
        return DirVolume;
    case OP_SET_DIR_ZOOM:
        return DirZoom;
    case OP_SET_DIR_BEAM:
        return DirBeam;
    case OP_SET_DSP_VOLUME:
        return DspVolume;
    case OP_SET_HPF1:
        return HPF_1;
    case OP_SET_HPF2:
        return HPF_2;
    case OP_SET_LPF:
        return LPF;
    case OP_SET_EXT_OUT_VOLUME:
        return OUT_VOLUME;
    case OP_SET_EXT_TPA:
        return TPA;
    case OP_SET_ALC:
        return index <= 2 ? Field(ALC_RECOVERY + index) : FieldCount;
    case OP_SET_EQ_GAIN:
        return index == 0 ? EQ_NOTCH : index <= kBands ? Field(EQ_1_GAIN + index - 1) : FieldCount;
    case OP_SET_EQ_MODE:
        return index == 0 ? EQ_POWER : index <= kBands ? Field(EQ_1_BW_MODE + index - 1) : FieldCount;
    default:
        return FieldCount;
    }
}

bool ValidValue(Field f, uint8_t v) {
    switch (f) {
    case DirVolume:
        return v <= kDirVolumeMax;
    case DirBeam:
        return v <= kDirBeamMax;
    case DspVolume:
    case ALC_REF_VALUE:
        return v >= kVolumeMin && v <= kVolumeMax;
    case HPF_1:
        return v <= kHpf1Max;
    case HPF_2:
        return v <= kHpf2Max;
    case LPF:
        return v <= kLpfMax;
    case OUT_VOLUME:
        return v <= kOutVolumeMax;
    case EQ_1_GAIN:
    case EQ_2_GAIN:
    case EQ_3_GAIN:
    case EQ_4_GAIN:
    case EQ_5_GAIN:
        return v <= kEqGainMax;
    case EQ_1_BW_MODE:
    case EQ_2_BW_MODE:
    case EQ_3_BW_MODE:
    case EQ_4_BW_MODE:
    case EQ_5_BW_MODE:
        return ValidBandMode(v);
    default: // zoom, masks and bit fields take any byte
        return true;
    }
}

bool IsSetOpcode(uint8_t op) {
    return (op >= OP_SET_DIR_VOLUME && op <= OP_SET_DIR_BEAM) ||
           (op >= OP_SET_DSP_VOLUME && op <= OP_SET_EQ_MODE) || op == OP_SET_EXT_OUT_VOLUME ||
           op == OP_SET_EXT_TPA;
}

} // namespace

size_t kmMicRequestLength(uint8_t opcode) {
    switch (opcode) {
    case OP_RESET:
        return 4;
    case OP_GET_VERSION:
        return 1;
    case OP_SET_ALC:
    case OP_SET_EQ_GAIN:
    case OP_SET_EQ_MODE:
        return 3;
    case OP_GET_DIRECTION:
    case OP_GET_STATUS:
    case OP_GET_EXT:
        return 2;
    default:
        return IsSetOpcode(opcode) ? 2 : 1;
    }
}

CMicFirmware::CMicFirmware(int model, uint8_t apiVersion, uint8_t fwVersion,
                           std::chrono::milliseconds restartTime)
    : m_model(model), m_api(apiVersion), m_fw(fwVersion), m_restartTime(restartTime),
      m_dsp(FactoryDefaults()) {}

CMicFirmware::Settings CMicFirmware::FactoryDefaults() {
    Settings s{};
    s[DirVolume] = kDefaultDirVolume;
    s[DspVolume] = kDefaultDspVolume;
    for (int b = 0; b < kBands; ++b) {
        s[EQ_1_GAIN + b] = kDefaultEqGain;
        s[EQ_1_BW_MODE + b] = uint8_t(0x11 + 2 * b); // 500, 1000, 1500, 2000, 2500 Hz, width 100 Hz
    }
    s[ALC_RECOVERY] = kDefaultAlcRecovery;
    s[ALC_MODE] = kDefaultAlcMode;
    s[ALC_REF_VALUE] = kDefaultAlcRef;
    s[ALC_VOLUME] = kDefaultAlcRef; // the ALC has settled at its reference
    s[OUT_VOLUME] = kDefaultOutVolume;
    return s;
}

bool CMicFirmware::HasField(Field f) const {
    if (m_model >= 0)
        return ModelHasField(m_model, f);
    for (const kmMic::Model& m : kModels) // a product outside the table: what every model has
        if (!ModelHasField(m.number, f))
            return false;
    return true;
}

void CMicFirmware::PowerUp() {
    m_pending.clear();
    m_restartEnd = {};
}

std::vector<CMicFirmware::Bytes> CMicFirmware::Receive(std::span<const uint8_t> bytes,
                                                       Clock::time_point now) {
    std::vector<Bytes> replies;
    for (uint8_t b : bytes) {
        if (Restarting(now))
            continue;
        m_pending.push_back(b);
        if (m_pending.size() < kmMicRequestLength(m_pending[0]))
            continue;
        Bytes reply;
        const bool answered = Execute(m_pending, reply, now);
        m_pending.clear();
        if (!answered)
            continue;
        if (m_silentNext > 0) {
            --m_silentNext;
            continue;
        }
        if (m_shortNext > 0) {
            --m_shortNext;
            reply.pop_back();
        }
        if (!reply.empty())
            replies.push_back(std::move(reply));
    }
    return replies;
}

bool CMicFirmware::Execute(std::span<const uint8_t> request, Bytes& reply, Clock::time_point now) {
    const uint8_t op = request[0];
    if (op == OP_RESET) {
        if (request[2] != RESET_GUARD_1 || request[3] != RESET_GUARD_2) {
            reply = {STATUS_BAD_GUARD};
            return true;
        }
        if (request[1] != RESET_DEFAULT && request[1] != RESET_STATUS) {
            reply = {STATUS_BAD_INDEX};
            return true;
        }
        m_errorStatus = 0;
        if (request[1] == RESET_DEFAULT) {
            m_dsp = FactoryDefaults();
            m_restartEnd = now + m_restartTime;
        }
        // A microphone answers a reset like any set command, with one status byte, whether
        // or not the host collects it.
        reply = {STATUS_OK};
        return true;
    }
    if (IsSetOpcode(op)) {
        const uint8_t status = Set(request);
        if (status != STATUS_OK && m_errorStatus == 0)
            m_errorStatus = status;
        reply = {status};
        return true;
    }
    return Get(request, reply); // unknown opcodes are one byte long and not answered
}

uint8_t CMicFirmware::Set(std::span<const uint8_t> request) {
    const uint8_t op = request[0];
    const bool indexed = request.size() == 3;
    const Field f = SetTarget(op, indexed ? request[1] : 0);
    const uint8_t value = request.back();
    if (m_failNext > 0) {
        --m_failNext;
        return STATUS_FAILED;
    }
    if (f == FieldCount)
        return STATUS_BAD_INDEX;
    return SetField(f, value);
}

uint8_t CMicFirmware::SetField(Field f, uint8_t value) {
    if (!HasField(f))
        return STATUS_UNSUPPORTED;
    if (!ValidValue(f, value))
        return STATUS_BAD_VALUE;
    m_dsp[f] = value;
    if (f == ALC_MODE || f == ALC_REF_VALUE)
        UpdateAlcVolume();
    return STATUS_OK;
}

// The simulated input is steady, so a running ALC sits at its reference level.
void CMicFirmware::UpdateAlcVolume() {
    m_dsp[ALC_VOLUME] = (m_dsp[ALC_MODE] & kAlcOnBit) ? m_dsp[ALC_REF_VALUE] : kAlcVolumeOff;
}

bool CMicFirmware::Get(std::span<const uint8_t> request, Bytes& reply) const {
    auto fields = [&](uint8_t echo, std::initializer_list<Field> list) {
        for (Field f : list)
            if (!HasField(f))
                return false;
        reply = {echo};
        for (Field f : list)
            reply.push_back(m_dsp[f]);
        return true;
    };
    const uint8_t op = request[0];
    if (op == OP_GET_VERSION) {
        reply = {kVersionEcho, m_api, m_fw};
        return true;
    }
    if (op == OP_GET_DIRECTION)
        return request[1] == 0x00 && fields(kDirectionEcho, {DirVolume, DirZoom, DirBeam});
    if (op == OP_GET_STATUS) {
        switch (request[1]) {
        case BLOCK_DSP:
            return fields(BLOCK_DSP, {DspVolume});
        case BLOCK_ALC:
            return fields(BLOCK_ALC, {ALC_RECOVERY, ALC_MODE, ALC_REF_VALUE, ALC_VOLUME});
        case BLOCK_HPF_LPF:
            return fields(BLOCK_HPF_LPF, {HPF_1, HPF_2, LPF});
        case BLOCK_EQ_NOTCH_GAIN:
            return fields(BLOCK_EQ_NOTCH_GAIN,
                          {EQ_NOTCH, EQ_1_GAIN, EQ_2_GAIN, EQ_3_GAIN, EQ_4_GAIN, EQ_5_GAIN});
        case BLOCK_EQ_POWER_BW:
            return fields(BLOCK_EQ_POWER_BW,
                          {EQ_POWER, EQ_1_BW_MODE, EQ_2_BW_MODE, EQ_3_BW_MODE, EQ_4_BW_MODE, EQ_5_BW_MODE});
        default:
            return false;
        }
    }
    if (op == OP_GET_EXT) {
        if (request[1] == BLOCK_EXT_OUT_VOLUME)
            return fields(BLOCK_EXT_OUT_VOLUME, {OUT_VOLUME});
        if (request[1] == BLOCK_EXT_TPA)
            return fields(BLOCK_EXT_TPA, {TPA});
    }
    return false;
}

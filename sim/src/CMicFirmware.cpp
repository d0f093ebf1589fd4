#include "kmMicSimCore/CMicFirmware.h"

using namespace kmMic;

namespace {

// The settings a microphone leaves the factory with.
constexpr uint8_t kDefaultDspVolume = kLevelA0dB;
constexpr uint8_t kDefaultDirVolume = kLevelD0dB;
constexpr uint8_t kDefaultOutVolume = kLevelO0dB;
constexpr uint8_t kDefaultEqGain = 29;        // middle of 5 .. 53, the range of the narrowest width
constexpr uint8_t kDefaultAlcRecovery = 0x15; // recovery on, waiting 5,3 ms, speed 0,0042 dB
constexpr uint8_t kDefaultAlcMode = 0x28;     // ALC on, recovery gain 2, limiter level 1 threshold 0
constexpr uint8_t kDefaultAlcRef = kLevelA0dB;
constexpr uint8_t kAlcOnBit = 0x20;           // bit 5 of ALC_MODE
constexpr uint8_t kAlcVolumeOff = kLevelA0dB; // the ALC applies 0 dB while it is off

} // namespace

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
    return EveryModelHasField(f); // a product outside the table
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
    const bool indexed = request.size() == 3;
    const SetCommand* command = FindSetCommand(request[0], indexed ? request[1] : 0);
    const uint8_t value = request.back();
    if (m_failNext > 0) {
        --m_failNext;
        return STATUS_FAILED;
    }
    if (command == nullptr)
        return STATUS_BAD_INDEX;
    return SetField(*command, value);
}

uint8_t CMicFirmware::SetField(const SetCommand& command, uint8_t value) {
    if (!HasField(command.field))
        return STATUS_UNSUPPORTED;
    if (!ValueAccepted(command, value))
        return STATUS_BAD_VALUE;
    m_dsp[command.field] = value;
    if (command.field == ALC_MODE || command.field == ALC_REF_VALUE)
        UpdateAlcVolume();
    return STATUS_OK;
}

// The simulated input is steady, so a running ALC sits at its reference level.
void CMicFirmware::UpdateAlcVolume() {
    m_dsp[ALC_VOLUME] = (m_dsp[ALC_MODE] & kAlcOnBit) ? m_dsp[ALC_REF_VALUE] : kAlcVolumeOff;
}

bool CMicFirmware::Get(std::span<const uint8_t> request, Bytes& reply) const {
    if (request[0] == OP_GET_VERSION) {
        reply = {kVersionEcho, m_api, m_fw};
        return true;
    }
    const StatusBlock* block = request.size() == 2 ? FindStatusBlock(request[0], request[1]) : nullptr;
    if (block == nullptr)
        return false;
    const std::span<const Field> fields(block->fields.data(), block->count);
    for (Field f : fields)
        if (!HasField(f))
            return false; // a block the model lacks is not answered
    reply = {block->echo};
    for (Field f : fields)
        reply.push_back(m_dsp[f]);
    return true;
}
